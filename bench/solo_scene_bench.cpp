// The solo game reloads its quiz scene for every question: the reload (scene file read and built,
// controllers bound, the question picked, the first frame drawn in full) must stay small.
// Target: <= 2 ms a reload, headless.
#include "app/app.h"
#include "solo/MCQGameManager.h"
#include "solo/Main.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <random>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

namespace {

namespace fs = std::filesystem;

void BM_SoloQuestionReload(benchmark::State& state) {
    std::random_device rd;
    const fs::path dataDir = fs::temp_directory_path() / ("lumbrik-solo-bench-" + std::to_string(rd()));
    lumbrik::AppOptions options;
    options.contentRoot = LUMBRIK_BENCH_CONTENT;
    options.dataDir = dataDir;
    options.seed = 7;
    options.logger =
        std::make_shared<spdlog::logger>("solo-bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    lumbrik::Result<std::unique_ptr<lumbrik::App>> created = lumbrik::App::create(options);
    if (!created) {
        state.SkipWithError(created.error().c_str());
        return;
    }
    std::unique_ptr<lumbrik::App> app = std::move(created).value();
    app->frame(1.0 / 60.0);
    // The first load starts the game (reads the table); the reloads after it are what is measured.
    if (const lumbrik::Result<void> loaded = app->loadAndRunFrame("mcq rivaz", 1.0 / 60.0); !loaded) {
        state.SkipWithError(loaded.error().c_str());
        return;
    }
    for (auto _ : state) {
        // Keep the game in its first question, as a reload between questions finds it.
        app->shared<lumbrik::MCQGameManager::Shared>().totalquestionstoask = 8;
        if (const lumbrik::Result<void> loaded = app->loadAndRunFrame("mcq rivaz", 1.0 / 60.0); !loaded) {
            state.SkipWithError(loaded.error().c_str());
            break;
        }
    }
    app.reset();
    std::error_code ec;
    fs::remove_all(dataDir, ec);
}
BENCHMARK(BM_SoloQuestionReload)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
