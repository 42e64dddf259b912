// lumbrik-server with its leaderboard on PostgreSQL: a score posted and read back over HTTP, a cut
// database connection answered with a 503 and healed on the next request, and a database it cannot
// reach at start. The server's URI is the test server's (LUMBRIK_TEST_POSTGRES) with a schema of
// the test's own.

#include "platform/http.h"
#include "protocol/files.h"
#include "protocol/leaderboard_protocol.h"
#include "server/score_store_backends.h"
#include "support/server_process.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace lumbrik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ServerProcess;

constexpr const char* kSecret = "pg-e2e";

HttpResponse await(HttpClient& client, const std::shared_ptr<HttpRequest>& request) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!request->ready() && std::chrono::steady_clock::now() < deadline)
        client.poll(50ms);
    EXPECT_TRUE(request->ready()) << request->url();
    return request->result();
}

// The password in a URI ("user:PASSWORD@"), or "" when it has none.
std::string passwordOf(const std::string& uri) {
    const auto scheme = uri.find("://") + 3;
    const auto at = uri.rfind('@');
    const auto colon = uri.find(':', scheme);
    return at == std::string::npos || at < scheme || colon > at ? "" : uri.substr(colon + 1, at - colon - 1);
}

class LeaderboardPostgresE2eTest : public ::testing::Test {
  protected:
    void TearDown() override {
        server.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Starts the leaderboard role on `db`; false (with the log) when it does not listen.
    void start(const std::string& db) {
        std::ofstream(dir / "lumbrik.toml") << "[secrets]\nleaderboard_secret = \"" << kSecret << "\"\n";
        server = std::make_unique<ServerProcess>(
            std::vector<std::string>{LUMBRIK_SERVER_BINARY, "--config", (dir / "lumbrik.toml").string(),
                                     "--leaderboard-listen", "127.0.0.1:0", "--db", db},
            dir / "server.log");
    }
    std::string log() { return files::readAll(dir / "server.log").value_or(""); }

    HttpResponse post(const std::string& name, int score, const std::string& time) {
        return await(client, client.postForm(leaderboard::addScoreUrl(host),
                                             leaderboard::addScoreFields(
                                                 name, score, time,
                                                 leaderboard::addScoreHash(name, score, kSecret), "")));
    }
    HttpResponse list() { return await(client, client.get(leaderboard::scoreListUrl(host))); }

    fs::path dir = testing::makeTempDir("lumbrik-pg-e2e");
    std::unique_ptr<ServerProcess> server;
    std::string host;
    spdlog::logger quiet{"http", std::make_shared<spdlog::sinks::null_sink_mt>()};
    HttpClient client{quiet, HttpOptions{}};
};

TEST_F(LeaderboardPostgresE2eTest, APostedScoreIsListedAndACutConnectionHealsOnTheNextRequest) {
    if (!testing::postgresServer())
        GTEST_SKIP() << testing::kNoPostgres;
    testing::PostgresSchema schema;
    ASSERT_NO_FATAL_FAILURE(start(schema.uri()));
    const std::string line = server->readLine(10s);
    const std::string prefix = "listening leaderboard 127.0.0.1:";
    ASSERT_TRUE(line.starts_with(prefix)) << "got \"" << line << "\"; log: " << log();
    host = "http://127.0.0.1:" + line.substr(prefix.size());

    const auto first = post("Ann", 4, "01:23:29");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(leaderboard::parseAddScoreAnswer(first.body), "1");
    EXPECT_EQ(leaderboard::parseScoreList(list().body),
              (std::vector<leaderboard::LeaderboardEntry>{{"1. Ann", "4", "01:23:29", ""}}));

    ASSERT_EQ(schema.cutConnections(), 1);
    const auto cut = post("Bo", 8, "00:59:00");
    EXPECT_EQ(cut.status, 503);
    EXPECT_EQ(cut.body, "the leaderboard database is not reachable\n");
    const auto healed = post("Bo", 8, "00:59:00");
    ASSERT_EQ(healed.status, 200) << healed.body;
    EXPECT_EQ(leaderboard::parseAddScoreAnswer(healed.body), "1");
    EXPECT_EQ(leaderboard::parseScoreList(list().body),
              (std::vector<leaderboard::LeaderboardEntry>{{"1. Bo", "8", "00:59:00", ""},
                                                          {"2. Ann", "4", "01:23:29", ""}}));
    // The rows are in the test's schema on the database server.
    {
        pqxx::nontransaction tx(schema.admin());
        EXPECT_EQ(tx.exec1("SELECT COUNT(*) FROM " + schema.name() + ".entries")[0].as<int>(), 2);
    }

    EXPECT_EQ(server->terminate(10s), 0);
    const std::string text = log();
    EXPECT_NE(text.find("lost the connection to PostgreSQL"), std::string::npos) << text;
    const auto password = passwordOf(testing::postgresServer());
    EXPECT_TRUE(password.empty() || text.find(password) == std::string::npos)
        << "the database password is in the log";
}

TEST_F(LeaderboardPostgresE2eTest, ADatabaseItCannotReachStopsTheStartWithOneLine) {
    // Nothing listens on port 1.
    ASSERT_NO_FATAL_FAILURE(start("postgresql://lumbrik:Sup3rSecret@127.0.0.1:1/lb"));
    EXPECT_EQ(server->readLine(10s), ""); // standard output closes without a "listening" line
    EXPECT_EQ(server->terminate(10s), 1);
    const std::string text = log();
    EXPECT_NE(
        text.find(
            "error cannot start: cannot connect to PostgreSQL at postgresql://lumbrik@127.0.0.1:1/lb: "),
        std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(text.find("Sup3rSecret"), std::string::npos) << text;
}

} // namespace
} // namespace lumbrik
