#include "solo/level_2.h"

#include "app/app.h"
#include "platform/object_tweens.h"
#include "shell/scene_map.h"
#include "shell/transitions.h"
#include "solo/MCQGameManager.h"
#include "solo/Main.h"

namespace lumbrik {

namespace {
constexpr int kIntroFrameRate = 60;
constexpr double kIntroSeconds = 2.0;
} // namespace

void level_2::bind(Binder& b) {
    b.field("GamePanel", GamePanel);
    b.field("imgLine", imgLine);
    b.field("level", level);
}

void level_2::start() {
    app().audio().play(sound::levelup);
    App& a = app();
    a.device().setTargetFrameRate(kIntroFrameRate);
    if (Object* label = GamePanel->require("_Level1/txLevel", a.log()); label && label->text)
        label->text->text = "Level " + std::to_string(level);
    transition::stripeIn(a, *imgLine);
    GamePanel->x = transition::kEntryStart;
    moveLocalX(a.tweens(), *GamePanel, transition::kRest, transition::kSlideSeconds).ease(Ease::OutExpo);
    a.tweens().delayedCall(kIntroSeconds, [this] { Close(); });
    for (const char* name : {"imgHeart1", "imgHeart2"}) {
        if (Object* heart = GamePanel->require(name, a.log())) {
            heart->scale = 0.67f;
            if (heart->image)
                heart->image->color.a = 1.f;
        }
    }
    if (Main::leben(a) <= 1) {
        if (Object* heart = GamePanel->require("imgHeart2", a.log()))
            heart->setActive(false);
    }
}

void level_2::Close() {
    transition::stripeOut(app(), *imgLine);
    transition::slideOut(app(), *GamePanel, [this] { CompleteClose(); });
}

void level_2::CompleteClose() {
    // Back to the quiz the game is played in ("mcq rivaz", or a category's quiz scene).
    const std::string& quiz = app().shared<MCQGameManager::Shared>().quizScene;
    if (quiz.empty() || !app().scenes().load(quiz))
        app().scenes().load(scene::mcqRivaz);
}

} // namespace lumbrik
