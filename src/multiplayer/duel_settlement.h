#pragma once
// The settlement of a finished duel, the same for both duels: win, draw or loss of the local
// score against the best score of the others, with its coins, stars and the duel's own counters
// in the persistent store. The coin balance has no lower bound; every sum saturates at the ends
// of the 32-bit range instead of wrapping.

#include "platform/prefs.h"

#include <cstdint>

namespace lumbrik::duel {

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

// The persistent keys a duel counts its games in.
struct Counters {
    const char* played;
    const char* won;
    const char* draw;
    const char* lost;
};
extern const Counters kTrueFalseCounters;
extern const Counters kMultipleChoiceCounters;

std::int32_t saturatingAdd(std::int32_t value, std::int32_t delta);

Outcome outcomeOf(std::int32_t local, std::int32_t bestOther);

// Reads "Coins", "Multiplayer_stars" and the duel's four counters, applies the outcome of `local`
// against `bestOther`, writes the six keys and saves.
Settlement settle(PrefsStore& prefs, const Counters& counters, std::int32_t local, std::int32_t bestOther);

} // namespace lumbrik::duel
