// The rooms role of the built lumbrik-server, driven over real WebSockets on 127.0.0.1: matchmaking
// by filter and by name with its refusals, versions kept apart, the RPC order with several senders,
// the master re-elected, and clients that flood, send garbage, huge or half frames, freeze or vanish
// — none of which may crash the server or disturb another room. Each case runs its own server.

#include "support/rooms_test_client.h"
#include "support/server_process.h"
#include "support/test_app.h"

#include "protocol/files.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lumbrik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::RoomsTestClient;
using testing::ServerProcess;

// Limits small enough to reach in a test.
constexpr const char* kRoomsLimits = "[rooms]\n"
                                     "messages_per_second = 50\n"
                                     "message_burst = 100\n"
                                     "max_message_bytes = 4096\n"
                                     "hello_timeout_seconds = 2\n";

class RoomsE2eTest : public ::testing::Test {
  protected:
    void TearDown() override {
        server.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void startServer(const std::string& serverSection = "", const std::string& moreLimits = "") {
        const auto config = dir / "lumbrik.toml";
        std::ofstream(config) << "[server]\n" << serverSection << "\n" << kRoomsLimits << moreLimits;
        server = std::make_unique<ServerProcess>(std::vector<std::string>{LUMBRIK_SERVER_BINARY, "--config",
                                                                          config.string(), "--rooms-listen",
                                                                          "127.0.0.1:0"},
                                                 dir / "server.log");
        const std::string line = server->readLine(10s);
        const std::string prefix = "listening rooms 127.0.0.1:";
        ASSERT_TRUE(line.starts_with(prefix)) << "got \"" << line << "\"; log: " << log();
        port = line.substr(prefix.size());
    }

    std::string log() const { return files::readAll(dir / "server.log").value_or(""); }

    // A client that has said hello.
    std::unique_ptr<RoomsTestClient> player(const std::string& nickName, const std::string& version = "0.5") {
        auto client = std::make_unique<RoomsTestClient>(port);
        EXPECT_TRUE(client->open()) << "no connection; log: " << log();
        EXPECT_EQ(client->hello(version, nickName)["t"], "welcome");
        return client;
    }

    // A client that created `room` (with more options) and is its actor 1.
    std::unique_ptr<RoomsTestClient> creator(const std::string& nickName, const std::string& room,
                                             json options = json::object()) {
        auto client = player(nickName);
        options["t"] = "createRoom";
        options["name"] = room;
        client->send(options);
        EXPECT_EQ(client->next("joined")["actor"], 1);
        return client;
    }

    std::unique_ptr<RoomsTestClient> joiner(const std::string& nickName, const std::string& room) {
        auto client = player(nickName);
        client->send({{"t", "joinRoom"}, {"name", room}});
        EXPECT_EQ(client->next("joined")["room"]["name"], room);
        return client;
    }

    fs::path dir = testing::makeTempDir("lumbrik-rooms-e2e");
    std::unique_ptr<ServerProcess> server;
    std::string port;
};

// An RPC from `from` reaches `to` (used to show that a room still works).
void expectRelay(RoomsTestClient& from, RoomsTestClient& to, int n) {
    from.send({{"t", "rpc"}, {"name", "still"}, {"args", {n}}, {"to", "others"}});
    const json got = to.next("rpc", 3s);
    EXPECT_EQ(got.value("args", json::array()), json({n})) << "the other room was disturbed";
}

// One masked client frame (the server refuses unmasked ones), possibly cut short.
std::string maskedFrame(std::uint8_t opcode, const std::string& payload, std::uint64_t declaredLength) {
    std::string frame;
    frame += static_cast<char>(0x80 | opcode);
    if (declaredLength < 126) {
        frame += static_cast<char>(0x80 | declaredLength);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((declaredLength >> shift) & 0xFF);
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return frame;
}

TEST_F(RoomsE2eTest, MatchmakingByFilterAndByNameWithItsRefusals) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto lobby = player("Lou");
    lobby->send({{"t", "joinLobby"}, {"id", 1}});
    EXPECT_EQ(lobby->next("roomList")["rooms"], json::array());

    auto ada = creator("Ada", "k7",
                       {{"maxPlayers", 2},
                        {"properties", {{"RN", "k7"}, {"CAT", "multiplayer_mcq_general"}}},
                        {"lobbyProperties", {"RN", "CAT"}}});
    const json update = lobby->next("roomListUpdate");
    ASSERT_EQ(update["rooms"].size(), 1u);
    EXPECT_EQ(update["rooms"][0]["properties"]["CAT"], "multiplayer_mcq_general");

    auto ben = player("Ben");
    ben->send({{"t", "joinRandomRoom"}, {"filter", {{"CAT", "multiplayer_mcq_general"}}}});
    const json joined = ben->next("joined");
    EXPECT_EQ(joined["room"]["name"], "k7");
    EXPECT_EQ(joined["actor"], 2);
    EXPECT_EQ(ada->next("playerJoined")["player"]["nickName"], "Ben");
    EXPECT_EQ(lobby->next("roomListUpdate")["rooms"][0]["players"], 2);

    auto cid = player("Cid");
    cid->send({{"t", "joinRoom"}, {"name", "k7"}, {"id", 3}});
    const json full = cid->next("error");
    EXPECT_EQ(full["code"], "room_full");
    EXPECT_EQ(full["id"], 3);

    ada->send({{"t", "setRoomOptions"}, {"maxPlayers", 3}, {"open", false}});
    EXPECT_EQ(ben->next("roomOptions")["open"], false);
    cid->send({{"t", "joinRoom"}, {"name", "k7"}});
    EXPECT_EQ(cid->next("error")["code"], "room_closed");
    cid->send({{"t", "joinRoom"}, {"name", "k8"}});
    EXPECT_EQ(cid->next("error")["code"], "room_not_found");
    cid->send({{"t", "createRoom"}, {"name", "k7"}});
    EXPECT_EQ(cid->next("error")["code"], "room_exists");

    // Another version sees none of it and may use the same name.
    auto old = player("Old", "0.4");
    old->send({{"t", "joinLobby"}});
    EXPECT_EQ(old->next("roomList")["rooms"], json::array());
    old->send({{"t", "joinRoom"}, {"name", "k7"}});
    EXPECT_EQ(old->next("error")["code"], "room_not_found");
    old->send({{"t", "createRoom"}, {"name", "k7"}});
    EXPECT_EQ(old->next("joined")["created"], true);
    lobby->pump(200ms);
    lobby->send({{"t", "joinLobby"}});
    EXPECT_EQ(lobby->next("roomList")["rooms"].size(), 1u);
}

TEST_F(RoomsE2eTest, RpcsOfSeveralSendersArriveInOneOrderAndAVanishedMasterIsReplaced) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto ada = creator("Ada", "r", {{"maxPlayers", 3}});
    auto ben = joiner("Ben", "r");
    auto cid = joiner("Cid", "r");
    RoomsTestClient* clients[] = {ada.get(), ben.get(), cid.get()};

