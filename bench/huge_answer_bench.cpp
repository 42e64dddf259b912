// The leaderboard screen while the service sends a 60 MB answer of three million short lines: the
// game must cut the transfer at its cap and keep its frames short. Target: every frame from opening
// the screen until the cut is logged <= 16 ms (one 60 Hz frame).
#include "app/app.h"
#include "support/local_http_server.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

namespace {

namespace fs = std::filesystem;
using lumbrik::App;
using lumbrik::AppOptions;
using lumbrik::Result;

std::string hugeAnswer() {
    std::string answer;
    answer.reserve(61u << 20);
    while (answer.size() < (60u << 20))
        answer += "1. A\t1\t00:00:01\t\n";
    return answer;
}

bool logged(spdlog::sinks::ringbuffer_sink_mt& sink, const std::string& text) {
    for (const auto& line : sink.last_formatted())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

void BM_LeaderboardHugeAnswer(benchmark::State& state) {
    lumbrik::testing::LocalHttpServer server;
    const std::string answer = hugeAnswer();
    server.respond([&](const lumbrik::testing::RecordedRequest& r) {
        if (r.target.find("getscores.php") == std::string::npos)
            return lumbrik::testing::ScriptedResponse{404, "Not Found", {}, ""};
        return lumbrik::testing::ScriptedResponse{200, "OK", {}, answer};
    });
    double worstMs = 0, frames = 0;
    for (auto _ : state) {
        std::random_device rd;
        const fs::path dir = fs::temp_directory_path() / ("lumbrik-huge-bench-" + std::to_string(rd()));
        auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        AppOptions options;
        options.contentRoot = LUMBRIK_BENCH_CONTENT;
        options.dataDir = dir;
        options.settings.hosts.content = server.url();
        options.settings.hosts.leaderboard = server.url();
        options.logger = std::make_shared<spdlog::logger>("huge-bench", sink);
        Result<std::unique_ptr<App>> created = App::create(options);
        if (!created) {
            state.SkipWithError(created.error().c_str());
            return;
        }
        std::unique_ptr<App> app = std::move(created).value();
        if (const Result<void> loaded = app->loadAndRunFrame("highscores", 1.0 / 60.0); !loaded) {
            state.SkipWithError(loaded.error().c_str());
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!logged(*sink, "fetching the list failed") && std::chrono::steady_clock::now() < deadline) {
            const auto start = std::chrono::steady_clock::now();
            app->frame(1.0 / 60.0);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            worstMs = std::max(worstMs, ms);
            ++frames;
        }
        if (!logged(*sink, "cut: the answer is larger than"))
            state.SkipWithError("the answer was not cut");
        app.reset();
        fs::remove_all(dir);
    }
    state.counters["worst_frame_ms"] = worstMs;
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LeaderboardHugeAnswer)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
