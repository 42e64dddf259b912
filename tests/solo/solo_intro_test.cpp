// The screens that lead into the quiz: the solo rules screen with its level 1 intro, the level
// intros between the levels, and the start countdown of the category quizzes.
#include "solo/Main.h"
#include "solo/SoloRules.h"
#include "solo/solo_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumbrik {
namespace {

using ::testing::ElementsAre;
using testing::SoloPlayer;
using testing::TestApp;

// Pressed twice in some tests: the first press brings up level 1, a second one leaves for the quiz
// before the two seconds are over.
constexpr const char* kRulesButton = "btnStart";

// --- The rules screen ---

TEST(SoloRulesTest, TheFirstPressShowsLevelOneAndMovesTheHeartsForTheScreenShape) {
    struct Case {
        int width, height;
        // The factor scales the place of the first heart, and the second stays 30 to its left. At
        // 1:2 that gives 177 * 0.8889 = 157.33 and 157.33 - 30 = 127.33, whereas scaling 147 as
        // well would give 130.67.
        float heart1X, heart2X;
    };
    const Case cases[] = {
        {450, 800, 177.f, 147.f},      // 9:16, the factor is 1
        {540, 1080, 157.33f, 127.33f}, // 1:2, the factor is 0.5 / 0.5625
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The size has to be in the options before the app is built, and each shape needs an app
        // of its own.
        testing::SoloApp game([&](AppOptions& o) {
            o.width = c.width;
            o.height = c.height;
        });
        SoloPlayer play{game.app()};
        play.load("solo rules");
        // The empty path is the panel of the screen itself. It starts 450 to the right and has
        // slid in to 0 after 0.65 s.
        EXPECT_EQ(play.panel("").x, 450.f);
        play.step(0.65);
        EXPECT_EQ(play.panel("").x, 0.f);

        play.click(kRulesButton);
        play.step(0.45);
        EXPECT_EQ(play.controller<SoloRules>()->state, 1);
        EXPECT_NEAR(play.panel("_RuleText").canvasGroup->alpha, 0.f, 1e-3);
        EXPECT_NEAR(play.panel("_Level1").canvasGroup->alpha, 1.f, 1e-3);
        EXPECT_NEAR(play.panel("imgLineLeft").x, -183.f, 1e-3);
        EXPECT_NEAR(play.panel("imgLineRight").x, 183.f, 1e-3);
        EXPECT_NEAR(play.panel("imgHeart1").x, c.heart1X, 0.01);
        EXPECT_NEAR(play.panel("imgHeart2").x, c.heart2X, 0.01);
        for (const char* heart : {"imgHeart1", "imgHeart2"}) {
            EXPECT_NEAR(play.panel(heart).y, 340.f, 1e-3) << heart;
            EXPECT_NEAR(play.panel(heart).scale, 0.6f, 1e-3) << heart;
        }
        // The first press changes what the screen shows; it does not leave it yet.
        EXPECT_EQ(game.app().scenes().activeName(), "solo rules");
    }
}

// Each test starts with the entry slide finished, so a panel position other than 0 comes from the
// exit.
class SoloRulesScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        play.load("solo rules");
        play.step(0.65);
    }
    float panelX() { return play.panel("").x; }

    TestApp game{"solo-rules", testing::soloContent()};
    SoloPlayer play{game.app()};
};

TEST_F(SoloRulesScreenTest, TheQuizOpensTwoSecondsAfterTheFirstPressAndTheExitSlide) {
    play.click(kRulesButton);
    // The exit begins about now, so the panel is still at rest. It takes 0.5 s: at 2.45 s it is
    // well on its way, at 2.55 s the quiz is loaded.
    play.step(2.0);
    EXPECT_EQ(game->scenes().activeName(), "solo rules");
    EXPECT_EQ(panelX(), 0.f);
    play.step(0.45);
    EXPECT_EQ(game->scenes().activeName(), "solo rules");
    EXPECT_LT(panelX(), -100.f);
    play.step(0.1);
    EXPECT_EQ(game->scenes().activeName(), "mcq rivaz");
    EXPECT_EQ(Main::leben(game.app()), 2); // the quiz started a new game
}

TEST_F(SoloRulesScreenTest, ASecondPressLeavesAtOnce) {
    play.click(kRulesButton);
    play.step(0.5);
    play.click(kRulesButton);
    // The quiz is there 1.05 s after the first press, well before the two-second call could have
    // begun an exit.
    play.step(0.55);
    EXPECT_EQ(game->scenes().activeName(), "mcq rivaz");
}

TEST_F(SoloRulesScreenTest, TheTwoSecondCallDuringAnExitUnderWayDoesNotStartItAgain) {
    play.click(kRulesButton);
    play.step(1.8);
    play.click(kRulesButton);
    play.step(0.4); // the two-second call has come 0.2 s into the exit
    // One in-expo slide, 0.8 of its way in time: 2^(10 * 0.8 - 10) of the distance.
    EXPECT_NEAR(panelX(), -450.f * 0.25f, 3.f);
    // The line follows the panel at a distance of 450 and is at 337.5 when the panel is at -112.5.
    EXPECT_NEAR(play.panel("../imgLine").x, 450.f - 450.f * 0.25f, 3.f);
    play.step(0.15);
    EXPECT_EQ(game->scenes().activeName(), "mcq rivaz");
}

// --- The level intros ---

