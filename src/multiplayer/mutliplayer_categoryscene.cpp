#include "multiplayer/mutliplayer_categoryscene.h"

#include "app/app.h"
#include "shell/scene_map.h"

#include <spdlog/spdlog.h>

namespace lumbrik {

void mutliplayer_categoryscene::bind(Binder& b) {
    b.field("cannotplay_panel", cannotplay_panel);
    b.handler("selectcategory", [this](const std::string& name) { selectcategory(name); });
    b.handler("hide_cannotplay_panel", [this] { hide_cannotplay_panel(); });
    b.handler("showProfile", [this] { showProfile(); });
}

void mutliplayer_categoryscene::start() {
    cannotplay_panel->setActive(false);
}

void mutliplayer_categoryscene::update(double) {
    if (app().device().backKeyPressed())
        app().scenes().load(scene::start);
}

void mutliplayer_categoryscene::selectcategory(const std::string& categoryname) {
    app().prefs().setString(key::Multiplayer_Category, categoryname);
    app().prefs().save();
    app().scenes().load(scene::multiplayerMenu);
}

void mutliplayer_categoryscene::hide_cannotplay_panel() {
    cannotplay_panel->setActive(false);
}

void mutliplayer_categoryscene::showProfile() {
    if (!app().scenes().load(scene::userMultiplayerStats))
        app().log().error("scene '{}' is not in the build", scene::userMultiplayerStats);
}

} // namespace lumbrik
