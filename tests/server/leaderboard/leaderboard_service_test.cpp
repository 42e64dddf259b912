#include "leaderboard/leaderboard_service.h"
#include "leaderboard/report_commands.h"

#include "protocol/leaderboard_protocol.h"
#include "server/score_store_backends.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace lumbrik::server {
namespace {

constexpr const char* kSecret = "k3Y!";

// MD5 straight from OpenSSL, independent of the game's helper, over the bytes the game hashes.
std::string referenceHash(const std::string& name, const std::string& score) {
    const std::string input = name + score + kSecret;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

std::string formEncode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

using Form = std::vector<std::pair<std::string, std::string>>;

// A post's fields as the game sends them, the hash made over the given name and score.
Form gameForm(const std::string& name, const std::string& score, const std::string& time,
              const std::string& affiliation) {
    return {{"name", name},
            {"score", score},
            {"time", time},
            {"hash", referenceHash(name, score)},
            {"affiliation", affiliation}};
}

// A report's fields as the game sends them.
Form reportForm(const std::string& question, const std::string& reason) {
    return {{"question", question}, {"reason", reason}, {"hash", referenceHash(question, reason)}};
}

// The service on an empty store of each backend.
class LeaderboardServiceTest : public ::testing::TestWithParam<testing::Backend> {
  protected:
    void SetUp() override {
        if (!testing::TestStorage::available(GetParam()))
            GTEST_SKIP() << testing::kNoPostgres;
        m_storage.emplace(GetParam());
        restart(true);
    }

    void restart(bool rateLimit) {
        m_service.reset();
        m_storage->clear();
        LeaderboardOptions options;
        options.secret = kSecret;
        options.rateLimit = rateLimit;
        options.postBurst = 3;
        options.postsPerSecond = 1.0 / 3.0;
        options.reportBurst = 2;
        options.reportsPerSecond = 1.0 / 30.0;
        options.clock = [this] { return m_now; };
        m_service = std::make_unique<LeaderboardService>(m_storage->open(), options, m_log);
    }

    StringResponse send(http::verb method, const std::string& target, const std::string& body = {},
                        const std::string& client = "192.0.2.1",
                        const std::string& contentType = "application/x-www-form-urlencoded") {
        Request req{method, target, 11};
        if (!contentType.empty())
            req.set(http::field::content_type, contentType);
        req.body() = body;
        req.prepare_payload();
        auto res = m_service->handle(req, ClientInfo{client});
        return std::get<StringResponse>(std::move(res));
    }

    StringResponse post(const Form& form, const std::string& client = "192.0.2.1") {
        std::string body;
        for (const auto& [key, value] : form)
            body += (body.empty() ? "" : "&") + formEncode(key) + "=" + formEncode(value);
        return send(http::verb::post, std::string(leaderboard::kAddScorePath), body, client);
    }

    StringResponse list(const std::string& query = "?start=0") {
        return send(http::verb::get, std::string(leaderboard::kScoreListPath) + query);
    }

    StringResponse report(const Form& form, const std::string& client = "192.0.2.1") {
        std::string body;
        for (const auto& [key, value] : form)
            body += (body.empty() ? "" : "&") + formEncode(key) + "=" + formEncode(value);
        return send(http::verb::post, std::string(leaderboard::kReportPath), body, client);
    }

    std::vector<leaderboard::LeaderboardEntry> entries(const std::string& query = "?start=0") {
        const auto res = list(query);
        EXPECT_EQ(res.result(), http::status::ok);
        return leaderboard::parseScoreList(res.body());
    }

    std::int64_t stored() { return m_service->store().size(); }

    void advance(std::chrono::seconds seconds) { m_now += seconds; }

    spdlog::logger m_log{"test", std::make_shared<spdlog::sinks::null_sink_mt>()};
    std::chrono::system_clock::time_point m_now{std::chrono::seconds(1'700'000'000)};
    std::optional<testing::TestStorage> m_storage;
    std::unique_ptr<LeaderboardService> m_service;
};

INSTANTIATE_TEST_SUITE_P(Backends, LeaderboardServiceTest,
                         ::testing::Values(testing::Backend::sqlite, testing::Backend::postgresql),
                         testing::backendName);

TEST_P(LeaderboardServiceTest, AnswersInTheFormatsTheGameReads) {
    const auto res = post(gameForm("Ann", "7", "01:23:29", "Gymnasium Süd"));
    ASSERT_EQ(res.result(), http::status::ok) << res.body();
    EXPECT_EQ(res.body(), "ok#7#01:23:29#1");
    EXPECT_EQ(leaderboard::parseAddScoreAnswer(res.body()), "1");

    ASSERT_EQ(post(gameForm("Bo", "0", "00:00:00", "")).result(), http::status::ok);
    EXPECT_EQ(list().body(), "1. Ann\t7\t01:23:29\tGymnasium Süd\n"
                             "2. Bo\t0\t00:00:00\t\n");
    const auto shown = entries();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], (leaderboard::LeaderboardEntry{"2. Bo", "0", "00:00:00", ""}));
    EXPECT_EQ(leaderboard::entryPlayerName(shown[0].rankAndName), "Ann");
}

TEST_P(LeaderboardServiceTest, HashIsMd5OfNameScoreAndSecret) {
    restart(false);
    // The game's own hash and the reference agree, non-ASCII names included (UTF-8 bytes).
    EXPECT_EQ(leaderboard::addScoreHash("Jürgen", 5, kSecret), referenceHash("Jürgen", "5"));
    EXPECT_EQ(post(gameForm("Jürgen", "5", "00:45:03", "")).result(), http::status::ok);

    const auto good = referenceHash("Ann", "7");
    std::string upper = good;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<std::pair<const char*, std::string>> wrong{
        {"other secret", leaderboard::addScoreHash("Ann", 7, "abcd")},
        {"other score", referenceHash("Ann", "8")},
        {"upper case", upper},
        {"truncated", good.substr(0, 31)},
        {"longer", good + "0"},
        {"empty", ""},
    };
    for (const auto& [label, hash] : wrong) {
        Form form = gameForm("Ann", "7", "01:00:00", "");
        form[3].second = hash;
        const auto res = post(form);
        EXPECT_EQ(res.result(), http::status::forbidden) << label;
        EXPECT_EQ(res.body(), "hash does not match\n") << label;
    }
    EXPECT_EQ(stored(), 1);
}

TEST_P(LeaderboardServiceTest, RefusesEveryInvalidField) {
    restart(false);
    struct Case {
        const char* label;
        std::string name, score, time, affiliation;
        http::status expected;
    };
    const auto ok = http::status::ok;
    const auto bad = http::status::bad_request;
    std::string fifteenUmlauts;
    for (int i = 0; i < 15; ++i)
        fifteenUmlauts += "ü";
    const std::vector<Case> cases{
        {"15 ASCII characters", std::string(15, 'a'), "1", "00:00:01", "", ok},
        {"15 two-byte characters", fifteenUmlauts, "1", "00:00:02", "", ok},
        {"16 characters", std::string(16, 'a'), "1", "00:00:00", "", bad},
        {"empty name", "", "1", "00:00:00", "", bad},
        {"blank name", "   ", "1", "00:00:00", "", bad},
        {"cut UTF-8", "Ann\xC3", "1", "00:00:00", "", bad},
        {"overlong UTF-8", "\xC0\xAF", "1", "00:00:00", "", bad},
        {"surrogate", "\xED\xA0\x80", "1", "00:00:00", "", bad},
        {"stray continuation", "a\x80", "1", "00:00:00", "", bad},
        {"tab in name", "A\tB", "1", "00:00:00", "", bad},
        {"line feed in affiliation", "Ann", "1", "00:00:00", "a\nb", bad},
        {"NUL in affiliation", "Ann", "1", "00:00:00", std::string("a\0b", 3), bad},
        {"C1 control", "A\xC2\x85", "1", "00:00:00", "", bad},
        {"25-character affiliation", "Ann", "1", "00:00:03", std::string(25, 'x'), ok},
        {"26-character affiliation", "Ann", "1", "00:00:00", std::string(26, 'x'), bad},
        {"score 9", "Ann", "9", "00:00:04", "", ok},
        {"score 10", "Ann", "10", "00:00:00", "", bad},
        {"negative score", "Ann", "-1", "00:00:00", "", bad},
        {"leading zero", "Ann", "07", "00:00:00", "", bad},
        {"blank in score", "Ann", " 7", "00:00:00", "", bad},
        {"empty score", "Ann", "", "00:00:00", "", bad},
        {"FF 58", "Ann", "1", "59:59:58", "", ok},
        {"FF 59", "Ann", "1", "00:00:59", "", bad},
        {"seconds 60", "Ann", "1", "00:60:00", "", bad},
        {"minutes 60", "Ann", "1", "60:00:00", "", bad},
        {"one-digit minutes", "Ann", "1", "1:23:29", "", bad},
        {"other separators", "Ann", "1", "01-23-29", "", bad},
        {"trailing blank", "Ann", "1", "01:23:29 ", "", bad},
        {"empty time", "Ann", "1", "", "", bad},
        {"zero-width name", "\u200b\u200b", "1", "00:00:00", "", bad},
        {"no-break-space name", "\u00a0\u202f", "1", "00:00:00", "", bad},
        {"override in name", "Ann\u202eevil", "1", "00:00:00", "", bad},
        {"line separator in name", "Ann\u2028Lee", "1", "00:00:00", "", bad},
        {"paragraph separator in affiliation", "Ann", "1", "00:00:00", "Club\u2029", bad},
        {"invisible affiliation", "Ann", "1", "00:00:00", "\u3000", bad},
        {"isolate in affiliation", "Ann", "1", "00:00:00", "\u2066Club", bad},
        {"Cyrillic name", "\u0410\u043d\u043d\u0430", "1", "00:00:05", "", ok},
        {"Arabic name, Hebrew affiliation", "\u0633\u0627\u0631\u0629", "1", "00:00:06", "\u05d3\u05e0\u05d4",
         ok},
        {"Chinese name", "\u674e\u5c0f\u9f99", "1", "00:00:07", "", ok},
        {"emoji sequence", "\U0001F469\u200D\U0001F680", "1", "00:00:08", "", ok},
    };
    std::int64_t accepted = 0;
    for (const auto& c : cases) {
        const auto res = post(gameForm(c.name, c.score, c.time, c.affiliation));
        EXPECT_EQ(res.result(), c.expected) << c.label << ": " << res.body();
        if (c.expected != ok) {
            // One line with the reason.
            EXPECT_EQ(std::count(res.body().begin(), res.body().end(), '\n'), 1) << c.label;
        }
        accepted += c.expected == ok;
    }
    EXPECT_EQ(stored(), accepted);
    // The reason names the field and what is wrong.
    EXPECT_EQ(post(gameForm("\u200b", "1", "00:00:00", "")).body(), "name has no visible character\n");
    EXPECT_EQ(post(gameForm("Ann", "1", "00:00:00", "a\u202eb")).body(),
              "affiliation holds a text-direction override\n");

    Form missing = gameForm("Ann", "1", "00:00:00", "");
    missing.pop_back();
    EXPECT_EQ(post(missing).body(), "missing field affiliation\n");
    Form twice = gameForm("Ann", "1", "00:00:00", "");
    twice.emplace_back("name", "Eve");
    EXPECT_EQ(post(twice).body(), "field name given twice\n");
    const auto broken = send(http::verb::post, std::string(leaderboard::kAddScorePath), "name=%G1&score=1");
    EXPECT_EQ(broken.result(), bad);
    EXPECT_EQ(stored(), accepted);
}

TEST_P(LeaderboardServiceTest, SqlInFieldsIsStoredLiterally) {
    restart(false);
    ASSERT_EQ(post(gameForm("Ann", "3", "00:10:00", "")).result(), http::status::ok);
    const std::string name = "x' OR '1'='1";
    const std::string affiliation = "');DELETE FROM entries--";
    ASSERT_EQ(post(gameForm(name, "5", "00:20:00", affiliation)).result(), http::status::ok);
    EXPECT_EQ(post(gameForm("Eve", "5;DROP TABLE entries", "00:20:00", "")).result(),
              http::status::bad_request);
    EXPECT_EQ(post(gameForm("Eve", "5", "00:20:00' --", "")).result(), http::status::bad_request);

    const auto shown = entries();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], (leaderboard::LeaderboardEntry{"1. " + name, "5", "00:20:00", affiliation}));
    EXPECT_EQ(shown[1].rankAndName, "2. Ann");
}

