// The duel's RPC validator: every call the master may send, in range and out of it, and the
// calls it must refuse whoever sends them.
#include "multiplayer/mcq_duel_rpc.h"

#include <gtest/gtest.h>

namespace lumbrik {
namespace {

using namespace mcqduel;

// A nine-question duel with a pool of ten questions left.
constexpr RpcLimits kMaster{true, 9, 10};

TEST(McqDuelRpc, TakesTheMastersCallsInRange) {
    EXPECT_EQ(std::get<QuestionPick>(parseDuelRpc({1, kQuestionNumber, {9, 4, 8}}, kMaster)).number, 9);
    // The last count (-1) needs no question: the index is not checked against the pool.
    const auto last = std::get<QuestionPick>(parseDuelRpc({1, kQuestionNumber, {99, 1, -1}}, kMaster));
    EXPECT_EQ(last.totaltoask, -1);
    EXPECT_EQ(std::get<NextQuestionCall>(parseDuelRpc({1, kNextQuestion, {-1}}, kMaster)).totaltoask, -1);
    EXPECT_TRUE(std::holds_alternative<ShowLevel1Call>(parseDuelRpc({1, kShowLevel1, {}}, kMaster)));
    EXPECT_TRUE(std::holds_alternative<NextButtonCall>(parseDuelRpc({1, kNextButton, {}}, kMaster)));
    EXPECT_TRUE(std::holds_alternative<OtherRpc>(parseDuelRpc({1, "rpcSomethingElse", {1}}, kMaster)));
}

TEST(McqDuelRpc, RefusesCallsOutOfRangeOrFromAnyoneButTheMaster) {
    struct Case {
        RoomRpc rpc;
        bool fromMaster;
        const char* reason;
    };
    const Case cases[] = {
        {{2, kShowLevel1, {}}, false, "from player 2, who is not the room's master"},
        {{2, kQuestionNumber, {0, 1, 8}}, false, "who is not the room's master"},
        {{1, kQuestionNumber, {10, 1, 8}},
         true,
         "rcvRPC_QuestionNumber(10, 1, 8) is out of range (pool of 10)"},
        {{1, kQuestionNumber, {-1, 1, 8}}, true, "out of range"},
        {{1, kQuestionNumber, {0, 0, 8}}, true, "out of range"},
        {{1, kQuestionNumber, {0, 5, 8}}, true, "out of range"},
        {{1, kQuestionNumber, {0, 1, 9}}, true, "out of range"}, // counts start at questions - 1
        {{1, kQuestionNumber, {0, 1, -2}}, true, "out of range"},
        {{1, kQuestionNumber, {0, 1}}, true, "with 2 arguments instead of 3"},
        {{1, kNextQuestion, {9}}, true, "rpcNextQuestion with arguments out of range"},
        {{1, kNextQuestion, {-2}}, true, "out of range"},
        {{1, kNextQuestion, {}}, true, "out of range"},
        {{1, kNextButton, {3}}, true, "rpcNextButton takes no arguments"},
        {{1, kShowLevel1, {0}}, true, "takes no arguments"},
    };
    for (const Case& c : cases) {
        RpcLimits limits = kMaster;
        limits.fromMaster = c.fromMaster;
        const DuelRpc parsed = parseDuelRpc(c.rpc, limits);
        const auto* refused = std::get_if<RefusedRpc>(&parsed);
        ASSERT_NE(refused, nullptr) << c.rpc.name << " " << c.rpc.args.size();
        EXPECT_NE(refused->reason.find(c.reason), std::string::npos) << refused->reason;
    }
}

} // namespace
} // namespace lumbrik
