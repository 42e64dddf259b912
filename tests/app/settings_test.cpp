#include "protocol/settings.h"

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
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->settings.hosts.content, "https://content.example.org");
    EXPECT_EQ(result->settings.hosts.leaderboard, Settings{}.hosts.leaderboard);
    EXPECT_EQ(result->settings.secrets.leaderboardSecret, "k3Y9");
}

TEST_F(SettingsFileTest, MissingFileGivesTheLocalDefaults) {
    auto result = loadSettings(dir / "absent.toml");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->settings.hosts.web, Settings{}.hosts.web);
    EXPECT_TRUE(result->settings.hosts.web.starts_with("http://127.0.0.1:")) << result->settings.hosts.web;
    EXPECT_TRUE(result->warnings.empty());
}

TEST_F(SettingsFileTest, BadFilesFailWithAnErrorNamingTheFile) {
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
        ASSERT_FALSE(result.ok());
        EXPECT_THAT(result.error(), HasSubstr(file.string()));
        EXPECT_THAT(result.error(), HasSubstr(tc.what));
    }
}

TEST_F(SettingsFileTest, UnknownSectionsAndKeysAreReportedWithLineAndNearestName) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> warnings; // after "FILE:"
    };
    const std::vector<Case> cases = {
        {"mistyped key",
         "[hosts]\ncontent = \"x\"\nleaderbord = \"y\"\n",
         {"3: unknown key hosts.leaderbord; the nearest known key is hosts.leaderboard"}},
        {"mistyped section",
         "\n[secret]\nleaderboard_secret = \"k3Y9\"\n",
         {"2: unknown section [secret]; the nearest known section is [secrets]"}},
        {"key in the wrong section",
         "[server]\nleaderboard_secret = \"k3Y9\"\n",
         {"2: unknown key server.leaderboard_secret; the nearest known key is secrets.leaderboard_secret"}},
        {"key outside any section",
         "content = \"x\"\n",
         {"1: unknown section [content]; the nearest known section is [hosts]"}},
        {"dotted key",
         "hosts.contnet = \"x\"\n",
         {"1: unknown key hosts.contnet; the nearest known key is hosts.content"}},
        {"two at once",
         "[feed]\napp-id = \"a\"\n[store]\nrating = \"b\"\n",
         {"2: unknown key feed.app-id; the nearest known key is feed.app_id",
          "4: unknown key store.rating; the nearest known key is store.rating_page"}},
        // The game reads none of [rooms]; lumbrik-server checks its keys itself.
        {"a section of the server's", "[rooms]\nmax_rooms = 10\n", {}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const auto file = write(tc.text);
        auto result = loadSettings(file);
        ASSERT_TRUE(result.ok()) << result.error();
        std::vector<std::string> expected;
        for (const auto& w : tc.warnings)
            expected.push_back(file.string() + ":" + w);
        EXPECT_EQ(result->warnings, expected);
    }
}

TEST_F(SettingsFileTest, KnownKeysStillApplyBesideUnknownOnes) {
    auto result =
        loadSettings(write("[hosts]\nwebb = \"https://typo.example\"\nweb = \"https://web.example\"\n"));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->settings.hosts.web, "https://web.example");
    EXPECT_EQ(result->warnings.size(), 1u);
}

TEST_F(SettingsFileTest, ACallerNamesTheKeysOfItsOwnSections) {
    const auto file = write("[rooms]\nmax_room = 10\nmax_rooms = 10\n");
    auto result = loadSettings(file, {{"rooms", {"max_rooms", "idle_timeout_seconds"}}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->warnings,
              std::vector<std::string>{file.string() +
                                       ":2: unknown key rooms.max_room; the nearest known key is "
                                       "rooms.max_rooms"});
}

TEST_F(SettingsFileTest, ErrorsNameTheLine) {
    const auto file = write("[hosts]\nweb = \"w\"\ncontent = 42\n");
    EXPECT_EQ(loadSettings(file).error(), file.string() + ":3: hosts.content must be a string");
    const auto notTable = write("hosts = \"x\"\n");
    EXPECT_THAT(loadSettings(notTable).error(), HasSubstr(":1: hosts must be a section"));
}

TEST(SettingsTest, NearestName) {
    const std::vector<std::string> names = {"content", "leaderboard", "web", "rooms", "ca_file"};
    EXPECT_EQ(nearestName("contnet", names), "content");
    EXPECT_EQ(nearestName("room", names), "rooms");
    EXPECT_EQ(nearestName("cafile", names), "ca_file");
    EXPECT_EQ(nearestName("x", {}), "");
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
