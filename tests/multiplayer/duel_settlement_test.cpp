// The settlement of a finished duel in the persistent store, for both duels: each keeps its own
// counters, and both saturate.
#include "multiplayer/duel_settlement.h"
#include "multiplayer/tf_duel_result.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace lumbrik {
namespace {

using testing::TestApp;

TEST(DuelSettlement, EachOutcomeMovesCoinsStarsAndItsCounter) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* name;
        std::int32_t coinsBefore, starsBefore, local, opponent;
        duel::Outcome outcome;
        std::int32_t coinsAfter, starsAfter;
        const char* counter; // the outcome's counter, without the duel's prefix
    };
    const Case cases[] = {
        {"win", 0, 0, 3, 1, duel::Outcome::Win, 100, 3, "won"},
        {"draw", 0, 2, 2, 2, duel::Outcome::Draw, -50, 3, "draw"},
        {"loss at 40 coins goes below zero", 40, 5, 0, 1, duel::Outcome::Loss, -60, 5, "lost"},
        {"a win at the top of the range saturates", kMax - 50, 0, 1, 0, duel::Outcome::Win, kMax, 3, "won"},
        {"a loss at the bottom of the range saturates", kMin + 20, kMax, 0, 4, duel::Outcome::Loss, kMin,
         kMax, "lost"},
    };
    struct Duel {
        const char* prefix;
        const char* other; // the other duel's played counter, which stays untouched
        const duel::Counters& counters;
    };
    const Duel duels[] = {{"Multiplayer_tf_", "Multiplayer_mcq_played", duel::kTrueFalseCounters},
                          {"Multiplayer_mcq_", "Multiplayer_tf_played", duel::kMultipleChoiceCounters}};
    for (const Duel& d : duels) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(d.prefix) + c.name);
            TestApp game("duel-settlement");
            PrefsStore& prefs = game->prefs();
            const std::string prefix = d.prefix, counter = prefix + c.counter;
            prefs.setInt("Coins", c.coinsBefore);
            prefs.setInt("Multiplayer_stars", c.starsBefore);
            prefs.setInt(prefix + "played", 4);
            prefs.setInt(counter, 2);

            const duel::Settlement s = duel::settle(prefs, d.counters, c.local, c.opponent);
            EXPECT_EQ(s.outcome, c.outcome);
            EXPECT_EQ(s.oldCoins, c.coinsBefore);
            EXPECT_EQ(s.newCoins, c.coinsAfter);
            EXPECT_EQ(prefs.getInt("Coins"), c.coinsAfter);
            EXPECT_EQ(prefs.getInt("Multiplayer_stars"), c.starsAfter);
            EXPECT_EQ(prefs.getInt(prefix + "played"), 5);
            EXPECT_EQ(prefs.getInt(counter), 3);
            // All six keys are written; the other two counters keep their values.
            for (const char* other : {"won", "draw", "lost"}) {
                if (std::string_view(other) != c.counter) {
                    EXPECT_TRUE(prefs.hasKey(prefix + other)) << other;
                    EXPECT_EQ(prefs.getInt(prefix + other, -1), 0) << other;
                }
            }
            EXPECT_FALSE(prefs.hasKey(d.other)) << "the duels' counts stay apart";
        }
    }
}

TEST(DuelSettlement, TrueFalseVerdicts) {
    EXPECT_STREQ(tf_duel::verdictText(duel::Outcome::Win), "You Win");
    EXPECT_STREQ(tf_duel::verdictText(duel::Outcome::Draw), "Draw");
    EXPECT_STREQ(tf_duel::verdictText(duel::Outcome::Loss), "You Lose");
}

} // namespace
} // namespace lumbrik
