#pragma once
// Audio: the game's sound effects and its one music loop, played through SDL2_mixer. Sounds are
// named ("tap", "right", "menu") and live in content/sounds/NAME.wav; each is read once, on its
// first play. Every sound the game plays is also recorded (the last few hundred, in order), so
// tests and the headless driver can check what was heard.
//
// Headless runs never open an audio device: they check each file once and record, silently. A
// window whose device cannot be opened behaves the same, after one log line; so does a missing
// or unreadable file (one log line for that file, then it is skipped). Nothing here throws or
// blocks for long: opening the device (tens of milliseconds with a sound server) runs on a
// thread of its own from construction, and what is played before it is open is only recorded.
//
// Effects and music are switched separately; the volume (0..1) applies to both. A sound that is
// switched off is neither played nor recorded.

#include <deque>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace lumbrik {

class ContentFiles;

namespace sound {
// The effects and the loop the game plays; the file of each is content/sounds/NAME.wav.
inline constexpr const char* tap = "tap";
inline constexpr const char* right = "right";
inline constexpr const char* wrong = "wrong";
inline constexpr const char* timeup = "timeup";
inline constexpr const char* tick = "tick";
inline constexpr const char* levelup = "levelup";
inline constexpr const char* win = "win";
inline constexpr const char* loss = "loss";
inline constexpr const char* draw = "draw";
inline constexpr const char* menu = "menu"; // the music loop of the menus
} // namespace sound

class Audio {
  public:
    // `device` false: never open an audio device (headless runs).
    Audio(spdlog::logger& log, const ContentFiles& content, bool device);
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // Plays an effect once, over whatever else plays.
    void play(std::string_view name);
    // Starts a music loop unless it already plays; replaces another loop.
    void playMusic(std::string_view name);
    void stopMusic();
    // The loop that plays (or would, with music on); empty when none.
    const std::string& music() const { return m_music; }

    void setEffectsOn(bool on) { m_effectsOn = on; }
    void setMusicOn(bool on);
    void setVolume(float volume); // clamped to 0..1
    bool effectsOn() const { return m_effectsOn; }
    bool musicOn() const { return m_musicOn; }
    float volume() const { return m_volume; }
    // True when sound reaches a device (false headless, while it opens, or when none could be
    // opened).
    bool audible();

    // The sounds played since the last take, oldest first; the record is emptied.
    std::deque<std::string> takePlayed();
    const std::deque<std::string>& played() const { return m_played; }

  private:
    struct Clip;
    Clip* load(const std::string& name, bool music);
    void record(const std::string& name);
    void startMusic();
    // Takes the device once its opening has finished; true while none is open.
    bool deviceOpen();

    static constexpr std::size_t kRecordLength = 256;

    spdlog::logger& m_log;
    const ContentFiles& m_content;
    bool m_open = false;
    std::future<bool> m_opening; // the device's opening, until it has been taken
    bool m_effectsOn = true, m_musicOn = true;
    float m_volume = 0.8f;
    std::string m_music;
    std::map<std::string, std::unique_ptr<Clip>, std::less<>> m_clips;
    std::deque<std::string> m_played;
};

} // namespace lumbrik
