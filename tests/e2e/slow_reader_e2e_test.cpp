// lumbrik-server's write paths under clients that read too slowly or not at all: a rooms client
// pushed past max_send_queue_bytes by its room's traffic, and HTTP clients that stall in the middle
// of a large file, vanish with a reset half-way, or pipeline answers they never read. Meanwhile an
// honest client keeps asking and must be answered every time; its p99 is printed. The sanitizer
// build runs these too: the slow rooms reader is the case that once read a freed send buffer.

#include "platform/http.h"
#include "protocol/files.h"
#include "protocol/leaderboard_protocol.h"
#include "support/raw_connection.h"
#include "support/rooms_test_client.h"
#include "support/server_process.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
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
using nlohmann::json;
using testing::RawConnection;
using testing::RoomsTestClient;
using testing::ServerProcess;
using Clock = std::chrono::steady_clock;

// The 99th percentile of latencies in ms (the largest one for fewer than 100).
double p99(std::vector<double> ms) {
    if (ms.empty())
        return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

class SlowReaderE2eTest : public ::testing::Test {
  protected:
    void TearDown() override {
        server.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Starts the server with `config` and these flags; the port of each role in `roles`, in order.
    std::vector<int> start(const std::string& config, std::vector<std::string> flags,
                           const std::vector<std::string>& roles) {
        std::ofstream(dir / "lumbrik.toml") << config;
        std::vector<std::string> args{LUMBRIK_SERVER_BINARY, "--config", (dir / "lumbrik.toml").string()};
        args.insert(args.end(), flags.begin(), flags.end());
        server = std::make_unique<ServerProcess>(args, dir / "server.log");
        std::vector<int> ports;
        for (const auto& role : roles) {
            const std::string line = server->readLine(10s);
            const std::string prefix = "listening " + role + " 127.0.0.1:";
            EXPECT_TRUE(line.starts_with(prefix)) << "got \"" << line << "\"; log: " << log();
            ports.push_back(line.starts_with(prefix) ? std::stoi(line.substr(prefix.size())) : 0);
        }
        return ports;
    }

    std::string log() const { return files::readAll(dir / "server.log").value_or(""); }

    fs::path dir = testing::makeTempDir("lumbrik-slow-reader");
    std::unique_ptr<ServerProcess> server;
};

TEST_F(SlowReaderE2eTest, ARoomsClientTooSlowForItsQueueGetsSendQueueFullAndTheOthersStayServed) {
    const auto ports = start("[rooms]\nmax_send_queue_bytes = 65536\nmessages_per_second = 5000\n"
                             "message_burst = 5000\n",
                             {"--rooms-listen", "127.0.0.1:0"}, {"rooms"});
    ASSERT_NE(ports[0], 0);
    const std::string port = std::to_string(ports[0]);
    const auto player = [&](const std::string& nickName, testing::RoomsTestClientOptions options = {}) {
        auto client = std::make_unique<RoomsTestClient>(port, "/rooms", options);
        EXPECT_EQ(client->hello("0.5", nickName)["t"], "welcome");
        return client;
    };

    auto flood = player("Flo");
    flood->send({{"t", "createRoom"}, {"name", "busy"}});
    ASSERT_EQ(flood->next("joined")["actor"], 1);
    auto slow = player("Sly", {.source = "127.0.0.1", .receiveBuffer = 4096});
    slow->send({{"t", "joinRoom"}, {"name", "busy"}});
    ASSERT_EQ(slow->next("joined")["actor"], 2);
    flood->next("playerJoined");

    // The honest player pings the server from another room for as long as the attack lasts.
    auto hal = player("Hal");
    hal->send({{"t", "createRoom"}, {"name", "calm"}});
    ASSERT_EQ(hal->next("joined")["actor"], 1);
    std::atomic<bool> stop{false};
    std::vector<double> latencies;
    int unanswered = 0;
    std::thread honest([&] {
        for (int n = 0; !stop; ++n) {
            const auto asked = Clock::now();
            hal->send({{"t", "ping"}, {"echo", n}});
            if (hal->next("pong", 3s).value("echo", json()) != n)
                ++unanswered;
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            std::this_thread::sleep_for(5ms);
        }
    });

    // Events of 12 KB each to the one reader that does not read, until the server gives up on it:
    // past its 64 KiB queue and whatever the kernel's send buffer (up to 4 MiB) holds.
    const std::string blob(12'000, 'x');
    json left = json::object();
    for (int i = 0; i < 2000 && flood->open() && left.empty(); ++i) {
        flood->send({{"t", "event"}, {"code", 7}, {"data", blob}});
        if (i % 50 == 49)
            left = flood->next("playerLeft", 20ms);
    }
    if (left.empty())
        left = flood->next("playerLeft", 5s);
    EXPECT_EQ(left.value("actor", 0), 2) << "the slow reader did not leave its room at once; log: " << log();

    // The slow reader reads again: what was written before the overflow, then the error and the close.
    const json error = slow->next("error", 5s);
    EXPECT_EQ(error.value("code", ""), "send_queue_full") << log();
    EXPECT_EQ(error.value("fatal", false), true);
    EXPECT_EQ(slow->waitClosed(5s), 1008);

    std::this_thread::sleep_for(300ms);
    stop = true;
    honest.join();
    EXPECT_TRUE(flood->open()) << "the sender was dropped with the slow reader";
    EXPECT_EQ(unanswered, 0);
    ASSERT_FALSE(latencies.empty());
    std::cout << "honest rooms client: " << latencies.size() << " pings, p99 " << p99(latencies) << " ms\n";
    EXPECT_LT(p99(latencies), 1000.0) << "the honest player was starved";
    EXPECT_NE(log().find("dropped: send_queue_full"), std::string::npos) << log();
    EXPECT_EQ(server->terminate(10s), 0);
}

TEST_F(SlowReaderE2eTest, HttpRolesServeAnHonestClientWhileReadersStallVanishOrNeverRead) {
    const fs::path root = dir / "host";
    fs::create_directories(root);
    std::string big(8 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    ASSERT_TRUE(files::writeAtomic(root / "big.bin", big).ok());
    ASSERT_TRUE(files::writeAtomic(root / "small.txt", "small\n").ok());
    const auto ports =
        start("[secrets]\nleaderboard_secret = \"s10w\"\n",
              {"--content-listen", "127.0.0.1:0", "--content-root", root.string(), "--leaderboard-listen",
               "127.0.0.1:0", "--db", "sqlite:" + (dir / "lb.sqlite").string()},
              {"leaderboard", "content"});
    const int leaderboardPort = ports[0], contentPort = ports[1];
    ASSERT_NE(contentPort, 0);
    ASSERT_NE(leaderboardPort, 0);
    const std::string getBig = "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    // Readers that take the head of the big file and then stop reading, each from its own address.
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 16; ++i) {
        stalled.push_back(
            std::make_unique<RawConnection>("127.4.0." + std::to_string(i + 1), contentPort, 4096));
        ASSERT_TRUE(stalled.back()->send(getBig));
        EXPECT_EQ(stalled.back()->status(), 200);
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> attackers;
    // Readers that vanish with a reset a little way into the big file.
    attackers.emplace_back([&] {
        for (int n = 0; !stop; ++n) {
            RawConnection vanishing("127.4.1." + std::to_string(n % 200 + 1), contentPort, 8192);
            vanishing.send(getBig);
            vanishing.readAtLeast(static_cast<std::size_t>(64 * 1024 * (n % 4)));
            vanishing.reset();
        }
    });
    // Clients that pipeline a hundred requests, read none of the answers, and reset.
    attackers.emplace_back([&] {
        std::string lists, heads;
        for (int i = 0; i < 100; ++i) {
            lists +=
                "GET " + std::string(leaderboard::kScoreListPath) + "?start=0 HTTP/1.1\r\nHost: x\r\n\r\n";
            heads += "HEAD /big.bin HTTP/1.1\r\nHost: x\r\n\r\nGET /small.txt HTTP/1.1\r\nHost: x\r\n\r\n";
        }
        for (int n = 0; !stop; ++n) {
            const bool toContent = n % 2 == 1;
            RawConnection greedy("127.4.2." + std::to_string(n % 200 + 1),
                                 toContent ? contentPort : leaderboardPort, 4096);
            greedy.send(toContent ? heads : lists);
            std::this_thread::sleep_for(20ms);
            greedy.reset();
        }
    });

    // The honest client, from 127.0.0.1, with the game's HTTP client.
    spdlog::logger quiet("http", std::make_shared<spdlog::sinks::null_sink_mt>());
    HttpClient client(quiet, HttpOptions{});
    const std::string content = "http://127.0.0.1:" + std::to_string(contentPort);
    const std::string lb = "http://127.0.0.1:" + std::to_string(leaderboardPort);
    const auto fetch = [&](const std::string& url) {
        const auto request = client.get(url);
        const auto deadline = Clock::now() + 10s;
        while (!request->ready() && Clock::now() < deadline)
            client.poll(5ms);
        return request->ready() ? request->result() : HttpResponse{};
    };
    std::vector<double> latencies;
    int failed = 0;
    const auto attackEnds = Clock::now() + 3s;
    while (Clock::now() < attackEnds) {
        for (const auto& url : {content + "/small.txt", leaderboard::scoreListUrl(lb)}) {
            const auto asked = Clock::now();
            if (fetch(url).status != 200)
                ++failed;
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        }
    }
    const auto whole = fetch(content + "/big.bin");
    stop = true;
    for (auto& attacker : attackers)
        attacker.join();

    EXPECT_EQ(failed, 0);
    std::cout << "honest HTTP client: " << latencies.size() << " requests, p99 " << p99(latencies) << " ms\n";
    EXPECT_LT(p99(latencies), 1000.0) << "the honest client was starved";
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == big) << "the big file came back with " << whole.body.size() << " bytes";

    // A stalled reader that reads again gets the rest of the file intact.
    const auto bodyAt = stalled.front()->readAtLeast(1).find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    const std::string& rest = stalled.front()->readAtLeast(bodyAt + 4 + big.size());
    EXPECT_TRUE(rest.substr(bodyAt + 4) == big) << "got " << rest.size() - bodyAt - 4 << " bytes";
    stalled.clear();
    EXPECT_EQ(server->terminate(10s), 0);
}

} // namespace
} // namespace lumbrik
