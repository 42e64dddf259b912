#pragma once
// UTF-8 helpers shared by the game and the service: strict decoding (no overlong forms, no
// surrogates, nothing past U+10FFFF), counting characters, and cutting a text after a number of
// characters without splitting one.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumbrik::utf8 {

// The code points of a valid text; nothing when it is not valid UTF-8.
std::optional<std::u32string> decode(std::string_view text);
inline bool isValid(std::string_view text) {
    return decode(text).has_value();
}

// Characters (code points) of a text assumed to be UTF-8: every byte that does not continue one.
std::size_t length(std::string_view text);

// The first `limit` characters of a UTF-8 text.
std::string firstCharacters(std::string_view text, std::size_t limit);

} // namespace lumbrik::utf8
