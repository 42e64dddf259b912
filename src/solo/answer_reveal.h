#pragma once
// The reveal after a question, shared by every quiz and duel: the right answer green and marked
// ✓, a chosen wrong answer red and marked ✗, the others grey and unmarked, and a verdict that
// says what happened ("Time's up" when the time ran out), so it reads without colour too.
// An answer is an object with an image (its background) and a child label "Mark". Its other plain
// labels (children with a text and no image of their own) turn to the body text colour while
// revealed, so a label the scene colours green or red stays readable on the filled answer.

#include "platform/ui.h"

#include <span>
#include <string>

namespace lumbrik {

class App;

namespace reveal {

inline constexpr const char* kRightMark = "✓";
inline constexpr const char* kWrongMark = "✗";
inline constexpr const char* kTimeUp = "Time's up";
inline constexpr const char* kSkipped = "Skipped";

// The `chosen` value of a question the player skipped: nothing was taken and nothing timed out.
inline constexpr int kSkippedChoice = -1;

// Colours and marks the answers. `right[i]` says whether answer i+1 is right; `chosen` is the
// 1-based answer the player took, 0 when none was (time ran out), kSkippedChoice after a skip.
void showAnswers(const App& app, std::span<Object* const> answers, std::span<const bool> right, int chosen);
// Puts every answer back as it stands before the reveal: the panelLight background, no mark, its
// plain labels in the body text colour.
void clearAnswers(const App& app, std::span<Object* const> answers);

// The verdict label: the mode's own word for right or wrong ("CORRECT", "WRONG"), "Time's up"
// when time ran out or "Skipped" after a skip; green, red or the accent colour.
void showVerdict(App& app, Text* verdict, int chosen, bool right, const std::string& rightText,
                 const std::string& wrongText);

} // namespace reveal
} // namespace lumbrik
