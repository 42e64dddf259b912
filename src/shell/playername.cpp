#include "shell/playername.h"

#include "app/app.h"
#include "shell/scene_map.h"

namespace lumbrik {

namespace {
constexpr const char* kGreeting = "Welcome  ";
} // namespace

void playername::bind(Binder& b) {
    b.field("username", username);
    b.field("nameField", nameField, Binder::Need::Optional);
    b.handler("saveusername", [this](const std::string& name) { saveusername(name); });
}

void playername::start() {
    const std::string stored = app().prefs().getString(key::User);
    username->text = kGreeting + stored;
    // Set without firing the field's handlers: nothing new to store.
    if (nameField)
        nameField->text = stored;
}

void playername::saveusername(const std::string& inputFieldString) {
    username->text = kGreeting + inputFieldString;
    app().prefs().setString(key::User, inputFieldString);
    app().prefs().save();
}

} // namespace lumbrik
