#include "support/test_app.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace lumbrik::testing {

Settings closedHosts() {
    const std::string closed = "http://127.0.0.1:9";
    Settings settings;
    settings.hosts.content = settings.hosts.leaderboard = settings.hosts.web = closed;
    settings.hosts.rooms = "ws://127.0.0.1:9";
    settings.store.ratingPage = settings.store.buttonPage = closed + "/lumbrik-quiz-store";
    settings.store.appLink = settings.store.gameWeb = closed + "/lumbrik-quiz";
    settings.feed.endpoint = closed + "/feed";
    settings.feed.redirect = settings.feed.link = closed + "/lumbrik-quiz";
    settings.feed.picture = closed + "/lumbrik-quiz/icon.png";
    return settings;
}

std::filesystem::path contentRoot() {
    return LUMBRIK_TEST_CONTENT;
}

std::filesystem::path makeTempDir(const std::string& prefix) {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               (prefix + "-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

TestApp::TestApp(std::string name, std::optional<std::filesystem::path> overlay,
                 const std::function<void(AppOptions&)>& configure) {
    m_dataDir = makeTempDir("lumbrik-" + name);
    AppOptions options;
    options.contentRoot = contentRoot();
    options.contentOverlay = std::move(overlay);
    options.dataDir = m_dataDir;
    options.headless = true;
    options.seed = 1234;
    options.logName = name;
    // Entries a scene test submits wait in the outbox; nothing it asks for reaches a server.
    options.settings = closedHosts();
    // LUMBRIK_TEST_LOG=1 shows the games' logs on standard error, for debugging a failing test.
    spdlog::sink_ptr sink = std::getenv("LUMBRIK_TEST_LOG")
                                ? spdlog::sink_ptr(std::make_shared<spdlog::sinks::stderr_sink_mt>())
                                : std::make_shared<spdlog::sinks::null_sink_mt>();
    options.logger = std::make_shared<spdlog::logger>(name, sink);
    if (configure)
        configure(options);
    m_app = createApp(std::move(options));
    m_app->frame(kDt);
}

std::unique_ptr<App> createApp(AppOptions options) {
    Result<std::unique_ptr<App>> created = App::create(std::move(options));
    if (!created)
        throw std::runtime_error("cannot start the game: " + created.error());
    return std::move(created).value();
}

TestApp::~TestApp() {
    m_app.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_dataDir, ec);
}

void TestApp::step(double seconds) {
    frames(static_cast<int>(std::ceil(seconds / kDt - 1e-9)));
}

void TestApp::frames(int count) {
    for (int i = 0; i < count; ++i)
        m_app->frame(kDt);
}

void TestApp::load(const std::string& scene) {
    if (const Result<void> loaded = m_app->loadAndRunFrame(scene, kDt); !loaded)
        ADD_FAILURE() << "loading " << scene << ": " << loaded.error();
}

Object& TestApp::find(const std::string& path) {
    Object* o = m_app->scene() ? m_app->scene()->find(path) : nullptr;
    if (!o)
        throw std::runtime_error("no object at " + path);
    return *o;
}

} // namespace lumbrik::testing
