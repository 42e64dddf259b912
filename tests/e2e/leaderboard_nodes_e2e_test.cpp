// Three lumbrik-server leaderboard nodes on one PostgreSQL schema and one Redis prefix: concurrent
// posts to all three, then every node lists the same pages and answers the same ranks; each node's
// /metrics counts what it served. And one node with a low connection cap: a crowd of idle and
// half-sent connections is shed so that an honest poster is still answered at once.

#include "protocol/files.h"
#include "protocol/leaderboard_protocol.h"
#include "server/score_store_backends.h"
#include "server/shared_backends.h"
#include "support/raw_connection.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lumbrik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RawConnection;
using testing::ServerProcess;

constexpr const char* kSecret = "nodes-e2e";

struct Answer {
    int status = 0;
    std::string body;
};

// One request on its own connection ("Connection: close"), so that threads need no shared client.
Answer request(int port, const std::string& head, const std::string& body = {}) {
    RawConnection connection("127.0.0.1", port);
    if (!connection.connected())
        return {};
    std::string text = head + "Host: 127.0.0.1\r\nConnection: close\r\n";
    if (!body.empty())
        text += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n";
    connection.send(text + "\r\n" + body);
    Answer answer;
    answer.status = connection.status();
    const auto& all = connection.readAtLeast(std::size_t(1) << 30);
    if (const auto split = all.find("\r\n\r\n"); split != std::string::npos)
        answer.body = all.substr(split + 4);
    return answer;
}

std::string formOf(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [key, value] : fields) {
        out += out.empty() ? "" : "&";
        out += key + "=";
        for (const unsigned char c : value) {
            if (std::isalnum(c) || c == ':' || c == '-' || c == '_' || c == '.')
                out += static_cast<char>(c);
            else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            }
        }
    }
    return out;
}

Answer post(int port, const std::string& name, int score, const std::string& time) {
    const auto fields =
        leaderboard::addScoreFields(name, score, time, leaderboard::addScoreHash(name, score, kSecret), "");
    return request(port, "POST " + std::string(leaderboard::kAddScorePath) + " HTTP/1.1\r\n",
                   formOf({fields.begin(), fields.end()}));
}

Answer list(int port, int start) {
    return request(port, "GET " + std::string(leaderboard::kScoreListPath) +
                             "?start=" + std::to_string(start) + " HTTP/1.1\r\n");
}

class Node {
  public:
    Node(const fs::path& dir, const std::string& name, const std::string& settings, const std::string& db) {
        const auto config = dir / (name + ".toml");
        std::ofstream(config) << "[secrets]\nleaderboard_secret = \"" << kSecret << "\"\n" << settings;
        m_log = dir / (name + ".log");
        std::vector<std::string> args{LUMBRIK_SERVER_BINARY,  "--config",    config.string(),
                                      "--leaderboard-listen", "127.0.0.1:0", "--no-rate-limit"};
        if (!db.empty()) {
            args.emplace_back("--db");
            args.push_back(db);
        }
        m_process = std::make_unique<ServerProcess>(args, m_log);
        const std::string line = m_process->readLine(15s);
        const std::string prefix = "listening leaderboard 127.0.0.1:";
        if (line.starts_with(prefix))
            m_port = std::stoi(line.substr(prefix.size()));
    }
    int port() const { return m_port; }
    std::string log() const { return files::readAll(m_log).value_or(""); }

  private:
    fs::path m_log;
    std::unique_ptr<ServerProcess> m_process;
    int m_port = 0;
};

class LeaderboardNodesE2eTest : public ::testing::Test {
  protected:
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir = testing::makeTempDir("lumbrik-nodes-e2e");
};

