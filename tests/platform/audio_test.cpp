// The audio engine without a device (as in every headless run): what it records, what its
// switches and volume do, and how it treats a missing or broken sound file.
#include "platform/audio.h"

#include "protocol/content.h"
#include "support/test_app.h"

#include <fstream>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sstream>

namespace lumbrik {
namespace {

// A 16-bit mono WAV of `samples` silent samples.
std::string silentWav(int samples) {
    auto le = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    const std::uint32_t data = static_cast<std::uint32_t>(samples) * 2;
    return "RIFF" + le(36 + data, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(22050, 4) +
           le(44100, 4) + le(2, 2) + le(16, 2) + "data" + le(data, 4) + std::string(data, '\0');
}

class AudioTest : public ::testing::Test {
  protected:
    AudioTest() : root(testing::makeTempDir("lumbrik-audio")), content(root, std::nullopt) {
        std::filesystem::create_directories(root / "sounds");
        for (const char* name : {"tap", "right", "menu", "other"})
            std::ofstream(root / "sounds" / (std::string(name) + ".wav"), std::ios::binary) << silentWav(64);
        std::ofstream(root / "sounds" / "broken.wav", std::ios::binary) << "RIFF not a wave at all";
        log->set_pattern("%v");
    }
    ~AudioTest() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::vector<std::string> played() {
        auto d = audio.takePlayed();
        return {d.begin(), d.end()};
    }
    int logLines() {
        const std::string s = logText.str();
        return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
    }

    std::filesystem::path root;
    ContentFiles content;
    std::ostringstream logText;
    std::shared_ptr<spdlog::logger> log =
        std::make_shared<spdlog::logger>("audio", std::make_shared<spdlog::sinks::ostream_sink_st>(logText));
    Audio audio{*log, content, false};
};

TEST_F(AudioTest, RecordsWhatPlaysInOrderAndStartsAfreshAfterATake) {
    EXPECT_FALSE(audio.audible());
    audio.play(sound::tap);
    audio.playMusic(sound::menu);
    audio.playMusic(sound::menu); // already playing: not again
    audio.play(sound::right);
    EXPECT_EQ(played(), (std::vector<std::string>{"tap", "menu", "right"}));
    EXPECT_TRUE(played().empty());
    EXPECT_EQ(audio.music(), "menu");
    audio.playMusic("other"); // replaces the loop
    audio.stopMusic();
    EXPECT_EQ(played(), (std::vector<std::string>{"other"}));
    EXPECT_EQ(audio.music(), "");
    EXPECT_EQ(logLines(), 0);
}

TEST_F(AudioTest, SwitchesAndVolumeSilenceWhatTheyCover) {
    audio.setEffectsOn(false);
    audio.play(sound::tap);
    audio.playMusic(sound::menu);
    EXPECT_EQ(played(), (std::vector<std::string>{"menu"})) << "effects off leaves the music";

    audio.setEffectsOn(true);
    audio.setMusicOn(false);
    audio.play(sound::tap);
    EXPECT_EQ(played(), (std::vector<std::string>{"tap"}));
    audio.setMusicOn(true); // the loop that was asked for comes back
    EXPECT_EQ(played(), (std::vector<std::string>{"menu"}));

    audio.setVolume(0.f);
    audio.play(sound::tap);
    EXPECT_TRUE(played().empty());
    audio.setVolume(7.f);
    EXPECT_EQ(audio.volume(), 1.f);
    audio.setVolume(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(audio.volume(), 1.f);
}

TEST_F(AudioTest, AMissingOrBrokenFileIsSkippedWithOneLogLineEach) {
    for (int i = 0; i < 3; ++i) {
        audio.play("missing");
        audio.play("broken");
        audio.play(sound::tap);
    }
    audio.playMusic("missing-loop");
    EXPECT_EQ(played(), (std::vector<std::string>{"tap", "tap", "tap"}));
    EXPECT_EQ(logLines(), 3) << logText.str();
    EXPECT_NE(logText.str().find("missing.wav"), std::string::npos);
}

} // namespace
} // namespace lumbrik
