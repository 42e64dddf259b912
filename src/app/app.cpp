#include "app/app.h"

#include "app/palette.h"
#include "app/player_options.h"
#include "app/scene_builder.h"
#include "platform/object_props.h"
#include "protocol/files.h"
#include "protocol/utf8.h"

#include <SDL.h>
#include <algorithm>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace lumbrik {

namespace {

std::shared_ptr<spdlog::logger> makeLogger(const AppOptions& options) {
    if (options.logger)
        return options.logger;
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    auto log = std::make_shared<spdlog::logger>(options.logName, sink);
    log->set_pattern("[%H:%M:%S.%e] [%n] [%^%l%$] %v");
    return log;
}

std::optional<std::int64_t> virtualStart(const AppOptions& o) {
    if (o.headless)
        return Clock::kVirtualStart;
    return std::nullopt;
}

std::uint64_t seedFor(const AppOptions& o) {
    if (o.seed)
        return *o.seed;
    return static_cast<std::uint64_t>(o.headless ? Clock::kVirtualStart : Clock::systemLocalTicks());
}

} // namespace

App::App(AppOptions options, std::shared_ptr<spdlog::logger> log)
    : m_options(std::move(options)), m_log(std::move(log)),
      m_content(m_options.contentRoot, m_options.contentOverlay,
                ContentFiles::builtFolder(m_options.contentRoot)),
      m_device(m_options.headless ? "Headless" : "Linux", m_options.dataDir, m_options.contentRoot),
      m_clock(virtualStart(m_options)), m_random(seedFor(m_options)),
      m_share(*m_log, m_options.headless, m_options.dataDir, [this] { return m_clock.localTicks(); }),
      m_routines(*m_log) {}

Result<std::unique_ptr<App>> App::create(AppOptions options) {
    auto log = makeLogger(options);
    std::unique_ptr<App> app(new App(std::move(options), std::move(log)));
    if (const Result<void> ready = app->init(); !ready)
        return Failure{ready.error()};
    return app;
}

App::~App() {
    // Controllers may still reach the App while they go; end them before anything else.
    m_routines.stopAll();
    m_tweens.cancelAll();
    m_scene.reset();
    m_canvas.reset();
    // Whatever is still in flight is cancelled; no routine is left to read the answers.
    m_http.reset();
    m_rooms.reset(); // closes the connection
    // Whatever a screen wrote without saving reaches the disk when the game ends normally.
    if (m_prefs)
        m_prefs->save();
}

