// --offline: no network at all. The same visits that make requests online make none offline, and
// what the player submits waits in the outbox.

#include "app/app.h"
#include "online/Leaderboard.h"
#include "online/score_outbox.h"
#include "shell/scene_map.h"
#include "support/local_http_server.h"
#include "support/result_assert.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

namespace lumbrik::testing {
namespace {

TEST(OfflineTest, OfflineNothingGoesOutWhateverTheScreensAsk) {
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "online");
        LocalHttpServer server; // plays every host, the rooms service's upgrade request included
        const auto dataDir = makeTempDir("lumbrik-offline");
        AppOptions o;
        o.contentRoot = contentRoot();
        o.dataDir = dataDir;
        o.offline = offline;
        o.settings.hosts.content = server.url();
        o.settings.hosts.leaderboard = server.url();
        o.settings.hosts.web = server.url();
        o.settings.hosts.rooms = "ws" + server.url().substr(4);
        o.settings.secrets.leaderboardSecret = "k3y!";
        o.logger =
            std::make_shared<spdlog::logger>("offline", std::make_shared<spdlog::sinks::null_sink_mt>());
        auto app = testing::createApp(o);
        auto run = [&](double seconds) {
            pumpUntil(
                *app, [] { return false; }, std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
        };

        ASSERT_TRUE(
            testing::succeeded(app->loadAndRunFrame(scene::start, TestApp::kDt))); // the archive check
        run(0.3);
        ASSERT_TRUE(testing::succeeded(app->loadAndRunFrame(scene::highscores, TestApp::kDt))); // ads, list
        run(1.0);
        Leaderboard::AddScore(*app, "Ann", 5, "00:10:00", ""); // a post
        app->rooms().connect();                                // the rooms connection
        run(0.5);

        if (offline) {
            EXPECT_TRUE(server.requests().empty())
                << server.requests().front().method << " " << server.requests().front().target;
            EXPECT_FALSE(app->device().internetReachable());
            EXPECT_FALSE(app->rooms().connecting() || app->rooms().connected());
            EXPECT_EQ(ScoreOutbox::of(*app).pending(), 1u);
        } else {
            EXPECT_GE(server.requests().size(), 4u); // HEAD archive, HEAD ad, GET list, POST, upgrade
        }
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dataDir, ec);
    }
}

} // namespace
} // namespace lumbrik::testing
