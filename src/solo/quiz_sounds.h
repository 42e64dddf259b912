#pragma once
// The sounds of a timed question, shared by every quiz and duel: a tick at each of the last five
// whole seconds of the clock, and the verdict's sound (right, wrong, or time's up; a skip is
// silent). Also the relaxed timer's rule for the modes that offer it.

namespace lumbrik {

class App;

namespace quizsound {

// Plays the tick when the clock went from `before` to `after` seconds left across one of the
// whole seconds 5, 4, 3, 2 or 1.
void countdown(App& app, float before, float after);
// `chosen` as for reveal::showAnswers: 0 time ran out, kSkippedChoice skipped, else an answer.
void verdict(App& app, int chosen, bool right);

} // namespace quizsound

// The seconds a question gives in a mode that offers the relaxed timer: twice `seconds` when the
// player chose it on the settings screen.
float relaxedSeconds(App& app, float seconds);
bool relaxedTimer(App& app);
// The text the result adds after its score when the game was played with the relaxed timer.
inline constexpr const char* kRelaxedNote = " (relaxed)";

} // namespace lumbrik
