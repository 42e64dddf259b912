// The order in which a true/false duel asks its statements: the same for every player of a room,
// one statement of each pair at most.
#include "multiplayer/tf_duel_order.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace lumbrik {
namespace {

std::vector<multiplayer_tfquestions> statements(const std::vector<std::string>& pairs) {
    std::vector<multiplayer_tfquestions> list;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        list.push_back(
            {"statement " + std::to_string(i), i % 2 == 0, pairs[i], "dt" + std::to_string(i + 1)});
    return list;
}

TEST(TfDuelOrder, IsFixedByTheSeedAndSkipsPairMates) {
    const auto list = statements({"", "a", "", "a", "b", "", "b", "", "c", "c"});
    EXPECT_EQ(duelStatementsAvailable(list), 7u); // 4 unpaired + 3 pairs

    // The order is part of the duel's wire contract: both clients compute it, so it must not
    // change between builds or platforms.
    EXPECT_EQ(duelStatementOrder(list, "room-1", 7), (std::vector<std::size_t>{9, 5, 3, 6, 2, 7, 0}));

    std::set<std::vector<std::size_t>> orders;
    for (const char* seed : {"room-1", "room-2", "room-3", "", "Alice's room"}) {
        SCOPED_TRACE(seed);
        const auto order = duelStatementOrder(list, seed, 7);
        EXPECT_EQ(order, duelStatementOrder(list, seed, 7));
        ASSERT_EQ(order.size(), 7u);
        std::set<std::size_t> positions(order.begin(), order.end());
        std::set<std::string> pairs;
        for (const std::size_t i : order) {
            ASSERT_LT(i, list.size());
            if (!list[i].pair.empty()) {
                EXPECT_TRUE(pairs.insert(list[i].pair).second) << "two statements of pair " << list[i].pair;
            }
        }
        EXPECT_EQ(positions.size(), 7u) << "no statement twice";
        EXPECT_EQ(pairs.size(), 3u) << "one of each pair";
        orders.insert(order);
    }
    EXPECT_GT(orders.size(), 3u) << "other rooms, other orders";

    // Shorter duels take the start of the same order; longer ones stop at what the list holds.
    const auto full = duelStatementOrder(list, "room-1", 7);
    EXPECT_EQ(duelStatementOrder(list, "room-1", 3),
              (std::vector<std::size_t>(full.begin(), full.begin() + 3)));
    EXPECT_EQ(duelStatementOrder(list, "room-1", 50), full);
    EXPECT_TRUE(duelStatementOrder({}, "room-1", 5).empty());
}

} // namespace
} // namespace lumbrik
