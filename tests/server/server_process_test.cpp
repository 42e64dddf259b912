// Runs the built lumbrik-server as its own process and talks to it with the game's HTTP client.

#include "online/leaderboard_protocol.h"
#include "platform/http.h"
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

// The server as a child process with its standard output on a pipe; killed if a test leaves early.
class ServerProcess {
  public:
    explicit ServerProcess(std::vector<std::string> args, const std::filesystem::path& errLog) {
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int err = open(errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0)
                dup2(err, STDERR_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (auto& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
    }
    ~ServerProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The next line on standard output, or "" after `limit` without one.
    std::string readLine(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto end = m_pending.find('\n'); end != std::string::npos) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{m_out, POLLIN, 0};
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char buffer[256];
            const auto got = read(m_out, buffer, sizeof buffer);
            if (got <= 0)
                return {};
            m_pending.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // Sends SIGTERM and waits up to `limit`; the exit status, or -1 when it did not end normally.
    int terminate(std::chrono::milliseconds limit) {
        kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

  private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_pending;
};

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
