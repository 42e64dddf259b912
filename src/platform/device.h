#pragma once
// Device and application facilities the screens ask for: keys held and pressed this frame
// (Escape is the back key), the target frame rate and never-sleep wishes, version and platform
// names, quitting, internet reachability (real, or forced by an override), the local clock as
// 100-ns ticks, the persistent and streaming-assets folders; the App's seeded random generator is
// protocol/random.h.
// Nothing here blocks; the reachability probe only lists the network interfaces.

#include "protocol/random.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace lumbrik {

class Device {
  public:
    Device(std::string platform, std::filesystem::path persistentData, std::filesystem::path streamingAssets);

    // Keys by name: "Escape", "Return", "A".."Z", "0".."9", "Backspace", "Tab", "Space".
    void setKey(const std::string& name, bool down);
    bool keyHeld(const std::string& name) const { return m_held.contains(name); }
    bool keyPressed(const std::string& name) const { return m_pressed.contains(name); }
    // The answer key 1..4 pressed this frame (the lowest when several are), 0 when none is.
    int answerKeyPressed() const {
        for (int k = 1; k <= 4; ++k) {
            if (keyPressed(std::to_string(k)))
                return k;
        }
        return 0;
    }
    bool backKeyHeld() const { return keyHeld("Escape"); }
    // The back key went down this frame (also when it came up again before the frame ran). A
    // screen acts on the press, once, never on every frame the key stays down.
    bool backKeyPressed() const { return keyPressed("Escape"); }
    // Takes this frame's press of a key: a screen that has acted on it (closing an overlay, say)
    // keeps the controllers after it in the scene from acting on the same press.
    void consumePress(const std::string& name) { m_pressed.erase(name); }
    void endFrame() { m_pressed.clear(); }
    // Presses made before a scene's first frame belong to the screen that was showing: the new
    // screen starts with none, and a key still held from before only counts once pressed again.
    void forgetPresses() { m_pressed.clear(); }
    void releaseAllKeys();

    int targetFrameRate() const { return m_targetFrameRate; }
    void setTargetFrameRate(int fps) { m_targetFrameRate = fps; }
    bool neverSleep() const { return m_neverSleep; }
    void setNeverSleep(bool on) { m_neverSleep = on; }

    std::string version() const;
    const std::string& platform() const { return m_platform; }

    void quit() { m_quit = true; }
    bool quitRequested() const { return m_quit; }

    // True when an interface other than loopback is up with an address, unless overridden.
    bool internetReachable() const;
    void setReachabilityOverride(std::optional<bool> reachable) { m_reachOverride = reachable; }

    const std::filesystem::path& persistentDataPath() const { return m_persistent; }
    const std::filesystem::path& streamingAssetsPath() const { return m_streaming; }

  private:
    std::string m_platform;
    std::filesystem::path m_persistent, m_streaming;
    std::set<std::string> m_held, m_pressed;
    int m_targetFrameRate = 60;
    bool m_neverSleep = false;
    bool m_quit = false;
    std::optional<bool> m_reachOverride;
};

// The App's clock. Headless runs use a virtual clock that starts at a fixed local time, so runs
// repeat exactly; the window's clock follows the system's local time.
class Clock {
  public:
    // `virtualStartTicks` set: virtual clock starting there; unset: the system's local time.
    explicit Clock(std::optional<std::int64_t> virtualStartTicks);

    void advance(double dt, double realDt);
    double time() const { return m_time; }         // scaled game time since start, seconds
    double realTime() const { return m_realTime; } // unscaled, seconds
    double deltaTime() const { return m_dt; }
    std::uint64_t frameCount() const { return m_frames; }
    double timeScale() const { return m_timeScale; }
    void setTimeScale(double s) { m_timeScale = s < 0 ? 0 : s; }

    // Local wall-clock time as 100-ns ticks since 0001-01-01.
    std::int64_t localTicks() const;

    static std::int64_t systemLocalTicks();
    // 2026-01-01 09:00 local, the headless clock's start.
    static constexpr std::int64_t kVirtualStart = 639'028'548'000'000'000LL;

  private:
    std::optional<std::int64_t> m_virtualStart;
    double m_time = 0, m_realTime = 0, m_dt = 0, m_timeScale = 1;
    std::uint64_t m_frames = 0;
};

} // namespace lumbrik
