// The per-address caps of lumbrik-server: one address may hold only so many connections of each
// role and so many rooms; the next one is refused with a reason and a log line while another
// address (the honest player on 127.0.0.1) is served; a freed place can be taken again; and an
// address listed in server.per_address_exempt is not capped. The greedy client connects from
// 127.5.x.y, as a second machine would.

#include "protocol/files.h"
#include "support/raw_connection.h"
#include "support/rooms_test_client.h"
#include "support/server_process.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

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
using testing::RoomsTestClient;
using testing::RoomsTestClientOptions;
using testing::ServerProcess;

constexpr const char* kGreedy = "127.5.0.1";

class PerAddressE2eTest : public ::testing::Test {
  protected:
    void TearDown() override {
        server.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Starts one role with `config`; its port.
    int start(const std::string& role, const std::string& config) {
        std::ofstream(dir / "lumbrik.toml") << config;
        fs::create_directories(dir / "host");
        std::ofstream(dir / "host" / "index.html") << "hello\n";
        std::vector<std::string> args{LUMBRIK_SERVER_BINARY, "--config", (dir / "lumbrik.toml").string(),
                                      "--" + role + "-listen", "127.0.0.1:0"};
        if (role == "content")
            args.insert(args.end(), {"--content-root", (dir / "host").string()});
        if (role == "leaderboard")
            args.insert(args.end(), {"--db", "sqlite:" + (dir / "lb.sqlite").string()});
        server = std::make_unique<ServerProcess>(args, dir / "server.log");
        const std::string line = server->readLine(10s);
        const std::string prefix = "listening " + role + " 127.0.0.1:";
        EXPECT_TRUE(line.starts_with(prefix)) << "got \"" << line << "\"; log: " << log();
        return line.starts_with(prefix) ? std::stoi(line.substr(prefix.size())) : 0;
    }

    std::string log() const { return files::readAll(dir / "server.log").value_or(""); }

    fs::path dir = testing::makeTempDir("lumbrik-per-address");
    std::unique_ptr<ServerProcess> server;
};

// Each HTTP role, with and without the exemption: two idle connections of the greedy address hold
// its two places; a third is answered 429 (or served when exempt); the player is served either way.
TEST_F(PerAddressE2eTest, HttpRolesCapTheConnectionsOfOneAddress) {
    struct Case {
        const char* role;
        const char* path;
        const char* exempt;
        int third; // the status of the greedy address's third connection
    };
    const Case cases[] = {
        {"content", "/", "", 429},
        {"leaderboard", "/fileadmin/Editors_English/18_vedaraviriv/getscores.php?start=0", "", 429},
        {"content", "/", "127.5.0.1", 200},
        {"leaderboard", "/fileadmin/Editors_English/18_vedaraviriv/getscores.php?start=0", "loopback", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " exempt=\"" + c.exempt + "\"");
        const int port = start(c.role, std::string("[secrets]\nleaderboard_secret = \"c4ps\"\n[server]\n"
                                                   "per_address_exempt = \"") +
                                           c.exempt + "\"\n[http]\nmax_connections_per_address = 2\n");
        ASSERT_NE(port, 0);
        const std::string request =
            std::string("GET ") + c.path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        RawConnection first(kGreedy, port), second(kGreedy, port);
        ASSERT_TRUE(first.connected() && second.connected());
        std::this_thread::sleep_for(100ms); // both are counted before the third arrives

        RawConnection third(kGreedy, port);
        ASSERT_TRUE(third.send(request));
        EXPECT_EQ(third.status(), c.third);
        if (c.third == 429) {
            EXPECT_NE(third.readAtLeast(1000).find("too many connections from this address"),
                      std::string::npos);
        }

        RawConnection player("127.0.0.1", port);
        ASSERT_TRUE(player.send(request));
        EXPECT_EQ(player.status(), 200);

        // A place the greedy address gives up can be taken again.
        ASSERT_TRUE(first.send(request));
        EXPECT_EQ(first.status(), 200);
        first.readAtLeast(1 << 20); // until the server closes it
        std::this_thread::sleep_for(100ms);
        RawConnection fourth(kGreedy, port);
        ASSERT_TRUE(fourth.send(request));
        EXPECT_EQ(fourth.status(), 200);

        const bool logged =
            log().find("client=127.5.0.1 refused: the address holds max_connections_per_address (2)") !=
            std::string::npos;
        EXPECT_EQ(logged, c.third == 429) << log();
        server.reset();
    }
}

TEST_F(PerAddressE2eTest, TheRoomsRoleCapsTheConnectionsAndRoomsOfOneAddress) {
    const int port = start("rooms", "[rooms]\nmax_connections_per_address = 3\nmax_rooms_per_address = 2\n");
    ASSERT_NE(port, 0);
    const auto client = [&](const std::string& source) {
        return std::make_unique<RoomsTestClient>(
            std::to_string(port), "/rooms", RoomsTestClientOptions{.source = source, .receiveBuffer = 0});
    };
    const auto create = [](RoomsTestClient& c, const std::string& room) {
        c.send({{"t", "createRoom"}, {"name", room}});
        const auto answer = c.receive();
        return answer ? answer->value("t", "") + " " + answer->value("code", "") : std::string("nothing");
    };

    std::vector<std::unique_ptr<RoomsTestClient>> greedy;
    for (int i = 0; i < 3; ++i) {
        greedy.push_back(client(kGreedy));
        ASSERT_TRUE(greedy.back()->open());
        EXPECT_EQ(greedy.back()->hello()["t"], "welcome");
    }
    auto fourth = client(kGreedy);
    EXPECT_FALSE(fourth->open());
    EXPECT_EQ(fourth->upgradeStatus(), 429);
    EXPECT_NE(log().find("client=127.5.0.1 refused: the address holds max_connections_per_address (3)"),
              std::string::npos);

    EXPECT_EQ(create(*greedy[0], "a"), "joined ");
    EXPECT_EQ(create(*greedy[1], "b"), "joined ");
    EXPECT_EQ(create(*greedy[2], "c"), "error too_many_rooms");
    EXPECT_TRUE(greedy[2]->open()) << "a refusal is not fatal";

    auto player = client("127.0.0.1");
    ASSERT_TRUE(player->open()) << "the player was refused: " << player->upgradeStatus();
    EXPECT_EQ(player->hello()["t"], "welcome");
    EXPECT_EQ(create(*player, "mine"), "joined ");

    // The rooms count while they exist: once "a" is gone the address may create another.
    greedy[0]->close();
    greedy[1]->pump(200ms);
    EXPECT_EQ(create(*greedy[2], "c"), "joined ");
    EXPECT_NE(log().find("too_many_rooms: 127.5.0.1 holds max_rooms_per_address (2)"), std::string::npos)
        << log();
    auto again = client(kGreedy);
    EXPECT_TRUE(again->open()) << "a closed connection frees its address's place";
}

TEST_F(PerAddressE2eTest, AnExemptAddressIsNotCappedInRooms) {
    const int port = start("rooms", "[server]\nper_address_exempt = \"10.0.0.9, loopback\"\n"
                                    "[rooms]\nmax_connections_per_address = 1\nmax_rooms_per_address = 1\n");
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<RoomsTestClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RoomsTestClient>(
            std::to_string(port), "/rooms", RoomsTestClientOptions{.source = kGreedy, .receiveBuffer = 0}));
        ASSERT_TRUE(clients.back()->open());
        clients.back()->hello();
        clients.back()->send({{"t", "createRoom"}, {"name", "r" + std::to_string(i)}});
        EXPECT_EQ(clients.back()->next("joined")["actor"], 1);
    }
}

TEST_F(PerAddressE2eTest, AnExemptionThatIsNotAnAddressStopsTheServer) {
    std::ofstream(dir / "lumbrik.toml") << "[server]\nper_address_exempt = \"127.0.0.1 localhost\"\n";
    ServerProcess bad(
        {LUMBRIK_SERVER_BINARY, "--config", (dir / "lumbrik.toml").string(), "--rooms-listen", "127.0.0.1:0"},
        dir / "server.log");
    EXPECT_EQ(bad.readLine(10s), "");
    EXPECT_EQ(bad.terminate(5s), 1);
    EXPECT_NE(log().find("\"localhost\" is neither an IP address nor \"loopback\""), std::string::npos)
        << log();
}

} // namespace
} // namespace lumbrik
