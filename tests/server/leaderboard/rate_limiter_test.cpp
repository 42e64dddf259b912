#include "leaderboard/rate_limiter.h"

#include <gtest/gtest.h>

namespace lumbrik::server {
namespace {

TEST(RateLimiterTest, ABurstThenOneTokenPerIntervalForEachAddressAlone) {
    RateLimiter limiter(3, 2); // three at once, then one every 0.5 s
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(limiter.allow("a", 10.0)) << i;
    EXPECT_FALSE(limiter.allow("a", 10.0));
    EXPECT_DOUBLE_EQ(limiter.waitSeconds("a", 10.0), 0.5);
    EXPECT_TRUE(limiter.allow("b", 10.0)) << "another address has a bucket of its own";
    EXPECT_EQ(limiter.waitSeconds("c", 10.0), 0.0) << "an unknown address may go at once";

    EXPECT_DOUBLE_EQ(limiter.waitSeconds("a", 10.25), 0.25);
    EXPECT_FALSE(limiter.allow("a", 10.25)) << "half a token is not one";
    EXPECT_TRUE(limiter.allow("a", 10.5)) << "a refusal cost nothing";
    EXPECT_FALSE(limiter.allow("a", 10.5));
    // A long pause refills up to the burst, not beyond.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(limiter.allow("a", 100.0)) << i;
    EXPECT_FALSE(limiter.allow("a", 100.0));
}

TEST(RateLimiterTest, AClockThatStepsBackNeitherRefillsNorDrains) {
    RateLimiter limiter(2, 1);
    EXPECT_TRUE(limiter.allow("a", 50.0));
    EXPECT_TRUE(limiter.allow("a", 40.0)) << "the token left is still there";
    EXPECT_FALSE(limiter.allow("a", 40.0));
    EXPECT_FALSE(limiter.allow("a", 50.5)) << "time is counted from the latest moment seen";
    EXPECT_TRUE(limiter.allow("a", 51.0));
}

TEST(RateLimiterTest, ATableAtItsCapForgetsRefilledAddressesFirst) {
    RateLimiter limiter(1, 1, 2);
    EXPECT_TRUE(limiter.allow("idle", 0.0));
    EXPECT_TRUE(limiter.allow("busy", 9.5));
    // At 10 s "idle" has refilled and is dropped for the newcomer; "busy" keeps its empty bucket.
    EXPECT_TRUE(limiter.allow("new", 10.0));
    EXPECT_FALSE(limiter.allow("busy", 10.0));

    // Every bucket still in use: all are forgotten rather than refusing every newcomer.
    EXPECT_TRUE(limiter.allow("other", 10.0));
    EXPECT_TRUE(limiter.allow("busy", 10.0));
}

} // namespace
} // namespace lumbrik::server
