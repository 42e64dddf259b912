// The true/false quiz, the category picker, the random quiz and the challenge ladder, driven
// headless on small fixture question lists (tests/fixtures/quiz) over the real scenes.
#include "solo/MCQGameManager.h"
#include "solo/categoriesscenechanger.h"
#include "solo/challenge_level.h"
#include "solo/challengescene.h"
#include "solo/randomquizmanager.h"
#include "solo/tfGameManager.h"
#include "support/result_assert.h"
#include "support/test_app.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace lumbrik {
namespace {

using testing::TestApp;

std::filesystem::path quizFixtures() {
    return LUMBRIK_TEST_FIXTURES "/quiz";
}

class QuizModesTest : public ::testing::Test {
  protected:
    template <class C> C& controller() {
        for (Controller* c : game->scene()->controllers()) {
            if (auto* typed = dynamic_cast<C*>(c))
                return *typed;
        }
        throw std::runtime_error("no such controller in scene " + game->scenes().activeName());
    }
    std::string scene() { return game->scenes().activeName(); }
    // Presses the button at PATH as a tap would; false when it is missing, hidden or disabled.
    bool click(const std::string& path) {
        Object* o = game->scene()->root().find(path);
        return o && game->click(*o).ok();
    }
    PrefsStore& prefs() { return game->prefs(); }

