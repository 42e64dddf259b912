// What a four-player multiple-choice duel adds to a headless frame: four games in one process
// in one room of a local lumbrik-server, a turn running (the timer moving, the rooms connection and
// the turn manager polled every frame). One game's frame is timed first on the duel screen outside
// any room, then in the running duel; the other three games step between its frames, untimed.
// Target: the duel adds <= 0.5 ms to the median frame (counter added_p50_us <= 500).
// The server is build/<preset>/server/lumbrik-server next to this binary, or $LUMBRIK_SERVER.
#include "../tests/support/server_process.h"
#include "app/app.h"
#include "bench_app.h"
#include "multiplayer/multiplayer_mcq_game.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumbrik::App;
using lumbrik::Failure;
using lumbrik::Result;
using lumbrik::bench::kDt;
using lumbrik::bench::percentile;

constexpr const char* kScene = "multiplayer_mcq_general";
constexpr int kPlayers = 4;
constexpr int kFrames = 3000;

fs::path serverBinary() {
    if (const char* env = std::getenv("LUMBRIK_SERVER"))
        return env;
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "server" / "lumbrik-server";
}

lumbrik::multiplayer_mcq_game* duelOf(App& app) {
    for (lumbrik::Controller* c : app.scene()->controllers()) {
        if (auto* duel = dynamic_cast<lumbrik::multiplayer_mcq_game*>(c))
            return duel;
    }
    return nullptr;
}

struct Games {
    std::vector<fs::path> dirs;
    std::vector<std::unique_ptr<App>> apps;
    ~Games() {
        apps.clear();
        std::error_code ec;
        for (const auto& d : dirs)
            fs::remove_all(d, ec);
    }
    Result<void> add() {
        std::random_device rd;
        dirs.push_back(fs::temp_directory_path() / ("lumbrik-duel-bench-" + std::to_string(rd())));
        lumbrik::AppOptions options;
        options.contentRoot = LUMBRIK_BENCH_CONTENT;
        options.dataDir = dirs.back();
        options.seed = 99;
        options.logger =
            std::make_shared<spdlog::logger>("duel-bench", std::make_shared<spdlog::sinks::null_sink_mt>());
        Result<std::unique_ptr<App>> created = App::create(options);
        if (!created)
            return Failure{created.error()};
        std::unique_ptr<App> app = std::move(created).value();
        app->frame(kDt);
        apps.push_back(std::move(app));
        return {};
    }
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto& app : apps)
                app->frame(kDt);
            if (done())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

std::vector<double> timeFrames(App& timed, Games& games, int count) {
    using clock = std::chrono::steady_clock;
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto t0 = clock::now();
        timed.frame(kDt);
        micros.push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count());
        for (auto& app : games.apps) {
            if (app.get() != &timed)
                app->frame(kDt);
        }
    }
    return micros;
}

void BM_McqDuelFourPlayersFrame(benchmark::State& state) {
    const fs::path work = fs::temp_directory_path() / "lumbrik-duel-bench-server";
    fs::create_directories(work);
    lumbrik::testing::ServerProcess server({serverBinary().string(), "--rooms-listen", "127.0.0.1:0"},
                                           work / "server.log");
    const std::string line = server.readLine(10s);
    if (!line.starts_with("listening rooms ")) {
        state.SkipWithError(("no rooms server (" + serverBinary().string() + "): " + line).c_str());
        return;
    }
    const std::string address = "ws://" + line.substr(std::string("listening rooms ").size());

    Games games;
    for (int i = 0; i < kPlayers; ++i) {
        if (const Result<void> added = games.add(); !added) {
            state.SkipWithError(added.error().c_str());
            return;
        }
    }
    App& timed = *games.apps.front();
    // The duel screen on its own, outside any room: the frame without the duel's work.
    if (const Result<void> loaded = timed.loadAndRunFrame(kScene, kDt); !loaded) {
        state.SkipWithError(loaded.error().c_str());
        return;
    }
    std::vector<double> alone = timeFrames(timed, games, kFrames);

    for (int i = 0; i < kPlayers; ++i) {
        lumbrik::RoomsClient& rooms = games.apps[static_cast<std::size_t>(i)]->rooms();
        rooms.setAddress(address);
        rooms.setNickName("Player" + std::to_string(i + 1));
        rooms.connect();
    }
    if (!games.runUntil([&] {
            return std::all_of(games.apps.begin(), games.apps.end(),
                               [](auto& a) { return a->rooms().connected(); });
        })) {
        state.SkipWithError("the games did not connect");
        return;
    }
    lumbrik::RoomCreation room;
    room.name = "bench";
    room.maxPlayers = kPlayers;
    games.apps.front()->rooms().createRoom(room);
    games.runUntil([&] { return games.apps.front()->rooms().inRoom(); });
    for (int i = 1; i < kPlayers; ++i) {
        games.apps[static_cast<std::size_t>(i)]->rooms().joinRoom("bench");
        games.runUntil([&] { return games.apps[static_cast<std::size_t>(i)]->rooms().inRoom(); });
    }
    for (auto& app : games.apps) {
        if (const Result<void> loaded = app->loadAndRunFrame(kScene, kDt); !loaded) {
            state.SkipWithError(loaded.error().c_str());
            return;
        }
        duelOf(*app)->turnSeconds = 3600.f; // one turn that lasts the whole measurement
    }
    games.runUntil([&] { return timed.rooms().room() && timed.rooms().room()->playerCount() == kPlayers; });
    duelOf(timed)->OnbtnGO();
    if (!games.runUntil([&] {
            return std::all_of(games.apps.begin(), games.apps.end(),
                               [](auto& a) { return duelOf(*a) && duelOf(*a)->turnRunning(); });
        })) {
        state.SkipWithError("the first turn did not begin on every game");
        return;
    }
    // Past the slides of the first turn: the steady frame of a running turn.
    games.runUntil([&] { return timed.tweens().activeCount() == 0; });

    std::vector<double> duel;
    for (auto _ : state) {
        auto frames = timeFrames(timed, games, kFrames);
        duel.insert(duel.end(), frames.begin(), frames.end());
    }
    const double alone50 = percentile(alone, 0.5), duel50 = percentile(duel, 0.5);
    state.counters["alone_p50_us"] = alone50;
    state.counters["duel_p50_us"] = duel50;
    state.counters["duel_p99_us"] = percentile(duel, 0.99);
    state.counters["added_p50_us"] = duel50 - alone50;
}
BENCHMARK(BM_McqDuelFourPlayersFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
