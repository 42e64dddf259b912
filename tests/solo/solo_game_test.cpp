// The solo multiple-choice game from the first question to the end of the ninth: lives, timer and
// time sum, the reveal, Next and the level intros on the way, skip, leaving, the feedback messages
// and which questions a quiz scene asks.
#include "app/palette.h"
#include "solo/MCQGameManager.h"
#include "solo/Main.h"
#include "solo/solo_player.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>

namespace lumbrik {
namespace {

using testing::answerPath;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Eq;
using testing::rgba;
using testing::SoloPlayer;
using testing::TestApp;

class SoloGameTest : public ::testing::Test {
  protected:
    void SetUp() override { game->device().setReachabilityOverride(true); }

    MCQGameManager::Shared& shared() { return play.shared(); }
    float panelX() { return play.quiz().GamePanel->x; }
    // Two wrong answers, then the Next that ends the game.
    void loseBothLives() {
        play.answerWrong();
        play.next();
        play.answerWrong();
        play.pressNext();
    }

    TestApp game{"solo-game", testing::soloContent()};
    SoloPlayer play{game.app()};
};

TEST_F(SoloGameTest, TheFirstGameStartsWithTwoHeartsOnQuestionOneOfLevelOne) {
    play.load("mcq rivaz");

    EXPECT_EQ(play.leben(), 2);
    for (const char* heart : {"imgHeart1", "imgHeart2"}) {
        EXPECT_TRUE(play.shown(heart)) << heart;
        EXPECT_FLOAT_EQ(play.panel(heart).scale, 0.67f) << heart;
    }
    EXPECT_EQ(play.text("txZähler"), "L 1\nQ 1");
    EXPECT_EQ(play.question().level, 1);
    EXPECT_EQ(shared().totalquestionstoask, 9);
    EXPECT_EQ(shared().correctanswers, 0);
    EXPECT_EQ(shared().wronganswers, 0);
    EXPECT_EQ(shared().rundenzeit, 0.f);
    // "mcq rivaz" asks from the whole table.
    EXPECT_EQ(shared().loadedQuestions.size(), static_cast<std::size_t>(testing::kTableQuestions));
    EXPECT_THAT(play.askedNumbers(), ElementsAre(1));

    EXPECT_EQ(play.text("QuestionCard/Question"), play.question().mcq);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(play.text(answerPath(i) + "/Label"), play.question().option(i)) << i;
    EXPECT_EQ(play.text("_Timer/imgTimerCicle/Count"), "20");
    EXPECT_FALSE(play.shown("btnNextQuestion"));
    EXPECT_FALSE(play.shown("_LobTadel"));
}

TEST_F(SoloGameTest, TheTimerCountsDownAndRunsOutAfterTwentySeconds) {
    play.load("mcq rivaz"); // one frame of the 20 s has passed
    play.frames(584);       // 10.25 s left
    EXPECT_EQ(play.text("_Timer/imgTimerCicle/Count"), "11");
    EXPECT_NEAR(play.quiz().imgTimerCicle->image->fill, 10.25f / 20.f, 1e-3);
    EXPECT_NEAR(play.panel("_Timer/imgTimerCicle/_PointMove").rotation, 360.f - 360.f * 10.25f / 20.f, 0.05);

    play.frames(614); // 1/60 s left: the last second reads 1
    EXPECT_EQ(play.text("_Timer/imgTimerCicle/Count"), "1");
    EXPECT_FALSE(play.shown("btnNextQuestion"));
    EXPECT_TRUE(play.shown("_Timer"));

    play.frames(2);
    EXPECT_TRUE(play.shown("btnNextQuestion"));
    EXPECT_FALSE(play.shown("_Timer"));
}

TEST_F(SoloGameTest, TheGameTimeAddsTheSecondsUsedAndAWholeQuestionForATimeout) {
    play.load("mcq rivaz");
    play.frames(461); // with the load frame, 7.7 s have passed
    ASSERT_NEAR(play.quiz().timeforeachquestion, 12.3f, 1e-3);
    play.answerRight();
    EXPECT_NEAR(shared().rundenzeit, 7.7f, 1e-3);
    EXPECT_EQ(shared().correctanswers, 1);

    play.next();
    play.timeOut();
    EXPECT_NEAR(shared().rundenzeit, 7.7f + 20.f, 1e-3);
    // A timeout costs a life but is neither a right nor a wrong answer.
    EXPECT_EQ(play.leben(), 1);
    EXPECT_EQ(shared().correctanswers, 1);
    EXPECT_EQ(shared().wronganswers, 0);
    EXPECT_EQ(play.text("_LobTadel/Verdict"), "Time's up");
}

TEST(SoloRevealTest, ColoursMarksMessageAndLifeOfARightAWrongAnswerAndATimeout) {
    enum class Kind { Right, Wrong, Timeout };
    struct Case {
        const char* name;
        Kind kind;
        const char* verdict;
        const char* message; // the first message of its list is the second of the sheet
        int livesLeft;
    };
    const Case cases[] = {
        {"right", Kind::Right, "CORRECT", "Spot on!", 2},
        {"wrong", Kind::Wrong, "WRONG", "Oops, that is not it.", 1},
        {"timeout", Kind::Timeout, "Time's up", "Too slow this time.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp game{"solo-reveal", testing::soloContent()};
        SoloPlayer play{game.app()};
        play.load("mcq rivaz");
        const int right = play.rightOption();
        const int chosen = c.kind == Kind::Right ? right : c.kind == Kind::Wrong ? play.wrongOption() : 0;
        if (c.kind == Kind::Timeout)
            play.timeOut();
        else
            play.answer(chosen);

        for (int i = 1; i <= 4; ++i) {
            SCOPED_TRACE("option " + std::to_string(i));
            const Color expected = game->paletteColor(i == right    ? palette::revealRight
                                                      : i == chosen ? palette::revealWrong
                                                                    : palette::revealNeutral);
            EXPECT_EQ(play.answerColor(i), rgba(expected));
            EXPECT_EQ(play.mark(i), i == right ? "✓" : i == chosen ? "✗" : "");
        }
        EXPECT_EQ(play.text("_LobTadel/Verdict"), c.verdict);
        EXPECT_TRUE(play.shown("_LobTadel"));
        EXPECT_EQ(play.text("_LobTadel/Text"), c.message);
        EXPECT_FALSE(play.shown("_Timer"));
        EXPECT_TRUE(play.shown("btnNextQuestion"));
        EXPECT_EQ(play.leben(), c.livesLeft);

        play.step(0.8);
        const bool lost = c.livesLeft < 2;
        EXPECT_NEAR(play.panel("imgHeart2").scale, lost ? 0.f : 0.67f, 1e-3);
        EXPECT_NEAR(play.panel("imgHeart2").image->color.a, lost ? 0.f : 1.f, 1e-3);
        EXPECT_NEAR(play.panel("imgHeart1").scale, 0.67f, 1e-3);
    }
}

TEST_F(SoloGameTest, AWrongAnswerShrinksTheSecondHeartAndTheNextQuestionShowsOne) {
    play.load("mcq rivaz");
    play.answerWrong();
    EXPECT_EQ(play.leben(), 1);
    play.step(0.3);
    EXPECT_NEAR(play.panel("imgHeart2").scale, 0.8f, 0.02);
    play.step(0.5);
    EXPECT_NEAR(play.panel("imgHeart2").scale, 0.f, 1e-3);
    EXPECT_NEAR(play.panel("imgHeart2").image->color.a, 0.f, 1e-3);

    play.next();
    EXPECT_TRUE(play.shown("imgHeart1"));
    EXPECT_FALSE(play.shown("imgHeart2"));
    EXPECT_NEAR(play.panel("imgHeart1").scale, 0.67f, 1e-3);
    EXPECT_EQ(play.text("txZähler"), "L 1\nQ 2");
}

TEST_F(SoloGameTest, AQuestionCountsOnceAfterItsReveal) {
    play.load("mcq rivaz");
    const int right = play.rightOption();
    play.answerWrong();
    const auto shownMessage = play.text("_LobTadel/Text");
    std::vector<std::string> colours;
    for (int i = 1; i <= 4; ++i)
        colours.push_back(play.answerColor(i));
    const float time = shared().rundenzeit;
    const int failPosition = shared().nfail, successPosition = shared().nsuccess;

    // A second answer by button and by key, and the timer running on: none of them counts.
    play.answer(right);
    play.key(std::to_string(right));
    play.step(25.0);

    EXPECT_EQ(shared().correctanswers, 0);
    EXPECT_EQ(shared().wronganswers, 1);
    EXPECT_EQ(play.leben(), 1);
    EXPECT_EQ(shared().rundenzeit, time);
    EXPECT_EQ(shared().nfail, failPosition);
    EXPECT_EQ(shared().nsuccess, successPosition);
    EXPECT_EQ(shared().ntimeout, 0);
    EXPECT_EQ(play.text("_LobTadel/Verdict"), "WRONG");
    EXPECT_EQ(play.text("_LobTadel/Text"), shownMessage);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(play.answerColor(i), colours[i - 1]) << i;
    EXPECT_NEAR(play.panel("imgHeart1").scale, 0.67f, 1e-3);
    EXPECT_EQ(play.text("_Timer/imgTimerCicle/Count"), "20");
    EXPECT_EQ(play.app().scenes().activeName(), "mcq rivaz");
}

TEST_F(SoloGameTest, KeysOneToFourAnswerAndReturnIsNextOnlyWhileNextIsShown) {
    play.load("mcq rivaz");
    play.key("Return");
    play.step(1.0);
    EXPECT_FALSE(play.quiz().busy);
    EXPECT_EQ(panelX(), 0.f);
    EXPECT_EQ(shared().totalquestionstoask, 9);

    play.key(std::to_string(play.rightOption()));
    EXPECT_EQ(play.text("_LobTadel/Verdict"), "CORRECT");
    EXPECT_EQ(shared().correctanswers, 1);

    play.key("Return");
    EXPECT_THAT(play.untilQuizLoads(), ElementsAre("mcq rivaz"));
    EXPECT_EQ(shared().totalquestionstoask, 8);
    EXPECT_EQ(play.text("txZähler"), "L 1\nQ 2");
}

TEST_F(SoloGameTest, NinePressesOfNextRunThroughBothLevelIntrosAndTheLastEndsTheGame) {
    struct Question {
        const char* counter;
        int band;
        std::vector<std::string> scenesAfterNext;
    };
    const std::vector<std::string> reload = {"mcq rivaz"};
    const Question questions[] = {
        {"L 1\nQ 1", 1, reload}, {"L 1\nQ 2", 1, reload}, {"L 1\nQ 3", 1, {"level2", "mcq rivaz"}},
        {"L 2\nQ 1", 2, reload}, {"L 2\nQ 2", 2, reload}, {"L 2\nQ 3", 2, {"level3", "mcq rivaz"}},
        {"L 3\nQ 1", 3, reload}, {"L 3\nQ 2", 3, reload}, {"L 3\nQ 3", 3, reload},
    };
    play.load("mcq rivaz");
    std::set<const mcqquestion*> asked;
    int left = 9;
    for (const Question& q : questions) {
        SCOPED_TRACE(q.counter);
        EXPECT_EQ(play.text("txZähler"), q.counter);
        EXPECT_EQ(play.question().level, q.band);
        EXPECT_EQ(shared().totalquestionstoask, left);
        asked.insert(play.quiz().currentQuestion.get());
        play.answerRight();
        EXPECT_THAT(play.next(), ElementsAreArray(q.scenesAfterNext));
        EXPECT_EQ(shared().totalquestionstoask, --left);
    }
    // The scene reloaded after the ninth finds no question left and ends the game.
    EXPECT_EQ(play.quiz().end, 1.f);
    EXPECT_EQ(play.text("QuestionCard/Question"), "END OF QUESTIONS");
    EXPECT_EQ(play.leben(), 0);
    EXPECT_EQ(shared().correctanswers, 9);
    EXPECT_EQ(asked.size(), 9u);
    EXPECT_THAT(play.askedNumbers(), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9));
    EXPECT_EQ(play.app().prefs().getInt("Score"), 9);
}

TEST_F(SoloGameTest, TwoWrongAnswersEndTheGameAtTheNextPressWithoutCountingTheLastQuestionOff) {
    play.load("mcq rivaz");
    play.answerWrong();
    play.next();
    play.answerWrong();
    EXPECT_EQ(play.leben(), 0);
    play.step(0.8);
    EXPECT_NEAR(play.panel("imgHeart1").scale, 0.f, 1e-3);

    const Scene* before = play.app().scene();
    play.pressNext();
    EXPECT_EQ(play.quiz().end, 1.f);
    play.step(1.0);
    EXPECT_EQ(play.app().scene(), before); // no reload: the result panel slides in on this screen
    EXPECT_EQ(shared().totalquestionstoask, 8);
    EXPECT_EQ(shared().wronganswers, 2);
    EXPECT_EQ(play.text("QuestionCard/Question"), "END OF QUESTIONS");
    EXPECT_EQ(play.panel("gameover").x, 0.f);
    EXPECT_FALSE(play.shown("btnNextQuestion"));
}

TEST_F(SoloGameTest, SkipOnTheThirdQuestionGoesStraightToTheFourth) {
    play.load("mcq rivaz");
    play.answerRight();
    play.next();
    play.answerWrong();
    play.next();
    ASSERT_EQ(play.text("txZähler"), "L 1\nQ 3");
    const auto skipped = play.quiz().currentQuestion;
    const auto poolBefore = shared().unansweredQuestions->size();
    const float time = shared().rundenzeit;

    play.quiz().skip();
    EXPECT_THAT(play.untilQuizLoads(), ElementsAre("mcq rivaz")); // no "level2"
    EXPECT_EQ(shared().totalquestionstoask, 6);
    EXPECT_EQ(play.text("txZähler"), "L 2\nQ 1");
    EXPECT_EQ(play.question().level, 2);
    EXPECT_EQ(shared().correctanswers, 1);
    EXPECT_EQ(shared().wronganswers, 1);
    EXPECT_EQ(shared().rundenzeit, time);
    EXPECT_EQ(play.leben(), 1);
    EXPECT_EQ(shared().unansweredQuestions->size(), poolBefore - 1);
    EXPECT_EQ(std::count(shared().unansweredQuestions->begin(), shared().unansweredQuestions->end(), skipped),
              0);
}

TEST_F(SoloGameTest, NextPressedAgainDuringTheSlideLoadsTheNextSceneOnce) {
    play.load("mcq rivaz");
    play.answerRight();
    play.pressNext();
    play.step(0.1);
    play.pressNext();
    play.key("Return");
    play.step(0.2);
    play.pressNext();
    EXPECT_THAT(play.untilQuizLoads(), ElementsAre("mcq rivaz"));

    const Scene* loaded = play.app().scene();
    play.step(1.0);
    EXPECT_EQ(play.app().scene(), loaded);
    EXPECT_EQ(shared().totalquestionstoask, 8);
    EXPECT_EQ(play.text("txZähler"), "L 1\nQ 2");
    EXPECT_THAT(play.askedNumbers(), ElementsAre(1, 2));
}

TEST_F(SoloGameTest, GoingToTheBackgroundEndsTheGameAndTheNextOneStartsFresh) {
    play.load("mcq rivaz");
    play.answerRight();
    play.next();
    play.answerWrong();

    game->setPaused(true);
    play.frames(1);
    EXPECT_EQ(game->scenes().activeName(), "start");
    EXPECT_EQ(play.leben(), 0);
    EXPECT_FALSE(shared().unansweredQuestions.has_value());
    EXPECT_EQ(shared().totalquestionstoask, 9);
    EXPECT_EQ(shared().correctanswers, 0);
    EXPECT_EQ(shared().wronganswers, 0);
    EXPECT_EQ(shared().rundenzeit, 0.f);
    EXPECT_FALSE(game->prefs().hasKey("Score"));
    game->setPaused(false);

    play.load("mcq rivaz");
    EXPECT_EQ(play.leben(), 2);
    EXPECT_TRUE(play.shown("imgHeart2"));
    EXPECT_EQ(play.text("txZähler"), "L 1\nQ 1");
    // A new pool of the whole table; the question on screen stays in it until the game moves on.
    ASSERT_TRUE(shared().unansweredQuestions.has_value());
    EXPECT_EQ(shared().unansweredQuestions->size(), static_cast<std::size_t>(testing::kTableQuestions));
}

TEST_F(SoloGameTest, FourSuccessMessagesShowTheSecondThirdFirstAndSecond) {
    play.load("mcq rivaz");
    for (const char* expected : {"Spot on!", "You really know your stuff!", "Well done!", "Spot on!"}) {
        play.answerRight();
        EXPECT_EQ(play.text("_LobTadel/Text"), expected);
        play.next();
    }
    // The place in the list outlives the game.
    play.quiz().cancelquiz();
    play.frames(1);
    play.load("mcq rivaz");
    play.answerRight();
    EXPECT_EQ(play.text("_LobTadel/Text"), "You really know your stuff!");
}

TEST_F(SoloGameTest, ACategorySceneAsksOnlyItsCategoryInBandOrder) {
    play.load("mcq gk");
    EXPECT_EQ(shared().loadedQuestions.size(), static_cast<std::size_t>(3 * testing::kGkPerBand));
    std::set<std::string> asked;
    std::vector<std::string> scenes;
    for (int band : {1, 1, 1, 2, 2, 2, 3, 3, 3}) {
        SCOPED_TRACE(play.question().mcq);
        scenes.push_back(game->scenes().activeName());
        EXPECT_EQ(play.question().category, "gk");
        EXPECT_EQ(play.question().level, band);
        asked.insert(play.question().mcq);
        play.answerRight();
        play.next();
    }
    EXPECT_EQ(asked.size(), 9u); // four of each band: none asked twice
    EXPECT_EQ(play.quiz().end, 1.f);
    // The level intros lead back to the quiz the game is played in, not to the one of all categories.
    EXPECT_THAT(scenes, Each(Eq(std::string("mcq gk"))));
}

TEST_F(SoloGameTest, ABandThatRunsOutIsRefilledFromTheTable) {
    play.load("mcq movies"); // two questions of band 1 for three questions of level 1
    const std::string first = play.question().mcq;
    play.answerRight();
    play.next();
    const std::string second = play.question().mcq;
    EXPECT_NE(second, first);
    play.answerRight();
    play.next();
    EXPECT_EQ(play.question().level, 1);
    EXPECT_EQ(play.question().category, "movies");
    EXPECT_TRUE(play.question().mcq == first || play.question().mcq == second) << play.question().mcq;
}

TEST_F(SoloGameTest, ACategoryWithoutTheBandAsksAQuestionOfAnotherBand) {
    play.load("mcq history"); // band 3 only
    EXPECT_EQ(play.question().category, "history");
    EXPECT_EQ(play.question().level, 3);
    EXPECT_EQ(play.text("txZähler"), "L 1\nQ 1");
}

TEST_F(SoloGameTest, TheNextGameReusesThePoolOfItsCategoryAndDropsOneMadeForAnother) {
    play.load("mcq rivaz");
    std::set<std::string> firstGame = {play.question().mcq};
    play.answerWrong();
    play.next();
    firstGame.insert(play.question().mcq);
    play.answerWrong();
    play.pressNext();
    ASSERT_EQ(play.quiz().end, 1.f);
    const std::size_t all = testing::kTableQuestions;
    EXPECT_EQ(shared().unansweredQuestions->size(), all - 2);

    // Same scene: the pool carries over, so the first game's questions are not asked again.
    play.load("mcq rivaz");
    EXPECT_EQ(shared().unansweredQuestions->size(), all - 2);
    EXPECT_EQ(firstGame.count(play.question().mcq), 0u) << play.question().mcq;
    loseBothLives();
    ASSERT_EQ(play.quiz().end, 1.f);

    // Another category: a pool of its own, although the old one still holds questions of band 1.
    play.load("mcq gk");
    EXPECT_EQ(shared().unansweredQuestions->size(), 3u * testing::kGkPerBand);
    EXPECT_EQ(play.question().category, "gk");
    loseBothLives();

    play.load("mcq movies");
    EXPECT_EQ(shared().loadedQuestions.size(), 3u * testing::kMoviesPerBand);
    EXPECT_EQ(shared().unansweredQuestions->size(), 3u * testing::kMoviesPerBand);
    EXPECT_EQ(play.question().category, "movies");
    loseBothLives();

    play.load("mcq rivaz");
    EXPECT_EQ(shared().unansweredQuestions->size(), all);
}

} // namespace
} // namespace lumbrik
