// The time text of the result panel and of the leaderboard: minutes, seconds and the
// milliseconds divided by 17.
#include "online/time_text.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace lumbrik {
namespace {

TEST(TimeTextTest, MinutesSecondsAndSeventeenthsOfASecond) {
    struct Case {
        float seconds;
        const char* panel;
        const char* leaderboard;
    };
    const Case cases[] = {
        {95.5f, "1:35:29", "01:35:29"}, // 500 ms / 17 = 29: neither hundredths nor milliseconds
        {0.f, "0:00:00", "00:00:00"},
        {0.016f, "0:00:00", "00:00:00"}, // 16 ms
        {0.017f, "0:00:01", "00:00:01"},
        {59.999f, "0:59:58", "00:59:58"},
        {180.f, "3:00:00", "03:00:00"}, // nine questions that all ran out
        {600.5f, "10:00:29", "10:00:29"},
        {-3.f, "0:00:00", "00:00:00"},
        {std::numeric_limits<float>::quiet_NaN(), "0:00:00", "00:00:00"},
        {std::numeric_limits<float>::infinity(), "0:00:00", "00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(panelTimeText(c.seconds), c.panel);
        EXPECT_EQ(leaderboardTimeText(c.seconds), c.leaderboard);
    }
}

} // namespace
} // namespace lumbrik
