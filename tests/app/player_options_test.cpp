// The player's settings as read from the prefs store: a missing, mistyped or out-of-range value
// reads as its default; what is written reads back.
#include "app/player_options.h"

#include "platform/prefs.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

namespace lumbrik {
namespace {

class PlayerOptionsTest : public ::testing::Test {
  protected:
    ~PlayerOptionsTest() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir = testing::makeTempDir("lumbrik-options");
    spdlog::logger log{"options", std::make_shared<spdlog::sinks::null_sink_mt>()};
    PrefsStore prefs{dir / "prefs.sqlite", log};
};

TEST_F(PlayerOptionsTest, BadStoredValuesReadAsTheirDefaults) {
    const PlayerOptions defaults;
    struct Case {
        const char* key;
        PrefValue stored;
    };
    const Case cases[] = {
        {optionkey::Volume, std::int32_t{11}},
        {optionkey::Volume, std::int32_t{-1}},
        {optionkey::Volume, 0.5f},
        {optionkey::SoundEffects, std::int32_t{2}},
        {optionkey::Music, std::string("off")},
        {optionkey::RelaxedTimer, std::int32_t{-7}},
        {optionkey::TextSize, std::int32_t{3}},
    };
    for (const Case& c : cases) {
        prefs.deleteAll();
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::int32_t>)
                    prefs.setInt(c.key, v);
                else if constexpr (std::is_same_v<T, float>)
                    prefs.setFloat(c.key, v);
                else
                    prefs.setString(c.key, v);
            },
            c.stored);
        const PlayerOptions o = PlayerOptions::read(prefs);
        EXPECT_EQ(o.volume, defaults.volume) << c.key;
        EXPECT_EQ(o.effects, defaults.effects) << c.key;
        EXPECT_EQ(o.music, defaults.music) << c.key;
        EXPECT_EQ(o.relaxedTimer, defaults.relaxedTimer) << c.key;
        EXPECT_EQ(o.largeText, defaults.largeText) << c.key;
    }
}

TEST_F(PlayerOptionsTest, WhatIsWrittenReadsBackAtTheEdgesOfItsRange) {
    PlayerOptions o;
    o.effects = false;
    o.music = false;
    o.volume = 0;
    o.relaxedTimer = true;
    o.largeText = true;
    o.write(prefs);
    PlayerOptions back = PlayerOptions::read(prefs);
    EXPECT_FALSE(back.effects);
    EXPECT_FALSE(back.music);
    EXPECT_EQ(back.volume, 0);
    EXPECT_TRUE(back.relaxedTimer);
    EXPECT_TRUE(back.largeText);
    o.volume = PlayerOptions::kVolumeSteps;
    o.write(prefs);
    EXPECT_EQ(PlayerOptions::read(prefs).volume, PlayerOptions::kVolumeSteps);
}

} // namespace
} // namespace lumbrik
