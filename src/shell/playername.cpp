#include "shell/playername.h"

#include "app/app.h"
#include "shell/scene_map.h"

namespace lumbrik {

namespace {
constexpr const char* kGreeting = "Welcome  ";
} // namespace

void playername::bind(Binder& b) {
    b.field("username", username);
    b.handler("saveusername", [this](const std::string& name) { saveusername(name); });
}

void playername::start() {
    username->text = kGreeting + app().prefs().getString(key::User);
}

void playername::saveusername(const std::string& inputFieldString) {
    username->text = kGreeting + inputFieldString;
    app().prefs().setString(key::User, inputFieldString);
    app().prefs().save();
}

} // namespace lumbrik
