#pragma once
// App: one running game. It owns the clock, settings, prefs, content, scene loader and the active
// scene, tweens, routines, device, random generator, analytics, sharing, the drawing backend and
// the class-wide state of every controller class. Nothing in the game is global, so several Apps
// can run side by side in one process (a duel test steps several of them).
//
// Frame order: input -> pending scene load (awake all, then start all) -> network poll -> update
// of every controller -> routines -> tweens and animators -> draw -> end-of-frame routines.

#include "platform/analytics.h"
#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/canvas.h"
#include "platform/capture.h"
#include "platform/controller.h"
#include "platform/device.h"
#include "platform/http.h"
#include "platform/prefs.h"
#include "platform/rooms.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "platform/share.h"
#include "platform/tween.h"
#include "protocol/content.h"
#include "protocol/settings.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

union SDL_Event;

namespace lumbrik {

struct AppOptions {
    std::filesystem::path contentRoot;
    std::optional<std::filesystem::path> contentOverlay;
    std::filesystem::path dataDir;
    Settings settings;
    // One line for the start screen when the settings file could not be used as written.
    std::string settingsNotice;
    bool headless = true;
    int width = 450, height = 800;     // output pixels
    std::optional<std::uint64_t> seed; // unset: from the local clock
    bool offline = false;              // no network at all: none reported, no request or connection made
    WindowPresent present = WindowPresent::Auto; // how the window shows its frames
    std::string logName = "lumbrik";
    std::shared_ptr<spdlog::logger> logger; // unset: a logger to standard error
};

class App {
  public:
    // Builds an App and its backend (never null). Fails with a message when something essential
    // fails (no content, no renderer, data folder not writable).
    static Result<std::unique_ptr<App>> create(AppOptions options);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    spdlog::logger& log() { return *m_log; }
    const Settings& settings() const { return m_options.settings; }
    const std::string& settingsNotice() const { return m_options.settingsNotice; }
    const ContentFiles& content() const { return m_content; }
    PrefsStore& prefs() { return *m_prefs; }
    SceneLoader& scenes() { return m_scenes; }
    Scene* scene() { return m_scene.get(); }
    TweenEngine& tweens() { return m_tweens; }
    RoutineRunner& routines() { return m_routines; }
    Device& device() { return m_device; }
    Clock& clock() { return m_clock; }
    Random& random() { return m_random; }
    Analytics& analytics() { return *m_analytics; }
    // Effects and the menu loop; silent headless, but it records what played.
    Audio& audio() { return *m_audio; }
    ShareService& share() { return m_share; }
    // Transfers outlive scenes: a request a screen started runs to its end after the screen is gone.
    HttpClient& http() { return *m_http; }
    // The connection to the rooms service; it outlives scenes, so a duel screen finds the room the
    // connection screen joined.
    RoomsClient& rooms() { return *m_rooms; }
    Canvas& canvas() { return *m_canvas; }
    Backend& backend() { return *m_backend; }
    ControllerRegistry& registry() { return m_registry; }
    bool headless() const { return m_options.headless; }
    const std::filesystem::path& dataDir() const { return m_options.dataDir; }

    // Colours by palette name ("accent") or as "#RRGGBB[AA]".
    std::optional<Color> color(std::string_view nameOrHex) const;
    // A colour the code paints with, by one of the names of app/palette.h (init has checked that
    // the palette has each). Another name is a slip: it logs and gives the body text colour.
    Color paletteColor(std::string_view name) const;
    const nlohmann::json& styles() const { return m_styles; }

    // Parsed scene files, kept for the App's life (content does not change while it runs).
    const nlohmann::json* cachedSceneDocument(const std::string& name) const {
        auto it = m_sceneDocuments.find(name);
        return it == m_sceneDocuments.end() ? nullptr : &it->second;
    }
    const nlohmann::json& cacheSceneDocument(const std::string& name, nlohmann::json doc) {
        return m_sceneDocuments[name] = std::move(doc);
    }

    // Class-wide state of a controller class, created on first use, alive as long as the App.
    template <class S> S& shared() {
        auto& slot = m_shared[std::type_index(typeid(S))];
        if (!slot)
            slot = std::make_shared<S>();
        return *static_cast<S*>(slot.get());
    }

