// The game's rooms client and turn manager against the real lumbrik-server (rooms role on
// 127.0.0.1): two to four headless games in one process, each with its own client, stepped frame by
// frame until what the test waits for holds. Random matching by category, private rooms by key,
// closed and full rooms, master re-election, the order of RPCs from several senders, turns that agree
// between clients, lost connections and wss.

#include "platform/rooms.h"

#include "platform/turn_manager.h"
#include "support/local_http_server.h"
#include "support/rooms_server_process.h"
#include "support/slow_build.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lumbrik {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::RoomsServerProcess;
using testing::TestApp;

constexpr const char* kMcq = "multiplayer_mcq_general";
constexpr const char* kTf = "multiplayer_tf_general";

// What one game's rooms client told its listeners.
struct Heard : RoomsListener {
    RoomsClient* client = nullptr;
    std::vector<RoomsProblem> failures, losses;
    std::vector<std::string> joinFailures;
    std::vector<std::string> lines; // players and masters, in the order told
    struct Call {
        int from;
        std::string name;
        std::vector<std::int32_t> args;
        bool fromMaster;
        json senderN; // the sender's property "n" when the call arrived
    };
    std::vector<Call> rpcs;

    void onConnectionFailed(const RoomsProblem& p) override { failures.push_back(p); }
    void onConnectionLost(const RoomsProblem& p) override { losses.push_back(p); }
    void onJoinRoomFailed(const RoomsError& e) override { joinFailures.push_back(e.code); }
    void onPlayerEntered(const RoomPlayer& p) override {
        lines.push_back("entered " + std::to_string(p.actor) + " " + p.nickName);
    }
    void onPlayerLeft(const RoomPlayer& p, bool disconnected) override {
        lines.push_back("gone " + std::to_string(p.actor) + (disconnected ? " disconnected" : " left"));
    }
    void onMasterSwitched(int actor, int previous) override {
        lines.push_back("master " + std::to_string(previous) + ">" + std::to_string(actor));
    }
    void onRpc(const RoomRpc& r) override {
        const RoomPlayer* sender = client->player(r.from);
        rpcs.push_back(
            {r.from, r.name, r.args, client->fromMaster(r.from), sender ? sender->property("n") : json()});
    }
};

// A headless game with a listener on its rooms client.
struct Game {
    Game(std::unique_ptr<TestApp> testApp, std::unique_ptr<App> ownApp)
        : test(std::move(testApp)), own(std::move(ownApp)), app(test ? test->app() : *own) {
        heard.client = &rooms();
        listening = rooms().listen(heard);
    }
    RoomsClient& rooms() { return app.rooms(); }

    std::unique_ptr<TestApp> test;
    std::unique_ptr<App> own;
    App& app;
    Heard heard;
    RoomsSubscription listening;
};

// A game made from its own settings (for what TestApp does not set: the CA file).
std::unique_ptr<App> appWithSettings(const std::string& name, const Settings& settings,
                                     const std::filesystem::path& dir) {
    AppOptions options;
    options.contentRoot = testing::contentRoot();
    options.dataDir = dir / name;
    options.settings = settings;
    options.seed = 1234;
    options.logger = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::null_sink_mt>());
    Result<std::unique_ptr<App>> created = App::create(options);
    if (!created)
        throw std::runtime_error(name + ": " + created.error());
    return std::move(created).value();
}

// The first open room of the list whose lobby-visible values include every one of `values`, as the
// connection and play-with-friends screens pick.
const RoomEntry* firstOpenWith(const RoomsClient& client, const std::vector<json>& values) {
    for (const auto& entry : client.roomList())
        if (entry.open && std::all_of(values.begin(), values.end(),
                                      [&](const json& v) { return entry.hasPropertyValue(v); }))
            return &entry;
    return nullptr;
}

RoomCreation randomRoom(const std::string& name, const std::string& category) {
    RoomCreation r;
    r.name = name;
    r.maxPlayers = 2;
    r.publishUserId = true;
    r.properties = {{"CT", category}};
    r.lobbyProperties = {"CT"};
    return r;
}