TEST_P(LeaderboardServiceTest, AnEntryIdMakesAResendTheSameEntryHoweverLate) {
    restart(false);
    Form form = gameForm("Ann", "6", "00:50:00", "Team");
    form.emplace_back("entry", std::string(32, 'e'));
    EXPECT_EQ(post(form).body(), "ok#6#00:50:00#1");
    advance(std::chrono::hours(24 * 30));
    EXPECT_EQ(post(form).body(), "ok#6#00:50:00#1");
    EXPECT_EQ(stored(), 1);
    // Without the id a month later it is a new entry, as before.
    EXPECT_EQ(post(gameForm("Ann", "6", "00:50:00", "Team")).result(), http::status::ok);
    EXPECT_EQ(stored(), 2);
    for (const std::string& bad :
         {std::string(31, 'e'), std::string(32, 'E'), std::string(32, 'g'), std::string()}) {
        Form broken = gameForm("Bo", "6", "00:50:01", "");
        broken.emplace_back("entry", bad);
        const auto res = post(broken);
        EXPECT_EQ(res.result(), http::status::bad_request) << bad;
        EXPECT_EQ(res.body(), "entry must be 32 lower-case hex digits\n");
    }
    EXPECT_EQ(stored(), 2);
}

TEST_P(LeaderboardServiceTest, IdenticalPostWithinTenMinutesIsTheSameEntry) {
    restart(false);
    const Form form = gameForm("Ann", "6", "00:50:00", "Team");
    EXPECT_EQ(post(form).body(), "ok#6#00:50:00#1");
    ASSERT_EQ(post(gameForm("Bo", "8", "00:50:00", "")).result(), http::status::ok);
    advance(std::chrono::seconds(599));
    // The replay adds no row and answers the entry's rank now (Bo has moved ahead).
    EXPECT_EQ(post(form).body(), "ok#6#00:50:00#2");
    EXPECT_EQ(stored(), 2);
    // Any differing field is another entry.
    EXPECT_EQ(post(gameForm("Ann", "6", "00:50:00", "team")).body(), "ok#6#00:50:00#2");
    EXPECT_EQ(stored(), 3);
    // The window counts from the stored entry, not from the last replay.
    advance(std::chrono::seconds(2));
    EXPECT_EQ(post(form).body(), "ok#6#00:50:00#2");
    EXPECT_EQ(stored(), 4);
}