    // Runs one frame. `realDt` is the unscaled time (equal to dt unless a time scale is set).
    void frame(double dt, double realDt);
    void frame(double dt) { frame(dt, dt); }
    // Loads the scene at once (as the start of a frame would) and runs a frame.
    Result<void> loadAndRunFrame(const std::string& name, double dt);
    const std::string& lastLoadError() const { return m_lastLoadError; }

    // Real seconds the window may wait for input before the next frame is due: 0 while anything
    // moves, changed in the last frame or is polled every frame (a scene load, a transfer, the
    // rooms connection, a controller that counts time in update()); otherwise the time to the
    // next tween, delayed call, routine wait or notice end; infinity when only input can change
    // anything. Headless runs step at a fixed rate and never ask.
    double secondsUntilDue() const;

    // Something the network layer polls each frame (HTTP transfers, the rooms connection).
    void addNetworkPoll(std::function<void()> poll) { m_networkPolls.push_back(std::move(poll)); }

    void setPaused(bool paused);
    bool paused() const { return m_paused; }

    // Presses a button as a click would. Fails for a missing, hidden or non-interactable button.
    Result<void> click(Object& object);
    // Sets an input field's text and fires its value-changed handlers.
    Result<void> typeInto(Object& object, const std::string& text);
    void handleEvent(const SDL_Event& event);

    // The current picture of the scene; with `withNotice`, a notice showing is in it too (a
    // player's share of the screen leaves it out).
    Result<RgbImage> capture(bool withNotice = true);
    Result<void> screenshot(const std::filesystem::path& file);

    bool quitRequested() const { return m_device.quitRequested(); }

    // A short message shown over the screen for `seconds` ("Copied to the clipboard"), near the
    // bottom but never over a button or field; it ends with its screen. A new notice replaces
    // the one showing.
    void showNotice(const std::string& text, double seconds = 2.5);
    // The notice's label while one shows, else null (for tests and the driver).
    Object* notice();

  private:
    explicit App(AppOptions options, std::shared_ptr<spdlog::logger> log);
    Result<void> init();
    Result<void> performLoad(const std::string& name);
    void updateControllers(double dt);
    void stepAnimators(double dt);
    void draw();
    void followBackend();
    // Input routing (app_input.cpp).
    void handlePress(const SDL_Event& event);
    void handleWheel(const SDL_Event& event);
    void handleTextInput(const SDL_Event& event);
    void handleKey(const SDL_Event& event);
    Object* hitTest(float cx, float cy);
    void setFocus(InputField* field);
    void fireValueChanged(Object& object);
    float noticeCentreY() const;

    static constexpr float kNoticeWidth = 400.f, kNoticeHeight = 64.f;

    AppOptions m_options;
    std::shared_ptr<spdlog::logger> m_log;
    ContentFiles m_content;
    std::unique_ptr<Backend> m_backend;
    std::unique_ptr<Canvas> m_canvas;
    std::unique_ptr<PrefsStore> m_prefs;
    std::unique_ptr<Analytics> m_analytics;
    std::unique_ptr<Audio> m_audio;
    Device m_device;
    Clock m_clock;
    Random m_random;
    ShareService m_share;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<RoomsClient> m_rooms;
    ControllerRegistry m_registry;
    SceneLoader m_scenes;
    RoutineRunner m_routines;
    TweenEngine m_tweens;
    std::unique_ptr<Scene> m_scene;
    std::unique_ptr<Object> m_overlay; // notices, drawn over the scene; not part of any scene
    double m_noticeUntil = 0;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_shared;
    std::vector<std::function<void()>> m_networkPolls;
    nlohmann::json m_palette = nlohmann::json::object();
    nlohmann::json m_styles = nlohmann::json::object();
    std::map<std::string, nlohmann::json> m_sceneDocuments;
    std::string m_lastLoadError;
    bool m_paused = false;
    std::weak_ptr<const void> m_pressedTarget;
    Object* m_pressedObject = nullptr;
    InputField* m_focused = nullptr;
    Object* m_focusedObject = nullptr;
    std::weak_ptr<const void> m_focusedLifetime;
    Color m_background{}; // the palette's "background" and "letterbox", set by init
    Color m_letterbox{};
};

// The two hooks of the composition root (src/game/register_game.cpp), which alone sees every screen
// library; the app layer declares them and links no screen. Registers every controller class of
// the game:
void registerGameControllers(ControllerRegistry& registry);
// Starts what works for the App's whole life, whatever scene is active (the leaderboard outbox).
void startGameServices(App& app);

} // namespace lumbrik