    constexpr int kEach = 30;
    for (int i = 0; i < kEach; ++i) {
        for (int s = 0; s < 3; ++s)
            clients[s]->send({{"t", "rpc"}, {"name", "n"}, {"args", {s, i}}});
    }
    std::vector<std::vector<json>> seen(3);
    for (int c = 0; c < 3; ++c) {
        while (seen[c].size() < 3 * kEach) {
            const json rpc = clients[c]->next("rpc");
            ASSERT_FALSE(rpc.empty()) << "client " << c << " got " << seen[c].size();
            seen[c].push_back(rpc["args"]);
        }
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
    std::map<int, int> last{{0, -1}, {1, -1}, {2, -1}};
    for (const auto& args : seen[0]) {
        EXPECT_EQ(args[1].get<int>(), last[args[0].get<int>()] + 1) << "a sender's calls out of order";
        last[args[0].get<int>()] = args[1];
    }

    // The master sends one call whole, starts another and vanishes in the middle of it.
    ada->send({{"t", "rpc"}, {"name", "whole"}});
    const std::string cut = R"({"t":"rpc","name":"cut","args":[1,2,3]})";
    ada->sendRaw(maskedFrame(0x1, cut.substr(0, 10), cut.size()));
    ada->vanish();
    for (RoomsTestClient* other : {ben.get(), cid.get()}) {
        EXPECT_EQ(other->next("rpc")["name"], "whole");
        const auto left = other->receive();
        ASSERT_TRUE(left);
        EXPECT_EQ((*left)["t"], "playerLeft");
        EXPECT_EQ((*left)["actor"], 1);
        EXPECT_EQ((*left)["reason"], "disconnected");
        const json master = other->next("masterChanged");
        EXPECT_EQ(master["actor"], 2);
    }
    expectRelay(*ben, *cid, 7);
}

TEST_F(RoomsE2eTest, AFloodIsDroppedWithAnErrorAndOtherRoomsGoOn) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto flood = creator("Flo", "x");
    auto partner = joiner("Pat", "x");
    auto hal = creator("Hal", "y");
    auto ivy = joiner("Ivy", "y");

