#include "leaderboard/entry_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace lumbrik::server {
namespace {

// Random entries with many ties, added in a shuffled id order (as a database may commit them),
// paged at every kind of start against a plain sort with the ranks a scan gives.
TEST(EntryOrderTest, PagesAndRanksMatchASortAtEveryStart) {
    std::mt19937 random(5);
    struct Held {
        std::int64_t id;
        ScoreEntry entry;
    };
    std::vector<Held> all;
    for (int i = 0; i < 3000; ++i) {
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", static_cast<int>(random() % 3),
                      static_cast<int>(random() % 4), static_cast<int>(random() % 59));
        all.push_back({i + 1, {"p" + std::to_string(i), static_cast<int>(random() % 10), time, "a"}});
    }
    std::vector<Held> shuffled = all;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    EntryOrder order;
    for (const auto& held : shuffled)
        ASSERT_TRUE(order.add(held.id, held.entry));
    EXPECT_FALSE(order.add(9999, {"odd", 5, "61:00:00", ""})); // no slot: refused, not counted
    ASSERT_EQ(order.size(), 3000);

    std::sort(all.begin(), all.end(), [](const Held& a, const Held& b) {
        if (a.entry.score != b.entry.score)
            return a.entry.score > b.entry.score;
        if (a.entry.time != b.entry.time)
            return a.entry.time < b.entry.time;
        return a.id < b.id;
    });
    std::vector<std::int64_t> ranks(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const bool tie = i > 0 && all[i].entry.score == all[i - 1].entry.score &&
                         all[i].entry.time == all[i - 1].entry.time;
        ranks[i] = tie ? ranks[i - 1] : static_cast<std::int64_t>(i) + 1;
    }
    for (const std::int64_t start : {0, 1, 99, 100, 1234, 2950, 2999, 3000, 5000}) {
        const auto page = order.page(start, 100);
        const auto expected = std::clamp<std::int64_t>(3000 - start, 0, 100);
        ASSERT_EQ(static_cast<std::int64_t>(page.size()), expected) << start;
        for (std::size_t i = 0; i < page.size(); ++i) {
            const auto at = static_cast<std::size_t>(start) + i;
            EXPECT_EQ(page[i].entry, all[at].entry) << start << " " << i;
            EXPECT_EQ(page[i].rank, ranks[at]) << start << " " << i;
        }
    }
    for (std::size_t i = 0; i < all.size(); i += 97)
        EXPECT_EQ(order.rankOf(all[i].entry.score, all[i].entry.time), ranks[i]);
    EXPECT_TRUE(order.page(0, 0).empty());
}

} // namespace
} // namespace lumbrik::server
