// The leaderboard screen with 1,000 entries while its list scrolls from top to bottom and back:
// the cost of building the list from the service's answer, and of each frame while every row in
// view moves. Target: 1,000 rows built in <= 50 ms; while scrolling, frame p99 <= 8 ms (half of a
// 60 Hz frame, so the window stays smooth with room to spare).
#include "bench_app.h"
#include "online/Leaderboard.h"
#include "platform/object_tweens.h"

namespace {

using lumbrik::App;
using lumbrik::Leaderboard;
using lumbrik::Object;
using lumbrik::Result;
using lumbrik::bench::BenchApp;
using lumbrik::bench::kDt;

constexpr int kEntries = 1000;

std::string serviceAnswer() {
    std::string answer;
    for (int rank = 1; rank <= kEntries; ++rank) {
        answer += std::to_string(rank) + ". Player" + std::to_string(rank) + "\t" +
                  std::to_string(9 - rank / 120) + "\t0" + std::to_string(rank % 10) + ":" +
                  std::to_string(10 + rank % 50) + ":12\t" + (rank % 3 ? "Riverside School" : "") + "\n";
    }
    return answer;
}

Leaderboard* leaderboardOf(App& app) {
    for (auto* c : app.scene()->controllers()) {
        if (auto* board = dynamic_cast<Leaderboard*>(c))
            return board;
    }
    return nullptr;
}

// Loads "highscores" offline and fills its list with 1,000 entries.
App* prepare(benchmark::State& state, BenchApp& bench, Leaderboard*& board) {
    App* app = bench.app();
    if (!app) {
        state.SkipWithError(("App::create failed: " + bench.error()).c_str());
        return nullptr;
    }
    app->device().setReachabilityOverride(false);
    if (const Result<void> loaded = app->loadAndRunFrame("highscores", kDt); !loaded) {
        state.SkipWithError(loaded.error().c_str());
        return nullptr;
    }
    if (!(board = leaderboardOf(*app))) {
        state.SkipWithError("highscores has no Leaderboard");
        return nullptr;
    }
    return app;
}

void BM_LeaderboardBuild1000(benchmark::State& state) {
    BenchApp bench;
    Leaderboard* board = nullptr;
    App* app = prepare(state, bench, board);
    if (!app)
        return;
    const std::string answer = serviceAnswer();
    for (auto _ : state) {
        state.PauseTiming();
        (void)app->loadAndRunFrame("highscores", kDt);
        board = leaderboardOf(*app);
        state.ResumeTiming();
        board->BuildList(answer, "Player500");
        app->frame(kDt);
    }
}
BENCHMARK(BM_LeaderboardBuild1000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LeaderboardScroll1000(benchmark::State& state) {
    BenchApp bench;
    Leaderboard* board = nullptr;
    App* app = prepare(state, bench, board);
    if (!app)
        return;
    board->BuildList(serviceAnswer(), "Nobody");
    Object* view = app->scene()->find("ResponseUI/_Highscore/Scroll View");
    if (!view || !view->scrollRect) {
        state.SkipWithError("highscores lacks its Scroll View");
        return;
    }
    auto& t = app->tweens();
    t.repeatingCall(0.0, 20.0, [&t, view] {
        lumbrik::scrollTo(t, *view, 0.f, 10.0).ease(lumbrik::Ease::Linear).onComplete([&t, view] {
            lumbrik::scrollTo(t, *view, 1.f, 10.0).ease(lumbrik::Ease::Linear);
        });
    });
    for (int i = 0; i < 60; ++i)
        app->frame(kDt);
    lumbrik::bench::runFrames(state, *app, false);
}
BENCHMARK(BM_LeaderboardScroll1000)->Unit(benchmark::kMicrosecond)->Iterations(1200);

} // namespace
