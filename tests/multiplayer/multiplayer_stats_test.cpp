// The duel statistics screen on the real scene: what it shows from the store, and its coin button.
#include "multiplayer/multiplayer_stats.h"
#include "support/result_assert.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace lumbrik {
namespace {

using testing::TestApp;

constexpr const char* kScene = "user_multiplayer_stats";
constexpr const char* kPanel = "ResponseUI/GamePanel/";

std::string label(TestApp& game, const std::string& path) {
    return game.find(kPanel + path).text->text;
}

TEST(MultiplayerStats, AFreshInstallShowsZerosAndProfile) {
    TestApp game("stats-fresh");
    game.load(kScene);
    for (const char* path : {"Mcq/total", "Tf/total", "CoinsTile/coins", "StarsTile/stars"})
        EXPECT_EQ(label(game, path), "0") << path;
    EXPECT_EQ(label(game, "Mcq/details"), "Wins : 0\nLoss : 0\nDraw 0");
    EXPECT_EQ(label(game, "Tf/details"), "Wins : 0\nLoss : 0\nDraw 0");
    EXPECT_EQ(label(game, "ProfileCard/username"), "Profile");
}

TEST(MultiplayerStats, ShowsTheStoredCountsBalanceAndName) {
    struct Case {
        const char* name;
        std::optional<std::string> user;
        const char* shown;
    };
    const Case cases[] = {{"a name", "Ada", "Ada"}, {"an empty name is shown empty", "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp game("stats-keys");
        PrefsStore& prefs = game->prefs();
        const std::pair<const char*, int> keys[] = {
            {"Multiplayer_mcq_played", 9}, {"Multiplayer_mcq_won", 4},   {"Multiplayer_mcq_lost", 3},
            {"Multiplayer_mcq_draw", 2},   {"Multiplayer_tf_played", 7}, {"Multiplayer_tf_won", 1},
            {"Multiplayer_tf_lost", 5},    {"Multiplayer_tf_draw", 1},   {"Coins", -250},
            {"Multiplayer_stars", 16}};
        for (const auto& [key, value] : keys)
            prefs.setInt(key, value);
        if (c.user)
            prefs.setString("User", *c.user);
        game.load(kScene);
        EXPECT_EQ(label(game, "Mcq/total"), "9");
        EXPECT_EQ(label(game, "Mcq/details"), "Wins : 4\nLoss : 3\nDraw 2");
        EXPECT_EQ(label(game, "Tf/total"), "7");
        EXPECT_EQ(label(game, "Tf/details"), "Wins : 1\nLoss : 5\nDraw 1");
        EXPECT_EQ(label(game, "CoinsTile/coins"), "-250");
        EXPECT_EQ(label(game, "StarsTile/stars"), "16");
        EXPECT_EQ(label(game, "ProfileCard/username"), c.shown);
    }
}

TEST(MultiplayerStats, TheCoinButtonStoresAtOnceAndTheLabelFollowsOnReopening) {
    TestApp game("stats-coins");
    game->prefs().setInt("Coins", -30);
    game.load(kScene);
    Object& button = game.find(std::string(kPanel) + "AddCoins");
    ASSERT_TRUE(testing::succeeded(game->click(button)));
    ASSERT_TRUE(testing::succeeded(game->click(button)));
    EXPECT_EQ(game->prefs().getInt("Coins"), 170);
    EXPECT_EQ(label(game, "CoinsTile/coins"), "-30");
    game.load(kScene);
    EXPECT_EQ(label(game, "CoinsTile/coins"), "170");

    // The back key returns to the duel menu.
    game->device().setKey("Escape", true);
    game.frames(2);
    game->device().setKey("Escape", false);
    EXPECT_EQ(game->scenes().activeName(), "multiplayer_category_select");
}

} // namespace
} // namespace lumbrik
