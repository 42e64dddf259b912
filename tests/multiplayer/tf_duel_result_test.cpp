// The settlement of a finished true/false duel in the persistent store.
#include "multiplayer/tf_duel_result.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <limits>

namespace lumbrik {
namespace {

using testing::TestApp;

TEST(TfDuelResult, EachOutcomeMovesCoinsStarsAndItsCounter) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* name;
        std::int32_t coinsBefore, starsBefore, local, opponent;
        const char* verdict;
        std::int32_t coinsAfter, starsAfter;
        const char* counter;
    };
    const Case cases[] = {
        {"win", 0, 0, 3, 1, "You Win", 100, 3, "Multiplayer_tf_won"},
        {"draw", 0, 2, 2, 2, "Draw", -50, 3, "Multiplayer_tf_draw"},
        {"loss at 40 coins goes below zero", 40, 5, 0, 1, "You Lose", -60, 5, "Multiplayer_tf_lost"},
        {"a win at the top of the range saturates", kMax - 50, 0, 1, 0, "You Win", kMax, 3,
         "Multiplayer_tf_won"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp game("tf-result");
        PrefsStore& prefs = game->prefs();
        prefs.setInt("Coins", c.coinsBefore);
        prefs.setInt("Multiplayer_stars", c.starsBefore);
        prefs.setInt("Multiplayer_tf_played", 4);
        prefs.setInt(c.counter, 2);

        const tf_duel::Settlement s = tf_duel::settle(prefs, c.local, c.opponent);
        EXPECT_STREQ(tf_duel::verdictText(s.outcome), c.verdict);
        EXPECT_EQ(s.oldCoins, c.coinsBefore);
        EXPECT_EQ(s.newCoins, c.coinsAfter);
        EXPECT_EQ(prefs.getInt("Coins"), c.coinsAfter);
        EXPECT_EQ(prefs.getInt("Multiplayer_stars"), c.starsAfter);
        EXPECT_EQ(prefs.getInt("Multiplayer_tf_played"), 5);
        EXPECT_EQ(prefs.getInt(c.counter), 3);
        // All six keys are written; the other two counters keep their values.
        for (const char* other : {"Multiplayer_tf_won", "Multiplayer_tf_draw", "Multiplayer_tf_lost"}) {
            if (std::string_view(other) != c.counter) {
                EXPECT_TRUE(prefs.hasKey(other)) << other;
                EXPECT_EQ(prefs.getInt(other, -1), 0) << other;
            }
        }
        EXPECT_FALSE(prefs.hasKey("Multiplayer_mcq_played")) << "the multiple-choice counts stay apart";
    }
}

} // namespace
} // namespace lumbrik
