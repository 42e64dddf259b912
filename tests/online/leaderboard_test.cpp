#include "online/Leaderboard.h"

#include "app/app.h"
#include "online/score_outbox.h"
#include "protocol/leaderboard_protocol.h"
#include "shell/scene_map.h"
#include "support/local_http_server.h"
#include "support/result_assert.h"
#include "support/test_app.h"

#include <algorithm>
#include <cstdio>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace lumbrik {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::LocalHttpServer;
using ::testing::MatchesRegex;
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

// A headless App whose leaderboard host is `host`, on a scene without timers of its own. Its log
// lines go to `lines` when given.
std::unique_ptr<App> makeApp(const std::filesystem::path& dataDir, const std::string& host,
                             std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> lines = nullptr) {
    AppOptions options;
    options.settings = testing::closedHosts();
    options.contentRoot = testing::contentRoot();
    options.dataDir = dataDir;
    options.seed = 1;
    options.settings.hosts.leaderboard = host;
    options.settings.secrets.leaderboardSecret = kSecret;
    spdlog::sink_ptr sink = lines;
    if (!sink)
        sink = std::make_shared<spdlog::sinks::null_sink_mt>();
    options.logger = std::make_shared<spdlog::logger>("lb", sink);
    auto app = testing::createApp(options);
    if (const Result<void> loaded = app->loadAndRunFrame(scene::imprint, 1.0 / 60); !loaded)
        throw std::runtime_error(loaded.error());
    return app;
}

// Hands the entry to the outbox and runs frames until nothing is in flight.
void post(App& app, const std::string& name, int score, const std::string& time,
          const std::string& affiliation) {
    Leaderboard::AddScore(app, name, score, time, affiliation);
    ASSERT_TRUE(testing::pumpUntil(app, [&] { return !ScoreOutbox::of(app).sending(); }));
}

std::vector<std::string> outboxRows(App& app) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : app.prefs().entries())
        if (key.starts_with("outbox/"))
            keys.push_back(key);
    return keys;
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
    void emptyOutbox() {
        for (const auto& k : outboxRows(*app))
            app->prefs().deleteKey(k);
    }

    LocalHttpServer server;
    std::filesystem::path dataDir = testing::makeTempDir("lumbrik-leaderboard");
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> lines =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
    std::unique_ptr<App> app = makeApp(dataDir, server.url(), lines);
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
                            Pair("affiliation", ""), Pair("entry", MatchesRegex("[0-9a-f]{32}"))));
    EXPECT_THAT(stored(), ElementsAre("12", "0", "01:23:29"));
    EXPECT_TRUE(outboxRows(*app).empty());

    // Saved at once: a second store on the same file reads them.
    spdlog::logger quiet("prefs", std::make_shared<spdlog::sinks::null_sink_st>());
    PrefsStore other(dataDir / "prefs.sqlite", quiet);
    EXPECT_EQ(other.getString(key::Rank), "12");
    EXPECT_EQ(other.getString(key::lastTime), "01:23:29");
}