RoomCreation privateRoom(const std::string& key, int maxPlayers = 4) {
    RoomCreation r;
    r.name = key;
    r.maxPlayers = maxPlayers;
    r.properties = {{"RN", key}, {"CAT", kMcq}};
    r.lobbyProperties = {"RN", "CAT"};
    return r;
}

std::vector<std::string> nicks(const Room& room) {
    std::vector<std::string> out;
    for (const auto& p : room.players)
        out.push_back(std::to_string(p.actor) + " " + p.nickName + (p.master ? " *" : ""));
    return out;
}

class RoomsClientE2eTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(server->url().empty()) << server->error(); }
    void TearDown() override {
        // Every game closes its connection as it goes, with the server still there.
        games.clear();
    }

    Game& add(const std::string& nick) {
        auto test = std::make_unique<TestApp>(nick);
        test->app().rooms().setAddress(server->url());
        games.push_back(std::make_unique<Game>(std::move(test), nullptr));
        games.back()->rooms().setNickName(nick);
        return *games.back();
    }

    // Steps one frame of every game.
    void frame() {
        for (auto& g : games)
            g->app.frame(TestApp::kDt);
    }
    // Steps frames of every game until `done` holds or `timeout` of real time has passed.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            frame();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    void runFor(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        runUntil([&] { return std::chrono::steady_clock::now() >= until; }, span + 1s);
    }

    // Connects the games, each into the lobby, and waits for their room lists.
    void enterLobby(const std::vector<Game*>& who) {
        for (Game* g : who) {
            ASSERT_TRUE(g->rooms().connect());
            ASSERT_TRUE(g->rooms().joinLobby()); // queued behind the hello
        }
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(who.begin(), who.end(), [](Game* g) { return g->rooms().inLobby(); });
        })) << "not everybody reached the lobby";
    }
    // The first game creates room `name`, the others join it by name; waits until all are in it.
    void gather(const std::vector<Game*>& who, const std::string& name) {
        for (Game* g : who)
            ASSERT_TRUE(g->rooms().connect());
        ASSERT_TRUE(who.front()->rooms().createRoom(privateRoom(name, static_cast<int>(who.size()))));
        ASSERT_TRUE(runUntil([&] { return who.front()->rooms().inRoom(); }));
        // One after the other, so that actor numbers follow the order of `who`.
        for (std::size_t i = 1; i < who.size(); ++i) {
            ASSERT_TRUE(who[i]->rooms().joinRoom(name));
            ASSERT_TRUE(runUntil([&] { return who[i]->rooms().inRoom(); })) << who[i]->rooms().nickName();
        }
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(who.begin(), who.end(), [&](Game* g) {
                return g->rooms().inRoom() &&
                       g->rooms().room()->playerCount() == static_cast<int>(who.size());
            });
        })) << "not everybody is in "
            << name;
    }

    std::unique_ptr<RoomsServerProcess> server = std::make_unique<RoomsServerProcess>();
    std::vector<std::unique_ptr<Game>> games;
};