Result<void> App::init() {
    std::error_code ec;
    std::filesystem::create_directories(m_options.dataDir, ec);
    if (ec)
        return Failure{"cannot create the data folder " + m_options.dataDir.string() + ": " + ec.message()};
    if (auto r = m_scenes.readIndex(m_content.resolve("scenes/index.json")); !r)
        return r;
    if (auto text = m_content.read("palette.json"); !text) {
        return Failure{"content/palette.json cannot be read"};
    } else {
        auto doc = nlohmann::json::parse(*text, nullptr, false);
        if (doc.is_discarded() || !doc.contains("colors") || !doc["colors"].is_object())
            return Failure{"content/palette.json: expected {\"colors\": {name: \"#RRGGBB\"}}"};
        m_palette = doc["colors"];
        for (const auto& [name, value] : m_palette.items()) {
            if (!value.is_string() || !parseColor(value.get<std::string>()))
                return Failure{"content/palette.json: colour '" + name + "' is not \"#RRGGBB[AA]\""};
        }
        for (const char* name : palette::kUsedByCode) {
            if (!m_palette.contains(name))
                return Failure{std::string("content/palette.json: the game paints with colour '") + name +
                               "', which it lacks"};
        }
        m_background = paletteColor(palette::background);
        m_letterbox = paletteColor(palette::letterbox);
    }
    if (auto text = m_content.read("scenes/styles.json")) {
        auto doc = nlohmann::json::parse(*text, nullptr, false);
        if (doc.is_discarded() || !doc.is_object())
            return Failure{"content/scenes/styles.json: expected an object of named styles"};
        m_styles = std::move(doc);
    }
    RoomsOptions roomsOptions;
    roomsOptions.url = m_options.settings.hosts.rooms;
    {
        std::string node;
        for (const char ch : m_options.settings.hosts.roomsNodes + " ") {
            if (ch == ',' || ch == ' ' || ch == '\t') {
                if (!node.empty())
                    roomsOptions.nodes.push_back(std::exchange(node, {}));
            } else {
                node += ch;
            }
        }
    }
    roomsOptions.caFile = m_options.settings.hosts.caFile;
    roomsOptions.userAgent = "lumbrik-quiz/" LUMBRIK_VERSION;
    // --offline: no network at all, whatever a screen asks for.
    roomsOptions.offline = m_options.offline;
    m_rooms = std::make_unique<RoomsClient>(*m_log, std::move(roomsOptions));
    addNetworkPoll([this] { m_rooms->poll(); });
    HttpOptions http;
    http.caFile = m_options.settings.hosts.caFile;
    http.userAgent = "lumbrik-quiz/" LUMBRIK_VERSION;
    http.offline = m_options.offline;
    m_http = std::make_unique<HttpClient>(*m_log, std::move(http));
    addNetworkPoll([this] { m_http->poll(); });

    try {
        m_prefs = std::make_unique<PrefsStore>(m_options.dataDir / "prefs.sqlite", *m_log);
    } catch (const std::exception& e) {
        return Failure{e.what()};
    }
    m_analytics = std::make_unique<Analytics>(m_options.dataDir / "analytics.jsonl", *m_log,
                                              [this] { return m_clock.realTime(); });
    if (m_options.offline)
        m_device.setReachabilityOverride(false);
    m_audio = std::make_unique<Audio>(*m_log, m_content, !m_options.headless);
    applySound(*m_audio, PlayerOptions::read(*m_prefs));

    Result<std::unique_ptr<Backend>> backend =
        m_options.headless
            ? makeHeadlessBackend(m_options.width, m_options.height)
            : makeWindowBackend(m_options.width, m_options.height, "Lumbrik Quiz", m_options.present, *m_log);
    if (!backend)
        return Failure{backend.error()};
    m_backend = std::move(backend).value();
    m_canvas = std::make_unique<Canvas>(m_backend->renderer(), m_content, *m_log);
    m_canvas->setIncremental(m_backend->keepsPixels());
    int w = 0, h = 0;
    m_backend->outputSize(w, h);
    m_canvas->setOutputSize(w, h);

    registerGameControllers(m_registry);
    startGameServices(*this);
    // The first scene of the build order loads at the start of the first frame.
    m_scenes.load(0);
    return {};
}

std::optional<Color> App::color(std::string_view nameOrHex) const {
    if (auto it = m_palette.find(std::string(nameOrHex)); it != m_palette.end())
        return parseColor(it->get<std::string>());
    if (!nameOrHex.empty() && nameOrHex[0] == '#')
        return parseColor(nameOrHex);
    return std::nullopt;
}

Color App::paletteColor(std::string_view name) const {
    if (auto it = m_palette.find(std::string(name)); it != m_palette.end())
        if (auto c = parseColor(it->get<std::string>()))
            return *c;
    m_log->warn("the palette has no colour '{}'", name);
    return color(palette::text).value_or(Color{});
}

Result<void> App::performLoad(const std::string& name) {
    auto index = m_scenes.indexOf(name);
    if (!index)
        return Failure{"scene '" + name + "' is not in the build (content/scenes/index.json)"};
    Result<std::unique_ptr<Scene>> next = buildScene(*this, name, *index);
    if (!next)
        return Failure{next.error()};
    // Replacing the scene ends everything that belonged to the old one.
    m_routines.stopAll();
    m_tweens.cancelAll();
    m_pressedObject = nullptr;
    m_pressedTarget.reset();
    setFocus(nullptr);
    m_scene = std::move(next).value();
    m_scenes.setActive(name, *index);
    m_canvas->layout(m_scene->root());

    const auto controllers = m_scene->controllers();
    for (Controller* c : controllers)
        c->awake();
    for (Controller* c : controllers)
        c->start();
    return {};
}