    for (int i = 0; i < 300 && flood->open(); ++i)
        flood->send({{"t", "rpc"}, {"name", "spam"}, {"args", {i}}, {"to", "others"}});
    const json error = flood->next("error");
    EXPECT_EQ(error["code"], "rate_limited");
    EXPECT_EQ(error["fatal"], true);
    EXPECT_EQ(flood->waitClosed(), 1008);
    const json left = partner->next("playerLeft");
    EXPECT_EQ(left["reason"], "disconnected");
    expectRelay(*hal, *ivy, 1);
    expectRelay(*ivy, *hal, 2);
}

TEST_F(RoomsE2eTest, BrokenClientsNeverDisturbTheServerOrOtherRooms) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto hal = creator("Hal", "bystanders");
    auto ivy = joiner("Ivy", "bystanders");

    const std::string big(100 * 1024, 'x');
    const struct Case {
        const char* label;
        std::function<void(RoomsTestClient&)> act;
        const char* error; // expected error code, or "" for none
        int close;         // expected close code, -1 for a plain TCP end
    } cases[] = {
        {"garbage text", [](RoomsTestClient& c) { c.sendText("{{{ not json"); }, "bad_message", 1008},
        {"binary frame", [](RoomsTestClient& c) { c.sendBinary(std::string("\x00\x01\x02", 3)); },
         "bad_message", 1008},
        {"invalid UTF-8", [](RoomsTestClient& c) { c.sendText("{\"t\":\"ping\",\"echo\":\"\xFF\xFE\"}"); },
         "", 1007},
        {"message over the limit",
         [&big](RoomsTestClient& c) { c.sendText(R"({"t":"ping","echo":")" + big + R"("})"); },
         "message_too_big", 1009},
        {"frame claiming a terabyte",
         [](RoomsTestClient& c) {
             c.sendRaw(maskedFrame(0x1, std::string(8000, 'a'), std::uint64_t{1} << 40));
         },
         "message_too_big", 1009},
        {"unmasked frame", [](RoomsTestClient& c) { c.sendRaw(std::string("\x81\x02{}", 4)); }, "", 1002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto bad = joiner("Bad", "bystanders");
        hal->next("playerJoined");
        c.act(*bad);
        if (*c.error) {
            const json error = bad->next("error");
            EXPECT_EQ(error["code"], c.error);
        }
        EXPECT_EQ(bad->waitClosed(8s), c.close) << log();
        EXPECT_EQ(hal->next("playerLeft")["reason"], "disconnected");
        expectRelay(*hal, *ivy, 3);
    }

    {
        SCOPED_TRACE("bytes that are no HTTP");
        boost::asio::io_context ioc;
        boost::asio::ip::tcp::socket raw(ioc);
        raw.connect(
            {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port))});
        boost::asio::write(raw, boost::asio::buffer(std::string("\x16\x03\x01 garbage\r\n\r\n\r\n")));
        std::string answer(256, '\0');
        boost::system::error_code ec;
        boost::asio::read(raw, boost::asio::buffer(answer), ec);
        EXPECT_EQ(ec, boost::asio::error::eof) << "the server keeps a broken request open";
    }
    {
        SCOPED_TRACE("no hello");
        RoomsTestClient silent(port);
        EXPECT_EQ(silent.next("error", 4s)["code"], "hello_timeout");
        EXPECT_EQ(silent.waitClosed(), 1008);
    }
    expectRelay(*ivy, *hal, 4);
    auto late = player("Late");
    EXPECT_TRUE(late->open());
}

