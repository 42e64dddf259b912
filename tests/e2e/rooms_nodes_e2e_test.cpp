// Several rooms nodes sharing one directory in the test Redis (LUMBRIK_TEST_REDIS, started by
// scripts/test): players on different nodes meet through random matching (the game's client
// follows the redirect by itself) and play in one room; the lobby of each node lists the rooms of
// every node; a node that is killed drops out of the others' lobbies; with Redis away a node keeps
// its own rooms, refuses what needs the directory at once, and comes back by itself.

#include "platform/rooms.h"

#include "server/shared_backends.h"
#include "support/rooms_server_process.h"
#include "support/rooms_test_client.h"
#include "support/tcp_proxy.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lumbrik {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::RoomsServerProcess;
using testing::TestApp;
using Client = testing::BasicRoomsTestClient<false>;

constexpr const char* kMcq = "multiplayer_mcq_general";

// What a game's rooms client heard that the test looks at.
struct Heard : RoomsListener {
    std::vector<std::string> joinFailures;
    std::vector<std::pair<int, std::vector<std::int32_t>>> rpcs; // sender, arguments
    std::vector<std::string> story; // what else happened, for a failure's message
    void onJoinRoomFailed(const RoomsError& e) override {
        joinFailures.push_back(e.code);
        story.push_back("join failed: " + e.code + " (" + e.message + ")");
    }
    void onRpc(const RoomRpc& r) override { rpcs.emplace_back(r.from, r.args); }
    void onJoinedRoom(bool created) override { story.emplace_back(created ? "created" : "joined"); }
    void onPlayerEntered(const RoomPlayer& p) override { story.push_back("entered: " + p.nickName); }
    void onPlayerLeft(const RoomPlayer& p, bool) override { story.push_back("left: " + p.nickName); }
    void onConnectionLost(const RoomsProblem& p) override { story.push_back("lost: " + p.message); }
    void onError(const RoomsError& e) override { story.push_back("error: " + e.code); }
};

struct Game {
    explicit Game(std::unique_ptr<TestApp> app) : test(std::move(app)) { listening = rooms().listen(heard); }
    RoomsClient& rooms() { return test->app().rooms(); }
    std::unique_ptr<TestApp> test;
    Heard heard;
    RoomsSubscription listening;
};

// The Connect button's request: a random room of the category, or a new one named by the user id.
RoomCreation connectRoom(const std::string& name) {
    RoomCreation r;
    r.name = name;
    r.maxPlayers = 2;
    r.publishUserId = true;
    r.properties = {{"CT", kMcq}};
    r.lobbyProperties = {"CT"};
    return r;
}

std::string nodeSettings(const std::string& redis, const std::string& prefix) {
    return "[rooms]\nredis = \"" + redis + "\"\n[cluster]\nredis_prefix = \"" + prefix + "\"\n";
}

class RoomsNodesE2eTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::redisServer())
            GTEST_SKIP() << testing::kNoRedis;
        redis = std::make_unique<testing::RedisPrefix>();
    }
    void TearDown() override {
        games.clear();
        nodes.clear();
    }

    RoomsServerProcess& startNode(const std::string& redisUrl = {}) {
        nodes.push_back(std::make_unique<RoomsServerProcess>(
            RoomsServerProcess::Security::Plain,
            nodeSettings(redisUrl.empty() ? testing::redisServer() : redisUrl, redis->prefix())));
        return *nodes.back();
    }
    std::string nodeList() const {
        std::string list;
        for (const auto& node : nodes)
            list += node->url() + " ";
        return list;
    }
    // A game whose rooms address is `home`, allowed to follow redirects to every node started.
    Game& addGame(const std::string& nick, const RoomsServerProcess& home) {
        const std::string nodesText = nodeList();
        auto test = std::make_unique<TestApp>(nick, std::nullopt, [&](AppOptions& options) {
            options.settings.hosts.rooms = home.url();
            options.settings.hosts.roomsNodes = nodesText;
        });
        games.push_back(std::make_unique<Game>(std::move(test)));
        games.back()->rooms().setNickName(nick);
        return *games.back();
    }
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            for (auto& g : games)
                g->test->app().frame(TestApp::kDt);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Every player's state and the nodes' logs, for a failure's message.
    std::string state() const {
        std::string text;
        for (const auto& g : games) {
            auto& rooms = g->test->app().rooms();
            text += rooms.nickName() + " (home " + g->test->app().settings().hosts.rooms + "): at " +
                    rooms.address() + (rooms.connected() ? "" : " NOT CONNECTED") + ", ";
            text += rooms.inRoom()
                        ? "in '" + rooms.room()->name + "' of " + std::to_string(rooms.room()->playerCount())
                        : std::string("in no room");
            text += "; heard:";
            for (const auto& line : g->heard.story)
                text += " [" + line + "]";
            text += "\n";
        }
        for (std::size_t i = 0; i < nodes.size(); ++i)
            text += "--- node " + std::to_string(i) + " " + nodes[i]->url() + " log:\n" + nodes[i]->log();
        return text;
    }

    std::unique_ptr<testing::RedisPrefix> redis;
    std::vector<std::unique_ptr<RoomsServerProcess>> nodes;
    std::vector<std::unique_ptr<Game>> games;
};

