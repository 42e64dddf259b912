#include "protocol/utf8.h"

#include <cstdint>

namespace lumbrik::utf8 {

namespace {
bool continues(unsigned char c) {
    return (c & 0xC0) == 0x80;
}
} // namespace

std::optional<std::u32string> decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t cp;
        std::size_t length;
        if (lead < 0x80) {
            cp = lead;
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            cp = lead & 0x1F;
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            cp = lead & 0x0F;
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            cp = lead & 0x07;
            length = 4;
        } else {
            return std::nullopt; // a continuation byte, an overlong lead, or beyond U+10FFFF
        }
        if (i + length > text.size())
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (!continues(next))
                return std::nullopt;
            cp = (cp << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        if (overlong || surrogate || cp > 0x10FFFF)
            return std::nullopt;
        out.push_back(static_cast<char32_t>(cp));
        i += length;
    }
    return out;
}

std::size_t length(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        n += !continues(c);
    return n;
}

std::string firstCharacters(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!continues(static_cast<unsigned char>(text[i]))) {
            if (count == limit)
                return std::string(text.substr(0, i));
            ++count;
        }
    }
    return std::string(text);
}

} // namespace lumbrik::utf8