// A peer that went away without a word (its phone lost the network) reads nothing and answers no
// ping; the server drops it after the idle time-out, while a peer that keeps reading stays.
TEST_F(RoomsE2eTest, AHalfOpenConnectionLeavesItsRoomAfterTheIdleTimeOut) {
    ASSERT_NO_FATAL_FAILURE(startServer("", "idle_timeout_seconds = 2\n"));
    auto hal = creator("Hal", "r");
    auto frozen = joiner("Ice", "r");
    hal->next("playerJoined");
    const auto start = std::chrono::steady_clock::now();
    const json left = hal->next("playerLeft", 8s);
    EXPECT_EQ(left["actor"], 2);
    EXPECT_EQ(left["reason"], "disconnected");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_TRUE(hal->open());
}

TEST_F(RoomsE2eTest, ConnectionsOverTheLimitAreRefusedAtTheUpgrade) {
    ASSERT_NO_FATAL_FAILURE(startServer("", "max_connections = 2\n"));
    auto ada = player("Ada");
    auto ben = player("Ben");
    RoomsTestClient third(port);
    EXPECT_FALSE(third.open());
    ben->close();
    ada->pump(300ms);
    RoomsTestClient fourth(port);
    EXPECT_TRUE(fourth.open()) << "a closed connection frees its place";
    EXPECT_EQ(fourth.hello()["t"], "welcome");
}

TEST_F(RoomsE2eTest, ServesWebSocketsOverTlsWithACertificate) {
    const fs::path certs = dir / "certs";
    fs::create_directories(certs);
    const std::string d = certs.string();
    const std::string script =
        "cd '" + d +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout server.key -out "
        "server.pem";
    ASSERT_EQ(std::system(("(" + script + ") >'" + d + "/openssl.log' 2>&1").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(startServer("tls_cert = \"" + (certs / "server.pem").string() +
                                        "\"\ntls_key = \"" + (certs / "server.key").string() + "\"\n"));
    testing::RoomsTlsTestClient secure(port);
    ASSERT_TRUE(secure.open()) << log();
    EXPECT_EQ(secure.hello()["t"], "welcome");
    RoomsTestClient plain(port);
    EXPECT_FALSE(plain.open()) << "a plain connection to the TLS port";
}

TEST_F(RoomsE2eTest, StoppingTheServerClosesEveryConnectionAsGoingAway) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto ada = creator("Ada", "r");
    auto ben = joiner("Ben", "r");
    ASSERT_EQ(ada->next("playerJoined")["player"]["actor"], 2);
    std::thread stopper([&] { EXPECT_EQ(server->terminate(5s), 0); });
    EXPECT_EQ(ada->waitClosed(), 1001);
    EXPECT_EQ(ben->waitClosed(), 1001);
    stopper.join();
}

} // namespace
} // namespace lumbrik
