#pragma once
// What the frame benchmarks share: a headless App on the real content with bench/fixtures as the
// content overlay, and the per-frame timing with its percentiles.
#include "app/app.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

namespace lumbrik::bench {

namespace fs = std::filesystem;

constexpr double kDt = 1.0 / 60.0;

// A headless 450x800 App on the real content with bench/fixtures as the content overlay (it adds
// the bench500 scene to the build) and a data folder of its own. With `window`, the same in a
// 450x800 window (a display is needed: xvfb-run), showing its frames as `present` says.
class BenchApp {
  public:
    explicit BenchApp(bool window = false, WindowPresent present = WindowPresent::Auto) {
        std::random_device rd;
        m_dataDir = fs::temp_directory_path() / ("lumbrik-frame-bench-" + std::to_string(rd()));
        const fs::path content = LUMBRIK_BENCH_CONTENT;
        AppOptions options;
        options.contentRoot = content;
        options.contentOverlay = content.parent_path() / "bench" / "fixtures";
        options.dataDir = m_dataDir;
        options.headless = !window;
        options.present = present;
        options.width = 450;
        options.height = 800;
        options.seed = 1234;
        options.logName = "frame-bench";
        options.logger =
            std::make_shared<spdlog::logger>("frame-bench", std::make_shared<spdlog::sinks::null_sink_mt>());
        Result<std::unique_ptr<App>> created = App::create(options);
        if (!created) {
            m_error = created.error();
            return;
        }
        m_app = std::move(created).value();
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

inline double percentile(std::vector<double>& samples, double p) {
    if (samples.empty())
        return 0.0;
    const auto k = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(k), samples.end());
    return samples[k];
}

// Times each frame on its own and reports the per-frame median and 99th percentile (microseconds)
// besides the mean that the benchmark library measures.
inline void runFrames(benchmark::State& state, App& app, bool repaintAll) {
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

} // namespace lumbrik::bench
