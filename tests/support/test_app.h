#pragma once
// A headless App on the real content with its own temporary data folder, for scene tests.

#include "app/app.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace lumbrik::testing {

class TestApp {
  public:
    explicit TestApp(std::string name = "test", std::optional<std::filesystem::path> overlay = std::nullopt,
                     const std::function<void(AppOptions&)>& configure = {});
    ~TestApp();

    App& app() { return *m_app; }
    App* operator->() { return m_app.get(); }
    const std::filesystem::path& dataDir() const { return m_dataDir; }

    // Runs frames of 1/60 s until that much game time has passed.
    void step(double seconds);
    void frames(int count);
    // Loads a scene and runs its first frame; fails the test on a load error.
    void load(const std::string& scene);
    Object& find(const std::string& path);

    static constexpr double kDt = 1.0 / 60.0;

  private:
    std::filesystem::path m_dataDir;
    std::unique_ptr<App> m_app;
};

// App::create for a test that cannot go on without the game: throws the failure's message.
std::unique_ptr<App> createApp(AppOptions options);

// Settings whose every address (the services, the maker's pages, the store, the feed) is on
// 127.0.0.1:9, where nothing listens: a test reaches no server but the ones it starts itself,
// whatever a developer runs on the built-in addresses.
Settings closedHosts();

std::filesystem::path contentRoot();
std::filesystem::path makeTempDir(const std::string& prefix);

} // namespace lumbrik::testing
