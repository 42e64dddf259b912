#pragma once
// The multiple-choice duel's RPCs, parsed before the duel acts on them. Every client runs the
// master's calls in the room's one order; a call that is not the duel's, comes from anyone but the
// room's current master, or carries values out of range (an index past the pool, a seventh
// answer, a negative count) is turned into a value that says so, never into a move. Pure: no
// room, no screen, so a table of messages tests it.

#include "platform/rooms.h"

#include <cstddef>
#include <string>
#include <variant>

namespace lumbrik::mcqduel {

inline constexpr const char* kQuestionNumber = "rcvRPC_QuestionNumber";
inline constexpr const char* kShowLevel1 = "ShowLevel1";
inline constexpr const char* kNextButton = "rpcNextButton";
inline constexpr const char* kNextQuestion = "rpcNextQuestion";

// The master's pick: pool index `number`, right answer at position `right` (1..4), and the count
// of questions still to pick after it (-1 when this was the last).
struct QuestionPick {
    int number = 0, right = 1, totaltoask = 0;
};
struct ShowLevel1Call {};
struct NextButtonCall {};
struct NextQuestionCall {
    int totaltoask = 0;
};
// Somebody else's RPC (another screen's): not the duel's business, nothing to log.
struct OtherRpc {};
// The duel's RPC, refused; `reason` is the log line.
struct RefusedRpc {
    std::string reason;
};

using DuelRpc =
    std::variant<OtherRpc, RefusedRpc, QuestionPick, ShowLevel1Call, NextButtonCall, NextQuestionCall>;

// What a call is checked against.
struct RpcLimits {
    bool fromMaster = false;  // the sender is the room's current master
    int questions = 9;        // questions in the duel: counts run from questions - 1 down to -1
    std::size_t poolSize = 0; // questions left in the pool a pick indexes
};

DuelRpc parseDuelRpc(const RoomRpc& rpc, const RpcLimits& limits);

} // namespace lumbrik::mcqduel