void App::frame(double dt, double realDt) {
    m_clock.advance(dt, realDt);
    const double scaledDt = m_clock.deltaTime();

    if (auto request = m_scenes.takeRequest()) {
        m_device.forgetPresses();
        m_overlay.reset(); // a notice belongs to the screen it was shown on
        if (const Result<void> loaded = performLoad(*request); !loaded) {
            m_lastLoadError = loaded.error();
            m_log->error("scene '{}' not loaded: {}", *request, loaded.error());
        }
    }
    for (auto& poll : m_networkPolls)
        poll();
    updateControllers(scaledDt);
    m_routines.step(scaledDt, realDt);
    m_tweens.step(scaledDt, realDt);
    stepAnimators(scaledDt);
    draw();
    m_routines.endOfFrame();
    m_device.endFrame();
    if (m_backend)
        m_backend->setNeverSleep(m_device.neverSleep());
}

Result<void> App::loadAndRunFrame(const std::string& name, double dt) {
    if (!m_scenes.has(name))
        return Failure{"scene '" + name + "' is not in the build (content/scenes/index.json)"};
    m_scenes.load(name);
    m_lastLoadError.clear();
    frame(dt);
    if (!m_lastLoadError.empty())
        return Failure{m_lastLoadError};
    return {};
}

void App::updateControllers(double dt) {
    if (!m_scene)
        return;
    // Snapshot with liveness: an update may destroy objects (and their controllers).
    struct Entry {
        Controller* controller;
        std::weak_ptr<const void> life;
    };
    std::vector<Entry> entries;
    m_scene->root().visit([&](Object& o) {
        for (auto& c : o.controllers())
            entries.push_back({c.get(), o.lifetime()});
    });
    Scene* current = m_scene.get();
    for (auto& e : entries) {
        if (e.life.expired() || m_scene.get() != current)
            continue;
        if (e.controller->object().activeInHierarchy())
            e.controller->update(dt);
    }
}

void App::stepAnimators(double dt) {
    if (!m_scene)
        return;
    m_scene->root().visit([&](Object& o) {
        if (!o.animator || o.animator->playing.empty() || !o.activeInHierarchy())
            return;
        Animator& an = *o.animator;
        auto it = an.animations.find(an.playing);
        if (it == an.animations.end())
            return;
        const Animation& anim = it->second;
        an.time += static_cast<float>(dt);
        float t = an.time;
        if (anim.loop && anim.duration > 0.f)
            t = std::fmod(t, anim.duration);
        for (const auto& track : anim.tracks) {
            Object* target = o.find(track.path);
            if (!target)
                continue;
            float v = track.keys.back().second;
            if (t <= track.keys.front().first) {
                v = track.keys.front().second;
            } else {
                for (std::size_t i = 1; i < track.keys.size(); ++i) {
                    if (t <= track.keys[i].first) {
                        const auto& [t0, v0] = track.keys[i - 1];
                        const auto& [t1, v1] = track.keys[i];
                        const float f = t1 > t0 ? (t - t0) / (t1 - t0) : 1.f;
                        v = v0 + (v1 - v0) * f;
                        break;
                    }
                }
            }
            if (auto prop = objectPropNamed(track.property))
                writeProp(*target, *prop, v);
        }
        if (!anim.loop && an.time >= anim.duration)
            an.playing.clear();
    });
}

void App::followBackend() {
    // The output may have changed size, got a new renderer or lost its picture since the last draw.
    int w = 0, h = 0;
    m_backend->outputSize(w, h);
    if (m_backend->renderer() != m_canvas->renderer()) {
        m_canvas->setRenderer(m_backend->renderer());
        m_canvas->setIncremental(m_backend->keepsPixels());
    }
    if (w != m_canvas->outputWidth() || h != m_canvas->outputHeight())
        m_canvas->setOutputSize(w, h);
    if (m_backend->takeLostPicture())
        m_canvas->invalidate();
}

void App::draw() {
    if (!m_scene || !m_canvas)
        return;
    followBackend();
    if (m_overlay && m_clock.realTime() >= m_noticeUntil)
        m_overlay.reset();
    m_canvas->draw(m_scene->root(), m_background, m_letterbox, m_overlay.get());
    std::vector<Backend::Rect> damage;
    for (const auto& r : m_canvas->takeDamage())
        damage.push_back({r.x, r.y, r.w, r.h});
    m_backend->present(damage);
}

