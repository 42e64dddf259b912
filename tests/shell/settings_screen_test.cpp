// The settings screen: reached from the start menu's overlay, every change stored and applied to
// the sound at once, kept across a restart; a stored value out of range shows as its default.
#include "app/player_options.h"
#include "support/result_assert.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace lumbrik {
namespace {

using testing::TestApp;

constexpr const char* kRows = "ResponseUI/GamePanel/";

std::string value(TestApp& game, const std::string& row) {
    return game.find(kRows + row + "/Value").text->text;
}

void click(TestApp& game, const std::string& path) {
    ASSERT_TRUE(testing::succeeded(game->click(game.find(kRows + path))));
}

TEST(SettingsScreen, ChangesApplyAtOnceAndSurviveARestart) {
    const auto dir = testing::makeTempDir("lumbrik-settings");
    auto sameData = [&](AppOptions& o) { o.dataDir = dir; };
    {
        TestApp game("settings", std::nullopt, sameData);
        game.step(2.1); // past the splash screen
        click(game, "MenuButton");
        game.step(0.6);
        click(game, "MenuOverlay/Sheet/SettingsItem");
        game.step(0.1);
        ASSERT_EQ(game->scenes().activeName(), "settings");
        EXPECT_EQ(value(game, "Effects"), "On");
        EXPECT_EQ(value(game, "Volume"), "8");

        click(game, "Effects/Value");
        click(game, "Music/Value");
        for (int i = 0; i < 12; ++i) // stops at 10
            click(game, "Volume/Up");
        click(game, "Relaxed/Value");
        click(game, "TextSize/Value");
        ASSERT_TRUE(
            testing::succeeded(game->typeInto(game.find(kRows + std::string("NameBox/NameField")), "Ada")));

        EXPECT_FALSE(game->audio().effectsOn());
        EXPECT_FALSE(game->audio().musicOn());
        EXPECT_FLOAT_EQ(game->audio().volume(), 1.f);
        EXPECT_EQ(value(game, "Effects"), "Off");
        EXPECT_EQ(value(game, "Volume"), "10");
        EXPECT_EQ(value(game, "Relaxed"), "On");
        EXPECT_EQ(value(game, "TextSize"), "Large");
        game->audio().takePlayed();
        click(game, "Done");
        game.step(0.1);
        EXPECT_EQ(game->scenes().activeName(), "start");
        EXPECT_TRUE(game->audio().takePlayed().empty()) << "effects and music are off";
    }
    {
        TestApp game("settings-again", std::nullopt, sameData);
        EXPECT_FALSE(game->audio().effectsOn());
        EXPECT_FALSE(game->audio().musicOn());
        game.load("settings");
        EXPECT_EQ(value(game, "Music"), "Off");
        EXPECT_EQ(value(game, "Volume"), "10");
        EXPECT_EQ(value(game, "Relaxed"), "On");
        EXPECT_EQ(value(game, "TextSize"), "Large");
        EXPECT_EQ(game.find(kRows + std::string("NameBox/NameField")).inputField->text, "Ada");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(SettingsScreen, AStoredValueOutOfRangeShowsAndActsAsItsDefault) {
    TestApp game("settings-range");
    game->prefs().setInt(optionkey::Volume, 99);
    game->prefs().setInt(optionkey::SoundEffects, -3);
    game.load("settings");
    EXPECT_EQ(value(game, "Volume"), "8");
    EXPECT_EQ(value(game, "Effects"), "On");
    click(game, "Volume/Down");
    EXPECT_EQ(game->prefs().getInt(optionkey::Volume), 7);
}

} // namespace
} // namespace lumbrik