TEST_P(LeaderboardServiceTest, RanksByScoreThenTimeAndTiesShareARank) {
    restart(false);
    EXPECT_EQ(list().body(), "");
    const std::vector<std::tuple<const char*, const char*, const char*, const char*>> posts{
        {"slow", "9", "02:00:00", "1"}, {"fast", "9", "00:30:00", "1"}, {"low", "2", "00:01:00", "3"},
        {"tie1", "9", "01:00:00", "2"}, {"tie2", "9", "01:00:00", "2"},
    };
    for (const auto& [name, score, time, rank] : posts) {
        list(); // a cached list must not hide the next post
        const auto res = post(gameForm(name, score, time, ""));
        EXPECT_EQ(leaderboard::parseAddScoreAnswer(res.body()), std::string(rank)) << name;
    }
    std::vector<std::string> shown;
    for (const auto& entry : entries())
        shown.push_back(entry.rankAndName);
    EXPECT_EQ(shown, (std::vector<std::string>{"1. fast", "2. tie1", "2. tie2", "4. slow", "5. low"}));
}

TEST_P(LeaderboardServiceTest, PagesHoldAHundredLines) {
    restart(false);
    // 250 entries, one second apart, except positions 99 to 102 which tie across the page break.
    for (int i = 0; i < 250; ++i) {
        const int second = (i >= 98 && i <= 101) ? 98 : i;
        char time[9];
        std::snprintf(time, sizeof time, "%02d:%02d:00", second / 60, second % 60);
        ASSERT_EQ(post(gameForm("p" + std::to_string(i), "5", time, "")).result(), http::status::ok);
    }
    const auto first = entries("?start=0");
    ASSERT_EQ(first.size(), 100u);
    EXPECT_EQ(first[0].rankAndName, "1. p0");
    EXPECT_EQ(first[99].rankAndName, "99. p99");
    const auto second = entries("?start=100");
    ASSERT_EQ(second.size(), 100u);
    EXPECT_EQ(second[0].rankAndName, "99. p100");
    EXPECT_EQ(second[2].rankAndName, "103. p102");
    EXPECT_EQ(entries("?start=200").size(), 50u);
    EXPECT_EQ(entries("?start=250").size(), 0u);
    EXPECT_EQ(entries("").size(), 100u); // no start: the first page
    EXPECT_EQ(entries("?x=1&start=200").size(), 50u);

    for (const char* query : {"?start=", "?start=abc", "?start=-1", "?start=1e3", "?start=99999999999999"})
        EXPECT_EQ(list(query).result(), http::status::bad_request) << query;
}