TEST(SoloLevelIntroTest, TheIntroShowsItsLevelAndTheLivesLeft) {
    struct Case {
        const char* scene;
        int lives;
        const char* label;
    };
    const Case cases[] = {{"level2", 2, "Level 2"},
                          {"level2", 1, "Level 2"},
                          {"level3", 2, "Level 3"},
                          {"level3", 1, "Level 3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " with " + std::to_string(c.lives));
        TestApp game{"solo-level", testing::soloContent()};
        SoloPlayer play{game.app()};
        // A different rate is set first, so that the 60 below must come from the intro.
        game->device().setTargetFrameRate(30);
        // Set before the load, because the intro decides then which hearts to show.
        play.leben() = c.lives;
        play.load(c.scene);
        EXPECT_EQ(play.text("_Level1/txLevel"), c.label);
        EXPECT_EQ(game->device().targetFrameRate(), 60);
        EXPECT_TRUE(play.shown("imgHeart1"));
        EXPECT_EQ(play.shown("imgHeart2"), c.lives == 2);
        EXPECT_FLOAT_EQ(play.panel("imgHeart1").scale, 0.67f);
        play.step(0.55);
        EXPECT_EQ(play.panel("").x, 0.f);
        EXPECT_EQ(play.panel("../imgLine").x, -450.f);
    }
}

TEST(SoloLevelIntroTest, AfterTheThirdQuestionTheLevelTwoIntroShowsTheLifeLeftAndReturnsToTheQuiz) {
    TestApp game{"solo-level-flow", testing::soloContent()};
    SoloPlayer play{game.app()};
    play.load("mcq rivaz");
    // The life is lost on the first question, so it has to survive two reloads before the intro
    // shows it.
    play.answerWrong();
    play.next();
    play.answerRight();
    play.next();
    play.answerRight();
    play.pressNext();
    // next() would run on through the intro to the quiz, so the frames are stepped here until the
    // intro is active. The limit of 120 frames, 2 s, turns a missing intro into a failed check
    // instead of an endless loop.
    for (int i = 0; i < 120 && game->scenes().activeName() != "level2"; ++i)
        play.frames(1);
    ASSERT_EQ(game->scenes().activeName(), "level2");
    EXPECT_EQ(play.text("_Level1/txLevel"), "Level 2");
    EXPECT_TRUE(play.shown("imgHeart1"));
    EXPECT_FALSE(play.shown("imgHeart2"));

    // Two seconds of the intro, then its exit slide of 0.5 s.
    play.step(2.4);
    EXPECT_EQ(game->scenes().activeName(), "level2");
    play.step(0.15);
    EXPECT_EQ(game->scenes().activeName(), "mcq rivaz");
    EXPECT_EQ(play.text("txZähler"), "L 2\nQ 1");
    EXPECT_EQ(play.question().level, 2);
    EXPECT_FALSE(play.shown("imgHeart2"));
}

// --- The start countdown ---

TEST(SoloCountdownTest, ThreeTwoOneGoThenTheCategoryQuizOpensInTheSameFrame) {
    TestApp game{"solo-countdown", testing::soloContent()};
    SoloPlayer play{game.app()};
    // The stored value is not the scene name: mcqGeneral opens "mcq gk".
    game->prefs().setString("Category", "mcqGeneral");
    play.load("timerscene");
    // A reference into the countdown scene. It is good until that scene is replaced, so the loop
    // stops at the request and the text is not read after the next frame.
    const Text& timer = *play.panel("Disc/timer").text;
    EXPECT_EQ(timer.text, "3");

    std::vector<std::pair<std::string, int>> changes; // text, frames after the load
    std::string last = timer.text;
    int frame = 0;
    // Stops at the request for the quiz, or after 5 s if none comes.
    while (frame < 300 && !game->scenes().hasRequest()) {
        play.frames(1);
        ++frame;
        if (timer.text != last)
            changes.emplace_back(last = timer.text, frame);
    }
    ASSERT_EQ(changes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(changes[i].first);
        EXPECT_EQ(changes[i].first, std::vector<std::string>({"2", "1", "GO !"})[i]);
        // The changes are due after 1, 2 and 3 s; each may be one frame off, as the load itself
        // can take up a frame.
        EXPECT_NEAR(changes[i].second * TestApp::kDt, i + 1.0, TestApp::kDt + 1e-9);
    }
    // "GO !" and the request for the quiz came in the same frame; the quiz is there at the next.
    EXPECT_EQ(changes.back().second, frame);
    play.frames(1);
    EXPECT_EQ(game->scenes().activeName(), "mcq gk");
    EXPECT_EQ(play.question().category, "gk");
}

TEST(SoloCountdownTest, EachQuizCategoryOpensItsSceneAndAnyOtherValueStaysAtGo) {
    struct Case {
        // nullopt leaves the key unset, as on an app where no category was chosen yet.
        std::optional<std::string> category;
        const char* scene; // the scene after the countdown
    };
    // The values are compared with case: mcqgeneral with a small g opens nothing, though
    // mcqGeneral does.
    const Case cases[] = {
        {"mcqRivaz", "mcq rivaz"},    {"mcqMovies", "mcq movies"},  {"mcqHistory", "mcq history"},
        {"mcqgeneral", "timerscene"}, {"mcqPuzzles", "timerscene"}, {"", "timerscene"},
        {std::nullopt, "timerscene"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category.value_or("(none)"));
        TestApp game{"solo-countdown", testing::soloContent()};
        SoloPlayer play{game.app()};
        if (c.category)
            game->prefs().setString("Category", *c.category);
        play.load("timerscene");
        play.step(4.0);
        EXPECT_EQ(game->scenes().activeName(), c.scene);
        // Made a string first, since comparing the two char pointers would compare addresses.
        if (std::string(c.scene) == "timerscene") {
            EXPECT_EQ(play.text("Disc/timer"), "GO !");
            // Waits on, so that a scene change that merely came late would still be caught.
            play.step(3.0);
            EXPECT_EQ(game->scenes().activeName(), "timerscene");
        }
    }
}

} // namespace
} // namespace lumbrik