TEST_F(RoomsClientE2eTest, RandomMatchingJoinsOnlyRoomsOfTheSameCategory) {
    Game& ada = add("Ada");
    Game& ben = add("Ben");
    Game& cy = add("Cy");
    Game& dan = add("Dan");
    ASSERT_NO_FATAL_FAILURE(enterLobby({&ada, &ben, &cy, &dan}));
    EXPECT_EQ(ada.rooms().userId().size(), 32u);
    // A player who finds no room of its category makes one named by its user id.
    ASSERT_TRUE(ada.rooms().createRoom(randomRoom(ada.rooms().userId(), kMcq)));
    ASSERT_TRUE(ben.rooms().createRoom(randomRoom(ben.rooms().userId(), kTf)));
    ASSERT_TRUE(runUntil([&] {
        return ada.rooms().inRoom() && ben.rooms().inRoom() && cy.rooms().roomList().size() == 2 &&
               dan.rooms().roomList().size() == 2;
    }));
    EXPECT_FALSE(ada.rooms().inLobby()); // entering a room left the lobby

    // Nobody plays this category: the server finds nothing.
    ASSERT_TRUE(dan.rooms().joinRandomRoom({{"CT", "multiplayer_none"}}));
    ASSERT_TRUE(runUntil([&] { return !dan.heard.joinFailures.empty(); }));
    EXPECT_EQ(dan.heard.joinFailures, std::vector<std::string>{"no_match"});

    // Cy matches as the connection screen does, by value on its own list; Dan lets the server pick.
    const RoomEntry* match = firstOpenWith(cy.rooms(), {kMcq});
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->name, ada.rooms().userId());
    EXPECT_EQ(match->players, 1);
    EXPECT_EQ(match->maxPlayers, 2);
    ASSERT_TRUE(cy.rooms().joinRoom(match->name));
    ASSERT_TRUE(dan.rooms().joinRandomRoom({{"CT", kTf}}));
    ASSERT_TRUE(runUntil([&] {
        return cy.rooms().inRoom() && dan.rooms().inRoom() && ada.rooms().room()->playerCount() == 2 &&
               ben.rooms().room()->playerCount() == 2;
    }));
    EXPECT_EQ(cy.rooms().room()->name, ada.rooms().room()->name);
    EXPECT_EQ(dan.rooms().room()->name, ben.rooms().room()->name);
    EXPECT_EQ(cy.rooms().room()->property("CT"), kMcq);
    EXPECT_EQ(dan.rooms().room()->property("CT"), kTf);

    // Both sides see the same players, with the user ids the room publishes.
    for (Game* g : {&ada, &cy}) {
        const Room& room = *g->rooms().room();
        EXPECT_EQ(nicks(room), (std::vector<std::string>{"1 Ada *", "2 Cy"}));
        EXPECT_EQ(room.players[0].userId, ada.rooms().userId());
        EXPECT_EQ(room.players[1].userId, cy.rooms().userId());
    }
    EXPECT_EQ(cy.rooms().localActor(), 2);
    EXPECT_EQ(cy.rooms().nextPlayer()->nickName, "Ada");
    EXPECT_EQ(ada.heard.lines, std::vector<std::string>{"entered 2 Cy"});
}

TEST_F(RoomsClientE2eTest, PrivateRoomsAreFoundByKeyAndJoinedByName) {
    Game& ada = add("Ada");
    Game& ben = add("Ben");
    Game& cy = add("Cy");
    ASSERT_NO_FATAL_FAILURE(enterLobby({&ada, &ben}));
    ASSERT_TRUE(cy.rooms().connect());
    ASSERT_TRUE(ada.rooms().createRoom(privateRoom("k7")));
    // A random room of the same category is no private room: it lacks the key among its values.
    ASSERT_TRUE(cy.rooms().createRoom(randomRoom("k7-random", kMcq)));
    ASSERT_TRUE(runUntil([&] { return ben.rooms().roomList().size() == 2; }));
    const RoomEntry* entry = firstOpenWith(ben.rooms(), {"k7", kMcq});
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, "k7");
    EXPECT_EQ(entry->properties, (json{{"RN", "k7"}, {"CAT", kMcq}}));
    EXPECT_EQ(firstOpenWith(ben.rooms(), {"k7-random", kMcq}), nullptr); // listed, but not by that key
    ASSERT_TRUE(ben.rooms().joinRoom(entry->name));

    // A second room of the same key is refused, and so is a key nobody made.
    ASSERT_TRUE(cy.rooms().leaveRoom());
    ASSERT_TRUE(cy.rooms().createRoom(privateRoom("k7")));
    ASSERT_TRUE(cy.rooms().joinRoom("no such key"));
    ASSERT_TRUE(runUntil([&] { return cy.heard.joinFailures.size() == 2 && ben.rooms().inRoom(); }));
    EXPECT_EQ(cy.heard.joinFailures, (std::vector<std::string>{"room_exists", "room_not_found"}));
    ASSERT_TRUE(cy.rooms().joinRoom("k7"));
    ASSERT_TRUE(runUntil([&] {
        return ada.rooms().room()->playerCount() == 3 && ben.rooms().room()->playerCount() == 3 &&
               cy.rooms().inRoom();
    }));
    for (Game* g : {&ada, &ben, &cy})
        EXPECT_EQ(nicks(*g->rooms().room()), (std::vector<std::string>{"1 Ada *", "2 Ben", "3 Cy"}));
    EXPECT_EQ(ada.heard.lines, (std::vector<std::string>{"entered 2 Ben", "entered 3 Cy"}));
    EXPECT_TRUE(cy.rooms().room()->players[0].userId.empty()); // a private room publishes no user ids
}

