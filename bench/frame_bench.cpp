// Cost of one headless frame (input, scene load, controller updates, routines, tweens, animators,
// draw) on a busy screen: bench/fixtures/scenes/bench500.json, 500 objects — a highscore list of 40
// rows in a scroll view, a parked second list, a hidden dialog, two spinners, an animated badge and
// three tweened parts that keep parts of the picture changing every frame.
// Target: <= 0.5 ms median per frame.
#include "app/app.h"
#include "platform/object_tweens.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

namespace {

namespace fs = std::filesystem;
using lumbrik::App;
using lumbrik::Object;

constexpr double kDt = 1.0 / 60.0;
constexpr std::size_t kSceneObjects = 500;

// A headless 450x800 App on the real content with bench/fixtures as the content overlay (it adds
// the bench500 scene to the build) and a data folder of its own.
class BenchApp {
  public:
    BenchApp() {
        std::random_device rd;
        m_dataDir = fs::temp_directory_path() / ("lumbrik-frame-bench-" + std::to_string(rd()));
        const fs::path content = LUMBRIK_BENCH_CONTENT;
        lumbrik::AppOptions options;
        options.contentRoot = content;
        options.contentOverlay = content.parent_path() / "bench" / "fixtures";
        options.dataDir = m_dataDir;
        options.headless = true;
        options.width = 450;
        options.height = 800;
        options.seed = 1234;
        options.logName = "frame-bench";
        options.logger =
            std::make_shared<spdlog::logger>("frame-bench", std::make_shared<spdlog::sinks::null_sink_mt>());
        m_app = App::create(options, m_error);
        if (m_app)
            m_app->frame(kDt);
    }
    ~BenchApp() {
        m_app.reset();
        std::error_code ec;
        fs::remove_all(m_dataDir, ec);
    }
    BenchApp(const BenchApp&) = delete;
    BenchApp& operator=(const BenchApp&) = delete;

    App* app() { return m_app.get(); }
    const std::string& error() const { return m_error; }

  private:
    fs::path m_dataDir;
    std::unique_ptr<App> m_app;
    std::string m_error;
};

std::size_t countObjects(Object& root) {
    std::size_t n = 0;
    root.visit([&](Object&) { ++n; });
    return n - 1; // the unnamed root
}

// The tweens a screen like this runs: the tab underline sliding between tabs, the banner drifting
// across, the play button pulsing. Each is restarted from a repeating call, as the game's screens
// do. Started after the load, which cancels every tween of the previous scene.
bool startTweens(App& app, std::string& error) {
    auto& t = app.tweens();
    Object* underline = app.scene()->find("ResponseUI/GamePanel/TabUnderline");
    Object* banner = app.scene()->find("ResponseUI/GamePanel/Banner");
    Object* play = app.scene()->find("ResponseUI/GamePanel/PlayAgain");
    if (!underline || !banner || !play) {
        error = "bench500 lacks TabUnderline, Banner or PlayAgain";
        return false;
    }
    t.repeatingCall(0.0, 2.0, [&t, underline] {
        lumbrik::moveLocalX(t, *underline, 140.f, 0.8)
            .ease(lumbrik::Ease::InOutQuad)
            .onComplete([&t, underline] {
                lumbrik::moveLocalX(t, *underline, -140.f, 0.8).ease(lumbrik::Ease::InOutQuad).delay(0.2);
            });
    });
    t.repeatingCall(0.0, 6.0, [&t, banner] {
        lumbrik::moveLocalX(t, *banner, -80.f, 6.0).from(80.f).ease(lumbrik::Ease::Linear);
    });
    t.repeatingCall(0.0, 1.2, [&t, play] {
        lumbrik::scaleTo(t, *play, 1.06f, 0.6).onComplete([&t, play] {
            lumbrik::scaleTo(t, *play, 1.f, 0.6);
        });
    });
    return true;
}

// Loads bench500, starts its tweens and runs two seconds of frames so the caches hold every text
// and shape it shows. Null (and a skip) when anything is missing.
App* prepare(benchmark::State& state, BenchApp& bench) {
    App* app = bench.app();
    std::string error;
    if (!app) {
        state.SkipWithError(("App::create failed: " + bench.error()).c_str());
        return nullptr;
    }
    if (!app->loadAndRunFrame("bench500", kDt, error) || !startTweens(*app, error)) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    if (const std::size_t n = countObjects(app->scene()->root()); n != kSceneObjects) {
        state.SkipWithError(("bench500 has " + std::to_string(n) + " objects, expected 500").c_str());
        return nullptr;
    }
    for (int i = 0; i < 120; ++i)
        app->frame(kDt);
    return app;
}

double percentile(std::vector<double>& samples, double p) {
    if (samples.empty())
        return 0.0;
    const auto k = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(k), samples.end());
    return samples[k];
}

// Times each frame on its own and reports the per-frame median and 99th percentile (microseconds)
// besides the mean that the benchmark library measures.
void runFrames(benchmark::State& state, App& app, bool repaintAll) {
    using clock = std::chrono::steady_clock;
    std::vector<double> micros;
    micros.reserve(1 << 16);
    std::size_t repainted = 0;
    for (auto _ : state) {
        if (repaintAll)
            app.canvas().invalidate();
        const auto t0 = clock::now();
        app.frame(kDt);
        micros.push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count());
        repainted += app.canvas().lastRepaintedPixels();
    }
    state.counters["frame_p50_us"] = percentile(micros, 0.5);
    state.counters["frame_p99_us"] = percentile(micros, 0.99);
    state.counters["repainted_px"] =
        benchmark::Counter(static_cast<double>(repainted), benchmark::Counter::kAvgIterations);
}

// The game's headless frame: only what changed since the last frame is repainted.
void BM_Frame500(benchmark::State& state) {
    BenchApp bench;
    if (App* app = prepare(state, bench))
        runFrames(state, *app, false);
}
// Target: <= 0.5 ms median.
BENCHMARK(BM_Frame500)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same with the whole picture repainted every frame, as after a resize or a scene change, and
// as a window's swap chain needs (for comparison; no target).
void BM_Frame500FullRepaint(benchmark::State& state) {
    BenchApp bench;
    if (App* app = prepare(state, bench))
        runFrames(state, *app, true);
}
BENCHMARK(BM_Frame500FullRepaint)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// While the list scrolls: every row in view moves each frame (for comparison; no target).
void BM_Frame500Scrolling(benchmark::State& state) {
    BenchApp bench;
    App* app = prepare(state, bench);
    if (!app)
        return;
    Object* list = app->scene()->find("ResponseUI/GamePanel/TodayList");
    if (!list) {
        state.SkipWithError("bench500 lacks TodayList");
        return;
    }
    auto& t = app->tweens();
    t.repeatingCall(0.0, 4.0, [&t, list] {
        lumbrik::scrollTo(t, *list, 0.f, 2.0).ease(lumbrik::Ease::InOutQuad).onComplete([&t, list] {
            lumbrik::scrollTo(t, *list, 1.f, 2.0).ease(lumbrik::Ease::InOutQuad);
        });
    });
    for (int i = 0; i < 240; ++i) // one full scroll down and up, so every row's text is cached
        app->frame(kDt);
    runFrames(state, *app, false);
}
BENCHMARK(BM_Frame500Scrolling)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
