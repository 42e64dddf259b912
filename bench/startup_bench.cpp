// Start-up cost inside the process: App::create (content index, palette and styles, prefs
// database, headless backend, canvas) plus the first frame, which builds the splash scene and
// draws it in full. Each iteration starts from a fresh data folder, as a first run does.
// Target: <= 150 ms.
#include "app/app.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

namespace {

namespace fs = std::filesystem;
using lumbrik::App;
using lumbrik::Result;

void BM_StartupToFirstFrame(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    std::random_device rd;
    auto logger =
        std::make_shared<spdlog::logger>("startup-bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    double createSeconds = 0.0, frameSeconds = 0.0;
    for (auto _ : state) {
        const fs::path dataDir =
            fs::temp_directory_path() / ("lumbrik-startup-bench-" + std::to_string(rd()));
        lumbrik::AppOptions options;
        options.contentRoot = LUMBRIK_BENCH_CONTENT;
        options.dataDir = dataDir;
        options.headless = true;
        options.width = 450;
        options.height = 800;
        options.seed = 1234;
        options.logName = "startup-bench";
        options.logger = logger;
        const auto t0 = clock::now();
        Result<std::unique_ptr<App>> created = App::create(options);
        const auto t1 = clock::now();
        if (!created) {
            state.SkipWithError(("App::create failed: " + created.error()).c_str());
            break;
        }
        std::unique_ptr<App> app = std::move(created).value();
        app->frame(1.0 / 60.0);
        const auto t2 = clock::now();

        if (app->scenes().activeName() != "splash") {
            state.SkipWithError("the first frame did not show the splash");
            break;
        }
        createSeconds += std::chrono::duration<double>(t1 - t0).count();
        frameSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
        // Tearing down is not part of the start.
        app.reset();
        std::error_code ec;
        fs::remove_all(dataDir, ec);
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["create_ms"] = createSeconds * 1e3 / n;
    state.counters["first_frame_ms"] = frameSeconds * 1e3 / n;
}
// Target: <= 150 ms.
BENCHMARK(BM_StartupToFirstFrame)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
