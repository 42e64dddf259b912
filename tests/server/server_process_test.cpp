// Runs the built lumbrik-server as its own process and talks to it with the game's HTTP client.

#include "platform/http.h"
#include "protocol/leaderboard_protocol.h"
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

namespace lumbrik {
namespace {

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ServerProcessTest, RefusesToStartOnSettingsItCannotUse) {
    const auto dir = testing::makeTempDir("lumbrik-server-settings");
    struct Case {
        const char* name;
        std::string text;
        std::string logged; // after the file's path
    };
    const std::vector<Case> cases = {
        {"not TOML", "[server\n", ":"},
        {"mistyped role", "[server]\nleaderbord_listen = \"127.0.0.1:0\"\n",
         ":2: unknown key server.leaderbord_listen; the nearest known key is server.leaderboard_listen"},
        {"mistyped section", "[secret]\nleaderboard_secret = \"t3st\"\n",
         ":1: unknown section [secret]; the nearest known section is [secrets]"},
        {"mistyped rooms key", "[rooms]\nmax_room = 5\n",
         ":2: unknown key rooms.max_room; the nearest known key is rooms.max_rooms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config = dir / "lumbrik.toml";
        std::ofstream(config) << "[secrets]\nleaderboard_secret = \"t3st\"\n\n" << c.text;
        // The case's own lines start at line 4.
        std::string logged = c.logged;
        if (logged.size() > 1 && logged[1] >= '1' && logged[1] <= '9')
            logged =
                ":" + std::to_string(std::stoi(logged.substr(1)) + 3) + logged.substr(logged.find(':', 1));
        const auto errLog = dir / "server.log";
        ServerProcess server({LUMBRIK_SERVER_BINARY, "--config", config.string(), "--leaderboard-listen",
                              "127.0.0.1:0", "--db", "sqlite:" + (dir / "lb.sqlite").string()},
                             errLog);
        EXPECT_EQ(server.readLine(std::chrono::seconds(10)), "");
        EXPECT_EQ(server.wait(std::chrono::seconds(5)), 1);
        EXPECT_NE(readAll(errLog).find(config.string() + logged), std::string::npos) << readAll(errLog);
    }
    std::filesystem::remove_all(dir);
}

TEST(ServerProcessTest, ATakenAddressIsNamedWithItsRole) {
    const auto dir = testing::makeTempDir("lumbrik-server-bind");
    const auto config = dir / "lumbrik.toml";
    std::ofstream(config) << "[secrets]\nleaderboard_secret = \"t3st\"\n";
    ServerProcess first({LUMBRIK_SERVER_BINARY, "--config", config.string(), "--content-listen",
                         "127.0.0.1:0", "--content-root", dir.string()},
                        dir / "first.log");
    const std::string line = first.readLine(std::chrono::seconds(10));
    const std::string prefix = "listening content ";
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    const std::string address = line.substr(prefix.size());
    ServerProcess second({LUMBRIK_SERVER_BINARY, "--config", config.string(), "--rooms-listen", address},
                         dir / "second.log");
    EXPECT_EQ(second.readLine(std::chrono::seconds(10)), "");
    EXPECT_EQ(second.wait(std::chrono::seconds(5)), 1);
    EXPECT_NE(
        readAll(dir / "second.log").find("role rooms: " + address + " is not bound: Address already in use"),
        std::string::npos)
        << readAll(dir / "second.log");
    EXPECT_EQ(first.terminate(std::chrono::seconds(5)), 0);
    std::filesystem::remove_all(dir);
}

TEST(ServerProcessTest, VersionAndHelpNameTheVersion) {
    for (const char* flag : {"--version", "--help"}) {
        SCOPED_TRACE(flag);
        const auto dir = testing::makeTempDir("lumbrik-server-version");
        ServerProcess server({LUMBRIK_SERVER_BINARY, flag}, dir / "err.log");
        // The first line of either.
        const std::string out = server.readLine(std::chrono::seconds(5));
        EXPECT_NE(out.find("lumbrik-server " LUMBRIK_VERSION), std::string::npos) << out;
        EXPECT_EQ(server.wait(std::chrono::seconds(5)), 0);
        std::filesystem::remove_all(dir);
    }
}

} // namespace
} // namespace lumbrik
