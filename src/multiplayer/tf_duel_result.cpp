#include "multiplayer/tf_duel_result.h"

namespace lumbrik::tf_duel {

const char* verdictText(Outcome outcome) {
    switch (outcome) {
    case Outcome::Win:
        return "You Win";
    case Outcome::Draw:
        return "Draw";
    case Outcome::Loss:
        return "You Lose";
    }
    return "";
}

Settlement settle(PrefsStore& prefs, std::int32_t local, std::int32_t opponent) {
    return duel::settle(prefs, duel::kTrueFalseCounters, local, opponent);
}

} // namespace lumbrik::tf_duel