TEST_F(RoomsClientE2eTest, FullAndClosedRoomsAreRefused) {
    Game& ada = add("Ada");
    Game& ben = add("Ben");
    Game& cy = add("Cy");
    ASSERT_NO_FATAL_FAILURE(enterLobby({&cy}));
    ASSERT_NO_FATAL_FAILURE(gather({&ada, &ben}, "duel"));
    ASSERT_TRUE(
        runUntil([&] { return !cy.rooms().roomList().empty() && cy.rooms().roomList()[0].players == 2; }));
    EXPECT_TRUE(cy.rooms().roomList()[0].open); // a full room stays listed
    EXPECT_EQ(cy.rooms().roomList()[0].maxPlayers, 2);
    ASSERT_TRUE(cy.rooms().joinRoom("duel"));
    ASSERT_TRUE(runUntil([&] { return cy.heard.joinFailures.size() == 1; }));

    // The duel is under way: the master closes the room, then a player leaves.
    ASSERT_TRUE(ada.rooms().setRoomOpen(false));
    ASSERT_TRUE(ben.rooms().leaveRoom());
    ASSERT_TRUE(runUntil([&] {
        return cy.rooms().roomList().size() == 1 && !cy.rooms().roomList()[0].open &&
               cy.rooms().roomList()[0].players == 1 && ada.rooms().room()->playerCount() == 1;
    }));
    EXPECT_FALSE(ada.rooms().room()->open);
    EXPECT_EQ(firstOpenWith(cy.rooms(), {kMcq}), nullptr);
    ASSERT_TRUE(cy.rooms().joinRoom("duel"));
    ASSERT_TRUE(cy.rooms().joinRandomRoom({{"CAT", kMcq}}));
    ASSERT_TRUE(runUntil([&] { return cy.heard.joinFailures.size() == 3; }));
    EXPECT_EQ(cy.heard.joinFailures, (std::vector<std::string>{"room_full", "room_closed", "no_match"}));
    EXPECT_FALSE(cy.rooms().inRoom());
    EXPECT_TRUE(cy.rooms().connected()); // refusals cost nothing
}