TEST_F(LeaderboardTest, WhatTheServiceAnswersDecidesWhetherTheEntryStays) {
    struct Case {
        const char* name;
        ScriptedResponse response;
        const char* rank; // null: nothing stored
        bool kept;        // the entry waits in the outbox for the next attempt
    };
    const Case cases[] = {
        {"four pieces", {200, "OK", {}, "x#y#z#12"}, "12", false},
        {"five pieces", {200, "OK", {}, "x#y#z#12#w"}, "12", false},
        {"three pieces", {200, "OK", {}, "x#y#z"}, nullptr, true},
        {"a page with hashes",
         {200, "OK", {}, "<style>a{color:#fff}b{color:#000}#x{}</style>"},
         nullptr,
         true},
        {"huge", {200, "OK", {}, "x#y#z#" + std::string(3 << 20, '7')}, nullptr, true},
        {"server error with a rank-like body", {500, "Internal Server Error", {}, "x#y#z#12"}, nullptr, true},
        {"refused", {400, "Bad Request", {}, "name has no visible character\n"}, nullptr, false},
        {"bad hash", {403, "Forbidden", {}, "hash does not match\n"}, nullptr, false},
        {"rate limited", {429, "Too Many Requests", {}, "too many posts\n"}, nullptr, true},
        {"request time-out", {408, "Request Timeout", {}, ""}, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeOld();
        emptyOutbox();
        server.respond(c.response);
        post(*app, "Ann", 5, "00:10:00", "Club");
        if (c.rank)
            EXPECT_THAT(stored(), ElementsAre(c.rank, "5", "00:10:00"));
        else
            EXPECT_THAT(stored(), ElementsAre("old", "old", "old"));
        EXPECT_EQ(outboxRows(*app).size(), c.kept ? 1u : 0u);
        EXPECT_EQ(ScoreOutbox::of(*app).pending(), c.kept ? 1u : 0u);
        if (!c.rank && !c.kept) {
            // A refusal is dropped with a line that says why.
            const auto logged = lines->last_formatted();
            EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& l) {
                return l.find("refused") != std::string::npos &&
                       l.find(c.response.body.substr(0, 10)) != std::string::npos;
            }));
        }
    }
}

TEST_F(LeaderboardTest, AnUnsentEntrySurvivesARestartAndIsSentOnceTheServiceAnswers) {
    const std::string down = "http://127.0.0.1:" + std::to_string(testing::closedPort());
    app.reset();
    {
        auto offline = makeApp(dataDir, down);
        post(*offline, "Ann", 5, "00:10:00", "");
        post(*offline, "Bo", 7, "00:20:00", "Club");
        EXPECT_EQ(ScoreOutbox::of(*offline).pending(), 2u);
        EXPECT_FALSE(offline->prefs().hasKey(key::Rank));
        EXPECT_FALSE(ScoreOutbox::of(*offline).lastFailure().empty());
    }
    int answered = 0;
    server.respond([&answered](const testing::RecordedRequest&) {
        return ScriptedResponse{200, "OK", {}, "ok#x#y#" + std::to_string(++answered)};
    });
    // The next start sends both, oldest first, without any screen asking.
    app = makeApp(dataDir, server.url());
    ASSERT_TRUE(testing::pumpUntil(*app, [&] { return ScoreOutbox::of(*app).pending() == 0; }));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_THAT(decodeForm(seen[0].body)[0], Pair("name", "Ann"));
    EXPECT_THAT(decodeForm(seen[1].body)[0], Pair("name", "Bo"));
    EXPECT_THAT(stored(), ElementsAre("2", "7", "00:20:00"));

    // Exactly once: asking again, and starting again, sends nothing more.
    ScoreOutbox::of(*app).send();
    app->frame(1.0 / 60);
    app.reset();
    app = makeApp(dataDir, server.url());
    testing::pumpUntil(
        *app, [] { return false; }, 200ms);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(LeaderboardTest, OnePostAtATimeWhateverAsksForIt) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server.respond([released](const testing::RecordedRequest&) {
        released.wait_for(5s);
        return ScriptedResponse{200, "OK", {}, "x#y#z#3"};
    });
    Leaderboard::AddScore(*app, "Ann", 9, "00:42:10", "");
    Leaderboard::AddScore(*app, "Bo", 8, "00:43:10", "");
    for (int i = 0; i < 5; ++i) {
        ScoreOutbox::of(*app).send();
        app->frame(1.0 / 60);
    }
    ASSERT_TRUE(testing::pumpUntil(*app, [&] { return server.requests().size() == 1; }));
    EXPECT_EQ(app->http().activeCount(), 1u);
    release.set_value();
    ASSERT_TRUE(testing::pumpUntil(*app, [&] { return ScoreOutbox::of(*app).pending() == 0; }));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(LeaderboardTest, UnreadableRowsAreLeftOutAndTheRestIsSent) {
    server.respond(ScriptedResponse{503, "Service Unavailable", {}, ""});
    post(*app, "Ann", 5, "00:10:00", ""); // outbox/0000000001, kept
    PrefsStore& prefs = app->prefs();
    prefs.setString("outbox/0000000000", "{not json");
    prefs.setInt("outbox/0000000002", 7);
    prefs.setString("outbox/0000000003", R"({"name":"Cy","score":"3","time":"00:01:00","affiliation":""})");
    prefs.setString("outbox/abc", R"({"name":"Di","score":1,"time":"00:01:00","affiliation":""})");
    prefs.setString("outbox/0000000004", R"({"name":"Eve","score":4,"time":"00:02:00","affiliation":"X"})");
    prefs.save();
    EXPECT_EQ(ScoreOutbox::of(*app).pending(), 2u);

    server.respond(ScriptedResponse{200, "OK", {}, "ok#x#y#1"});
    ScoreOutbox::of(*app).send();
    ASSERT_TRUE(testing::pumpUntil(*app, [&] { return outboxRows(*app).empty(); }));
    std::vector<std::string> sent;
    for (const auto& r : server.requests())
        if (!r.body.empty())
            sent.push_back(decodeForm(r.body)[0].second);
    EXPECT_THAT(sent, ElementsAre("Ann", "Ann", "Eve")); // the first, failed attempt, then both readable
    // The resend names the same entry, so the service can tell it from a new one.
    const auto requests = server.requests();
    EXPECT_EQ(decodeForm(requests[0].body).back(), decodeForm(requests[1].body).back());
    EXPECT_EQ(decodeForm(requests[0].body).back().first, "entry");
    EXPECT_NE(decodeForm(requests[1].body).back(), decodeForm(requests[2].body).back());
    // Each unreadable row is named in the log with its text.
    const auto logged = lines->last_formatted();
    for (const char* row : {"outbox/0000000000", "outbox/0000000002", "outbox/0000000003", "outbox/abc"})
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& l) {
            return l.find(row) != std::string::npos;
        })) << row;
}

