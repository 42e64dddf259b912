// lumbrik-server under hostile traffic: many clients at once sending forged hashes, broken forms,
// bodies and headers over the caps, garbage and requests that stop half-way, plus connections that
// trickle a request byte by byte and hold it open. Meanwhile an honest player posts a score with
// the game's own HTTP client and reads it back, and the server stays up and stops cleanly.
//
// The attackers connect from other loopback addresses (127.1.x.y), so that, as on the internet,
// they have rate-limit buckets of their own and the player's bucket is untouched.

#include "platform/http.h"
#include "protocol/files.h"
#include "protocol/leaderboard_protocol.h"
#include "support/raw_connection.h"
#include "support/server_process.h"
#include "support/slow_build.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lumbrik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RawConnection;
using testing::ServerProcess;

constexpr const char* kSecret = "h0st1le";
// The flood lasts until it has sent this many requests and every answer below has come, but no
// longer than the limit.
constexpr int kFlood = 1000;
constexpr auto kFloodLimit = 60s;

std::string postRequest(const std::string& body, const std::string& contentType,
                        const std::string& extraHeaders = "") {
    return "POST " + std::string(leaderboard::kAddScorePath) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + "Content-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// One hostile request of each kind, the statuses it may be answered with (0: the server closed
// the connection first), and whether an answer is read at all.
struct Attack {
    const char* kind;
    std::string request;
    std::set<int> allowed;
    bool readsAnswer = true;
};

std::vector<Attack> attacks() {
    const std::string form = "application/x-www-form-urlencoded";
    const std::string chunk(8 * 1024, 'x');
    std::string chunked = "POST " + std::string(leaderboard::kAddScorePath) +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + form +
                          "\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 3; ++i)
        chunked += "2000\r\n" + chunk + "\r\n";
    chunked += "0\r\n\r\n";
    return {
        {"forged hash",
         postRequest("name=Eve&score=9&time=00:00:01&hash=" + std::string(32, '0') + "&affiliation=", form),
         {403, 429}},
        {"broken form", postRequest("name=%G1&score=9&&=&time", form), {400, 429}},
        {"bad fields", postRequest("name=&score=99&time=1:2:3&hash=x&affiliation=", form), {400, 429}},
        {"not a form", postRequest("{\"name\":\"Eve\"}", "application/json"), {415, 429}},
        {"huge declared body",
         "POST " + std::string(leaderboard::kAddScorePath) +
             " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + form +
             "\r\nContent-Length: 100000000\r\n\r\n",
         {413}},
        {"huge chunked body", chunked, {413, 0}},
        {"huge header", postRequest("a=1", form, "X-Pad: " + std::string(9000, 'a') + "\r\n"), {431, 400, 0}},
        {"garbage", "\x16\x03\x01\x02\x00 not http at all\r\n\r\n", {400, 0}},
        {"cut off", "POST " + std::string(leaderboard::kAddScorePath) + " HTTP/1.1\r\nContent-Le", {}, false},
    };
}

class HostileTrafficE2eTest : public ::testing::Test {
  protected:
    void TearDown() override {
        server.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir = testing::makeTempDir("lumbrik-hostile");
    std::unique_ptr<ServerProcess> server;
};

HttpResponse await(HttpClient& client, const std::shared_ptr<HttpRequest>& request) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!request->ready() && std::chrono::steady_clock::now() < deadline)
        client.poll(20ms);
    EXPECT_TRUE(request->ready()) << request->url();
    return request->result();
}

