#include "online/Leaderboard.h"

#include "app/app.h"
#include "online/leaderboard_protocol.h"
#include "shell/scene_map.h"
#include "support/local_http_server.h"
#include "support/test_app.h"

#include <cstdio>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

namespace lumbrik {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::LocalHttpServer;
using ::testing::Pair;
using testing::ScriptedResponse;

constexpr const char* kSecret = "k3y!";
constexpr const char* kAddScoreTarget = "/fileadmin/Editors_English/18_vedaraviriv/addscore.php";

// MD5 straight from OpenSSL's one-shot digest, independent of the game's helper.
std::string opensslMd5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> decodeForm(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> fields;
    while (!body.empty()) {
        const auto amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        const auto eq = pair.find('=');
        fields.emplace_back(percentDecode(pair.substr(0, eq)),
                            eq == std::string_view::npos ? "" : percentDecode(pair.substr(eq + 1)));
        body.remove_prefix(amp == std::string_view::npos ? body.size() : amp + 1);
    }
    return fields;
}

// A headless App whose leaderboard host is `host`, on a scene without timers of its own.
std::unique_ptr<App> makeApp(const std::filesystem::path& dataDir, const std::string& host) {
    AppOptions options;
    options.contentRoot = testing::contentRoot();
    options.dataDir = dataDir;
    options.seed = 1;
    options.settings.hosts.leaderboard = host;
    options.settings.secrets.leaderboardSecret = kSecret;
    options.logger = std::make_shared<spdlog::logger>("lb", std::make_shared<spdlog::sinks::null_sink_mt>());
    std::string error;
    auto app = App::create(options, error);
    if (!app || !app->loadAndRunFrame(scene::imprint, 1.0 / 60, error))
        throw std::runtime_error(error);
    return app;
}

// Runs AddScore to its end as a routine of the current screen.
void post(App& app, const std::string& name, int score, const std::string& time,
          const std::string& affiliation) {
    const RoutineId id =
        app.routines().start(Leaderboard::AddScore(app, name, score, time, affiliation), &app);
    ASSERT_TRUE(testing::pumpUntil(app, [&] { return !app.routines().running(id); }));
}

class LeaderboardTest : public ::testing::Test {
  protected:
    ~LeaderboardTest() override {
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dataDir, ec);
    }

    void storeOld() {
        for (const char* k : {key::Rank, key::lastScore, key::lastTime})
            app->prefs().setString(k, "old");
    }
    std::vector<std::string> stored() {
        return {app->prefs().getString(key::Rank), app->prefs().getString(key::lastScore),
                app->prefs().getString(key::lastTime)};
    }

    LocalHttpServer server;
    std::filesystem::path dataDir = testing::makeTempDir("lumbrik-leaderboard");
    std::unique_ptr<App> app = makeApp(dataDir, server.url());
};

TEST_F(LeaderboardTest, PostSendsTheFormWithItsHashAndStoresTheRank) {
    server.respond(ScriptedResponse{200, "OK", {}, "ok#Zo\xc3\xab#0#12"});

    post(*app, "Zo\xc3\xab", 0, "01:23:29", "");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, kAddScoreTarget);
    // The hash covers the UTF-8 name, the score as the digit 0 and the secret, joined.
    EXPECT_THAT(decodeForm(seen[0].body),
                ElementsAre(Pair("name", "Zo\xc3\xab"), Pair("score", "0"), Pair("time", "01:23:29"),
                            Pair("hash", opensslMd5(std::string("Zo\xc3\xab") + "0" + kSecret)),
                            Pair("affiliation", "")));
    EXPECT_THAT(stored(), ElementsAre("12", "0", "01:23:29"));

    // Saved at once: a second store on the same file reads them.
    spdlog::logger quiet("prefs", std::make_shared<spdlog::sinks::null_sink_st>());
    PrefsStore other(dataDir / "prefs.sqlite", quiet);
    EXPECT_EQ(other.getString(key::Rank), "12");
    EXPECT_EQ(other.getString(key::lastTime), "01:23:29");
}

