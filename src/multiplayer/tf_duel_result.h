#pragma once
// The settlement of a finished true/false duel: the duels' one settlement (duel_settlement.h)
// with the true/false counters, and the verdict it shows.

#include "multiplayer/duel_settlement.h"
#include "platform/prefs.h"

#include <cstdint>

namespace lumbrik::tf_duel {

using duel::Outcome;
using duel::Settlement;

// "You Win", "Draw", "You Lose".
const char* verdictText(Outcome outcome);

// Settles `local` against `opponent` with the four true/false counters.
Settlement settle(PrefsStore& prefs, std::int32_t local, std::int32_t opponent);

} // namespace lumbrik::tf_duel
