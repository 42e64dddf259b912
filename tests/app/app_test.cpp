#include "app/app.h"

#include "app/scene_builder.h"
#include "support/result_assert.h"
#include "support/test_app.h"

#include <fstream>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

namespace lumbrik {
namespace {

using testing::TestApp;

// A controller with class-wide state, as the quiz screens keep their game between scene loads.
class CountingController final : public Controller {
  public:
    struct Shared {
        int loads = 0;
    };
    void start() override { ++app().shared<Shared>().loads; }
};

// Content overlay with one extra scene whose controller counts its loads.
std::filesystem::path counterContent() {
    auto dir = testing::makeTempDir("lumbrik-counter-content");
    std::filesystem::create_directories(dir / "scenes");
    std::ofstream(dir / "scenes" / "index.json")
        << R"({"scenes": ["splash", "start", "imprint", "submitquestion", "reset", "counter"]})";
    std::ofstream(dir / "scenes" / "counter.json")
        << R"({"objects": [{"name": "Counter", "controllers": [{"type": "CountingController"}]}]})";
    return dir;
}

void loadCounter(TestApp& game) {
    ASSERT_TRUE(testing::succeeded(game->loadAndRunFrame("counter", TestApp::kDt)));
}

TEST(AppTest, ClassWideStateOutlivesScenesButIsNotSharedBetweenApps) {
    const auto content = counterContent();
    TestApp first{"first", content}, second{"second", content};
    first->registry().add<CountingController>("CountingController");
    second->registry().add<CountingController>("CountingController");
    loadCounter(first);
    loadCounter(first);
    loadCounter(second);
    EXPECT_EQ(first->shared<CountingController::Shared>().loads, 2);
    EXPECT_EQ(second->shared<CountingController::Shared>().loads, 1);
    std::filesystem::remove_all(content);
}

TEST(AppTest, ReplacingASceneEndsItsRoutinesTweensAndRepeatingCalls) {
    TestApp game{"replace"};
    game.step(2.1);
    ASSERT_EQ(game->scenes().activeName(), "start");
    ASSERT_GT(game->tweens().activeCount(), 0u); // the network check repeats
    ASSERT_TRUE(testing::succeeded(game->loadAndRunFrame("imprint", TestApp::kDt)));
    // Only the imprint page's own entry slide is left.
    EXPECT_EQ(game->tweens().activeCount(), 1u);
    EXPECT_EQ(game->routines().count(), 0u);
}

TEST(AppTest, ANoticeCoversNoButtonAndEndsWithItsScreen) {
    TestApp game{"notice"};
    for (const char* scene : {"start", "levelfailed", "user_multiplayer_stats"}) {
        SCOPED_TRACE(scene);
        game.load(scene);
        game.step(0.7);
        game->showNotice("Copied to the clipboard");
        game.frames(1);
        ASSERT_NE(game->notice(), nullptr);
        const LaidOutRect card = game->notice()->parent()->laidOut;
        EXPECT_GT(card.h, 0.f);
        game->scene()->root().visit([&](Object& o) {
            if (!o.button || !o.activeInHierarchy())
                return;
            const LaidOutRect& r = o.laidOut;
            const bool overlaps =
                r.x < card.x + card.w && r.x + r.w > card.x && r.y < card.y + card.h && r.y + r.h > card.y;
            EXPECT_FALSE(overlaps) << "the notice covers " << o.path();
        });
    }
    game.load("imprint");
    EXPECT_EQ(game->notice(), nullptr);
}

TEST(AppTest, UnreadablePrefsAreMovedAsideAndTheGameStarts) {
    auto dir = testing::makeTempDir("lumbrik-broken-prefs");
    {
        std::ofstream(dir / "prefs.sqlite", std::ios::binary)
            << "this is not a database, it is a shopping list";
    }
    AppOptions options;
    options.settings = testing::closedHosts();
    options.contentRoot = testing::contentRoot();
    options.dataDir = dir;
    options.logger =
        std::make_shared<spdlog::logger>("broken", std::make_shared<spdlog::sinks::null_sink_mt>());
    auto app = testing::createApp(options);
    app->prefs().setInt("Coins", 100);
    EXPECT_TRUE(app->prefs().save());
    EXPECT_TRUE(std::filesystem::exists(dir / "prefs.sqlite.broken-1"));
    app.reset();
    std::filesystem::remove_all(dir);
}

// The palette is the one home of the colours the code paints with: a palette without one of them,
// or with a colour that is not one, stops the start with a message that names it.
TEST(AppTest, APaletteLackingAColourTheCodePaintsWithIsRefused) {
    const struct {
        const char* palette;
        const char* message;
    } cases[] = {
        {R"({"colors": {"text": "#FFFFFF"}})", "the game paints with colour 'background', which it lacks"},
        {R"({"colors": {"text": "white"}})", "colour 'text' is not \"#RRGGBB[AA]\""},
        {R"({"colours": {}})", "expected {\"colors\""},
    };
    for (const auto& c : cases) {
        auto dir = testing::makeTempDir("lumbrik-palette");
        std::ofstream(dir / "palette.json") << c.palette;
        AppOptions options;
        options.settings = testing::closedHosts();
        options.contentRoot = testing::contentRoot();
        options.contentOverlay = dir;
        options.dataDir = dir / "data";
        options.logger =
            std::make_shared<spdlog::logger>("palette", std::make_shared<spdlog::sinks::null_sink_mt>());
        const auto created = App::create(options);
        ASSERT_FALSE(created) << c.palette;
        EXPECT_NE(created.error().find(c.message), std::string::npos) << created.error();
        std::filesystem::remove_all(dir);
    }
}

TEST(AppTest, LocalClockIsVirtualAndRepeatsWhenHeadless) {
    TestApp a{"clock-a"}, b{"clock-b"};
    a.frames(10);
    b.frames(10);
    EXPECT_EQ(a->clock().localTicks(), b->clock().localTicks());
    EXPECT_EQ(a->clock().localTicks() - Clock::kVirtualStart, static_cast<std::int64_t>(11 * 1e7 / 60));
    EXPECT_EQ(a->random().range(0, 1000000), b->random().range(0, 1000000));
}

} // namespace
} // namespace lumbrik

namespace lumbrik {
namespace {

// How long the window's loop may wait for input: 0 while anything moves or a controller counts
// time in update(), a finite deadline for a pending delayed call, never on a still screen.
TEST(AppTest, SecondsUntilDueFollowsWhatMovesAndWhatWaits) {
    TestApp game{"idle-wait"};
    game.frames(10);
    EXPECT_EQ(game->secondsUntilDue(), 0.0) << "splash: spinners turn";
    game.step(3.0);
    game.frames(2);
    EXPECT_GT(game->secondsUntilDue(), 1.0) << "start menu, nothing moving";

    bool called = false;
    game->tweens().delayedCall(0.5, [&called] { called = true; });
    EXPECT_NEAR(game->secondsUntilDue(), 0.5, 1e-9);
    game->showNotice("Copied", 0.25);
    EXPECT_NEAR(game->secondsUntilDue(), 0.25, 1e-9) << "a notice ends";
    game.frames(1);
    EXPECT_EQ(game->secondsUntilDue(), 0.0) << "the notice was just drawn";
    game.step(0.6);
    game.frames(1);
    EXPECT_TRUE(called);
    EXPECT_GT(game->secondsUntilDue(), 1.0);

    game->scenes().load("start");
    EXPECT_EQ(game->secondsUntilDue(), 0.0) << "a scene load is pending";
    game.load("mcq rivaz");
    game.step(1.0);
    EXPECT_EQ(game->secondsUntilDue(), 0.0) << "the question's timer counts in update()";
}

} // namespace
} // namespace lumbrik