TEST_F(RoomsClientE2eTest, TheLowestActorLeftBecomesMasterWhenTheMasterGoes) {
    Game& ada = add("Ada");
    Game& ben = add("Ben");
    Game& cy = add("Cy");
    ASSERT_NO_FATAL_FAILURE(gather({&ada, &ben, &cy}, "masters"));
    EXPECT_TRUE(ada.rooms().isMasterClient());
    EXPECT_EQ(ben.rooms().masterActor(), 1);

    ASSERT_TRUE(ada.rooms().leaveRoom());
    ASSERT_TRUE(runUntil([&] { return ben.rooms().masterActor() == 2 && cy.rooms().masterActor() == 2; }));
    EXPECT_TRUE(ben.rooms().isMasterClient());
    EXPECT_TRUE(ben.rooms().localPlayer()->master);
    EXPECT_TRUE(cy.rooms().fromMaster(2));
    EXPECT_FALSE(cy.rooms().fromMaster(1));
    EXPECT_EQ(cy.heard.lines, (std::vector<std::string>{"gone 1 left", "master 1>2"}));
    EXPECT_EQ(ben.heard.lines, (std::vector<std::string>{"entered 3 Cy", "gone 1 left", "master 1>2"}));

    // Only the master's RPCs count for the duel's rules; the receivers judge each on arrival.
    ASSERT_TRUE(ben.rooms().rpc("rpcNextButton"));
    ASSERT_TRUE(cy.rooms().rpc("rpcNextButton"));
    ASSERT_TRUE(runUntil([&] { return ben.heard.rpcs.size() == 2 && cy.heard.rpcs.size() == 2; }));
    for (Game* g : {&ben, &cy}) {
        std::map<int, bool> verdict;
        for (const auto& call : g->heard.rpcs)
            verdict[call.from] = call.fromMaster;
        EXPECT_EQ(verdict, (std::map<int, bool>{{2, true}, {3, false}}));
    }

    // The new master's connection ends: the next one takes over.
    ben.rooms().disconnect();
    ASSERT_TRUE(runUntil([&] { return cy.rooms().masterActor() == 3; }));
    EXPECT_TRUE(cy.rooms().isMasterClient());
    EXPECT_EQ(cy.heard.lines.back(), "master 2>3");
    EXPECT_EQ(cy.heard.lines[cy.heard.lines.size() - 2], "gone 2 disconnected");
    EXPECT_EQ(cy.rooms().nextPlayer(), nullptr);
    EXPECT_TRUE(ben.heard.losses.empty()); // leaving on purpose is no loss
}

TEST_F(RoomsClientE2eTest, RpcsOfSeveralSendersReachEveryoneInOneOrder) {
    std::vector<Game*> four{&add("Ada"), &add("Ben"), &add("Cy"), &add("Dan")};
    ASSERT_NO_FATAL_FAILURE(gather(four, "order"));
    // More than the server's burst at once from every sender: the client paces them instead of
    // being cut off for flooding. Each sender's property goes out before its call.
    constexpr int kEach = 60;
    for (int i = 0; i < kEach; ++i) {
        for (Game* g : four) {
            ASSERT_TRUE(g->rooms().setLocalPlayerProperties({{"n", i}}));
            ASSERT_TRUE(g->rooms().rpc("seq", {g->rooms().localActor(), i}));
        }
    }
    ASSERT_TRUE(runUntil(
        [&] {
            return std::all_of(four.begin(), four.end(), [](Game* g) {
                return g->heard.rpcs.size() == 4 * kEach || !g->heard.losses.empty();
            });
        },
        30s))
        << "Ada got " << four[0]->heard.rpcs.size();
    for (Game* g : four)
        ASSERT_TRUE(g->heard.losses.empty()) << g->rooms().nickName() << ": " << g->heard.losses[0].message
                                             << " " << g->heard.losses[0].serverCode;
    for (Game* g : four)
        ASSERT_EQ(g->heard.rpcs.size(), 4u * kEach);
    const auto order = [](const Game& g) {
        std::vector<std::pair<int, int>> out;
        for (const auto& call : g.heard.rpcs)
            out.emplace_back(call.from, call.args.at(1));
        return out;
    };
    const auto first = order(*four[0]);
    for (Game* g : four) {
        EXPECT_EQ(order(*g), first) << "the order differs on " << g->rooms().nickName();
        std::map<int, int> next;
        for (const auto& call : g->heard.rpcs) {
            EXPECT_EQ(call.args.at(0), call.from);
            EXPECT_EQ(call.args.at(1), next[call.from]++) << "from " << call.from;
            EXPECT_EQ(call.senderN, call.args.at(1)) << "the property came after the call";
        }
    }
}

