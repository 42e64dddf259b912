#include "solo/quiz_sounds.h"

#include "app/app.h"
#include "app/player_options.h"
#include "solo/answer_reveal.h"

#include <cmath>

namespace lumbrik {

namespace quizsound {

void countdown(App& app, float before, float after) {
    constexpr float kTickFrom = 5.f;
    const float crossed = std::floor(before);
    if (after > 0.f && crossed >= 1.f && crossed <= kTickFrom && after < crossed)
        app.audio().play(sound::tick);
}

void verdict(App& app, int chosen, bool right) {
    if (chosen == reveal::kSkippedChoice)
        return;
    app.audio().play(chosen == 0 ? sound::timeup : right ? sound::right : sound::wrong);
}

} // namespace quizsound

bool relaxedTimer(App& app) {
    return PlayerOptions::read(app.prefs()).relaxedTimer;
}

float relaxedSeconds(App& app, float seconds) {
    return relaxedTimer(app) ? seconds * kRelaxedTimeFactor : seconds;
}

} // namespace lumbrik
