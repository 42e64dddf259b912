// Cost of saving preferences as the game does: one change, then one save.
// Every save is synced to disk (synchronous=FULL). Target: >= 1,000 items/s.
#include "platform/prefs.h"

#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

namespace {

namespace fs = std::filesystem;

void BM_PrefsSetAndSave(benchmark::State& state) {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("lumbrik-prefs-bench-" + std::to_string(rd()));
    spdlog::logger log("prefs-bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    {
        lumbrik::PrefsStore store(dir / "prefs.db", log);
        for (int i = 0; i < 50; ++i)
            store.setString("setting." + std::to_string(i), "a typical value");
        store.save();
        int32_t n = 0;
        for (auto _ : state) {
            store.setInt("volume", ++n);
            if (!store.save())
                state.SkipWithError("save failed");
        }
        state.SetItemsProcessed(state.iterations());
    }
    fs::remove_all(dir);
}
// Wall time, since the cost is mostly waiting on the file system.
BENCHMARK(BM_PrefsSetAndSave)->Iterations(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
