#include "multiplayer/duel_settlement.h"

#include "shell/scene_map.h"

#include <limits>

namespace lumbrik::duel {

const Counters kTrueFalseCounters{key::Multiplayer_tf_played, key::Multiplayer_tf_won,
                                  key::Multiplayer_tf_draw, key::Multiplayer_tf_lost};
const Counters kMultipleChoiceCounters{key::Multiplayer_mcq_played, key::Multiplayer_mcq_won,
                                       key::Multiplayer_mcq_draw, key::Multiplayer_mcq_lost};

std::int32_t saturatingAdd(std::int32_t value, std::int32_t delta) {
    const std::int64_t sum = static_cast<std::int64_t>(value) + delta;
    if (sum > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(sum);
}

Outcome outcomeOf(std::int32_t local, std::int32_t bestOther) {
    return local > bestOther ? Outcome::Win : local == bestOther ? Outcome::Draw : Outcome::Loss;
}

Settlement settle(PrefsStore& prefs, const Counters& counters, std::int32_t local, std::int32_t bestOther) {
    Settlement s;
    s.outcome = outcomeOf(local, bestOther);
    s.oldCoins = prefs.getInt(key::Coins, 0);
    std::int32_t stars = prefs.getInt(key::Multiplayer_stars, 0);
    std::int32_t played = prefs.getInt(counters.played, 0);
    std::int32_t won = prefs.getInt(counters.won, 0);
    std::int32_t lost = prefs.getInt(counters.lost, 0);
    std::int32_t drawn = prefs.getInt(counters.draw, 0);
    switch (s.outcome) {
    case Outcome::Win:
        s.newCoins = saturatingAdd(s.oldCoins, kWinCoins);
        stars = saturatingAdd(stars, kWinStars);
        won = saturatingAdd(won, 1);
        break;
    case Outcome::Draw:
        s.newCoins = saturatingAdd(s.oldCoins, kDrawCoins);
        stars = saturatingAdd(stars, kDrawStars);
        drawn = saturatingAdd(drawn, 1);
        break;
    case Outcome::Loss:
        s.newCoins = saturatingAdd(s.oldCoins, kLossCoins);
        lost = saturatingAdd(lost, 1);
        break;
    }
    played = saturatingAdd(played, 1);
    prefs.setInt(key::Coins, s.newCoins);
    prefs.setInt(key::Multiplayer_stars, stars);
    prefs.setInt(counters.played, played);
    prefs.setInt(counters.won, won);
    prefs.setInt(counters.lost, lost);
    prefs.setInt(counters.draw, drawn);
    prefs.save();
    return s;
}

} // namespace lumbrik::duel
