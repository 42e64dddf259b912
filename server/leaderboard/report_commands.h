#pragma once
// `lumbrik-server reports list|resolve ID`: the operator's view of the players' question reports,
// on the leaderboard's store.

#include "leaderboard/score_store.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace lumbrik::server {

// One line per report, oldest first: "ID<TAB>QUESTION<TAB>REASON<TAB>REPORTED<TAB>STATE", times as
// UTC "YYYY-MM-DDTHH:MM:SSZ", STATE "open" or "resolved TIME". `openOnly` leaves out resolved ones.
void listReports(ScoreStore& store, bool openOnly, std::ostream& out);

// Marks report `id` resolved now. Returns 0, or 1 with the reason on `err` when no open report has
// that number.
int resolveReport(ScoreStore& store, std::int64_t id, std::int64_t nowSeconds, std::ostream& out,
                  std::ostream& err);

// Unix time as "YYYY-MM-DDTHH:MM:SSZ".
std::string utcText(std::int64_t seconds);

} // namespace lumbrik::server
