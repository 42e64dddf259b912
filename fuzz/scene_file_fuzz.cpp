// Fuzzes the scene file loader: any bytes must either build a scene or fail with a message, never
// crash. Run: build/fuzz/fuzz/scene_file_fuzz -max_total_time=60 content/scenes/
#include "app/app.h"
#include "app/scene_builder.h"

#include <cstdint>
#include <filesystem>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <string>

namespace {

lumbrik::App& fuzzApp() {
    // One App for the whole run; a fuzz harness is the only place that keeps one around.
    static std::unique_ptr<lumbrik::App> app = [] {
        lumbrik::AppOptions options;
        options.contentRoot = LUMBRIK_SOURCE_CONTENT;
        options.dataDir = std::filesystem::temp_directory_path() / "lumbrik-scene-fuzz";
        options.logger =
            std::make_shared<spdlog::logger>("fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
        auto created = lumbrik::App::create(options);
        if (!created)
            std::abort();
        return std::move(created).value();
    }();
    return *app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto doc = nlohmann::json::parse(data, data + size, nullptr, false, true);
    if (doc.is_discarded())
        return 0;
    const auto scene = lumbrik::buildSceneFromJson(fuzzApp(), "start", 1, "fuzz.json", doc);
    if (!scene && scene.error().empty())
        std::abort(); // a failed load must say why
    return 0;
}
