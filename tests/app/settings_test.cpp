#include "app/settings.h"

#include "support/test_app.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumbrik {
namespace {

using ::testing::HasSubstr;

class SettingsFileTest : public ::testing::Test {
  protected:
    std::filesystem::path write(const std::string& text) {
        auto file = dir / "lumbrik.toml";
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir = testing::makeTempDir("lumbrik-settings");
};

TEST_F(SettingsFileTest, ReadsTheKeysItHasAndKeepsDefaultsForTheRest) {
    auto result = loadSettings(write("[hosts]\ncontent = \"https://content.example.org\"\n"
                                     "[secrets]\nleaderboard_secret = \"k3Y9\"\n"));
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.settings.hosts.content, "https://content.example.org");
    EXPECT_EQ(result.settings.hosts.leaderboard, Settings{}.hosts.leaderboard);
    EXPECT_EQ(result.settings.secrets.leaderboardSecret, "k3Y9");
}

TEST_F(SettingsFileTest, MissingFileGivesTheLocalDefaults) {
    auto result = loadSettings(dir / "absent.toml");
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.settings.hosts.web, "http://127.0.0.1:18080");
}

TEST_F(SettingsFileTest, BadFilesGiveDefaultsAndAnErrorNamingTheFile) {
    struct Case {
        const char* name;
        std::string text;
        const char* what;
    };
    const Case cases[] = {
        {"not TOML", "[hosts\ncontent = ", ""},
        {"wrong type", "[hosts]\ncontent = 42\n", "hosts.content must be a string"},
        // Broken UTF-8 inside a literal string once made the TOML reader read past its buffer.
        {"broken UTF-8", std::string("'\xef\xbf'"), "not valid UTF-8"},
        {"overlong UTF-8", std::string("[hosts]\nweb = \"\xc0\xaf\"\n"), "not valid UTF-8"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto file = write(tc.text);
        auto result = loadSettings(file);
        EXPECT_THAT(result.error, HasSubstr(file.string()));
        EXPECT_THAT(result.error, HasSubstr(tc.what));
        EXPECT_EQ(result.settings.hosts.content, Settings{}.hosts.content);
    }
}

TEST(SettingsTest, DescribeNeverShowsSecrets) {
    Settings s;
    s.secrets.archivePassword = "Sup3rSecretPw14";
    s.secrets.leaderboardSecret = "";
    std::string all;
    for (const auto& line : s.describe())
        all += line + "\n";
    EXPECT_THAT(all, ::testing::Not(HasSubstr("Sup3rSecretPw14")));
    EXPECT_THAT(all, HasSubstr("secrets.archive_password = (set)"));
    EXPECT_THAT(all, HasSubstr("secrets.leaderboard_secret = (empty)"));
}

} // namespace
} // namespace lumbrik
