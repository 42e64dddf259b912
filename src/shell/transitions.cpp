#include "shell/transitions.h"

#include "app/app.h"
#include "platform/object_tweens.h"

#include <spdlog/spdlog.h>

namespace lumbrik::transition {

Object* mainPanel(App& app) {
    if (!app.scene())
        return nullptr;
    return app.scene()->root().require("ResponseUI/GamePanel", app.log());
}

void slideIn(App& app, Object& panel, double delay) {
    panel.x = kEntryStart;
    moveLocalX(app.tweens(), panel, kRest, kSlideSeconds).ease(Ease::OutExpo).delay(delay);
}

void slideOut(App& app, Object& panel, std::function<void()> complete) {
    auto handle = moveLocalX(app.tweens(), panel, kExit, kSlideSeconds).ease(Ease::InExpo);
    if (complete)
        handle.onComplete(std::move(complete));
}

void slideOutAndLoad(App& app, Object& panel, const char* sceneName) {
    std::string name = sceneName;
    if (!app.scenes().has(name)) {
        // Leaving to a scene that is not there would strand the player on an empty screen.
        app.log().error("scene '{}' is not in the build; staying on '{}'", name, app.scenes().activeName());
        return;
    }
    App* a = &app;
    slideOut(app, panel, [a, name] { a->scenes().load(name); });
}

void stripeIn(App& app, Object& imgLine) {
    imgLine.x = kRest;
    // Hidden once off screen: parked at the left edge, a renderer may still paint its last column.
    Object* line = &imgLine;
    moveLocalX(app.tweens(), imgLine, kExit, kSlideSeconds).ease(Ease::OutExpo).onComplete([line] {
        line->setActive(false);
    });
}

void stripeOut(App& app, Object& imgLine) {
    imgLine.setActive(true);
    imgLine.x = kEntryStart;
    moveLocalX(app.tweens(), imgLine, kRest, kSlideSeconds).ease(Ease::InExpo);
}

void dialogIn(App& app, Object& dialog, std::function<void()> complete) {
    dialog.x = kEntryStart;
    auto handle = moveLocalX(app.tweens(), dialog, kRest, kDialogSeconds).ease(Ease::Default);
    if (complete)
        handle.onComplete(std::move(complete));
}

void dialogOut(App& app, Object& dialog, std::function<void()> complete) {
    auto handle = moveLocalX(app.tweens(), dialog, kExit, kDialogSeconds).ease(Ease::Default);
    if (complete)
        handle.onComplete(std::move(complete));
}

void panelMoveX(App& app, Object& panel, float to) {
    moveLocalX(app.tweens(), panel, to, kDialogSeconds).ease(Ease::Default);
}

void panelMoveY(App& app, Object& panel, float to) {
    moveLocalY(app.tweens(), panel, to, kDialogSeconds).ease(Ease::Default);
}

} // namespace lumbrik::transition
