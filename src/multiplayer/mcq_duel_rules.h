#pragma once
// The rules of the multiple-choice duel that need no screen and no network: player tags, the
// difficulty and counter of each question, the arrangement of a turn's answers, the question
// draw, the ranking and the closing line (the result against the others is the duels' one
// settlement, duel_settlement.h). The duel controller (multiplayer_mcq_game) applies them; tests
// check them directly.

#include "platform/device.h"
#include "protocol/records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumbrik::mcqduel {

inline constexpr int kQuestionsPerDuel = 9;
inline constexpr int kLives = 2;
inline constexpr int kAnswers = 4;
inline constexpr int kMaxRedraws = 1000;

// A nick name as the waiting room lists it: a name of at most one character gets "_" appended.
std::string slotName(const std::string& nickName);
// The player's tag: the first two characters of its slot name, then its actor number ("Al1").
std::string playerTag(const std::string& nickName, int actor);

// Difficulty 1..3 of the question picked while `left` questions remain to be picked (9, 8, 7 give
// 1; 6, 5, 4 give 2; 3 and below give 3).
int wantedDifficulty(int left);
// "L 1\nQ 1" .. "L 3\nQ 3" for the question played while `left` is 8 .. 0.
std::string counterText(int left);

// The pool record (right answer in option1) with its right answer moved to position `right`
// (1..4) and the wrong ones filling the other positions in their order.
mcqquestion arrangeAnswers(const mcqquestion& question, int right);

// An index into `pool` drawn uniformly, drawn again while its question is not of `difficulty`;
// after kMaxRedraws redraws the last index is taken whatever its difficulty. -1 for an empty pool.
int drawQuestion(const std::vector<mcqquestion>& pool, int difficulty, Random& random);

// One line of the result ranking.
struct RankedPlayer {
    int actor = 0;
    std::string nickName;
    std::string tag;
    int score = 0;
    float zeit = 0.f; // accumulated answer time, seconds
};
// Highest score first; equal scores by the lower time; equal both: as given (the service's order).
std::vector<RankedPlayer> rankPlayers(std::vector<RankedPlayer> players);
// "1. Ada(Ad1)" and "(3 Questions in 1:15:29 min)".
std::string rankingName(int rank, const RankedPlayer& player);
std::string rankingScore(const RankedPlayer& player);

// The line appended to the result text: a consolation for 0, a level message for 1..9 (entries 0,
// 1, 2 of `levelmsg` for 1-3, 4-6, 7-9; nothing when the sheet has fewer), nothing above.
std::string closingLine(int score, const std::vector<std::string>& levelmsg);

} // namespace lumbrik::mcqduel
