#pragma once
// The player's own settings, chosen on the settings screen and kept in the prefs store: sound
// effects and music on or off, the volume in steps of a tenth, the relaxed timer and the text
// size. A stored value of the wrong type or out of range reads as its default, so a damaged
// prefs file never switches the sound off or stretches a timer by accident. The App applies the
// sound settings when it starts and whenever the settings screen changes one.

#include <cstdint>

namespace lumbrik {

class Audio;
class PrefsStore;

namespace optionkey {
inline constexpr const char* SoundEffects = "SoundEffects"; // int 0/1
inline constexpr const char* Music = "Music";               // int 0/1
inline constexpr const char* Volume = "Volume";             // int 0..10
inline constexpr const char* RelaxedTimer = "RelaxedTimer"; // int 0/1
inline constexpr const char* TextSize = "TextSize";         // int 0 normal, 1 large
} // namespace optionkey

struct PlayerOptions {
    static constexpr std::int32_t kVolumeSteps = 10;

    bool effects = true;
    bool music = true;
    std::int32_t volume = 8; // 0..kVolumeSteps
    bool relaxedTimer = false;
    bool largeText = false;

    static PlayerOptions read(const PrefsStore& prefs);
    // Writes every setting (not saved: the caller saves).
    void write(PrefsStore& prefs) const;
    float volumeFraction() const { return static_cast<float>(volume) / kVolumeSteps; }
};

// The relaxed timer doubles the seconds a question gives.
inline constexpr float kRelaxedTimeFactor = 2.f;
// Large text makes question and answer labels this much bigger (the canvas still shrinks a text
// that would overflow its card, so wrapping stays inside).
inline constexpr float kLargeTextFactor = 1.2f;

void applySound(Audio& audio, const PlayerOptions& options);

} // namespace lumbrik
