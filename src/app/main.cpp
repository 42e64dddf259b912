// lumbrik: the game. Opens the portrait window, or with --headless runs without a display,
// driven by a script of driver commands (README "Driving the game").

#include "app/app.h"
#include "app/script_driver.h"

#include <CLI/CLI.hpp>
#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <spdlog/spdlog.h>

namespace {

bool parseSize(const std::string& text, int& w, int& h) {
    auto x = text.find('x');
    if (x == std::string::npos)
        return false;
    try {
        std::size_t used = 0;
        w = std::stoi(text.substr(0, x), &used);
        if (used != x)
            return false;
        h = std::stoi(text.substr(x + 1), &used);
        if (used != text.size() - x - 1)
            return false;
    } catch (const std::exception&) {
        return false;
    }
    return w > 0 && h > 0 && w <= 8192 && h <= 8192;
}

int runWindow(lumbrik::App& app) {
    using clock = std::chrono::steady_clock;
    // A wait for input ends at the latest after this long, for what the loop cannot see coming.
    constexpr double kMaxIdleWait = 1.0;
    // Real frame time is capped so a stall (a dragged window) does not jump the game ahead.
    constexpr double kMaxStall = 1.0 / 3.0;
    auto last = clock::now();
    double planned = 0.0; // how long the loop meant to wait before this frame
    while (!app.quitRequested()) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            app.handleEvent(event);
        const auto now = clock::now();
        // A wait the loop chose itself counts in full, so timers keep their time across idle waits.
        const double dt = std::min(std::chrono::duration<double>(now - last).count(), planned + kMaxStall);
        last = now;
        app.frame(dt);
        const double budget = 1.0 / std::max(1, app.device().targetFrameRate());
        // Never faster than the frame rate; past it, sleep until input arrives or something is due.
        const double due = std::min(app.secondsUntilDue(), kMaxIdleWait);
        planned = std::max(budget, due);
        const auto frameEnd =
            now + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(budget));
        const auto dueAt =
            now + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(planned));
        if (const auto t = clock::now(); t < frameEnd)
            SDL_Delay(static_cast<Uint32>(std::chrono::duration<double, std::milli>(frameEnd - t).count()));
        if (const auto t = clock::now(); t < dueAt) {
            const double ms = std::chrono::duration<double, std::milli>(dueAt - t).count();
            if (SDL_WaitEventTimeout(&event, static_cast<int>(std::ceil(ms))))
                app.handleEvent(event);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Lumbrik Quiz " LUMBRIK_VERSION ": a timed trivia quiz game"};
    bool headless = false, offline = false, showVersion = false;
    std::string dataDir, contentOverlay, contentRoot, configFile, script, size, present = "auto";
    double dt = 1.0 / 60.0;
    std::uint64_t seed = 0;
    cli.add_flag("--headless", headless, "run without a window (needs --script)");
    cli.add_option("--data-dir", dataDir, "folder for prefs, the question cache, analytics and screenshots");
    cli.add_option("--content", contentOverlay,
                   "folder whose files replace the built-in content of the same path");
    cli.add_option("--content-root", contentRoot,
                   "folder of the built-in content (default: found next to the binary)");
    cli.add_option("--config", configFile,
                   "settings file (default: $XDG_CONFIG_HOME/lumbrik-quiz/lumbrik.toml)");
    cli.add_flag("--offline", offline, "no network at all: report none to the game and send nothing");
    cli.add_option("--dt", dt, "fixed frame step in seconds for scripted runs")
        ->check(CLI::Range(0.0001, 1.0));
    cli.add_option("--size", size, "output size WxH in pixels (window default 540x960, headless 450x800)");
    cli.add_option("--present", present,
                   "how the window shows its frames: auto, framebuffer (software, damaged rectangles to the "
                   "window), texture (damaged rectangles to a streaming texture), direct (whole frames)")
        ->check(CLI::IsMember({"auto", "framebuffer", "texture", "direct"}));
    auto* seedOption =
        cli.add_option("--seed", seed, "seed of the random generator (default: from the clock)");
    cli.add_option("--script", script, "driver script to run, or - to read commands from standard input");
    cli.add_flag("--version", showVersion, "print the version and exit");
    CLI11_PARSE(cli, argc, argv);

    if (showVersion) {
        std::cout << "lumbrik " << LUMBRIK_VERSION << "\n";
        return 0;
    }
    if (headless && script.empty()) {
        std::cerr
            << "lumbrik: --headless needs --script FILE (or --script - for commands on standard input)\n";
        return 2;
    }

    lumbrik::AppOptions options;
    options.headless = headless;
    if (!size.empty()) {
        if (!parseSize(size, options.width, options.height)) {
            std::cerr << "lumbrik: --size must be WIDTHxHEIGHT, e.g. 450x800\n";
            return 2;
        }
    } else if (!headless) {
        options.width = 540;
        options.height = 960;
    }
    if (contentRoot.empty()) {
        auto found = lumbrik::ContentFiles::locate(lumbrik::ContentFiles::currentExecutable(argv[0]));
        if (!found) {
            std::cerr << "lumbrik: cannot find the game's content; pass --content-root\n";
            return 2;
        }
        options.contentRoot = *found;
    } else {
        options.contentRoot = contentRoot;
    }
    if (!contentOverlay.empty())
        options.contentOverlay = std::filesystem::path(contentOverlay);
    options.dataDir = dataDir.empty() ? lumbrik::defaultDataDir() : std::filesystem::path(dataDir);
    const auto settingsFile =
        configFile.empty() ? lumbrik::defaultSettingsPath() : std::filesystem::path(configFile);
    auto settings = lumbrik::loadSettings(settingsFile);
    if (!configFile.empty() && !std::filesystem::exists(settingsFile)) {
        std::cerr << "lumbrik: settings file " << settingsFile << " does not exist\n";
        return 2;
    }
    if (settings)
        options.settings = settings->settings;
    if (!settings)
        options.settingsNotice = "Settings file could not be read: playing with the defaults";
    else if (!settings->warnings.empty())
        options.settingsNotice = "Settings file has unknown keys: see the log";
    options.offline = offline;
    options.present = present == "framebuffer" ? lumbrik::WindowPresent::Framebuffer
                      : present == "texture"   ? lumbrik::WindowPresent::Texture
                      : present == "direct"    ? lumbrik::WindowPresent::Direct
                                               : lumbrik::WindowPresent::Auto;
    if (*seedOption)
        options.seed = seed;

    lumbrik::Result<std::unique_ptr<lumbrik::App>> created = lumbrik::App::create(options);
    if (!created) {
        std::cerr << "lumbrik: " << created.error() << "\n";
        return 1;
    }
    std::unique_ptr<lumbrik::App> app = std::move(created).value();
    if (!settings)
        app->log().error("settings not used, running with defaults: {}", settings.error());
    else
        for (const auto& warning : settings->warnings)
            app->log().warn("settings: {}", warning);

    // The game starts as it always does: the first scene of the build, its first frame run.
    app->frame(headless ? dt : 1.0 / 60.0);

    if (script.empty())
        return runWindow(*app);

    auto spawner = [options](const std::string& name) {
        lumbrik::AppOptions other = options;
        other.dataDir = options.dataDir / ("game-" + name);
        other.logName = name;
        other.headless = true;
        return lumbrik::App::create(other);
    };
    lumbrik::ScriptDriver driver(std::move(app), dt, spawner, std::cout);
    if (script == "-")
        return driver.runScript(std::cin, true);
    std::ifstream in(script);
    if (!in) {
        std::cerr << "lumbrik: cannot read the script " << script << "\n";
        return 2;
    }
    return driver.runScript(in, false);
}