TEST_F(LeaderboardTest, AnAnswerArrivingAfterTheScreenWentIsStillProcessed) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server.respond([released](const testing::RecordedRequest&) {
        released.wait_for(5s);
        return ScriptedResponse{200, "OK", {}, "x#y#z#3"};
    });
    storeOld();
    Leaderboard::AddScore(*app, "Ann", 9, "00:42:10", "Club");
    ASSERT_TRUE(testing::pumpUntil(*app, [&] { return server.requests().size() == 1; }));

    ASSERT_TRUE(
        testing::succeeded(app->loadAndRunFrame(scene::highscores, 1.0 / 60)));    // the screen is replaced
    ASSERT_TRUE(testing::succeeded(app->loadAndRunFrame(scene::start, 1.0 / 60))); // and again
    release.set_value();
    ASSERT_TRUE(testing::pumpUntil(*app, [&] { return ScoreOutbox::of(*app).pending() == 0; }));

    // The service got the whole post and its rank landed, whatever scene is active.
    EXPECT_THAT(decodeForm(server.requests()[0].body),
                ElementsAre(Pair("name", "Ann"), Pair("score", "9"), Pair("time", "00:42:10"),
                            Pair("hash", opensslMd5(std::string("Ann9") + kSecret)),
                            Pair("affiliation", "Club"), Pair("entry", MatchesRegex("[0-9a-f]{32}"))));
    EXPECT_THAT(stored(), ElementsAre("3", "9", "00:42:10"));
}