// A raw client on a node, said hello and in the lobby.
std::unique_ptr<Client> lobbyClient(const RoomsServerProcess& node, const std::string& nick) {
    auto c = std::make_unique<Client>(std::to_string(node.port()));
    c->hello("0.5", nick);
    c->send({{"t", "joinLobby"}});
    c->next("roomList");
    return c;
}

// The names a lobby client's list holds after applying every update that arrives within `wait`,
// until `done` holds for them.
bool listUntil(Client& c, std::set<std::string>& names,
               const std::function<bool(const std::set<std::string>&)>& done,
               std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!done(names)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const auto message = c.receive(left);
        if (!message)
            return false;
        if (message->value("t", "") != "roomListUpdate")
            continue;
        for (const auto& gone : (*message)["removed"])
            names.erase(gone.get<std::string>());
        for (const auto& room : (*message)["rooms"])
            names.insert(room["name"].get<std::string>());
    }
    return true;
}

TEST_F(RoomsNodesE2eTest, PlayersOnThreeNodesAreMatchedInPairsAndPlayTogether) {
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(startNode().url().empty()) << nodes.back()->error();
    // Six players press Connect at the same moment: three on the first node, two on the second,
    // one on the third. With two on each, every pair may meet on its own node, as the directory
    // may give each node's second player the room its first made.
    for (int i = 0; i < 6; ++i)
        addGame("P" + std::to_string(i), *nodes[std::array{0, 1, 2, 0, 1, 0}[i]]);
    for (auto& g : games)
        ASSERT_TRUE(g->rooms().connect());
    ASSERT_TRUE(runUntil([&] {
        return std::all_of(games.begin(), games.end(), [](auto& g) { return g->rooms().connected(); });
    }));
    for (auto& g : games)
        ASSERT_TRUE(g->rooms().joinRandomRoom({}, 0, connectRoom(g->rooms().userId()), kMcq));
    ASSERT_TRUE(runUntil([&] {
        return std::all_of(games.begin(), games.end(), [](auto& g) {
            return g->rooms().inRoom() && g->rooms().room()->playerCount() == 2;
        });
    })) << "not every player found a partner:\n"
        << state();

    // Nobody waits alone: three rooms of two, and both players of a room are on the room's node.
    std::map<std::string, std::vector<Game*>> rooms;
    for (auto& g : games) {
        EXPECT_TRUE(g->heard.joinFailures.empty()) << g->heard.joinFailures.front();
        rooms[g->rooms().room()->name].push_back(g.get());
    }
    ASSERT_EQ(rooms.size(), 3u);
    int redirected = 0;
    for (auto& [name, pair] : rooms) {
        ASSERT_EQ(pair.size(), 2u) << name;
        EXPECT_EQ(pair[0]->rooms().address(), pair[1]->rooms().address()) << name;
        for (Game* g : pair)
            redirected += g->rooms().address() != g->test->app().settings().hosts.rooms;
    }
    // An odd number of players on a node: some pair crosses nodes, and one of it followed a redirect.
    EXPECT_GE(redirected, 1) << "no player crossed nodes:\n" << state();

    // They play: each sends an RPC to everybody and a score, and both see both in one order.
    for (auto& [name, pair] : rooms) {
        ASSERT_TRUE(pair[0]->rooms().rpc("ShowLevel1", {1}));
        ASSERT_TRUE(pair[1]->rooms().rpc("ShowLevel1", {2}));
    }
    ASSERT_TRUE(runUntil([&] {
        return std::all_of(games.begin(), games.end(), [](auto& g) { return g->heard.rpcs.size() == 2; });
    }));
    for (auto& [name, pair] : rooms)
        EXPECT_EQ(pair[0]->heard.rpcs, pair[1]->heard.rpcs) << name;
}