TEST_F(LeaderboardTest, OnlyAnAnswerWithARankIsStored) {
    struct Case {
        const char* name;
        ScriptedResponse response;
        const char* rank; // null: nothing stored
    };
    const Case cases[] = {
        {"four pieces", {200, "OK", {}, "x#y#z#12"}, "12"},
        {"five pieces", {200, "OK", {}, "x#y#z#12#w"}, "12"},
        {"three pieces", {200, "OK", {}, "x#y#z"}, nullptr},
        {"a page with hashes", {200, "OK", {}, "<style>a{color:#fff}b{color:#000}#x{}</style>"}, nullptr},
        {"huge", {200, "OK", {}, "x#y#z#" + std::string(3 << 20, '7')}, nullptr},
        {"HTTP error with a rank-like body", {500, "Internal Server Error", {}, "x#y#z#12"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeOld();
        server.respond(c.response);
        post(*app, "Ann", 5, "00:10:00", "Club");
        if (c.rank)
            EXPECT_THAT(stored(), ElementsAre(c.rank, "5", "00:10:00"));
        else
            EXPECT_THAT(stored(), ElementsAre("old", "old", "old"));
    }
}

TEST_F(LeaderboardTest, NothingIsStoredWhenTheServiceCannotBeReached) {
    auto offline = makeApp(dataDir / "refused", "http://127.0.0.1:" + std::to_string(testing::closedPort()));
    offline->prefs().setString(key::Rank, "old");
    post(*offline, "Ann", 5, "00:10:00", "");
    EXPECT_EQ(offline->prefs().getString(key::Rank), "old");
    EXPECT_FALSE(offline->prefs().hasKey(key::lastScore));
    EXPECT_FALSE(offline->prefs().hasKey(key::lastTime));
}

TEST_F(LeaderboardTest, AnAnswerArrivingAfterTheScreenWentIsDropped) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server.respond([released](const testing::RecordedRequest&) {
        released.wait_for(5s);
        return ScriptedResponse{200, "OK", {}, "x#y#z#3"};
    });
    storeOld();
    app->routines().start(Leaderboard::AddScore(*app, "Ann", 9, "00:42:10", "Club"), this);
    ASSERT_TRUE(testing::pumpUntil(*app, [&] { return server.requests().size() == 1; }));

    std::string error;
    ASSERT_TRUE(app->loadAndRunFrame(scene::imprint, 1.0 / 60, error)) << error; // the screen is replaced
    release.set_value();
    ASSERT_TRUE(testing::pumpUntil(*app, [&] { return app->http().activeCount() == 0; }));

    // The service got the whole post; the game kept its old keys.
    EXPECT_THAT(decodeForm(server.requests()[0].body),
                ElementsAre(Pair("name", "Ann"), Pair("score", "9"), Pair("time", "00:42:10"),
                            Pair("hash", opensslMd5(std::string("Ann9") + kSecret)),
                            Pair("affiliation", "Club")));
    EXPECT_THAT(stored(), ElementsAre("old", "old", "old"));
}

TEST(LeaderboardProtocolTest, Md5SumIsTheLowerCaseHexDigestOfTheUtf8Bytes) {
    for (const std::string& text :
         std::vector<std::string>{"", "Ann7k3y!", "Zo\xc3\xab\xe2\x80\x99s 0", std::string(1000, '#')}) {
        SCOPED_TRACE(text.substr(0, 20));
        const std::string sum = Leaderboard::Md5Sum(text);
        EXPECT_EQ(sum, opensslMd5(text));
        EXPECT_EQ(sum.size(), 32u);
        EXPECT_EQ(sum.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    EXPECT_EQ(leaderboard::addScoreHash("Ann", 7, "k3y!"), Leaderboard::Md5Sum("Ann7k3y!"));
    EXPECT_EQ(leaderboard::addScoreHash("Ann", -12, "k3y!"), Leaderboard::Md5Sum("Ann-12k3y!"));
}

TEST(LeaderboardProtocolTest, AddressesJoinTheHostAndTheScripts) {
    EXPECT_EQ(leaderboard::addScoreUrl("https://scores.example.org/"),
              "https://scores.example.org/fileadmin/Editors_English/18_vedaraviriv/addscore.php");
    EXPECT_EQ(leaderboard::scoreListUrl("http://127.0.0.1:18081"),
              "http://127.0.0.1:18081/fileadmin/Editors_English/18_vedaraviriv/getscores.php?start=0");
}

TEST(LeaderboardProtocolTest, RankIsTheFourthPieceWhenItIsANumber) {
    struct Case {
        std::string answer;
        std::optional<std::string> rank;
    };
    const Case cases[] = {
        {"x#y#z#12", "12"},
        {"x#y#z#12#w", "12"},
        {"###7", "7"},
        {"x#y#z# 12\r\n", "12"},
        {"x#y#z#123456789", "123456789"},
        {"x#y#z", std::nullopt},
        {"", std::nullopt},
        {"x#y#z#", std::nullopt},
        {"x#y#z##12", std::nullopt},
        {"x#y#z#-3", std::nullopt},
        {"x#y#z#1 2", std::nullopt},
        {"x#y#z#1234567890", std::nullopt},
        {"x#y#z#\xd9\xa3", std::nullopt}, // a non-ASCII digit
        {std::string("x#y#z#1\0", 8), std::nullopt},
        {"no hashes at all", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(leaderboard::parseAddScoreAnswer(c.answer), c.rank);
    }
}

TEST(LeaderboardProtocolTest, ScoreListKeepsWellFormedLinesInOrder) {
    using E = leaderboard::LeaderboardEntry;
    struct Case {
        const char* name;
        std::string answer;
        std::vector<E> entries;
    };
    const Case cases[] = {
        {"two lines, one without affiliation",
         "1. Ann\t12\t01:23:29\tSchool A\n2. Bob\t3\t00:10:00\t\n",
         {{"1. Ann", "12", "01:23:29", "School A"}, {"2. Bob", "3", "00:10:00", ""}}},
        {"no final line feed", "1. Ann\t12\t01:23:29\tX", {{"1. Ann", "12", "01:23:29", "X"}}},
        {"carriage returns",
         "1. Ann\t12\t01:23:29\tX\r\n2. Bo\t1\t00:00:01\t\r\n",
         {{"1. Ann", "12", "01:23:29", "X"}, {"2. Bo", "1", "00:00:01", ""}}},
        {"empty answer", "", {}},
        {"empty lines between",
         "\n1. A\t1\t00:00:01\t\n\n\n2. B\t2\t00:00:02\t\n",
         {{"1. A", "1", "00:00:01", ""}, {"2. B", "2", "00:00:02", ""}}},
        {"empty first field", "\t12\t01:23:29\tX\n", {}},
        {"fewer than four fields",
         "1. Ann\t12\t01:23:29\n2. Bob\n3. Cy\t1\t00:00:01\t\n",
         {{"3. Cy", "1", "00:00:01", ""}}},
        {"fields after the fourth",
         "1. Ann\t12\t01:23:29\tX\tmore\tand more",
         {{"1. Ann", "12", "01:23:29", "X"}}},
        {"an HTML page", "<html><body>Service unavailable</body></html>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(leaderboard::parseScoreList(c.answer), c.entries);
    }

    std::string big;
    for (int i = 1; i <= 50000; ++i)
        big +=
            std::to_string(i) + ". P" + std::to_string(i) + "\t" + std::to_string(i % 10) + "\t00:00:01\t\n";
    const auto entries = leaderboard::parseScoreList(big);
    ASSERT_EQ(entries.size(), 50000u);
    EXPECT_EQ(entries.back(), (E{"50000. P50000", "0", "00:00:01", ""}));
}

TEST(LeaderboardProtocolTest, PlayerNameFollowsTheRank) {
    const std::pair<std::string, std::string> cases[] = {
        {"12. Ann", "Ann"},
        {"1. Ann Lee", "Ann Lee"},
        {"12.Ann", "nn"},
        {"Ann", "nn"},
        {"12.", ""},
        {"", ""},
        {"3. \xc3\x84rger", "\xc3\x84rger"},
        {"3.\xc3\x84rger", "rger"},
        {"1. A.B", "A.B"},
    };
    for (const auto& [field, name] : cases) {
        SCOPED_TRACE(field);
        EXPECT_EQ(leaderboard::entryPlayerName(field), name);
    }
}

} // namespace
} // namespace lumbrik