TEST_P(LeaderboardServiceTest, LimitsPostsPerAddress) {
    // A burst of three, then one post every three seconds; refused posts are not stored.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(post(gameForm("Ann", "1", "00:00:0" + std::to_string(i), "")).result(), http::status::ok);
    const auto refused = post(gameForm("Ann", "1", "00:00:09", ""));
    EXPECT_EQ(refused.result(), http::status::too_many_requests);
    EXPECT_EQ(refused[http::field::retry_after], "3");
    EXPECT_EQ(post(gameForm("Bo", "1", "00:00:09", ""), "198.51.100.7").result(), http::status::ok);
    EXPECT_EQ(list().result(), http::status::ok); // lists are not limited
    advance(std::chrono::seconds(3));
    EXPECT_EQ(post(gameForm("Ann", "1", "00:00:09", "")).result(), http::status::ok);
    EXPECT_EQ(post(gameForm("Ann", "1", "00:00:08", "")).result(), http::status::too_many_requests);
    EXPECT_EQ(stored(), 5);

    restart(false);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(post(gameForm("Ann", "1", "00:01:" + std::to_string(10 + i), "")).result(),
                  http::status::ok);
}

TEST_P(LeaderboardServiceTest, RoutesOnlyTheTwoScripts) {
    EXPECT_EQ(send(http::verb::get, std::string(leaderboard::kAddScorePath)).result(),
              http::status::method_not_allowed);
    EXPECT_EQ(send(http::verb::post, std::string(leaderboard::kScoreListPath)).result(),
              http::status::method_not_allowed);
    EXPECT_EQ(send(http::verb::get, "/getscores.php").result(), http::status::not_found);
    EXPECT_EQ(send(http::verb::get, std::string(leaderboard::kScoreListPath) + "/x").result(),
              http::status::not_found);
    const auto json = send(http::verb::post, std::string(leaderboard::kAddScorePath), "{}", "192.0.2.1",
                           "application/json");
    EXPECT_EQ(json.result(), http::status::unsupported_media_type);
}

