#include "app/player_options.h"

#include "platform/audio.h"
#include "platform/prefs.h"

namespace lumbrik {

namespace {

// A stored int in [lo, hi], else `def`.
std::int32_t readRange(const PrefsStore& prefs, const char* key, std::int32_t lo, std::int32_t hi,
                       std::int32_t def) {
    auto v = prefs.get(key);
    if (!v)
        return def;
    auto* i = std::get_if<std::int32_t>(&*v);
    return i && *i >= lo && *i <= hi ? *i : def;
}

bool readFlag(const PrefsStore& prefs, const char* key, bool def) {
    return readRange(prefs, key, 0, 1, def ? 1 : 0) == 1;
}

} // namespace

PlayerOptions PlayerOptions::read(const PrefsStore& prefs) {
    PlayerOptions o;
    o.effects = readFlag(prefs, optionkey::SoundEffects, o.effects);
    o.music = readFlag(prefs, optionkey::Music, o.music);
    o.volume = readRange(prefs, optionkey::Volume, 0, kVolumeSteps, o.volume);
    o.relaxedTimer = readFlag(prefs, optionkey::RelaxedTimer, o.relaxedTimer);
    o.largeText = readFlag(prefs, optionkey::TextSize, o.largeText);
    return o;
}

void PlayerOptions::write(PrefsStore& prefs) const {
    prefs.setInt(optionkey::SoundEffects, effects ? 1 : 0);
    prefs.setInt(optionkey::Music, music ? 1 : 0);
    prefs.setInt(optionkey::Volume, volume);
    prefs.setInt(optionkey::RelaxedTimer, relaxedTimer ? 1 : 0);
    prefs.setInt(optionkey::TextSize, largeText ? 1 : 0);
}

void applySound(Audio& audio, const PlayerOptions& options) {
    audio.setVolume(options.volumeFraction());
    audio.setEffectsOn(options.effects);
    audio.setMusicOn(options.music);
}

} // namespace lumbrik
