#include "shell/settings_screen.h"

#include "app/app.h"
#include "shell/scene_map.h"

#include <algorithm>

namespace lumbrik {

namespace {
const char* onOff(bool on) {
    return on ? "On" : "Off";
}
} // namespace

void SettingsScreen::bind(Binder& b) {
    b.field("effects", effects);
    b.field("music", music);
    b.field("volume", volume);
    b.field("relaxed", relaxed);
    b.field("textSize", textSize);
    b.field("nameField", nameField);
    b.handler("toggleEffects", [this] { toggleEffects(); });
    b.handler("toggleMusic", [this] { toggleMusic(); });
    b.handler("volumeDown", [this] { volumeDown(); });
    b.handler("volumeUp", [this] { volumeUp(); });
    b.handler("toggleRelaxed", [this] { toggleRelaxed(); });
    b.handler("toggleTextSize", [this] { toggleTextSize(); });
    b.handler("savename", [this](const std::string& name) { savename(name); });
    b.handler("back", [this] { back(); });
}

void SettingsScreen::start() {
    m_options = PlayerOptions::read(app().prefs());
    // Set without firing the field's handlers: nothing new to store.
    nameField->text = app().prefs().getString(key::User);
    show();
}

void SettingsScreen::show() {
    effects->text = onOff(m_options.effects);
    music->text = onOff(m_options.music);
    volume->text = std::to_string(m_options.volume);
    relaxed->text = onOff(m_options.relaxedTimer);
    textSize->text = m_options.largeText ? "Large" : "Normal";
}

void SettingsScreen::store() {
    m_options.write(app().prefs());
    app().prefs().save();
    applySound(app().audio(), m_options);
    show();
}

void SettingsScreen::toggleEffects() {
    m_options.effects = !m_options.effects;
    store();
}

void SettingsScreen::toggleMusic() {
    m_options.music = !m_options.music;
    store();
}

void SettingsScreen::volumeDown() {
    m_options.volume = std::max(0, m_options.volume - 1);
    store();
}

void SettingsScreen::volumeUp() {
    m_options.volume = std::min(PlayerOptions::kVolumeSteps, m_options.volume + 1);
    store();
}

void SettingsScreen::toggleRelaxed() {
    m_options.relaxedTimer = !m_options.relaxedTimer;
    store();
}

void SettingsScreen::toggleTextSize() {
    m_options.largeText = !m_options.largeText;
    store();
}

void SettingsScreen::savename(const std::string& name) {
    app().prefs().setString(key::User, name);
    app().prefs().save();
}

void SettingsScreen::back() {
    app().scenes().load(scene::start);
}

} // namespace lumbrik
