#include "protocol/utf8.h"

#include <gtest/gtest.h>

namespace lumbrik {
namespace {

TEST(Utf8Test, LengthCountsCharactersAndFirstCharactersNeverSplitsOne) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t length;
        std::size_t limit;
        std::string first;
    };
    const Case cases[] = {
        {"empty", "", 0, 3, ""},
        {"plain, shorter than the limit", "Ann", 3, 5, "Ann"},
        {"plain, cut", "Annabel", 7, 3, "Ann"},
        {"limit 0", "Ann", 3, 0, ""},
        {"two-byte letters", "Grün Öl", 7, 3, "Grü"},
        {"cut right after a two-byte letter", "Grün", 4, 4, "Grün"},
        {"three-byte sign", "5 € off", 7, 3, "5 €"},
        {"four-byte emoji counts once", "a🐛b", 3, 2, "a🐛"},
        {"cut just before a four-byte emoji", "a🐛b", 3, 1, "a"},
        {"combining accent is a character of its own", "e\xCC\x81", 2, 1, "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8::length(c.text), c.length);
        EXPECT_EQ(utf8::firstCharacters(c.text, c.limit), c.first);
        EXPECT_TRUE(utf8::isValid(utf8::firstCharacters(c.text, c.limit)));
    }
}

TEST(Utf8Test, DecodingRefusesWhatIsNotStrictUtf8) {
    EXPECT_EQ(utf8::decode("Grün 🐛"), std::u32string(U"Grün 🐛"));
    EXPECT_EQ(utf8::decode("\xF4\x8F\xBF\xBF"), std::u32string(1, U'\U0010FFFF')); // the last code point
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case refused[] = {
        {"a lone continuation byte", "a\x80"},
        {"overlong two-byte slash", "\xC0\xAF"},
        {"overlong three-byte form", "\xE0\x80\xAF"},
        {"overlong four-byte form", "\xF0\x80\x80\xAF"},
        {"a surrogate", "\xED\xA0\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"cut off at the end", "Gr\xC3"},
        {"a letter where a continuation belongs", "\xE2\x82!"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(utf8::decode(c.bytes).has_value());
    }
}

} // namespace
} // namespace lumbrik
