// The window path's frame (bench/window_bench.sh runs these under xvfb-run, beside the headless
// BM_Frame500 figures): one App::frame(1/60) of the bench500 scene in a real 450x800 window, drawn
// and shown, so the figure includes handing the damaged rectangles to the display. `CPU` covers
// every thread of the process (a software OpenGL driver rasterises on threads of its own).
//   BM_WindowFrame500/M          the tweened scene (the underline, the banner and the button move)
//   BM_WindowFrame500Still/M     the same scene with nothing moving: nothing to draw or show
//   BM_WindowFrame500Scrolling/M the list scrolling up and down: every row in view moves
// M is the way frames are shown: 0 auto, 1 framebuffer, 2 texture, 3 direct (WindowPresent).
// Targets: BM_WindowFrame500/0 <= 0.5 ms median; no frame of BM_WindowFrame500Scrolling/0 over
// 8 ms (frame_max_us). Without a display they skip.
#include "bench_app.h"
#include "platform/object_tweens.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

using lumbrik::App;
using lumbrik::Object;
using lumbrik::Result;
using lumbrik::WindowPresent;
using lumbrik::bench::BenchApp;
using lumbrik::bench::kDt;

// Loads bench500 in a window, with the tweens frame_bench.cpp describes when `moving`, and runs
// two seconds of frames so the caches hold everything it shows.
App* prepareWindow(benchmark::State& state, BenchApp& bench, bool moving) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        state.SkipWithError("no display (run under xvfb-run)");
        return nullptr;
    }
    App* app = bench.app();
    if (!app) {
        state.SkipWithError(("App::create failed: " + bench.error()).c_str());
        return nullptr;
    }
    if (const Result<void> loaded = app->loadAndRunFrame("bench500", kDt); !loaded) {
        state.SkipWithError(loaded.error().c_str());
        return nullptr;
    }
    if (moving) {
        auto& t = app->tweens();
        Object* underline = app->scene()->find("ResponseUI/GamePanel/TabUnderline");
        Object* banner = app->scene()->find("ResponseUI/GamePanel/Banner");
        Object* play = app->scene()->find("ResponseUI/GamePanel/PlayAgain");
        if (!underline || !banner || !play) {
            state.SkipWithError("bench500 lacks TabUnderline, Banner or PlayAgain");
            return nullptr;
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
    } else {
        // Still: the spinners and the badge stop too.
        app->scene()->root().visit([](Object& o) {
            if (o.animator)
                o.animator->playing.clear();
            o.controllers().clear();
        });
    }
    for (int i = 0; i < 120; ++i) {
        SDL_PumpEvents();
        app->frame(kDt);
    }
    return app;
}

// Times each frame (events pumped first, as the game's loop does) and reports the per-frame
// median, 99th percentile and maximum in microseconds.
void runWindowFrames(benchmark::State& state, App& app) {
    using clock = std::chrono::steady_clock;
    std::vector<double> micros;
    micros.reserve(1 << 16);
    std::size_t repainted = 0;
    double worst = 0.0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        SDL_PumpEvents();
        app.frame(kDt);
        const double us = std::chrono::duration<double, std::micro>(clock::now() - t0).count();
        micros.push_back(us);
        worst = std::max(worst, us);
        repainted += app.canvas().lastRepaintedPixels();
    }
    state.counters["frame_p50_us"] = lumbrik::bench::percentile(micros, 0.5);
    state.counters["frame_p99_us"] = lumbrik::bench::percentile(micros, 0.99);
    state.counters["frame_max_us"] = worst;
    state.counters["repainted_px"] =
        benchmark::Counter(static_cast<double>(repainted), benchmark::Counter::kAvgIterations);
}

WindowPresent presentArg(const benchmark::State& state) {
    return static_cast<WindowPresent>(state.range(0));
}

void BM_WindowFrame500(benchmark::State& state) {
    BenchApp bench(true, presentArg(state));
    if (App* app = prepareWindow(state, bench, true))
        runWindowFrames(state, *app);
}

void BM_WindowFrame500Still(benchmark::State& state) {
    BenchApp bench(true, presentArg(state));
    if (App* app = prepareWindow(state, bench, false))
        runWindowFrames(state, *app);
}

void BM_WindowFrame500Scrolling(benchmark::State& state) {
    BenchApp bench(true, presentArg(state));
    App* app = prepareWindow(state, bench, true);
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
    for (int i = 0; i < 240; ++i) { // one full scroll down and up, so every row's text is cached
        SDL_PumpEvents();
        app->frame(kDt);
    }
    runWindowFrames(state, *app);
}

void windowArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("present")->Arg(0)->Arg(1)->Arg(2)->Arg(3);
    b->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();
    b->Repetitions(3)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_WindowFrame500)->Apply(windowArgs);
BENCHMARK(BM_WindowFrame500Still)->Apply(windowArgs);
BENCHMARK(BM_WindowFrame500Scrolling)->Apply(windowArgs);

} // namespace