TEST_F(LeaderboardNodesE2eTest, ThreeNodesListTheSamePagesAndRanksAfterConcurrentPosts) {
    if (!testing::postgresServer() || !testing::redisServer())
        GTEST_SKIP() << testing::kNoRedis;
    testing::PostgresSchema schema;
    testing::RedisPrefix redis;
    const std::string cluster = "[cluster]\nredis = \"" + std::string(testing::redisServer()) +
                                "\"\nredis_prefix = \"" + redis.prefix() + "\"\n";
    std::vector<std::unique_ptr<Node>> nodes;
    for (const char* name : {"a", "b", "c"}) {
        nodes.push_back(std::make_unique<Node>(dir, name, cluster, schema.uri()));
        ASSERT_NE(nodes.back()->port(), 0) << nodes.back()->log();
    }

    // Six posters, each to every node in turn; many entries tie.
    constexpr int kPosters = 6, kPosts = 40;
    std::vector<std::thread> posters;
    posters.reserve(kPosters);
    std::atomic<int> failed{0};
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kPosts; ++i) {
                char time[16];
                std::snprintf(time, sizeof time, "%02d:%02d:00", i % 3, (p + i) % 4);
                const auto answer =
                    post(nodes[(p + i) % 3]->port(), "P" + std::to_string(p) + "n" + std::to_string(i),
                         (p * i) % 10, time);
                if (answer.status != 200 || !leaderboard::parseAddScoreAnswer(answer.body))
                    ++failed;
            }
        });
    }
    for (auto& poster : posters)
        poster.join();
    ASSERT_EQ(failed.load(), 0) << nodes[0]->log();

    for (const int start : {0, 100, 200}) {
        const auto first = list(nodes[0]->port(), start);
        ASSERT_EQ(first.status, 200);
        EXPECT_EQ(leaderboard::parseScoreList(first.body).size(), start == 200 ? 40u : 100u) << start;
        for (const auto& node : nodes)
            EXPECT_EQ(list(node->port(), start).body, first.body) << start;
    }
    // A new best entry posted to one node ranks first everywhere (after the entries it ties with,
    // which came first), and its rank was answered as 1.
    const auto best = post(nodes[1]->port(), "Best", 9, "00:00:00");
    ASSERT_EQ(best.status, 200) << best.body;
    EXPECT_EQ(leaderboard::parseAddScoreAnswer(best.body), "1");
    for (const auto& node : nodes)
        EXPECT_TRUE(list(node->port(), 0).body.find("1. Best\t9\t00:00:00\t\n") != std::string::npos);

    // Each node counts the posts it accepted; the figures are served to loopback.
    const auto metrics = request(nodes[1]->port(), "GET /metrics HTTP/1.1\r\n");
    ASSERT_EQ(metrics.status, 200);
    EXPECT_NE(metrics.body.find("lumbrik_leaderboard_posts_total{outcome=\"accepted\"} "), std::string::npos)
        << metrics.body;
    EXPECT_NE(metrics.body.find("lumbrik_http_requests_total{role=\"leaderboard\",route=\"" +
                                std::string(leaderboard::kScoreListPath) + "\",status=\"200\"}"),
              std::string::npos)
        << metrics.body;
    EXPECT_NE(metrics.body.find("lumbrik_http_request_seconds_bucket{role=\"leaderboard\",route=\"" +
                                std::string(leaderboard::kAddScorePath) + "\",le=\"+Inf\"}"),
              std::string::npos);
    EXPECT_EQ(request(nodes[1]->port(), "GET /health HTTP/1.1\r\n").body, "ok\n");
}

TEST_F(LeaderboardNodesE2eTest, IdleConnectionsPastTheCapAreShedSoAPosterIsServed) {
    Node node(dir, "capped", "[http]\nmax_open_connections = 40\nmax_connections_per_address = 1000\n",
              "sqlite:" + (dir / "lb.sqlite").string());
    ASSERT_NE(node.port(), 0) << node.log();
    // A crowd of slow clients: some idle, some with half a request sent.
    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (int i = 0; i < 120; ++i) {
        crowd.push_back(std::make_unique<RawConnection>("127.0.0.1", node.port()));
        ASSERT_TRUE(crowd.back()->connected());
        if (i % 2)
            crowd.back()->send("POST /addscore.php HTTP/1.1\r\nHost: x\r\n");
    }
    const auto started = std::chrono::steady_clock::now();
    const auto answer = post(node.port(), "Honest", 5, "01:00:00");
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    const auto metrics = request(node.port(), "GET /metrics HTTP/1.1\r\n");
    EXPECT_NE(metrics.body.find("lumbrik_open_connections "), std::string::npos);
    EXPECT_NE(node.log().find("closing the"), std::string::npos);
}

} // namespace
} // namespace lumbrik
