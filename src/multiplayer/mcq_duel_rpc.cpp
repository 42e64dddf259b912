#include "multiplayer/mcq_duel_rpc.h"

#include "multiplayer/mcq_duel_rules.h"

#include <spdlog/fmt/fmt.h>

namespace lumbrik::mcqduel {

DuelRpc parseDuelRpc(const RoomRpc& rpc, const RpcLimits& limits) {
    const std::string& name = rpc.name;
    if (name != kQuestionNumber && name != kShowLevel1 && name != kNextButton && name != kNextQuestion)
        return OtherRpc{};
    if (!limits.fromMaster)
        return RefusedRpc{fmt::format("{} from player {}, who is not the room's master", name, rpc.from)};
    const auto& args = rpc.args;
    const int last = limits.questions - 1;
    if (name == kQuestionNumber) {
        if (args.size() != 3)
            return RefusedRpc{fmt::format("{} with {} arguments instead of 3", name, args.size())};
        const int number = args[0], right = args[1], total = args[2];
        const bool ok = total >= -1 && total <= last && right >= 1 && right <= kAnswers &&
                        (total == -1 || (number >= 0 && static_cast<std::size_t>(number) < limits.poolSize));
        if (!ok)
            return RefusedRpc{fmt::format("{}({}, {}, {}) is out of range (pool of {})", name, number, right,
                                          total, limits.poolSize)};
        return QuestionPick{number, right, total};
    }
    if (name == kNextQuestion) {
        if (args.size() != 1 || args[0] < -1 || args[0] > last)
            return RefusedRpc{fmt::format("{} with arguments out of range", name)};
        return NextQuestionCall{args[0]};
    }
    if (!args.empty())
        return RefusedRpc{fmt::format("{} takes no arguments", name)};
    if (name == kShowLevel1)
        return ShowLevel1Call{};
    return NextButtonCall{};
}

} // namespace lumbrik::mcqduel
