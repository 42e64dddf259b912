#pragma once
// The time text of results and the leaderboard: minutes, seconds and the milliseconds divided by
// 17 (0..58), joined by ":". The panel shows minutes with as many digits as they need ("1:35:29"),
// the leaderboard with at least two ("01:35:29"). Negative or non-finite times count as 0.

#include <string>

namespace lumbrik {

std::string panelTimeText(float seconds);
std::string leaderboardTimeText(float seconds);

} // namespace lumbrik
