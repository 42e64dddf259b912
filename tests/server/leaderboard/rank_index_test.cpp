#include "leaderboard/rank_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace lumbrik::server {
namespace {

TEST(RankIndexTest, SlotsOrderBestFirstAndRefuseWhatIsOutOfRange) {
    EXPECT_LT(*RankIndex::slot(9, "59:59:58"), *RankIndex::slot(8, "00:00:00")); // a higher score first
    EXPECT_LT(*RankIndex::slot(5, "01:02:03"), *RankIndex::slot(5, "01:02:04")); // then the lower time
    for (const auto& [score, time] : std::vector<std::pair<int, std::string>>{{10, "00:00:00"},
                                                                              {-1, "00:00:00"},
                                                                              {3, "60:00:00"},
                                                                              {3, "00:60:00"},
                                                                              {3, "00:00:59"},
                                                                              {3, "0:00:00"},
                                                                              {3, "00-00-00"},
                                                                              {3, "aa:00:00"}})
        EXPECT_FALSE(RankIndex::slot(score, time)) << score << " " << time;
}

TEST(RankIndexTest, CountsWhatRanksAboveLikeAScanDoes) {
    std::mt19937 random(17);
    struct Entry {
        int score;
        std::string time;
    };
    std::vector<Entry> stored;
    RankIndex index;
    auto randomEntry = [&] {
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", static_cast<int>(random() % 3),
                      static_cast<int>(random() % 60), static_cast<int>(random() % 59));
        return Entry{static_cast<int>(random() % 10), time};
    };
    for (int i = 0; i < 3000; ++i) {
        const Entry e = randomEntry();
        stored.push_back(e);
        index.add(*RankIndex::slot(e.score, e.time));
    }
    for (int q = 0; q < 300; ++q) {
        const Entry probe = q % 2 ? stored[random() % stored.size()] : randomEntry();
        std::int64_t above = 0;
        for (const auto& e : stored)
            above += e.score > probe.score || (e.score == probe.score && e.time < probe.time);
        EXPECT_EQ(index.countBefore(*RankIndex::slot(probe.score, probe.time)), above);
    }
}

} // namespace
} // namespace lumbrik::server
