#include "multiplayer/tf_duel_result.h"

#include "shell/scene_map.h"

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
    Settlement s;
    s.outcome = outcomeOf(local, opponent);
    s.oldCoins = prefs.getInt(key::Coins, 0);
    std::int32_t stars = prefs.getInt(key::Multiplayer_stars, 0);
    std::int32_t played = prefs.getInt(key::Multiplayer_tf_played, 0);
    std::int32_t won = prefs.getInt(key::Multiplayer_tf_won, 0);
    std::int32_t lost = prefs.getInt(key::Multiplayer_tf_lost, 0);
    std::int32_t drawn = prefs.getInt(key::Multiplayer_tf_draw, 0);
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
    prefs.setInt(key::Multiplayer_tf_played, played);
    prefs.setInt(key::Multiplayer_tf_won, won);
    prefs.setInt(key::Multiplayer_tf_lost, lost);
    prefs.setInt(key::Multiplayer_tf_draw, drawn);
    prefs.save();
    return s;
}

} // namespace lumbrik::tf_duel
