#pragma once
// The statements a true/false duel asks, in the order it asks them. Both players compute it from
// the same seed (the room's name) and the same list, so they see the same statement in every turn
// without sending it; a statement whose pair-mate is already among the chosen is left out.

#include "protocol/records.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace lumbrik {

// How many statements a duel can ask at most: one per pair key, plus every unpaired statement.
std::size_t duelStatementsAvailable(const std::vector<multiplayer_tfquestions>& statements);

// Positions in `statements` of the first `count` statements (fewer if the list holds fewer) of a
// shuffle seeded by `seed`. The same seed and list give the same order on every platform.
std::vector<std::size_t> duelStatementOrder(const std::vector<multiplayer_tfquestions>& statements,
                                            std::string_view seed, std::size_t count);

} // namespace lumbrik