TEST_F(HostileTrafficE2eTest, AnHonestPlayerIsServedWhileAttackersFloodTheLeaderboard) {
    std::ofstream(dir / "lumbrik.toml") << "[secrets]\nleaderboard_secret = \"" << kSecret << "\"\n";
    server = std::make_unique<ServerProcess>(
        std::vector<std::string>{LUMBRIK_SERVER_BINARY, "--config", (dir / "lumbrik.toml").string(),
                                 "--leaderboard-listen", "127.0.0.1:0", "--db",
                                 "sqlite:" + (dir / "lb.sqlite").string()},
        dir / "server.log");
    const std::string line = server->readLine(10s);
    const std::string prefix = "listening leaderboard 127.0.0.1:";
    ASSERT_TRUE(line.starts_with(prefix)) << "got \"" << line << "\"";
    const int port = std::stoi(line.substr(prefix.size()));
    const std::string host = "http://127.0.0.1:" + std::to_string(port);

    const auto kinds = attacks();
    // The answers every attack must have met before the flood may stop.
    const std::vector<std::pair<const char*, int>> required = {
        {"forged hash", 403}, {"forged hash", 429},        {"broken form", 400},
        {"not a form", 415},  {"huge declared body", 413}, {"huge header", 431}};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;                // a request went out, or the flood stops
    std::map<std::string, std::map<int, int>> seen; // kind -> status -> count, under `mutex`
    int sent = 0;                                   // under `mutex`
    // Waits up to `limit` for `done` (called under `mutex`).
    const auto waitFor = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, done);
    };
    const auto floodCovered = [&] {
        return sent > kFlood && std::all_of(required.begin(), required.end(), [&](const auto& r) {
                   const auto kind = seen.find(r.first);
                   return kind != seen.end() && kind->second.contains(r.second);
               });
    };

    // Attackers: each request on a new connection. Attacker 0 always uses one address, so it runs
    // into the rate limit; the others spread over 200 addresses each.
    std::vector<std::thread> attackers;
    for (int t = 0; t < 12; ++t) {
        attackers.emplace_back([&, t] {
            for (int n = 0; !stop; ++n) {
                const auto& attack = kinds[static_cast<std::size_t>(n + t) % kinds.size()];
                const std::string source =
                    "127.1." + std::to_string(t) + "." + std::to_string(t == 0 ? 1 : n % 200 + 1);
                RawConnection connection(source, port);
                if (!connection.connected()) {
                    std::lock_guard lock(mutex);
                    ++seen["connect failed"][0];
                    continue;
                }
                connection.send(attack.request);
                const int status = attack.readsAnswer ? connection.status() : 0;
                {
                    std::lock_guard lock(mutex);
                    ++sent;
                    if (attack.readsAnswer)
                        ++seen[attack.kind][status];
                }
                changed.notify_all();
            }
        });
    }

    // Slow clients: a request's head or body a byte at a time, never finished; they stay
    // connected until the server is stopped.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<RawConnection>("127.2.0." + std::to_string(i + 1), port));
        if (i % 2 == 1)
            slow.back()->send(
                postRequest(std::string(300, 'a'), "application/x-www-form-urlencoded").substr(0, 150));
    }
    // A byte every 100 ms on each, until the flood stops.
    std::thread trickler([&] {
        do {
            for (auto& connection : slow)
                connection->send("a");
        } while (!waitFor([&] { return stop.load(); }, 100ms));
    });

    // The player, once the flood is running.
    EXPECT_TRUE(waitFor([&] { return sent >= 100; }, kFloodLimit)) << "the flood did not start";
    spdlog::logger quiet("http", std::make_shared<spdlog::sinks::null_sink_mt>());
    HttpClient client(quiet, HttpOptions{});
    const auto asked = std::chrono::steady_clock::now();
    const auto posted =
        await(client, client.postForm(leaderboard::addScoreUrl(host),
                                      leaderboard::addScoreFields(
                                          "Honest Hal", 6, "00:42:17",
                                          leaderboard::addScoreHash("Honest Hal", 6, kSecret), "Fair Play")));
    const auto listed = await(client, client.get(leaderboard::scoreListUrl(host)));
    const auto took = std::chrono::steady_clock::now() - asked;

    EXPECT_TRUE(waitFor(floodCovered, kFloodLimit)) << "the flood did not reach every answer in time";
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    for (auto& attacker : attackers)
        attacker.join();
    trickler.join();

    ASSERT_EQ(posted.status, 200) << posted.body;
    EXPECT_EQ(leaderboard::parseAddScoreAnswer(posted.body), "1");
    ASSERT_EQ(listed.status, 200);
    EXPECT_EQ(leaderboard::parseScoreList(listed.body),
              (std::vector<leaderboard::LeaderboardEntry>{{"1. Honest Hal", "6", "00:42:17", "Fair Play"}}));
    EXPECT_LT(took, 5s * testing::kSlowBuild) << "the player waited that long for two answers";

    // Every attack got only the answers it should, the caps and the limit were all reached, and
    // none got through or broke the server (no 2xx, no 5xx).
    EXPECT_GT(sent, kFlood) << "the flood was too thin to mean much";
    EXPECT_EQ(seen.count("connect failed"), 0u) << seen["connect failed"][0] << " connections were refused";
    for (const auto& attack : kinds) {
        if (!attack.readsAnswer)
            continue;
        for (const auto& [status, count] : seen[attack.kind])
            EXPECT_TRUE(attack.allowed.contains(status))
                << attack.kind << " answered " << status << " × " << count;
    }
    for (const auto& [kind, status] : required)
        EXPECT_GT(seen[kind][status], 0) << kind << " never answered " << status;

    // Still up, and it stops cleanly with the slow clients still connected.
    const auto after = await(client, client.get(leaderboard::scoreListUrl(host)));
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(server->terminate(10s), 0);
}

} // namespace
} // namespace lumbrik
