#pragma once
// The settlement of a finished true/false duel: win, draw or loss against the opponent's score,
// with its coins, stars and the duel counters in the persistent store. The coin balance has no
// lower bound; sums saturate at the ends of the 32-bit range instead of wrapping.

#include "platform/prefs.h"

#include <cstdint>
#include <limits>

namespace lumbrik::tf_duel {

enum class Outcome { Win, Draw, Loss };

struct Settlement {
    Outcome outcome = Outcome::Draw;
    std::int32_t oldCoins = 0;
    std::int32_t newCoins = 0;
};

inline constexpr std::int32_t kWinCoins = 100;
inline constexpr std::int32_t kDrawCoins = -50;
inline constexpr std::int32_t kLossCoins = -100;
inline constexpr std::int32_t kWinStars = 3;
inline constexpr std::int32_t kDrawStars = 1;

inline std::int32_t saturatingAdd(std::int32_t value, std::int32_t delta) {
    const std::int64_t sum = static_cast<std::int64_t>(value) + delta;
    if (sum > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(sum);
}

inline Outcome outcomeOf(std::int32_t local, std::int32_t opponent) {
    return local > opponent ? Outcome::Win : local == opponent ? Outcome::Draw : Outcome::Loss;
}

// "You Win", "Draw", "You Lose".
const char* verdictText(Outcome outcome);

// Reads "Coins", "Multiplayer_stars" and the four true/false counters, applies the outcome of
// `local` against `opponent`, writes the six keys and saves.
Settlement settle(PrefsStore& prefs, std::int32_t local, std::int32_t opponent);

} // namespace lumbrik::tf_duel
