// The solo multiple-choice game's sounds and its relaxed result: a chime for a right answer, a
// buzz for a wrong one, a fanfare for a game that ends with a life left and the loss sound for one
// that runs out of lives; with the relaxed timer the result says so and offers no leaderboard.
#include "app/player_options.h"
#include "solo/MCQGameManager.h"
#include "solo/solo_player.h"

#include <gtest/gtest.h>

namespace lumbrik {
namespace {

using testing::SoloPlayer;
using testing::TestApp;

class SoloSoundTest : public ::testing::Test {
  protected:
    void SetUp() override { game->device().setReachabilityOverride(true); }
    std::vector<std::string> heard() {
        auto d = game->audio().takePlayed();
        std::vector<std::string> out;
        // Taps come with every click; the rest is what the game itself says.
        std::copy_if(d.begin(), d.end(), std::back_inserter(out),
                     [](const std::string& s) { return s != "tap"; });
        return out;
    }

    TestApp game{"solo-sound", testing::soloContent()};
    SoloPlayer play{game.app()};
};

TEST_F(SoloSoundTest, RightWrongAndTheEndOfAGameEachHaveTheirSound) {
    play.load("mcq rivaz");
    heard();
    play.answerRight();
    EXPECT_EQ(heard(), (std::vector<std::string>{"right"}));
    play.next();
    play.answerWrong();
    EXPECT_EQ(heard(), (std::vector<std::string>{"wrong"}));
    play.next();
    play.answerWrong(); // the second life goes
    play.pressNext();
    play.step(0.1);
    EXPECT_EQ(heard(), (std::vector<std::string>{"wrong", "loss"}));
}

TEST_F(SoloSoundTest, AGameWonWithALifeLeftEndsWithTheFanfare) {
    play.load("mcq rivaz");
    play.answerRight();
    play.shared().totalquestionstoask = 1;
    heard();
    play.next();
    EXPECT_EQ(play.quiz().end, 1.f);
    EXPECT_EQ(heard(), (std::vector<std::string>{"win"}));
}

TEST_F(SoloSoundTest, ARelaxedGameSaysRelaxedAndOffersNoLeaderboardEntry) {
    for (bool relaxed : {false, true}) {
        game->prefs().setInt(optionkey::RelaxedTimer, relaxed ? 1 : 0);
        play.load("mcq rivaz");
        play.answerRight();
        play.shared().totalquestionstoask = 1;
        play.shared().rundenzeit = 30.f;
        play.next();
        play.step(0.45);
        EXPECT_EQ(play.text("gameover/Image 2/txTime"), relaxed ? "0:30:00 (relaxed)" : "0:30:00");
        EXPECT_EQ(play.shown("gameover/btnToHighscore"), !relaxed);
    }
}

} // namespace
} // namespace lumbrik