double App::secondsUntilDue() const {
    if (m_scenes.hasRequest() || !m_scene || m_canvas->lastRepaintedPixels() > 0)
        return 0.0;
    if (m_http->activeCount() > 0 || m_rooms->state() != RoomsState::Disconnected)
        return 0.0;
    bool everyFrame = false;
    m_scene->root().visit([&](Object& o) {
        if (everyFrame || !o.activeInHierarchy())
            return;
        if (o.animator && !o.animator->playing.empty())
            everyFrame = true;
        for (const auto& c : o.controllers())
            everyFrame = everyFrame || c->needsFrames();
    });
    if (everyFrame)
        return 0.0;
    const double scale = m_clock.timeScale();
    double due = std::min(m_tweens.nextDue(scale), m_routines.nextDue(scale));
    if (m_overlay)
        due = std::min(due, std::max(0.0, m_noticeUntil - m_clock.realTime()));
    return due;
}

void App::setPaused(bool paused) {
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (paused)
        m_device.releaseAllKeys();
    if (!m_scene)
        return;
    for (Controller* c : m_scene->controllers())
        c->onPause(paused);
}

Result<RgbImage> App::capture(bool withNotice) {
    // Capture what the current state looks like, not what the last present showed (a swap chain's
    // back buffer holds nothing of it).
    if (m_scene && m_canvas) {
        followBackend();
        if (!m_backend->keepsPixels())
            m_canvas->invalidate();
    }
    if (m_scene && m_canvas)
        m_canvas->draw(m_scene->root(), m_background, m_letterbox, withNotice ? m_overlay.get() : nullptr);
    return captureScreen(m_backend->renderer());
}

float App::noticeCentreY() const {
    // The lowest place near the bottom where the card covers no button or field of the screen.
    std::vector<LaidOutRect> taken;
    if (m_scene) {
        m_scene->root().visit([&](Object& o) {
            if ((o.button || o.inputField) && o.activeInHierarchy() && o.laidOut.w > 0 && o.laidOut.h > 0)
                taken.push_back(o.laidOut);
        });
    }
    const float left = (Canvas::kWidth - kNoticeWidth) / 2, right = left + kNoticeWidth;
    const float half = kNoticeHeight / 2 + 6.f; // a little air around it
    for (float cy = Canvas::kHeight - half - 4.f; cy >= half; cy -= 8.f) {
        const bool free = std::none_of(taken.begin(), taken.end(), [&](const LaidOutRect& r) {
            return r.x < right && r.x + r.w > left && r.y < cy + half && r.y + r.h > cy - half;
        });
        if (free)
            return cy;
    }
    return Canvas::kHeight - 120.f;
}

void App::showNotice(const std::string& text, double seconds) {
    m_overlay = std::make_unique<Object>("");
    Object& card = m_overlay->addChild(std::make_unique<Object>("Notice"));
    card.rect = {0.5f, 1.f, kNoticeWidth, kNoticeHeight, false, false};
    card.y = noticeCentreY() - Canvas::kHeight;
    card.image = std::make_unique<Image>();
    card.image->color = paletteColor(palette::panelLine);
    card.image->color.a = 0.97f;
    card.image->radius = 18.f;
    Object& label = card.addChild(std::make_unique<Object>("Text"));
    label.rect = {0.5f, 0.5f, -28.f, -8.f, true, true};
    label.text = std::make_unique<Text>();
    label.text->text = text;
    label.text->size = 17.f;
    label.text->color = paletteColor(palette::text);
    m_noticeUntil = m_clock.realTime() + seconds;
    m_log->info("notice: {}", text);
}

Object* App::notice() {
    return m_overlay ? m_overlay->find("Notice/Text") : nullptr;
}

Result<void> App::screenshot(const std::filesystem::path& file) {
    const Result<RgbImage> image = capture();
    if (!image)
        return Failure{image.error()};
    return savePng(*image, file);
}

} // namespace lumbrik
