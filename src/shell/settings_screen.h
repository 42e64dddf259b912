#pragma once
// The settings screen (scene "settings"), opened from the start menu's overlay: sound effects and
// music on or off, the volume, the relaxed timer, the text size and the player's name. Every change
// is stored in the prefs store and saved at once, and the sound changes reach the audio at once.

#include "app/player_options.h"
#include "platform/controller.h"

#include <string>

namespace lumbrik {

class SettingsScreen final : public Controller {
  public:
    Text* effects = nullptr;
    Text* music = nullptr;
    Text* volume = nullptr;
    Text* relaxed = nullptr;
    Text* textSize = nullptr;
    InputField* nameField = nullptr;

    void bind(Binder& b) override;
    void start() override;

    void toggleEffects();
    void toggleMusic();
    void volumeDown();
    void volumeUp();
    void toggleRelaxed();
    void toggleTextSize();
    void savename(const std::string& name);
    void back();

  private:
    void store();
    void show();

    PlayerOptions m_options;
};

} // namespace lumbrik
