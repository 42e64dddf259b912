#pragma once
// Percent-decoding of request targets and form fields; nothing on a broken "%" escape.

#include <optional>
#include <string>
#include <string_view>

namespace lumbrik::server {

// With `plusIsBlank`, "+" becomes a blank, as in application/x-www-form-urlencoded fields.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsBlank = false);

} // namespace lumbrik::server
