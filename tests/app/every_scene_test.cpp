#include "app/app.h"

#include "support/result_assert.h"
#include "support/test_app.h"

#include <fstream>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <unordered_map>

namespace lumbrik {
namespace {

// The share of the picture's pixels that have its most common colour.
double mostCommonColourShare(const RgbImage& image) {
    std::unordered_map<std::uint32_t, std::size_t> counts;
    std::size_t best = 0;
    for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        const std::uint32_t c =
            (std::uint32_t{image.rgb[i]} << 16) | (std::uint32_t{image.rgb[i + 1]} << 8) | image.rgb[i + 2];
        best = std::max(best, ++counts[c]);
    }
    const std::size_t pixels = image.rgb.size() / 3;
    return pixels ? static_cast<double>(best) / static_cast<double>(pixels) : 1.0;
}

// Every scene of the build order, opened as the game opens it and looked at once its entry has
// settled: none may be one colour (a stripe or panel left over everything, a scene that draws
// nothing). The services point at a port nothing listens on, as for a player who is offline.
TEST(EverySceneTest, NoSceneOfTheBuildOrderIsOneColour) {
    nlohmann::json index;
    std::ifstream(testing::contentRoot() / "scenes" / "index.json") >> index;
    const auto scenes = index.at("scenes").get<std::vector<std::string>>();
    ASSERT_GT(scenes.size(), 40u);

    const auto dataDir = testing::makeTempDir("lumbrik-every-scene");
    AppOptions options;
    options.settings = testing::closedHosts();
    options.contentRoot = testing::contentRoot();
    options.dataDir = dataDir;
    options.seed = 1234;
    options.logger =
        std::make_shared<spdlog::logger>("every-scene", std::make_shared<spdlog::sinks::null_sink_mt>());
    auto game = testing::createApp(options);
    game->frame(testing::TestApp::kDt);

    for (const std::string& name : scenes) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(testing::succeeded(game->loadAndRunFrame(name, testing::TestApp::kDt)));
        for (int i = 0; i < 90; ++i) // 1.5 s
            game->frame(testing::TestApp::kDt);
        const Result<RgbImage> captured = game->capture();
        ASSERT_TRUE(testing::succeeded(captured));
        const RgbImage& picture = *captured;
        // A level intro is a heading on a plain background and still has 2 % of its pixels in
        // other colours; a blank screen has none.
        EXPECT_LT(mostCommonColourShare(picture), 0.995) << "the screen is one colour";
    }
    game.reset();
    std::filesystem::remove_all(dataDir);
}

} // namespace
} // namespace lumbrik