TEST_F(RoomsNodesE2eTest, TheLobbyListsEveryNodesRoomsAndLosesThoseOfANodeThatDies) {
    auto& a = startNode();
    auto& b = startNode();
    auto& c = startNode();
    ASSERT_FALSE(a.url().empty() || b.url().empty() || c.url().empty())
        << a.error() << b.error() << c.error();
    auto watcher = lobbyClient(c, "Watcher");
    std::set<std::string> names;
    std::vector<std::unique_ptr<Client>> owners;
    for (const auto& [node, room] : {std::pair{&a, "on-a"}, std::pair{&b, "on-b"}}) {
        auto owner = std::make_unique<Client>(std::to_string(node->port()));
        owner->hello();
        owner->send({{"t", "createRoom"},
                     {"name", room},
                     {"maxPlayers", 4},
                     {"properties", {{"CT", kMcq}}},
                     {"lobbyProperties", {"CT"}}});
        owner->next("joined");
        owners.push_back(std::move(owner));
    }
    ASSERT_TRUE(listUntil(
        *watcher, names, [](const auto& n) { return n.size() == 2; }, 5s));
    EXPECT_EQ(names, (std::set<std::string>{"on-a", "on-b"}));

    // A name taken on one node is taken on all; a join for another node's room is a redirect there.
    auto other = std::make_unique<Client>(std::to_string(c.port()));
    other->hello();
    other->send({{"t", "createRoom"}, {"name", "on-a"}});
    EXPECT_EQ(other->next("error")["code"], "room_exists");
    other->send({{"t", "joinRoom"}, {"name", "on-b"}, {"id", 7}});
    const json redirect = other->next("redirect");
    EXPECT_EQ(redirect["url"], b.url());
    EXPECT_EQ(redirect["room"], "on-b");
    EXPECT_EQ(redirect["id"], 7);

    // What a client sends right behind a random join is handled after it, in its order, although
    // the join waits for the directory.
    other->send(
        {{"t", "joinRandomRoom"}, {"filter", {{"CT", "none"}}}, {"create", {{"name", "on-c"}}}, {"id", 8}});
    other->send({{"t", "setPlayerProperties"}, {"properties", {{"ready", true}}}});
    other->send({{"t", "rpc"}, {"name", "Go"}, {"id", 9}});
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i) {
        const auto message = other->receive(3s);
        ASSERT_TRUE(message);
        order.push_back((*message)["t"]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"joined", "playerProperties", "rpc"}));

    // Node b dies without a word: its room leaves the lobby within seconds.
    nodes[1].reset();
    ASSERT_TRUE(listUntil(
        *watcher, names, [](const auto& n) { return !n.contains("on-b"); }, 8s))
        << "the dead node's room stayed listed";
    EXPECT_EQ(names, (std::set<std::string>{"on-a", "on-c"}));
    auto late = std::make_unique<Client>(std::to_string(c.port()));
    late->hello();
    late->send({{"t", "joinRoom"}, {"name", "on-b"}});
    EXPECT_EQ(late->next("error")["code"], "room_not_found");
}

TEST_F(RoomsNodesE2eTest, WithRedisAwayANodeServesItsOwnRoomsAndComesBack) {
    testing::TcpProxy proxy(static_cast<std::uint16_t>(testing::portOf(testing::redisServer())));
    auto& node = startNode(testing::withPort(testing::redisServer(), proxy.port()));
    ASSERT_FALSE(node.url().empty()) << node.error();
    proxy.cut(true);

    auto ada = std::make_unique<Client>(std::to_string(node.port()));
    ada->hello();
    // What needs the directory is refused at once, with a reason to try again.
    ada->send({{"t", "joinRandomRoom"}, {"id", 3}, {"create", {{"name", "ada"}, {"maxPlayers", 2}}}});
    const json refused = ada->next("error", 3s);
    EXPECT_EQ(refused["code"], "directory_unavailable");
    EXPECT_EQ(refused["id"], 3);
    EXPECT_FALSE(refused["fatal"]);
    // A room of this node still works: made up name, joined by name, messages flow.
    ada->send({{"t", "createRoom"}, {"maxPlayers", 2}});
    const std::string room = ada->next("joined")["room"]["name"];
    auto ben = std::make_unique<Client>(std::to_string(node.port()));
    ben->hello();
    ben->send({{"t", "joinRoom"}, {"name", room}});
    ben->next("joined");
    ben->send({{"t", "rpc"}, {"name", "Hi"}});
    EXPECT_EQ(ada->next("rpc")["name"], "Hi");

    // Redis is back: random joins work again without a restart.
    proxy.restore();
    ben->send({{"t", "leaveRoom"}});
    ben->next("left");
    std::string code;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
        std::this_thread::sleep_for(200ms);
        ben->send({{"t", "joinRandomRoom"}, {"create", {{"name", "ben"}, {"maxPlayers", 2}}}});
        const auto answer = ben->receive(3s);
        code = !answer ? "" : (*answer)["t"] == "joined" ? "joined" : answer->value("code", "");
    } while (code == "directory_unavailable" && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(code, "joined");
}

} // namespace
} // namespace lumbrik