// What a leaderboard name or affiliation may hold: anything a reader can see, in any script, and
// blanks between; not a text that shows nothing, reorders its line or breaks it.
TEST(LeaderboardProtocolTest, TextsMustBeVisibleAndKeepTheirLine) {
    using leaderboard::TextProblem;
    struct Case {
        const char* what;
        std::string text;
        TextProblem problem;
    };
    const Case cases[] = {
        {"Latin", "Ann", TextProblem::None},
        {"blanks between letters", "Ann  Lee", TextProblem::None},
        {"accented", "Zo\u00eb M\u00fcller", TextProblem::None},
        {"Cyrillic", "\u0410\u043d\u043d\u0430", TextProblem::None},
        {"Greek", "\u0391\u03b8\u03b7\u03bd\u03ac", TextProblem::None},
        {"Arabic", "\u0633\u0627\u0631\u0629", TextProblem::None},
        {"Hebrew with a right-to-left mark", "\u05d3\u05e0\u05d4\u200f", TextProblem::None},
        {"Devanagari with a joiner", "\u0915\u094d\u200d\u0937", TextProblem::None},
        {"Chinese", "\u674e\u5c0f\u9f99", TextProblem::None},
        {"Japanese", "\u3055\u304f\u3089", TextProblem::None},
        {"Korean", "\ud55c\uae00", TextProblem::None},
        {"Thai", "\u0e2a\u0e21\u0e0a\u0e32\u0e22", TextProblem::None},
        {"emoji sequence", "\U0001F469\u200D\U0001F680 Ann", TextProblem::None},
        {"no-break space inside", "Ann\u00a0Lee", TextProblem::None},
        {"empty (the caller decides)", "", TextProblem::None},
        {"blanks only", "   ", TextProblem::Invisible},
        {"zero-width spaces", "\u200b\u200b", TextProblem::Invisible},
        {"no-break spaces", "\u00a0\u202f\u2007", TextProblem::Invisible},
        {"ideographic space", "\u3000", TextProblem::Invisible},
        {"word joiner and BOM", "\u2060\ufeff", TextProblem::Invisible},
        {"Hangul fillers", "\u3164\u115f", TextProblem::Invisible},
        {"direction marks only", "\u200e\u200f", TextProblem::Invisible},
        {"braille blank", "\u2800", TextProblem::Invisible},
        {"tag characters", "\U000E0041\U000E0042", TextProblem::Invisible},
        {"right-to-left override", "Ann\u202eevil", TextProblem::Direction},
        {"left-to-right embedding", "\u202aAnn", TextProblem::Direction},
        {"first-strong isolate", "Ann\u2068x\u2069", TextProblem::Direction},
        {"line separator", "Ann\u2028Lee", TextProblem::LineSeparator},
        {"paragraph separator", "\u2029", TextProblem::LineSeparator},
        {"tab", "A\tB", TextProblem::Control},
        {"line feed", "A\nB", TextProblem::Control},
        {"DEL", "A\x7f", TextProblem::Control},
        {"C1 next line", "A\xc2\x85", TextProblem::Control},
        {"cut UTF-8", "Ann\xc3", TextProblem::NotUtf8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(leaderboard::textProblem(c.text), c.problem) << c.what;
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
    EXPECT_EQ(leaderboard::scoreListUrl("http://127.0.0.1:9"),
              "http://127.0.0.1:9/fileadmin/Editors_English/18_vedaraviriv/getscores.php?start=0");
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

TEST(LeaderboardProtocolTest, FirstPageEndsAfterTheHundredthEntryLine) {
    std::string hundred;
    for (int i = 1; i <= 100; ++i)
        hundred += std::to_string(i) + ". P\t1\t00:00:01\t\n";
    const std::string more = hundred + "101. Q\t1\t00:00:01\t\n102. R\t1\t00:00:01\t\n";
    // Empty lines and lines without a first field are no entries and do not count.
    const std::string gaps = "\n\r\n\tx\n" + hundred + "101. Q\n";
    struct Case {
        const char* what;
        std::string answer;
        std::size_t kept;
    } cases[] = {
        {"empty", "", 0},
        {"a page exactly", hundred, hundred.size()},
        {"two more", more, hundred.size()},
        {"gaps before", gaps, gaps.size() - std::string("101. Q\n").size()},
        {"no line end", "1. A\t1\t00:00:01\t", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(leaderboard::firstPage(c.answer).size(), c.kept);
    }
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