    TestApp game{"quiz-modes", quizFixtures()};
};

// WCAG 2 contrast ratio of two opaque colours.
double contrast(const Color& a, const Color& b) {
    const auto luminance = [](const Color& c) {
        const auto channel = [](float v) {
            return v <= 0.04045f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// ---- category picker -------------------------------------------------------------------------

// Longer than any quiz's reveal after an answer or a skip, shorter than its time for a question.
constexpr double kPastTheReveal = 2.0;

TEST_F(QuizModesTest, RandomCategoryDrawsFollowTheirWeights) {
    game.load("categories");
    auto& picker = controller<categoriesscenechanger>();
    constexpr int kDraws = 9000;
    for (auto [handler, expected] :
         {std::pair{&categoriesscenechanger::tfrandom, std::map<std::string, int>{{"tfGeneral", 2},
                                                                                  {"tfRivaz", 2},
                                                                                  {"tfSports", 1},
                                                                                  {"tfGames", 1},
                                                                                  {"tfNature", 1},
                                                                                  {"tfHistory", 1},
                                                                                  {"tfLifestyle", 1}}},
          std::pair{&categoriesscenechanger::mcqrandom, std::map<std::string, int>{{"mcqGeneral", 2},
                                                                                   {"mcqRivaz", 2},
                                                                                   {"mcqSports", 1},
                                                                                   {"mcqGames", 1},
                                                                                   {"mcqNature", 1},
                                                                                   {"mcqHistory", 1},
                                                                                   {"mcqLifestyle", 1}}}}) {
        std::map<std::string, int> counts;
        for (int i = 0; i < kDraws; ++i) {
            (picker.*handler)();
            ++counts[prefs().getString("Category")];
        }
        ASSERT_EQ(counts.size(), expected.size()) << "Movies and Geography are never drawn";
        for (const auto& [category, ninths] : expected) {
            const double share = counts[category] / static_cast<double>(kDraws);
            EXPECT_NEAR(share, ninths / 9.0, 0.02) << category;
        }
    }
    game.frames(1);
    EXPECT_EQ(scene(), "timerscene");
}

TEST_F(QuizModesTest, EveryCategoryButtonStoresItsValueAndOpensTheCountdown) {
    const std::pair<const char*, const char*> buttons[] = {
        {"TrueFalse/tfcaleb", "tfRivaz"},
        {"TrueFalse/tflifestlye", "tfLifestyle"},
        {"MultipleChoice/mcqhollywood", "mcqMovies"},
        {"MultipleChoice/mcqMovies", "mcqMovies"},
        {"MultipleChoice/mcqcaleb", "mcqRivaz"},
        {"MultipleChoice/mcqlifestlye", "mcqLifestyle"},
    };
    for (auto [button, value] : buttons) {
        game.load("categories");
        ASSERT_TRUE(click("ResponseUI/GamePanel/" + std::string(button))) << button;
        game.frames(1);
        EXPECT_EQ(prefs().getString("Category"), value) << button;
        EXPECT_EQ(scene(), "timerscene") << button;
    }
}

// ---- true/false ------------------------------------------------------------------------------

TEST_F(QuizModesTest, TrueFalseGameCountsEachStatementOnceAndEndsAfterFifteen) {
    prefs().setString("Category", "tfGeneral");
    game.load("tf gk");
    std::set<std::string> firstRound;
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(scene(), "tf gk");
        auto& quiz = controller<tfGameManager>();
        ASSERT_TRUE(quiz.currentQuestion);
        if (i < 3)
            firstRound.insert(quiz.currentQuestion->fact);
        // A right answer, then a second tap, a skip and the timer running out during the pause: one count.
        if (quiz.currentQuestion->iSTrue)
            quiz.userSelectTrue();
        else
            quiz.userSelectFalse();
        quiz.userSelectFalse();
        quiz.userSelectTrue();
        quiz.skip();
        quiz.timeforeachquestion = 0.3f;
        game.step(quiz.timeBetweenQuestions + 0.05);
    }
    // The three fixture statements all came before any repeated: the pool refills only when empty.
    EXPECT_EQ(firstRound.size(), 3u);
    auto& over = controller<tfGameManager>();
    EXPECT_EQ(over.end, 1.f);
    EXPECT_EQ(game.find("ResponseUI/GamePanel/StatementCard/Statement").text->text, "GAME OVER");
    EXPECT_EQ(game.find("ResponseUI/GamePanel/gameover/Counts/Right/Value").text->text, "15");
    EXPECT_EQ(game.find("ResponseUI/GamePanel/gameover/Counts/Wrong/Value").text->text, "0");
    EXPECT_EQ(over.Description, "I just scored 15 in Tolvex Android Game. CAN YOU BEAT ME?");
    EXPECT_EQ(prefs().getInt("TFgkHighScore", -1), 15);
    EXPECT_EQ(over.state().totalquestionstoask, 15) << "the next game starts fresh";
    EXPECT_FALSE(over.state().unansweredQuestions.present());
}

TEST_F(QuizModesTest, TrueFalseHighScoreIsWrittenOnlyWhenBeatenAndOnlyForItsCategory) {
    struct Case {
        const char* category;
        std::optional<int> stored;
        int correct;
        std::optional<int> expected; // nullopt: the key stays unset
    };
    const Case cases[] = {
        {"tfGeneral", std::nullopt, 0, std::nullopt}, // 0 right never writes an unset key
        {"tfGeneral", 4, 4, 4},                       // equal is not rewritten
        {"tfGeneral", 4, 5, 5},
        {"mcqGeneral", std::nullopt, 7, std::nullopt}, // a multiple-choice value stores nothing
    };
    for (const Case& c : cases) {
        prefs().deleteKey("TFgkHighScore");
        if (c.stored)
            prefs().setInt("TFgkHighScore", *c.stored);
        prefs().setString("Category", c.category);
        game.load("tf gk");
        auto& quiz = controller<tfGameManager>();
        quiz.state().correctanswers = c.correct;
        quiz.sethighscores();
        if (c.expected)
            EXPECT_EQ(prefs().getInt("TFgkHighScore", -1), *c.expected) << c.category << " " << c.correct;
        else
            EXPECT_FALSE(prefs().hasKey("TFgkHighScore")) << c.category << " " << c.correct;
    }
}

TEST_F(QuizModesTest, TrueFalseTimeoutsAndSkipsEndWithNothingCounted) {
    game.load("tf nature");
    for (int i = 0; i < 15; ++i) {
        auto& quiz = controller<tfGameManager>();
        if (i % 2)
            quiz.skip();
        else
            game.step(quiz.timeforeachquestion + 0.1);
    }
    EXPECT_EQ(game.find("ResponseUI/GamePanel/gameover/Counts/Right/Value").text->text, "0");
    EXPECT_EQ(game.find("ResponseUI/GamePanel/gameover/Counts/Wrong/Value").text->text, "0");
}

TEST_F(QuizModesTest, TrueFalseGameNeverAsksBothStatementsOfAPair) {
    // The fixture category holds 2 pairs and 13 unpaired statements: a game of 15 asks all 13 and
    // one of each pair. Without the rule most games would meet both statements of some pair.
    std::set<std::string> asked;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::map<std::string, int> pairsAsked;
        std::set<std::string> facts;
        game.load("tf geography");
        for (int i = 0; i < 15; ++i) {
            auto& quiz = controller<tfGameManager>();
            ASSERT_TRUE(quiz.currentQuestion);
            facts.insert(quiz.currentQuestion->fact);
            asked.insert(quiz.currentQuestion->fact);
            if (!quiz.currentQuestion->pair.empty())
                ++pairsAsked[quiz.currentQuestion->pair];
            quiz.skip();
            game.step(kPastTheReveal);
        }
        EXPECT_EQ(controller<tfGameManager>().end, 1.f) << "the game ends after 15";
        EXPECT_EQ(facts.size(), 15u);
        EXPECT_EQ(pairsAsked, (std::map<std::string, int>{{"australia-capital", 1}, {"canada-capital", 1}}));
    }
    // The asked pairs are forgotten between games: each statement of a pair turns up in some game.
    EXPECT_EQ(asked.size(), 17u);
}

// ---- random quiz -----------------------------------------------------------------------------

TEST_F(QuizModesTest, RandomQuizShowsTheButtonsAndPictureOfEachKind) {
    game.load("random quiz");
    std::set<std::string> kinds;
    for (int i = 0; i < 3; ++i) {
        auto& quiz = controller<randomquizmanager>();
        const randomquiz& q = *quiz.currentQuestion;
        const bool four = quiz.option3btn->activeInHierarchy() && quiz.option4btn->activeInHierarchy();
        if (q.istruefalse) {
            kinds.insert("tf");
            EXPECT_FALSE(four);
            EXPECT_FALSE(quiz.imagedisplay->activeInHierarchy());
        } else if (q.ismcq) {
            kinds.insert("mcq");
            EXPECT_TRUE(four);
            EXPECT_FALSE(quiz.imagedisplay->activeInHierarchy());
        } else {
            kinds.insert("pic");
            EXPECT_TRUE(four);
            EXPECT_TRUE(quiz.imagedisplay->activeInHierarchy());
            EXPECT_EQ(quiz.imageholder->sprite, "pictures/" + q.picture + ".png");
        }
        quiz.skip();
        game.step(kPastTheReveal);
    }
    EXPECT_EQ(kinds.size(), 3u) << "the pool asks every question before refilling";
}

TEST_F(QuizModesTest, RandomQuizKeepsTheBestAndRetryStartsANewGame) {
    prefs().setInt("RandomquizHighScore", 3);
    game.load("random quiz");
    EXPECT_EQ(game.find("ResponseUI/GamePanel/Best").text->text, "Best : 3");
    for (int i = 0; i < 10; ++i) {
        auto& quiz = controller<randomquizmanager>();
        const randomquiz& q = *quiz.currentQuestion;
        const int right = q.atrue ? 1 : q.btrue ? 2 : q.ctrue ? 3 : 4;
        // Two right answers, then wrong ones; a second tap during the pause is ignored.
        const int pick = i < 2 ? right : right == 1 ? 2 : 1;
        quiz.callHandler("option" + std::to_string(pick) + "selected");
        quiz.callHandler("option" + std::to_string(right) + "selected");
        game.step(randomquizmanager::kPauseSeconds + 0.1);
    }
    auto& quiz = controller<randomquizmanager>();
    EXPECT_EQ(game.find("ResponseUI/GamePanel/gameend/ScoreCard/Score").text->text, "SCORE : 2");
    EXPECT_EQ(prefs().getInt("RandomquizHighScore", -1), 3);
    EXPECT_EQ(quiz.state().end, 1);
    EXPECT_EQ(quiz.state().totalquestionstoask, 10);
    // While the ended flag is set the timer does not run.
    const float before = quiz.timeforeachquestion;
    game.step(1.0);
    EXPECT_EQ(quiz.timeforeachquestion, before);
    quiz.retry();
    game.frames(1);
    EXPECT_EQ(controller<randomquizmanager>().state().end, 0);
    EXPECT_EQ(scene(), "random quiz");
}

// ---- the reveal ------------------------------------------------------------------------------

// After a wrong answer, a timeout or a skip every quiz shows, until its next question, the right
// answer marked ✓ and a wrong choice ✗, and says "Time's up" when the time ran out.
TEST_F(QuizModesTest, AWrongAnswerATimeoutAndASkipShowTheRightAnswerInEveryQuiz) {
    struct Case {
        const char* scene;
        const char* verdict; // the label the verdict goes to
        const char* wrongWord;
        double seconds; // the time for a question
        double pause;   // the reveal's pause before the next question
    };
    const Case cases[] = {
        {"tf gk", "ResponseUI/GamePanel/StatementCard/Kicker", "WRONG", 10, 1.0},
        {"random quiz", "ResponseUI/GamePanel/Answer/Box/Verdict", "FALSE", 15,
         randomquizmanager::kPauseSeconds},
        {"level 1", "ResponseUI/GamePanel/Answer/Box/Verdict", "WRONG", 15, 0.8},
    };
    // The answer buttons and which of them is right, for the question on screen.
    const auto answers = [&](const std::string& scene) -> std::pair<std::vector<std::string>, int> {
        if (scene == "tf gk") {
            const bool isTrue = controller<tfGameManager>().currentQuestion->iSTrue;
            return {{"ResponseUI/GamePanel/TrueButton", "ResponseUI/GamePanel/FalseButton"}, isTrue ? 1 : 2};
        }
        std::array<bool, 4> flags{};
        if (scene == "random quiz") {
            const randomquiz& q = *controller<randomquizmanager>().currentQuestion;
            flags = {q.atrue, q.btrue, q.ctrue, q.dtrue};
        } else {
            const picturequestions& q = *controller<ChallengeLevel>().currentQuestion;
            flags = {q.atrue, q.btrue, q.ctrue, q.dtrue};
        }
        std::vector<std::string> paths;
        for (int k = 1; k <= 4; ++k)
            paths.push_back("ResponseUI/GamePanel/option" + std::to_string(k));
        return {paths, static_cast<int>(std::find(flags.begin(), flags.end(), true) - flags.begin()) + 1};
    };
    for (const Case& c : cases) {
        enum class Miss { WrongAnswer, Timeout, Skip };
        for (const Miss miss : {Miss::WrongAnswer, Miss::Timeout, Miss::Skip}) {
            const bool timeout = miss == Miss::Timeout;
            SCOPED_TRACE(std::string(c.scene) + (timeout              ? ", timeout"
                                                 : miss == Miss::Skip ? ", skip"
                                                                      : ", wrong answer"));
            game.load(c.scene);
            game.step(0.5);
            const auto [buttons, right] = answers(c.scene);
            const int wrong = right == 1 ? 2 : 1;
            if (timeout)
                game.step(c.seconds);
            else if (miss == Miss::Skip)
                ASSERT_TRUE(click("ResponseUI/GamePanel/SkipButton"));
            else
                ASSERT_TRUE(click(buttons[static_cast<std::size_t>(wrong - 1)]));
            game.frames(2);
            ASSERT_EQ(scene(), c.scene) << "the reveal stays for the pause";
            for (std::size_t i = 0; i < buttons.size(); ++i) {
                const int k = static_cast<int>(i) + 1;
                const bool markedWrong = miss == Miss::WrongAnswer && k == wrong;
                const std::string expected = k == right ? "✓" : markedWrong ? "✗" : "";
                EXPECT_EQ(game.find(buttons[i] + "/Mark").text->text, expected) << buttons[i];
                // Every label on a revealed answer reads on its fill (the true/false buttons'
                // green and red labels, too).
                const Object& button = game.find(buttons[i]);
                for (const auto& child : button.children()) {
                    if (child->text && !child->image && child->activeInHierarchy() &&
                        !child->text->text.empty()) {
                        EXPECT_GE(contrast(child->text->color, button.image->color), 4.5) << child->path();
                    }
                }
            }
            const char* verdict = miss == Miss::Timeout ? "Time's up"
                                  : miss == Miss::Skip  ? "Skipped"
                                                        : c.wrongWord;
            EXPECT_EQ(game.find(c.verdict).text->text, verdict);
            game.step(c.pause + 0.1);
            EXPECT_EQ(game.find(buttons[static_cast<std::size_t>(right - 1)] + "/Mark").text->text, "")
                << "the next question starts unmarked";
        }
    }
}

// ---- the back key on a quiz screen ----------------------------------------------------------

// The back key asks before a game is left. While it asks, nothing moves: the question's timer
// (or the level clock) stands still. No (or the key again) resumes, Yes runs cancelquiz.
TEST_F(QuizModesTest, BackKeyAsksLeaveThisGameAndStopsTheClockWhileItAsks) {
    struct Case {
        const char* scene;
        const char* clock; // the label that counts down
    };
    const Case cases[] = {
        {"mcq rivaz", "ResponseUI/GamePanel/_Timer/imgTimerCicle/Count"},
        {"tf gk", "ResponseUI/GamePanel/Clock/Time"},
        {"random quiz", "ResponseUI/GamePanel/Clock/Time"},
        {"level 1", "ResponseUI/GamePanel/Clock/Time"},
        {"level 3", "ResponseUI/GamePanel/Clock/Time"},
    };
    prefs().setInt("levelsunlocked", 3);
    const std::string dialog = "ResponseUI/GamePanel/LeaveDialog";
    auto press = [&] {
        // Down and up before the frame runs: a short tap still counts.
        game->device().setKey("Escape", true);
        game->device().setKey("Escape", false);
        game.frames(1);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        game.load(c.scene);
        game.step(1.0);
        EXPECT_FALSE(game.find(dialog).activeInHierarchy());
        press();
        ASSERT_TRUE(game.find(dialog).activeInHierarchy());
        EXPECT_EQ(game.find(dialog + "/Box/Title").text->text, "Leave this game?");
        const std::string frozen = game.find(c.clock).text->text;
        game.step(3.0);
        EXPECT_EQ(game.find(c.clock).text->text, frozen);
        EXPECT_EQ(scene(), c.scene);

        ASSERT_TRUE(click(dialog + "/Box/No"));
        EXPECT_FALSE(game.find(dialog).activeInHierarchy());
        game.step(1.5);
        EXPECT_NE(game.find(c.clock).text->text, frozen) << "the clock runs again";

        press();
        EXPECT_TRUE(game.find(dialog).activeInHierarchy());
        press();
        EXPECT_FALSE(game.find(dialog).activeInHierarchy()) << "the key again resumes";

        press();
        ASSERT_TRUE(click(dialog + "/Box/Yes"));
        game.frames(2);
        EXPECT_EQ(scene(), "start");
        EXPECT_EQ(game->clock().timeScale(), 1.0) << "the next screen runs";
    }
}

// Once a game is over its result shows and nothing is left to lose: the back key leaves for the
// start menu at once, with no "Leave this game?". The solo game's entry form, over its result,
// closes first.
TEST_F(QuizModesTest, BackKeyOnAResultLeavesWithoutAskingAndClosesTheEntryFormFirst) {
    const std::string dialog = "ResponseUI/GamePanel/LeaveDialog";
    auto press = [&] {
        game->device().setKey("Escape", true);
        game->device().setKey("Escape", false);
        game.frames(1);
    };
    const std::function<void()> endings[] = {
        [&] { controller<MCQGameManager>().stopgame(); },
        [&] { controller<tfGameManager>().endgame(); },
        [&] { controller<randomquizmanager>().endgame(); },
    };
    const char* scenes[] = {"mcq rivaz", "tf gk", "random quiz"};
    for (std::size_t i = 0; i < std::size(scenes); ++i) {
        SCOPED_TRACE(scenes[i]);
        game.load(scenes[i]);
        game.step(1.0);
        endings[i]();
        game.step(1.0);
        if (i == 0) {
            auto& solo = controller<MCQGameManager>();
            solo.OnbtnAddtoHighscore();
            game.step(1.0);
            press();
            game.step(1.0);
            EXPECT_EQ(scene(), "mcq rivaz") << "the form closes; the result stays";
            EXPECT_NE(game.find("ResponseUI/GamePanel/enterName").x, 0.f) << "slid out";
            EXPECT_FALSE(game.find(dialog).activeInHierarchy());
        }
        press();
        EXPECT_FALSE(game.find(dialog).activeInHierarchy());
        game.frames(2);
        EXPECT_EQ(scene(), "start");
        EXPECT_EQ(game->clock().timeScale(), 1.0);
    }
}

// ---- challenge levels ------------------------------------------------------------------------

struct LevelOutcome {
    int level;
    int correct;
    int storedStarsBefore;
    int unlockedBefore;
    int stars;    // stored afterwards
    int unlocked; // "levelsunlocked" afterwards
    const char* result;
};

class LevelTableTest : public QuizModesTest, public ::testing::WithParamInterface<LevelOutcome> {};

TEST_P(LevelTableTest, StopgameStoresScoreStarsAndUnlockAsTheTableSays) {
    const LevelOutcome& c = GetParam();
    const std::string name = "level" + std::to_string(c.level);
    prefs().setInt(name + "stars", c.storedStarsBefore);
    prefs().setInt("levelsunlocked", c.unlockedBefore);
    prefs().setInt(name + "score", 99);
    game.load("level " + std::to_string(c.level));
    auto& level = controller<ChallengeLevel>();
    level.state().correctanswers = c.correct;
    level.stopgame();
    game.frames(1);
    EXPECT_EQ(prefs().getInt(name + "score", -1), c.correct);
    EXPECT_EQ(prefs().getInt(name + "stars", -1), c.stars);
    EXPECT_EQ(prefs().getInt("levelsunlocked", -1), c.unlocked);
    EXPECT_EQ(prefs().getInt("RecentLevel", -1), c.level);
    EXPECT_EQ(scene(), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    EveryLevel, LevelTableTest,
    ::testing::Values(
        // level, right, stars before, unlocked before -> stars, unlocked, scene
        LevelOutcome{1, 6, 0, 0, 0, 0, "levelfailed"}, LevelOutcome{1, 7, 0, 0, 1, 2, "levelcompleted"},
        LevelOutcome{1, 13, 0, 0, 2, 2, "levelcompleted"}, LevelOutcome{1, 14, 0, 5, 3, 5, "levelcompleted"},
        LevelOutcome{1, 8, 3, 2, 3, 2, "levelcompleted"}, // stars never go down
        LevelOutcome{1, 3, 2, 4, 2, 4, "levelfailed"},    // a lower score leaves stars and unlock
        LevelOutcome{2, 10, 0, 2, 1, 3, "levelcompleted"}, LevelOutcome{2, 15, 0, 2, 3, 3, "levelcompleted"},
        LevelOutcome{3, 9, 0, 3, 0, 3, "levelfailed"}, LevelOutcome{3, 14, 0, 3, 2, 4, "levelcompleted"},
        LevelOutcome{4, 11, 0, 4, 0, 4, "levelfailed"}, LevelOutcome{4, 16, 0, 4, 2, 5, "levelcompleted"},
        LevelOutcome{4, 17, 0, 4, 3, 5, "levelcompleted"}, // the two bands share 17
        LevelOutcome{5, 10, 0, 5, 0, 6, "levelcompleted"}, // passes without a star
        LevelOutcome{5, 12, 0, 5, 0, 6, "levelcompleted"}, LevelOutcome{5, 13, 0, 5, 1, 6, "levelcompleted"},
        LevelOutcome{6, 13, 0, 6, 0, 6, "levelfailed"}, LevelOutcome{6, 19, 0, 6, 3, 7, "levelcompleted"},
        LevelOutcome{7, 17, 0, 7, 0, 7, "levelfailed"}, LevelOutcome{7, 18, 0, 7, 1, 8, "levelcompleted"},
        LevelOutcome{7, 19, 0, 7, 2, 8, "levelcompleted"}, LevelOutcome{8, 19, 0, 8, 0, 8, "levelfailed"},
        LevelOutcome{8, 20, 0, 8, 3, 9, "levelcompleted"}, LevelOutcome{9, 20, 0, 9, 3, 10, "levelcompleted"},
        LevelOutcome{10, 19, 0, 10, 0, 10, "levelfailed"},
        LevelOutcome{10, 20, 0, 9, 3, 10, "levelcompleted"}));

TEST_F(QuizModesTest, AFailedLevelShowsItsScoreAndRetriesTheSameLevel) {
    game.load("level 1");
    auto& level = controller<ChallengeLevel>();
    level.state().correctanswers = 3;
    level.stopgame();
    game.frames(1);
    ASSERT_EQ(scene(), "levelfailed");
    EXPECT_EQ(game.find("ResponseUI/GamePanel/LevelName").text->text, "Level 1");
    EXPECT_EQ(game.find("ResponseUI/GamePanel/ScoreCard/Score").text->text,
              "3 of 20 right\n7 needed to pass");
    ASSERT_TRUE(click("ResponseUI/GamePanel/Retry"));
    game.frames(1);
    EXPECT_EQ(scene(), "level 1");
    EXPECT_EQ(game->shared<level1::Shared>().totalquestionstoask, 20) << "a fresh attempt";
}

TEST_F(QuizModesTest, ClockLevelStandsStillDuringTheRevealAndEndsWhenItsClockRunsOut) {
    prefs().setInt("levelsunlocked", 3);
    game.load("level 3");
    auto& level = controller<ChallengeLevel>();
    level.state().timeforeachquestion = 0.01f;
    const picturequestions& q = *level.currentQuestion;
    level.callHandler("option" + std::to_string(q.atrue ? 1 : q.btrue ? 2 : q.ctrue ? 3 : 4) + "selected");
    // Reading the right answer costs no clock time.
    game.step(ChallengeLevel::kClockLevelRevealSeconds - 0.1);
    EXPECT_EQ(scene(), "level 3");
    EXPECT_FLOAT_EQ(game->shared<level3::Shared>().timeforeachquestion, 0.01f);
    game.step(0.2); // the next question, whose first frames use up the clock
    EXPECT_EQ(scene(), "levelfailed");
    EXPECT_EQ(prefs().getInt("level3score", -1), 1);
    // The attempt is reset, clock included.
    auto& attempt = game->shared<level3::Shared>();
    EXPECT_EQ(attempt.totalquestionstoask, 20);
    EXPECT_EQ(attempt.timeforeachquestion, 40.f);
}

TEST_F(QuizModesTest, PerQuestionLevelCountsEachQuestionOnceAndTimeoutsFail) {
    game.load("level 1");
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(scene(), "level 1") << i;
        auto& level = controller<ChallengeLevel>();
        level.skip();
        level.skip();
        game.step(kPastTheReveal);
    }
    EXPECT_EQ(scene(), "levelfailed") << "the twentieth question ends the level";
    EXPECT_EQ(prefs().getInt("level1score", -1), 0);
}

TEST_F(QuizModesTest, ClockTurnsRedUnderTenSeconds) {
    game.load("level 9");
    auto& counter = *controller<ChallengeLevel>().counter;
    game.step(9.0);
    EXPECT_NE(counter.color, (Color{1.f, 0.f, 0.f, 1.f}));
    game.step(1.5);
    EXPECT_EQ(counter.color, (Color{1.f, 0.f, 0.f, 1.f}));
}

TEST_F(QuizModesTest, LevelSelectMarksUnlockedLevelsAndTheirStars) {
    const std::string ladder = "ResponseUI/GamePanel/Ladder/Level";
    game.load("levels");
    for (int n = 1; n <= 10; ++n)
        EXPECT_FALSE(game.find(ladder + std::to_string(n) + "/Unlocked").activeInHierarchy()) << n;
    // Level 1 can be chosen and played on a fresh install; a locked level cannot be started.
    EXPECT_TRUE(click(ladder + "1"));
    EXPECT_TRUE(game.find("ResponseUI/GamePanel/InfoPanel").activeInHierarchy());
    EXPECT_EQ(prefs().getString("challengelevel"), "level 1");
    EXPECT_FALSE(click(ladder + "2/Unlocked"));
    prefs().setString("challengelevel", "level 4");
    controller<challengescene>().loadlevel();
    game.frames(1);
    EXPECT_EQ(scene(), "levels");

    prefs().setInt("levelsunlocked", 2);
    prefs().setInt("level1stars", 3);
    prefs().setInt("level2stars", 0);
    game.load("levels");
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(game.find(ladder + std::to_string(n) + "/Unlocked").activeInHierarchy(), n <= 2) << n;
    EXPECT_TRUE(game.find(ladder + "1/Unlocked/ThreeStars").activeInHierarchy());
    for (const char* stars : {"OneStar", "TwoStars", "ThreeStars"})
        EXPECT_FALSE(game.find(ladder + "2/Unlocked/" + stars).activeInHierarchy()) << stars;
    EXPECT_TRUE(click(ladder + "2/Unlocked"));
    EXPECT_TRUE(game.find("ResponseUI/GamePanel/InfoPanel/Box/Info").text->text.starts_with("Level 2 · "));
    EXPECT_TRUE(click("ResponseUI/GamePanel/InfoPanel/Box/Play"));
    game.frames(1);
    EXPECT_EQ(scene(), "level 2");
}

TEST_F(QuizModesTest, ResultScreenShowsTheStoredBestStarsNotThoseOfTheAttempt) {
    prefs().setInt("RecentLevel", 1);
    prefs().setInt("level1score", 8);
    prefs().setInt("level1stars", 3);
    game.load("levelcompleted");
    EXPECT_EQ(game.find("ResponseUI/GamePanel/LevelName").text->text, "Level 1 ");
    EXPECT_EQ(game.find("ResponseUI/GamePanel/ScoreCard/Score").text->text, "Score : 8 ");
    EXPECT_TRUE(game.find("ResponseUI/GamePanel/ThreeStars").activeInHierarchy());
    EXPECT_FALSE(game.find("ResponseUI/GamePanel/OneStar").activeInHierarchy());
}

} // namespace
} // namespace lumbrik

