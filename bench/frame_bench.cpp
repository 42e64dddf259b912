// Cost of one headless frame (input, scene load, controller updates, routines, tweens, animators,
// draw) on a busy screen: bench/fixtures/scenes/bench500.json, 500 objects — a highscore list of 40
// rows in a scroll view, a parked second list, a hidden dialog, two spinners, an animated badge and
// three tweened parts that keep parts of the picture changing every frame.
// Target: <= 0.5 ms median per frame.
#include "bench_app.h"
#include "platform/object_tweens.h"

#include <benchmark/benchmark.h>

namespace {

using lumbrik::App;
using lumbrik::Failure;
using lumbrik::Object;
using lumbrik::Result;
using lumbrik::bench::BenchApp;
using lumbrik::bench::kDt;
using lumbrik::bench::runFrames;

constexpr std::size_t kSceneObjects = 500;

std::size_t countObjects(Object& root) {
    std::size_t n = 0;
    root.visit([&](Object&) { ++n; });
    return n - 1; // the unnamed root
}

// The tweens a screen like this runs: the tab underline sliding between tabs, the banner drifting
// across, the play button pulsing. Each is restarted from a repeating call, as the game's screens
// do. Started after the load, which cancels every tween of the previous scene.
Result<void> startTweens(App& app) {
    auto& t = app.tweens();
    Object* underline = app.scene()->find("ResponseUI/GamePanel/TabUnderline");
    Object* banner = app.scene()->find("ResponseUI/GamePanel/Banner");
    Object* play = app.scene()->find("ResponseUI/GamePanel/PlayAgain");
    if (!underline || !banner || !play)
        return Failure{"bench500 lacks TabUnderline, Banner or PlayAgain"};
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
    return {};
}

// Loads bench500, starts its tweens and runs two seconds of frames so the caches hold every text
// and shape it shows. Null (and a skip) when anything is missing.
App* prepare(benchmark::State& state, BenchApp& bench) {
    App* app = bench.app();
    if (!app) {
        state.SkipWithError(("App::create failed: " + bench.error()).c_str());
        return nullptr;
    }
    Result<void> ready = app->loadAndRunFrame("bench500", kDt);
    if (ready)
        ready = startTweens(*app);
    if (!ready) {
        state.SkipWithError(ready.error().c_str());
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