// The turn notifications of one game, with the real time of each.
struct Turns : TurnListener {
    explicit Turns(RoomsClient& rooms) : manager(rooms, this) {}
    void onTurnBegins(int turn) override { note("begins " + std::to_string(turn)); }
    void onPlayerFinished(const RoomPlayer& p, int turn, const json&) override {
        note("finished " + std::to_string(p.actor) + " in " + std::to_string(turn));
    }
    void onTurnCompleted(int turn) override {
        note("completed " + std::to_string(turn));
        manager.setTurnDuration(0); // as the duel does: everybody answered, the time is up
    }
    void onTurnTimeEnds(int turn) override {
        note("time ends " + std::to_string(turn));
        timeEnded = std::chrono::steady_clock::now();
    }
    void note(std::string line) { lines.push_back(std::move(line)); }
    bool heard(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    TurnManager manager;
    std::vector<std::string> lines;
    std::chrono::steady_clock::time_point timeEnded;
};

TEST_F(RoomsClientE2eTest, TurnsBeginAndEndTogetherOnEveryClient) {
    std::vector<Game*> four{&add("Ada"), &add("Ben"), &add("Cy"), &add("Dan")};
    ASSERT_NO_FATAL_FAILURE(gather(four, "turns"));
    std::vector<std::unique_ptr<Turns>> turns;
    for (Game* g : four) {
        turns.push_back(std::make_unique<Turns>(g->rooms()));
        turns.back()->manager.setTurnDuration(1.5);
    }
    const auto all = [&](const std::string& line) {
        return std::all_of(turns.begin(), turns.end(), [&](const auto& t) { return t->heard(line); });
    };
    ASSERT_TRUE(runUntil([&] {
        return std::all_of(four.begin(), four.end(), [](Game* g) { return g->rooms().clockSynced(); });
    }));
    ASSERT_TRUE(turns[0]->manager.beginTurn());
    ASSERT_TRUE(runUntil([&] { return all("begins 1"); }));

    // The remaining time as each client reads it at one instant, over the turn.
    double spread = 0;
    int samples = 0;
    while (!turns[0]->manager.isOver() && samples < 100) {
        double low = 1e9, high = -1e9;
        for (const auto& t : turns) {
            const double r = t->manager.remainingSeconds();
            low = std::min(low, r);
            high = std::max(high, r);
        }
        if (low > 0) {
            spread = std::max(spread, high - low);
            ++samples;
        }
        frame();
        std::this_thread::sleep_for(10ms);
    }
    std::cout << "[ turn timing ] remaining times of 4 clients agree within " << std::fixed
              << std::setprecision(3) << spread * 1000 << " ms over " << samples << " samples\n";
    RecordProperty("remaining_spread_us", static_cast<int>(spread * 1e6));
    // Bounds for an optimised build, stretched on a slow one (every frame and ping takes longer).
    EXPECT_GT(samples, 20 / testing::kSlowBuild);
    EXPECT_LT(spread, 0.050 * testing::kSlowBuild);
    ASSERT_TRUE(runUntil([&] { return all("time ends 1"); }));
    std::chrono::steady_clock::time_point first = turns[0]->timeEnded, last = first;
    for (const auto& t : turns) {
        first = std::min(first, t->timeEnded);
        last = std::max(last, t->timeEnded);
    }
    EXPECT_LT(last - first, 100ms * testing::kSlowBuild) << "the turn's time ended far apart";

    // Two clients begin the next turn at once: it begins once, and no turn 3 follows.
    ASSERT_TRUE(turns[1]->manager.beginTurn());
    ASSERT_TRUE(turns[2]->manager.beginTurn());
    ASSERT_TRUE(runUntil([&] { return all("begins 2"); }));
    runFor(300ms);
    // Every player finishes: completed once, and the time ends at once.
    for (std::size_t i = 0; i < turns.size(); ++i)
        ASSERT_TRUE(turns[i]->manager.sendMove({{"Tipp", i + 1}}, true));
    ASSERT_TRUE(runUntil([&] { return all("time ends 2"); }));
    runFor(200ms);
    for (const auto& t : turns) {
        EXPECT_EQ(t->manager.turn(), 2);
        EXPECT_EQ(t->lines, turns[0]->lines) << "the clients disagree";
        EXPECT_TRUE(t->manager.isCompleted());
    }
    const auto& lines = turns[0]->lines;
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"begins 1", "time ends 1", "begins 2"}));
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"completed 2", "time ends 2"}));
}

