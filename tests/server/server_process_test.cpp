// Runs the built lumbrik-server as its own process and talks to it with the game's HTTP client.

#include "online/leaderboard_protocol.h"
#include "platform/http.h"
#include "support/server_process.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace lumbrik {
namespace {

using testing::ServerProcess;

HttpResponse await(HttpClient& client, const std::shared_ptr<HttpRequest>& request) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!request->ready() && std::chrono::steady_clock::now() < deadline)
        client.poll(std::chrono::milliseconds(50));
    EXPECT_TRUE(request->ready()) << request->url();
    return request->result();
}

TEST(ServerProcessTest, LeaderboardServesPostsAndListsAndStopsOnSigterm) {
    const auto dir = testing::makeTempDir("lumbrik-server");
    const auto config = dir / "lumbrik.toml";
    std::ofstream(config) << "[secrets]\nleaderboard_secret = \"t3st\"\n";
    const auto errLog = dir / "server.log";
    ServerProcess server({LUMBRIK_SERVER_BINARY, "--config", config.string(), "--leaderboard-listen",
                          "127.0.0.1:0", "--db", "sqlite:" + (dir / "scores" / "lb.sqlite").string()},
                         errLog);
    const std::string line = server.readLine(std::chrono::seconds(10));
    const std::string prefix = "listening leaderboard 127.0.0.1:";
    ASSERT_TRUE(line.starts_with(prefix)) << "got \"" << line << "\"";
    const std::string host = "http://127.0.0.1:" + line.substr(prefix.size());

    spdlog::logger quiet("http", std::make_shared<spdlog::sinks::null_sink_mt>());
    HttpClient client(quiet, HttpOptions{});
    const auto postScore = [&](const std::string& name, int score, const std::string& time,
                               const std::string& affiliation, const std::string& secret = "t3st") {
        const auto hash = leaderboard::addScoreHash(name, score, secret);
        return await(client,
                     client.postForm(leaderboard::addScoreUrl(host),
                                     leaderboard::addScoreFields(name, score, time, hash, affiliation)));
    };

    const auto first = postScore("Ann", 4, "01:23:29", "");
    ASSERT_TRUE(first.ok()) << first.status << " " << first.body;
    EXPECT_EQ(leaderboard::parseAddScoreAnswer(first.body), "1");
    const auto second = postScore("Zoë", 8, "02:00:10", "Team Süd");
    EXPECT_EQ(leaderboard::parseAddScoreAnswer(second.body), "1");
    const auto forged = postScore("Eve", 9, "00:00:01", "", "nope");
    EXPECT_EQ(forged.status, 403);
    // A body over the cap is refused before it reaches the service.
    const auto huge = postScore("Eve", 9, "00:00:01", std::string(20'000, 'x'));
    EXPECT_EQ(huge.status, 413);

    const auto listed = await(client, client.get(leaderboard::scoreListUrl(host)));
    ASSERT_TRUE(listed.ok()) << listed.status;
    EXPECT_EQ(leaderboard::parseScoreList(listed.body),
              (std::vector<leaderboard::LeaderboardEntry>{{"1. Zoë", "8", "02:00:10", "Team Süd"},
                                                          {"2. Ann", "4", "01:23:29", ""}}));

    EXPECT_EQ(server.terminate(std::chrono::seconds(10)), 0);
    std::ifstream logFile(errLog);
    const std::string logText((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(logText.find("status=403"), std::string::npos);
    // Neither the secret nor a hash reaches the log.
    EXPECT_EQ(logText.find("t3st"), std::string::npos);
    EXPECT_EQ(logText.find(leaderboard::addScoreHash("Ann", 4, "t3st")), std::string::npos);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace lumbrik
