#pragma once
// A quiz of nine questions in three levels of three, counted by the questions still to play
// including the current one (`left`: 9 for the first question, 1 for the last): the level of a
// question, its place in its level and the counter the game shows beside it ("L 2\nQ 3"), and the
// closing line of a game without a right answer. The solo quiz and the duel both count this way
// (the duel's own count is taken after its pick, one less).

#include <string>

namespace lumbrik::quiz {

// 9, 8, 7 give 1; 6, 5, 4 give 2; 3, 2, 1 give 3 (and 0 gives 4: no level is left).
inline int levelOf(int left) {
    return 4 - (left + 2) / 3;
}

// 9 gives 1, 8 gives 2, 7 gives 3, 6 gives 1 again, and so on.
inline int placeInLevel(int left) {
    return ((9 - left) % 3 + 3) % 3 + 1;
}

inline std::string counterText(int left) {
    return "L " + std::to_string(levelOf(left)) + "\nQ " + std::to_string(placeInLevel(left));
}

inline constexpr const char* kNothingScoredLine = "Ouch: Garvish has left the building";

} // namespace lumbrik::quiz