TEST_F(RoomsClientE2eTest, AFailedAndALostConnectionAreReported) {
    Game& nowhere = add("Nowhere");
    Game& ada = add("Ada");
    nowhere.rooms().setAddress("ws://127.0.0.1:" + std::to_string(testing::closedPort()));
    ASSERT_TRUE(nowhere.rooms().connect());
    ASSERT_NO_FATAL_FAILURE(gather({&ada}, "alone"));
    ASSERT_TRUE(runUntil([&] { return !nowhere.heard.failures.empty(); }));
    EXPECT_EQ(nowhere.heard.failures[0].cause, RoomsCause::Connect) << nowhere.heard.failures[0].message;
    EXPECT_FALSE(nowhere.rooms().connected());

    EXPECT_EQ(server->stop(), 0);
    ASSERT_TRUE(runUntil([&] { return !ada.heard.losses.empty(); }));
    const RoomsProblem& lost = ada.heard.losses[0];
    EXPECT_EQ(lost.cause, RoomsCause::ClosedByServer) << lost.message;
    EXPECT_EQ(lost.closeCode, 1001);
    EXPECT_FALSE(ada.rooms().inRoom());
    EXPECT_EQ(ada.rooms().state(), RoomsState::Disconnected);
    EXPECT_TRUE(nowhere.heard.losses.empty());
}

TEST_F(RoomsClientE2eTest, AGameEndsAtOnceWhileItsServerNeverAnswers) {
    // A port that takes connections and never answers the upgrade.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    Game& mute = add("Mute");
    mute.rooms().setAddress("ws://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    ASSERT_TRUE(mute.rooms().connect());
    runFor(200ms);
    EXPECT_TRUE(mute.rooms().connecting());
    const auto start = std::chrono::steady_clock::now();
    games.clear();
    // Waiting for the server would take the 10 s of the handshake time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms * testing::kSlowBuild)
        << "closing the game waited for the server";
    ::close(listener);
}

TEST(RoomsClientTlsE2eTest, WssIsVerifiedAgainstTheConfiguredCa) {
    RoomsServerProcess server(RoomsServerProcess::Security::Tls);
    ASSERT_FALSE(server.url().empty()) << server.error();
    const auto dir = testing::makeTempDir("lumbrik-rooms-tls");
    Settings trusting = testing::closedHosts();
    trusting.hosts.rooms = server.url();
    trusting.hosts.caFile = server.caFile().string();
    Settings plain = testing::closedHosts();
    plain.hosts.rooms = server.url();
    std::vector<std::unique_ptr<Game>> games;
    games.push_back(std::make_unique<Game>(nullptr, appWithSettings("trusting", trusting, dir)));
    games.push_back(std::make_unique<Game>(nullptr, appWithSettings("plain", plain, dir)));
    Game& ada = *games[0];
    Game& ben = *games[1];
    ASSERT_TRUE(ada.rooms().connect());
    ASSERT_TRUE(ada.rooms().createRoom(privateRoom("secure")));
    ASSERT_TRUE(ben.rooms().connect());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((!ada.rooms().inRoom() || ben.heard.failures.empty()) &&
           std::chrono::steady_clock::now() < deadline) {
        for (auto& g : games)
            g->app.frame(TestApp::kDt);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(ada.rooms().inRoom());
    EXPECT_TRUE(ada.heard.failures.empty()) << ada.heard.failures[0].message;
    ASSERT_EQ(ben.heard.failures.size(), 1u);
    EXPECT_EQ(ben.heard.failures[0].cause, RoomsCause::Tls) << ben.heard.failures[0].message;
    games.clear();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
} // namespace lumbrik
