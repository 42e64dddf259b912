#include "solo/SoloRules.h"

#include "app/app.h"
#include "platform/object_tweens.h"
#include "shell/scene_map.h"
#include "shell/transitions.h"
#include "solo/level_hearts.h"

#include <cmath>

namespace lumbrik {

namespace {
constexpr double kFade = 0.2, kMove = 0.4, kLevelShows = 2.0;
} // namespace

void SoloRules::bind(Binder& b) {
    b.field("GamePanel", GamePanel);
    b.field("imgLine", imgLine);
    b.field("state", state);
    b.handler("ShowLevel1", [this] { ShowLevel1(); });
}

void SoloRules::start() {
    imgLine->x = transition::kEntryStart;
    transition::slideIn(app(), *GamePanel, transition::kEntryDelay);
}

void SoloRules::ShowLevel1() {
    if (state != 0) {
        GoToQuestions();
        return;
    }
    App& a = app();
    auto& tweens = a.tweens();
    const auto heartsX = levelHeartsX(static_cast<float>(a.canvas().outputWidth()),
                                      static_cast<float>(a.canvas().outputHeight()));
    if (Object* rules = GamePanel->require("_RuleText", a.log()))
        alphaTo(tweens, *rules, 0.f, kFade);
    if (Object* level = GamePanel->require("_Level1", a.log()))
        alphaTo(tweens, *level, 1.f, kMove);
    if (Object* left = GamePanel->require("imgLineLeft", a.log()))
        moveLocalX(tweens, *left, -183.f, kMove);
    if (Object* right = GamePanel->require("imgLineRight", a.log()))
        moveLocalX(tweens, *right, 183.f, kMove);
    const std::pair<const char*, float> hearts[] = {{"imgHeart1", heartsX[0]}, {"imgHeart2", heartsX[1]}};
    for (const auto& [name, x] : hearts) {
        if (Object* heart = GamePanel->require(name, a.log())) {
            moveLocalX(tweens, *heart, x, kMove);
            moveLocalY(tweens, *heart, 340.f, kMove);
            scaleTo(tweens, *heart, 0.6f, kMove);
        }
    }
    ++state;
    tweens.delayedCall(kLevelShows, [this] { GoToQuestions(); });
}

void SoloRules::GoToQuestions() {
    // A second press leaves at once; the pending two-second call then finds the exit under way.
    if (m_leaving)
        return;
    m_leaving = true;
    App& a = app();
    transition::slideOut(a, *GamePanel, [this] { CompleteShowLevel1(); });
    moveLocalX(a.tweens(), *imgLine, transition::kRest, transition::kSlideSeconds).ease(Ease::InExpo);
}

void SoloRules::CompleteShowLevel1() {
    app().scenes().load(scene::mcqRivaz);
}

} // namespace lumbrik
