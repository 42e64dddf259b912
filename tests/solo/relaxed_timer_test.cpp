// The clock of each timed quiz with and without the relaxed timer, heard through the sounds it
// plays: five ticks in the last five seconds, then "time's up" when the question's time is over.
// The solo quiz, the true/false quiz and the random quiz double their time; challenge levels keep
// theirs. Also what a relaxed game's result says and keeps.
#include "app/player_options.h"
#include "solo/randomquizmanager.h"
#include "solo/tfGameManager.h"
#include "support/test_app.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace lumbrik {
namespace {

using testing::TestApp;

int count(const std::deque<std::string>& played, const char* name) {
    return static_cast<int>(std::count(played.begin(), played.end(), name));
}

struct ClockCase {
    const char* scene;
    float seconds; // the question's time as the scene gives it
    bool relaxes;  // whether the relaxed timer doubles it
};

class RelaxedClockTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(RelaxedClockTest, TicksThenTimesUpAfterTheQuestionsTime) {
    const ClockCase& c = GetParam();
    for (bool relaxed : {false, true}) {
        TestApp game("relaxed-clock");
        game->prefs().setInt(optionkey::RelaxedTimer, relaxed ? 1 : 0);
        game->prefs().setString("Category", "tfGeneral");
        game.load(c.scene);
        game->audio().takePlayed();
        const float total = relaxed && c.relaxes ? c.seconds * kRelaxedTimeFactor : c.seconds;
        game.step(total - 5.5);
        auto early = game->audio().takePlayed();
        EXPECT_EQ(count(early, sound::tick) + count(early, sound::timeup), 0)
            << c.scene << " relaxed " << relaxed;
        game.step(5.0);
        auto ticks = game->audio().takePlayed();
        EXPECT_EQ(count(ticks, sound::tick), 5) << c.scene << " relaxed " << relaxed;
        EXPECT_EQ(count(ticks, sound::timeup), 0) << c.scene << " relaxed " << relaxed;
        game.step(0.6);
        EXPECT_EQ(count(game->audio().takePlayed(), sound::timeup), 1) << c.scene << " relaxed " << relaxed;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RelaxedClockTest,
                         ::testing::Values(ClockCase{"mcq rivaz", 20.f, true}, ClockCase{"tf gk", 10.f, true},
                                           ClockCase{"random quiz", 15.f, true},
                                           ClockCase{"level 1", 15.f, false}));

template <class C> C& controllerOf(TestApp& game) {
    for (Controller* c : game->scene()->controllers()) {
        if (auto* typed = dynamic_cast<C*>(c))
            return *typed;
    }
    throw std::runtime_error("no such controller in " + game->scenes().activeName());
}

TEST(RelaxedResult, TrueFalseAndRandomQuizSayRelaxedAndKeepNoBest) {
    TestApp game("relaxed-result");
    PrefsStore& prefs = game->prefs();
    prefs.setInt(optionkey::RelaxedTimer, 1);
    prefs.setString("Category", "tfGeneral");
    game.load("tf gk");
    for (int i = 0; i < 15; ++i) {
        auto& quiz = controllerOf<tfGameManager>(game);
        if (quiz.currentQuestion->iSTrue)
            quiz.userSelectTrue();
        else
            quiz.userSelectFalse();
        game.step(quiz.timeBetweenQuestions + 0.05);
    }
    EXPECT_EQ(game.find("ResponseUI/GamePanel/StatementCard/Statement").text->text, "GAME OVER (relaxed)");
    EXPECT_FALSE(prefs.hasKey("TFgkHighScore"));
    auto heard = game->audio().takePlayed();
    EXPECT_EQ(count(heard, sound::right), 15);
    EXPECT_EQ(count(heard, sound::win), 1);

    game.load("random quiz");
    for (int i = 0; i < 10; ++i) {
        auto& quiz = controllerOf<randomquizmanager>(game);
        const randomquiz& q = *quiz.currentQuestion;
        quiz.callHandler(std::string("option") +
                         (q.atrue   ? "1"
                          : q.btrue ? "2"
                          : q.ctrue ? "3"
                                    : "4") +
                         "selected");
        game.step(randomquizmanager::kPauseSeconds + 0.1);
    }
    EXPECT_EQ(game.find("ResponseUI/GamePanel/gameend/ScoreCard/Score").text->text, "SCORE : 10 (relaxed)");
    EXPECT_FALSE(prefs.hasKey("RandomquizHighScore"));
}

// Large text makes exactly the question and its answers one step larger, in every quiz.
TEST(LargeText, GrowsTheQuestionAndAnswerLabelsOnly) {
    struct Case {
        const char* scene;
        int grown; // the question, and the answers where they are labels
    };
    const Case cases[] = {{"mcq rivaz", 5}, {"tf gk", 1}, {"random quiz", 5}, {"level 1", 5}};
    for (const Case& c : cases) {
        std::map<std::string, float> sizes[2];
        for (int large = 0; large < 2; ++large) {
            TestApp game("large-text");
            game->prefs().setInt(optionkey::TextSize, large);
            game->prefs().setString("Category", "tfGeneral");
            game.load(c.scene);
            std::function<void(Object&)> walk = [&](Object& o) {
                if (o.text)
                    sizes[large][o.path()] = o.text->size;
                for (auto& child : o.children())
                    walk(*child);
            };
            walk(game->scene()->root());
        }
        int grown = 0;
        for (const auto& [path, size] : sizes[0]) {
            const float larger = sizes[1].at(path);
            if (larger == size)
                continue;
            ++grown;
            EXPECT_NEAR(larger / size, kLargeTextFactor, 0.05) << c.scene << " " << path;
        }
        EXPECT_EQ(grown, c.grown) << c.scene;
    }
}

} // namespace
} // namespace lumbrik
