// What sound costs. (1) A headless frame of the solo quiz over a whole question's 20 seconds (the
// last-five-seconds ticks and the time's-up sound included), with the effects and music on and
// with them off: the difference is what sound adds to a frame. Target: <= 0.05 ms.
// (2) Starting the audio as App::create does: headless (no device), and with a device (SDL_mixer opened;
// where no audio device exists it fails, logs and carries on, which is then what is measured). Target: <= 10
// ms.
#include "app/app.h"
#include "app/player_options.h"
#include "platform/audio.h"
#include "protocol/content.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <random>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

namespace {

namespace fs = std::filesystem;
constexpr double kDt = 1.0 / 60.0;

std::shared_ptr<spdlog::logger> quietLog() {
    return std::make_shared<spdlog::logger>("sound-bench", std::make_shared<spdlog::sinks::null_sink_mt>());
}

void BM_SoloQuestionFrameSound(benchmark::State& state) {
    const bool soundOn = state.range(0) == 1;
    std::random_device rd;
    const fs::path dataDir = fs::temp_directory_path() / ("lumbrik-sound-bench-" + std::to_string(rd()));
    lumbrik::AppOptions options;
    options.contentRoot = LUMBRIK_BENCH_CONTENT;
    options.dataDir = dataDir;
    options.seed = 7;
    options.logger = quietLog();
    lumbrik::Result<std::unique_ptr<lumbrik::App>> created = lumbrik::App::create(options);
    if (!created) {
        state.SkipWithError(created.error().c_str());
        return;
    }
    std::unique_ptr<lumbrik::App> app = std::move(created).value();
    app->prefs().setInt(lumbrik::optionkey::SoundEffects, soundOn ? 1 : 0);
    app->prefs().setInt(lumbrik::optionkey::Music, soundOn ? 1 : 0);
    lumbrik::applySound(app->audio(), lumbrik::PlayerOptions::read(app->prefs()));
    app->frame(kDt);
    const int framesPerQuestion = static_cast<int>(21.0 / kDt);
    std::int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        (void)app->loadAndRunFrame("mcq rivaz", kDt);
        app->audio().takePlayed();
        state.ResumeTiming();
        for (int i = 0; i < framesPerQuestion; ++i)
            app->frame(kDt);
        frames += framesPerQuestion;
    }
    state.counters["frame_us"] = benchmark::Counter(
        static_cast<double>(frames) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["sounds"] = static_cast<double>(app->audio().played().size());
    app.reset();
    std::error_code ec;
    fs::remove_all(dataDir, ec);
}
BENCHMARK(BM_SoloQuestionFrameSound)
    ->ArgName("sound")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// One effect played headless, its file decoded already: the record and the switches.
void BM_PlayEffectHeadless(benchmark::State& state) {
    auto log = quietLog();
    lumbrik::ContentFiles content(LUMBRIK_BENCH_CONTENT, std::nullopt);
    lumbrik::Audio audio(*log, content, false);
    audio.play(lumbrik::sound::tick);
    for (auto _ : state)
        audio.play(lumbrik::sound::tick);
}
BENCHMARK(BM_PlayEffectHeadless);

void BM_AudioStart(benchmark::State& state) {
    const bool device = state.range(0) == 1;
    auto log = quietLog();
    lumbrik::ContentFiles content(LUMBRIK_BENCH_CONTENT, std::nullopt);
    for (auto _ : state) {
        auto audio = std::make_unique<lumbrik::Audio>(*log, content, device);
        benchmark::DoNotOptimize(audio->audible());
        state.PauseTiming();
        audio.reset(); // closing the device is not part of the start
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AudioStart)->ArgName("device")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// The device's whole opening on its own thread, and its closing: off the start path, so no target;
// here to show what the thread spares the start.
void BM_AudioDeviceOpenAndClose(benchmark::State& state) {
    auto log = quietLog();
    lumbrik::ContentFiles content(LUMBRIK_BENCH_CONTENT, std::nullopt);
    for (auto _ : state) {
        lumbrik::Audio audio(*log, content, true);
    }
}
BENCHMARK(BM_AudioDeviceOpenAndClose)->Unit(benchmark::kMillisecond)->Iterations(10);

// The first play of the menu loop, as the start menu's first frame does it: the file is read and
// decoded then (headless: checked once). Counts toward start-up. Target: <= 10 ms with the above.
void BM_MenuLoopFirstPlayHeadless(benchmark::State& state) {
    auto log = quietLog();
    lumbrik::ContentFiles content(LUMBRIK_BENCH_CONTENT, std::nullopt);
    for (auto _ : state) {
        lumbrik::Audio audio(*log, content, false);
        audio.playMusic(lumbrik::sound::menu);
        benchmark::DoNotOptimize(audio.played().size());
    }
}
BENCHMARK(BM_MenuLoopFirstPlayHeadless)->Unit(benchmark::kMillisecond);

} // namespace
