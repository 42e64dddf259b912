#include "shell/splashscreen.h"

#include "app/app.h"
#include "platform/object_tweens.h"
#include "shell/scene_map.h"
#include "shell/transitions.h"

namespace lumbrik {

namespace {
constexpr double kSlideDelay = 1.5;
constexpr double kSplashSeconds = 2.0;
} // namespace

void splashscreen::bind(Binder& b) {
    b.field("GamePanel", GamePanel);
}

void splashscreen::start() {
    startRoutine(splash());
    if (Object* version = GamePanel->require("txVersion", app().log()); version && version->text)
        version->text->text = app().device().version();
}

Routine splashscreen::splash() {
    if (Object* panel = transition::mainPanel(app()))
        moveLocalX(app().tweens(), *panel, transition::kExit, transition::kSlideSeconds)
            .ease(Ease::InExpo)
            .delay(kSlideDelay);
    co_await wait(kSplashSeconds);
    app().scenes().load(scene::start);
}

} // namespace lumbrik
