// Where the level intro's hearts fly to on screens of several shapes.
#include "solo/level_hearts.h"

#include <cmath>

#include <gtest/gtest.h>

namespace lumbrik {
namespace {

TEST(LevelHearts, SpreadFollowsTheAspectAndAScreenWithoutHeightCountsAsNineBySixteen) {
    struct Case {
        float w, h, first, second;
    };
    const Case cases[] = {
        {450.f, 800.f, 177.f, 147.f},    // 9:16, the layout's own shape
        {0.f, 0.f, 177.f, 147.f},        // no window yet: no division by zero
        {450.f, 1000.f, 141.6f, 111.6f}, // narrower: the hearts sit further in
        {600.f, 800.f, 236.f, 206.f},    // wider: further out
    };
    for (const Case& c : cases) {
        const auto x = levelHeartsX(c.w, c.h);
        EXPECT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1])) << c.w << "x" << c.h;
        EXPECT_NEAR(x[0], c.first, 0.01f) << c.w << "x" << c.h;
        EXPECT_NEAR(x[1], c.second, 0.01f) << c.w << "x" << c.h;
    }
}

} // namespace
} // namespace lumbrik