// ---- the shipped content ---------------------------------------------------------------------

namespace lumbrik {
namespace {

// Every scene of the build loads on the real content: question lists are there, not empty, and
// every picture a question names was copied into the content by the build.
TEST(ShippedContent, EverySceneOfTheBuildLoads) {
    TestApp game{"shipped-content"};
    for (const std::string& name : game->scenes().buildOrder()) {
        EXPECT_TRUE(testing::succeeded(game->loadAndRunFrame(name, TestApp::kDt))) << name;
    }
}

TEST(ShippedContent, QuizScenesRefuseEmptyQuestionListsAndMissingPictures) {
    const auto overlay = testing::makeTempDir("quiz-bad-content");
    std::filesystem::create_directories(overlay / "text");
    auto write = [&](const char* file, const std::string& text) {
        std::ofstream(overlay / "text" / file) << text;
    };
    write("truefalse.json", R"({"gk": [], "movies": [{"fact": "Cats can swim.", "iSTrue": true}]})");
    write(
        "randomquiz.json",
        R"([{"question": "Which flag is this?", "ispic": true, "picture": "flag-nowhere", "option1": "a"}])");
    TestApp game{"bad-content", overlay};
    game.load("tf movies");
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"tf gk", {"no questions"}},
        {"random quiz", {"flag-nowhere", "Which flag is this?"}},
    };
    for (const auto& [scene, words] : cases) {
        const Result<void> loaded = game->loadAndRunFrame(scene, TestApp::kDt);
        EXPECT_FALSE(loaded.ok()) << scene;
        for (const std::string& word : words)
            EXPECT_NE(loaded.error().find(word), std::string::npos) << loaded.error();
        EXPECT_EQ(game->scenes().activeName(), "tf movies") << "the old scene stays";
    }
}

} // namespace
} // namespace lumbrik
