// MD5 digests as lower-case hex, computed with OpenSSL.
// For checksums and content identifiers only: MD5 is not a secure hash and must not guard anything.
#pragma once

#include <string>
#include <string_view>

namespace lumbrik {

// Lower-case hex MD5 of `bytes` (32 characters). Throws std::runtime_error if OpenSSL cannot provide MD5.
std::string md5Hex(std::string_view bytes);

} // namespace lumbrik