TEST_P(LeaderboardServiceTest, ReportsAreStoredListedAndResolved) {
    const auto first = report(reportForm("q12", "wrong-answer"));
    EXPECT_EQ(first.result(), http::status::ok);
    EXPECT_EQ(first.body(), "ok\n");
    advance(std::chrono::seconds(60));
    EXPECT_EQ(report(reportForm("tf480", "typo")).result(), http::status::ok);
    // The game's own form of the fields is what the service takes.
    EXPECT_EQ(report(Form(leaderboard::reportFields("dt7", "offensive", kSecret))).result(),
              http::status::ok);

    auto& store = m_service->store();
    ASSERT_EQ(store.reports().size(), 3u);
    EXPECT_EQ(store.reports()[1], (QuestionReport{2, "tf480", "typo", 1'700'000'060, 0}));
    std::ostringstream out, err;
    EXPECT_EQ(resolveReport(store, 2, 1'700'000'100, out, err), 0);
    EXPECT_EQ(out.str(), "report 2 resolved\n");
    // Resolved once, and no report 9: both refused.
    EXPECT_EQ(resolveReport(store, 2, 1'700'000'200, out, err), 1);
    EXPECT_EQ(resolveReport(store, 9, 1'700'000'200, out, err), 1);
    EXPECT_EQ(err.str(), "reports resolve: no open report 2\nreports resolve: no open report 9\n");

    std::ostringstream all, open;
    listReports(store, false, all);
    listReports(store, true, open);
    EXPECT_EQ(all.str(), "1\tq12\twrong-answer\t2023-11-14T22:13:20Z\topen\n"
                         "2\ttf480\ttypo\t2023-11-14T22:14:20Z\tresolved 2023-11-14T22:15:00Z\n"
                         "3\tdt7\toffensive\t2023-11-14T22:14:20Z\topen\n");
    EXPECT_EQ(open.str(), "1\tq12\twrong-answer\t2023-11-14T22:13:20Z\topen\n"
                          "3\tdt7\toffensive\t2023-11-14T22:14:20Z\topen\n");
    EXPECT_EQ(stored(), 0); // reports are no score entries
}

TEST_P(LeaderboardServiceTest, RefusesBadReportsAndStoresNothing) {
    restart(false);
    const auto withHash = [](Form form, const std::string& hash) {
        form[2].second = hash;
        return form;
    };
    struct Case {
        const char* name;
        Form form;
        http::status status;
    };
    const Case cases[] = {
        {"unknown prefix", reportForm("x12", "typo"), http::status::bad_request},
        {"upper-case prefix", reportForm("Q12", "typo"), http::status::bad_request},
        {"no number", reportForm("q", "typo"), http::status::bad_request},
        {"number 0", reportForm("q0", "typo"), http::status::bad_request},
        {"leading zero", reportForm("q012", "typo"), http::status::bad_request},
        {"ten digits", reportForm("q1234567890", "typo"), http::status::bad_request},
        {"blank after the id", reportForm("q12 ", "typo"), http::status::bad_request},
        {"SQL in the id", reportForm("q1'; DROP TABLE reports; --", "typo"), http::status::bad_request},
        {"unknown reason", reportForm("q12", "spam"), http::status::bad_request},
        {"reason in capitals", reportForm("q12", "Typo"), http::status::bad_request},
        {"empty reason", reportForm("q12", ""), http::status::bad_request},
        {"missing hash", Form{{"question", "q12"}, {"reason", "typo"}}, http::status::bad_request},
        {"question twice", Form{{"question", "q12"}, {"question", "q13"}, {"reason", "typo"}, {"hash", "x"}},
         http::status::bad_request},
        {"wrong hash", withHash(reportForm("q12", "typo"), referenceHash("q13", "typo")),
         http::status::forbidden},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(report(c.form).result(), c.status);
    }
    EXPECT_EQ(send(http::verb::get, std::string(leaderboard::kReportPath)).result(),
              http::status::method_not_allowed);
    EXPECT_EQ(
        send(http::verb::post, std::string(leaderboard::kReportPath), "{}", "192.0.2.1", "application/json")
            .result(),
        http::status::unsupported_media_type);
    EXPECT_TRUE(m_service->store().reports().empty());

    // Two at once per address, then one every thirty seconds; score posts keep their own budget.
    restart(true);
    EXPECT_EQ(report(reportForm("q1", "typo")).result(), http::status::ok);
    EXPECT_EQ(report(reportForm("q2", "typo")).result(), http::status::ok);
    const auto over = report(reportForm("q3", "typo"));
    EXPECT_EQ(over.result(), http::status::too_many_requests);
    EXPECT_EQ(over[http::field::retry_after], "30");
    EXPECT_EQ(post(gameForm("Ann", "1", "00:00:01", "")).result(), http::status::ok);
    EXPECT_EQ(report(reportForm("q3", "typo"), "198.51.100.7").result(), http::status::ok);
    advance(std::chrono::seconds(30));
    EXPECT_EQ(report(reportForm("q4", "unclear")).result(), http::status::ok);
    std::vector<std::string> questions;
    for (const auto& r : m_service->store().reports())
        questions.push_back(r.question);
    EXPECT_EQ(questions, (std::vector<std::string>{"q1", "q2", "q3", "q4"}));
}

} // namespace
} // namespace lumbrik::server
