#include "rooms/rooms_core.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lumbrik::server::rooms {
namespace {

using nlohmann::json;

// The core with a mailbox per connection: every call's deliveries are parsed into the receivers'
// queues in order, and drops are recorded with their close codes.
class RoomsCoreTest : public ::testing::Test {
  protected:
    void SetUp() override { core = std::make_unique<RoomsCore>(limits, 7); }

    // Rebuilds the core with changed limits (before any connection).
    void withLimits(const RoomsLimits& changed) {
        limits = changed;
        core = std::make_unique<RoomsCore>(limits, 7);
    }

    ConnectionId connect(const std::string& address = {}) {
        const ConnectionId id = nextId++;
        core->connect(id, now, address);
        return id;
    }

    // A connection that has said hello (welcome taken from its queue).
    ConnectionId player(const std::string& nickName, const std::string& version = "0.5",
                        const std::string& address = {}) {
        const ConnectionId id = connect(address);
        send(id, {{"t", "hello"}, {"version", version}, {"nickName", nickName}});
        EXPECT_EQ(take(id)["t"], "welcome");
        return id;
    }

    // A room created by a new player, who is then actor 1; returns the creator.
    ConnectionId roomOf(const std::string& nickName, json options) {
        const ConnectionId id = player(nickName);
        options["t"] = "createRoom";
        send(id, options);
        EXPECT_EQ(take(id)["t"], "joined");
        return id;
    }

    ConnectionId joiner(const std::string& nickName, const std::string& room) {
        const ConnectionId id = player(nickName);
        send(id, {{"t", "joinRoom"}, {"name", room}});
        EXPECT_EQ(take(id)["t"], "joined");
        return id;
    }

    void send(ConnectionId id, const json& message) { sendText(id, message.dump()); }
    void sendText(ConnectionId id, const std::string& text) {
        Outbox out;
        core->handleText(id, text, now, out);
        collect(out);
    }
    void disconnect(ConnectionId id) {
        Outbox out;
        core->disconnect(id, now, out);
        collect(out);
    }
    void tick() {
        Outbox out;
        core->tick(now, out);
        collect(out);
    }
    void collect(Outbox& out) {
        for (const auto& delivery : out.deliveries)
            inbox[delivery.to].push_back(json::parse(*delivery.text));
        for (const auto& drop : out.drops)
            drops[drop.connection] = drop.closeCode;
    }

    // The oldest message for `id`, or null when there is none.
    json take(ConnectionId id) {
        auto& queue = inbox[id];
        if (queue.empty())
            return nullptr;
        json message = queue.front();
        queue.pop_front();
        return message;
    }
    std::vector<json> takeAll(ConnectionId id) {
        std::vector<json> all(inbox[id].begin(), inbox[id].end());
        inbox[id].clear();
        return all;
    }
    std::vector<std::string> types(ConnectionId id) {
        std::vector<std::string> out;
        for (const auto& message : takeAll(id))
            out.push_back(message["t"]);
        return out;
    }
    bool dropped(ConnectionId id) const { return drops.contains(id); }

    RoomsLimits limits;
    std::unique_ptr<RoomsCore> core;
    std::int64_t now = 1'700'000'000'000;
    ConnectionId nextId = 1;
    std::map<ConnectionId, std::deque<json>> inbox;
    std::map<ConnectionId, std::uint16_t> drops;
};

const json kPrivateRoom = {{"name", "k7"},
                           {"maxPlayers", 4},
                           {"publishUserId", true},
                           {"properties", {{"RN", "k7"}, {"CAT", "multiplayer_mcq_general"}, {"secret", 1}}},
                           {"lobbyProperties", {"RN", "CAT"}}};

// --- connection and hello ---

TEST_F(RoomsCoreTest, HelloGivesEachConnectionItsOwnUserIdAndTheLimits) {
    const ConnectionId a = connect(), b = connect();
    send(a, {{"t", "hello"}, {"version", "0.5"}, {"id", 3}});
    send(b, {{"t", "hello"}, {"version", "0.5"}});
    const json wa = take(a), wb = take(b);
    EXPECT_EQ(wa["t"], "welcome");
    EXPECT_EQ(wa["id"], 3);
    EXPECT_FALSE(wb.contains("id"));
    EXPECT_EQ(wa["time"], now);
    EXPECT_EQ(wa["userId"].get<std::string>().size(), 32u);
    EXPECT_NE(wa["userId"], wb["userId"]);
    EXPECT_EQ(wa["limits"]["maxPlayersPerRoom"], limits.maxPlayersPerRoom);
    EXPECT_EQ(wa["limits"]["maxMessageBytes"], limits.maxMessageBytes);
}

TEST_F(RoomsCoreTest, BeforeHelloOnlyPingIsAnswered) {
    const ConnectionId pinger = connect();
    send(pinger, {{"t", "ping"}, {"echo", {{"c", 12}}}, {"id", 1}});
    const json pong = take(pinger);
    EXPECT_EQ(pong["t"], "pong");
    EXPECT_EQ(pong["echo"]["c"], 12);
    EXPECT_FALSE(dropped(pinger));

    const ConnectionId early = connect();
    send(early, {{"t", "joinLobby"}});
    const json error = take(early);
    EXPECT_EQ(error["code"], "hello_expected");
    EXPECT_EQ(error["fatal"], true);
    EXPECT_EQ(error["request"], "joinLobby");
    EXPECT_EQ(drops[early], 1008);
    // A dropped connection is forgotten: what it still sends is ignored.
    send(early, {{"t", "hello"}, {"version", "0.5"}});
    EXPECT_TRUE(takeAll(early).empty());
}

TEST_F(RoomsCoreTest, ASecondHelloIsFatal) {
    const ConnectionId a = player("Ada");
    send(a, {{"t", "hello"}, {"version", "0.6"}});
    EXPECT_EQ(take(a)["code"], "bad_message");
    EXPECT_TRUE(dropped(a));
}

TEST_F(RoomsCoreTest, ConnectionsWithoutHelloAreDroppedAfterTheTimeout) {
    const ConnectionId silent = connect();
    const ConnectionId greeted = player("Ada");
    now += limits.helloTimeoutSeconds * 1000 - 1;
    tick();
    EXPECT_FALSE(dropped(silent));
    now += 1;
    tick();
    EXPECT_EQ(take(silent)["code"], "hello_timeout");
    EXPECT_TRUE(dropped(silent));
    EXPECT_FALSE(dropped(greeted));
    EXPECT_EQ(core->connectionCount(), 1u);
}

// --- lobby list ---

TEST_F(RoomsCoreTest, TheLobbyListShowsVisibleRoomsInCreationOrderWithLobbyPropertiesOnly) {
    roomOf("Ada", kPrivateRoom);
    roomOf("Ben", {{"name", "hidden"}, {"visible", false}});
    roomOf("Cid", {{"name", "random"},
                   {"maxPlayers", 2},
                   {"open", false},
                   {"properties", {{"CT", "tf"}}},
                   {"lobbyProperties", {"CT", "missing"}}});
    const ConnectionId lobby = player("Dee");
    send(lobby, {{"t", "joinLobby"}, {"id", 5}});
    const json list = take(lobby);
    ASSERT_EQ(list["t"], "roomList");
    EXPECT_EQ(list["id"], 5);
    EXPECT_EQ(list["rooms"], json::parse(R"([
        {"name":"k7","open":true,"players":1,"maxPlayers":4,"properties":{"RN":"k7","CAT":"multiplayer_mcq_general"}},
        {"name":"random","open":false,"players":1,"maxPlayers":2,"properties":{"CT":"tf"}}])"));
}

// 600 rooms with 7 KB of lobby properties each would make a 4.2 MB list, over the send queue: the
// list stops at max_room_list_bytes and says so, and the rooms left out stay joinable.
TEST_F(RoomsCoreTest, TheLobbyListStopsAtItsByteCapAndTheRestStayJoinable) {
    RoomsLimits capped;
    capped.maxRoomListBytes = 20'000;
    withLimits(capped);
    const std::string big(7000, 'x');
    for (int i = 0; i < 5; ++i)
        roomOf("p" + std::to_string(i), {{"name", "r" + std::to_string(i)},
                                         {"properties", {{"blurb", big}, {"n", i}}},
                                         {"lobbyProperties", {"blurb", "n"}}});
    const ConnectionId lobby = player("Dee");
    send(lobby, {{"t", "joinLobby"}});
    const json list = take(lobby);
    ASSERT_EQ(list["t"], "roomList");
    EXPECT_EQ(list["rooms"].size(), 2u) << "two 7 KB entries fit in 20,000 bytes, three do not";
    EXPECT_EQ(list["truncated"], true);
    EXPECT_LE(list.dump().size(), capped.maxRoomListBytes);

    const ConnectionId late = player("Eve");
    send(late, {{"t", "joinRandomRoom"}, {"filter", {{"n", 4}}}});
    EXPECT_EQ(take(late)["room"]["name"], "r4");

    // Under the cap the list is whole and says nothing of a cap.
    withLimits(RoomsLimits{});
    roomOf("Ada", kPrivateRoom);
    const ConnectionId whole = player("Fay");
    send(whole, {{"t", "joinLobby"}});
    EXPECT_FALSE(take(whole).contains("truncated"));
}

TEST_F(RoomsCoreTest, LobbyMembersGetAnUpdateForEveryChangeOfTheList) {
    const ConnectionId lobby = player("Lou");
    send(lobby, {{"t", "joinLobby"}});
    take(lobby);

    const auto update = [&]() {
        const auto all = takeAll(lobby);
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? json() : all.front();
    };
    const ConnectionId ada = player("Ada");
    send(ada, {{"t", "joinLobby"}});
    take(ada);
    send(ada, {{"t", "createRoom"},
               {"name", "k7"},
               {"maxPlayers", 2},
               {"properties", {{"CT", "a"}, {"x", 1}}},
               {"lobbyProperties", {"CT"}}});
    EXPECT_EQ(types(ada), std::vector<std::string>{"joined"}) << "the creator left the lobby";
    json u = update();
    EXPECT_EQ(u["t"], "roomListUpdate");
    EXPECT_EQ(u["rooms"][0]["players"], 1);
    EXPECT_EQ(u["removed"], json::array());

    const ConnectionId ben = joiner("Ben", "k7");
    EXPECT_EQ(update()["rooms"][0]["players"], 2);

    // A key the lobby does not show changes nothing there; a shown one does.
    send(ada, {{"t", "setRoomProperties"}, {"properties", {{"x", 2}}}});
    EXPECT_TRUE(takeAll(lobby).empty());
    send(ada, {{"t", "setRoomProperties"}, {"properties", {{"CT", "b"}}}});
    EXPECT_EQ(update()["rooms"][0]["properties"], json({{"CT", "b"}}));

    send(ada, {{"t", "setRoomOptions"}, {"open", false}});
    EXPECT_EQ(update()["rooms"][0]["open"], false);
    send(ada, {{"t", "setRoomOptions"}, {"visible", false}});
    u = update();
    EXPECT_EQ(u["rooms"], json::array());
    EXPECT_EQ(u["removed"], json({"k7"}));
    send(ada, {{"t", "setRoomOptions"}, {"visible", true}});
    EXPECT_EQ(update()["rooms"][0]["name"], "k7");

    send(ben, {{"t", "leaveRoom"}});
    EXPECT_EQ(update()["rooms"][0]["players"], 1);
    disconnect(ada);
    EXPECT_EQ(update()["removed"], json({"k7"}));
    EXPECT_EQ(core->roomCount(), 0u);

    send(lobby, {{"t", "leaveLobby"}, {"id", 2}});
    EXPECT_EQ(take(lobby)["t"], "lobbyLeft");
    roomOf("Cid", {{"name", "later"}});
    EXPECT_TRUE(takeAll(lobby).empty());
}

TEST_F(RoomsCoreTest, VersionsHaveSeparateLobbiesAndRoomNames) {
    roomOf("Ada", {{"name", "k7"}});
    const ConnectionId old = player("Old", "0.4");
    send(old, {{"t", "joinLobby"}});
    EXPECT_EQ(take(old)["rooms"], json::array());
    send(old, {{"t", "joinRoom"}, {"name", "k7"}});
    EXPECT_EQ(take(old)["code"], "room_not_found");
    send(old, {{"t", "createRoom"}, {"name", "k7"}});
    EXPECT_EQ(take(old)["t"], "joined");
    EXPECT_EQ(core->roomCount(), 2u);
    EXPECT_EQ(core->lobbyCount(), 2u);
}

// --- joining ---

TEST_F(RoomsCoreTest, JoinsAreRefusedWithAReasonAndChangeNothing) {
    roomOf("Ada", {{"name", "duo"}, {"maxPlayers", 2}});
    joiner("Ben", "duo");
    roomOf("Cid", {{"name", "shut"}, {"open", false}});
    const ConnectionId inRoom = roomOf("Dee", {{"name", "mine"}});

    struct Case {
        const char* label;
        bool fromRoom;
        json request;
        const char* code;
    } cases[] = {
        {"full", false, {{"t", "joinRoom"}, {"name", "duo"}}, "room_full"},
        {"closed", false, {{"t", "joinRoom"}, {"name", "shut"}}, "room_closed"},
        {"missing", false, {{"t", "joinRoom"}, {"name", "nowhere"}}, "room_not_found"},
        {"name taken", false, {{"t", "createRoom"}, {"name", "duo"}}, "room_exists"},
        {"random without match", false, {{"t", "joinRandomRoom"}, {"filter", {{"CT", "x"}}}}, "no_match"},
        {"join while in a room", true, {{"t", "joinRoom"}, {"name", "shut"}}, "already_in_room"},
        {"create while in a room", true, {{"t", "createRoom"}}, "already_in_room"},
        {"lobby while in a room", true, {{"t", "joinLobby"}}, "already_in_room"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ConnectionId who = c.fromRoom ? inRoom : player("Eve");
        json request = c.request;
        request["id"] = 77;
        send(who, request);
        const json error = take(who);
        EXPECT_EQ(error["t"], "error");
        EXPECT_EQ(error["code"], c.code);
        EXPECT_EQ(error["fatal"], false);
        EXPECT_EQ(error["id"], 77);
        EXPECT_EQ(error["request"], request["t"]);
        EXPECT_FALSE(dropped(who));
    }
    EXPECT_EQ(core->roomCount(), 3u);
}

// A room counts against its creator's address for as long as it exists, also after the creator
// left it; an address without a key (exempt) is not counted.
TEST_F(RoomsCoreTest, RoomsPerAddressCountWhileTheRoomsExist) {
    RoomsLimits small;
    small.maxRoomsPerAddress = 1;
    withLimits(small);
    const auto create = [&](ConnectionId who, const std::string& name) {
        takeAll(who);
        Outbox out;
        core->handleText(who, json{{"t", "createRoom"}, {"name", name}}.dump(), now, out);
        const bool refused = !out.refusals.empty();
        collect(out);
        const json answer = take(who);
        EXPECT_EQ(refused, answer["t"] == "error");
        return answer["t"] == "joined" ? std::string("joined") : answer.value("code", "?");
    };
    const ConnectionId ada = player("Ada", "0.5", "192.0.2.1");
    const ConnectionId ann = player("Ann", "0.5", "192.0.2.1");
    const ConnectionId bob = player("Bob", "0.5", "198.51.100.2");
    EXPECT_EQ(create(ada, "one"), "joined");
    EXPECT_EQ(create(ann, "two"), "too_many_rooms");
    EXPECT_FALSE(dropped(ann));
    EXPECT_EQ(create(bob, "three"), "joined") << "another address has its own count";

    send(bob, {{"t", "leaveRoom"}});
    send(bob, {{"t", "joinRoom"}, {"name", "one"}});
    send(ada, {{"t", "leaveRoom"}});
    EXPECT_EQ(create(ann, "two"), "too_many_rooms") << "\"one\" still exists with Bob in it";
    send(bob, {{"t", "leaveRoom"}});
    EXPECT_EQ(create(ann, "two"), "joined") << "\"one\" is gone";

    const ConnectionId exempt1 = player("Eve");
    const ConnectionId exempt2 = player("Eli");
    EXPECT_EQ(create(exempt1, "e1"), "joined");
    EXPECT_EQ(create(exempt2, "e2"), "joined");
}

TEST_F(RoomsCoreTest, ServerLimitsOnRoomsAreRefusalsOrDrops) {
    RoomsLimits small;
    small.maxRooms = 1;
    small.maxPlayersPerRoom = 4;
    small.maxRoomPropertyBytes = 64;
    withLimits(small);
    roomOf("Ada", {{"name", "one"}});

    const ConnectionId second = player("Ben");
    send(second, {{"t", "createRoom"}});
    EXPECT_EQ(take(second)["code"], "too_many_rooms");
    EXPECT_FALSE(dropped(second));

    const ConnectionId greedy = player("Cid");
    send(greedy, {{"t", "createRoom"}, {"maxPlayers", 5}});
    EXPECT_EQ(take(greedy)["code"], "limit_exceeded");
    EXPECT_TRUE(dropped(greedy));

    const ConnectionId heavy = player("Dee");
    send(heavy, {{"t", "createRoom"}, {"properties", {{"blob", std::string(100, 'x')}}}});
    EXPECT_EQ(take(heavy)["code"], "limit_exceeded");
    EXPECT_TRUE(dropped(heavy));
}

TEST_F(RoomsCoreTest, RandomJoinTakesTheFirstFittingRoomInListOrder) {
    const json filter = {{"CT", "mcq"}};
    roomOf("Ada", {{"name", "closed"}, {"open", false}, {"properties", filter}, {"lobbyProperties", {"CT"}}});
    roomOf("Ben", {{"name", "hiddenKey"}, {"properties", filter}});
    roomOf("Cid", {{"name", "other"}, {"properties", {{"CT", "tf"}}}, {"lobbyProperties", {"CT"}}});
    roomOf("Dee", {{"name", "four"}, {"maxPlayers", 4}, {"properties", filter}, {"lobbyProperties", {"CT"}}});
    roomOf("Eve",
           {{"name", "first"}, {"maxPlayers", 2}, {"properties", filter}, {"lobbyProperties", {"CT"}}});
    roomOf("Fay",
           {{"name", "second"}, {"maxPlayers", 2}, {"properties", filter}, {"lobbyProperties", {"CT"}}});
    roomOf("Hal", {{"name", "private"},
                   {"properties", {{"RN", "k"}, {"CAT", "friends"}, {"hidden", "quiz"}}},
                   {"lobbyProperties", {"RN", "CAT"}}});

    struct Case {
        json request;
        const char* room;
        bool created;
    } cases[] = {
        {{{"filter", filter}}, "four", false},
        {{{"filter", filter}, {"maxPlayers", 2}}, "first", false}, // "first" is full after this
        {{{"filter", filter}, {"maxPlayers", 2}}, "second", false},
        {{{"filter", {{"CT", "mcq"}, {"n", 1}}}, {"create", {{"name", "made"}}}}, "made", true},
        {{{"filter", {{"CT", "tf"}}}}, "other", false},
        // By value, whatever the key: "friends" is the private room's "CAT".
        {{{"filterValue", "friends"}}, "private", false},
        {{{"filterValue", "quiz"}, {"create", {{"name", "byValue"}}}}, "byValue", true}, // not lobby-visible
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        const ConnectionId who = player("Gus");
        json request = c.request;
        request["t"] = "joinRandomRoom";
        send(who, request);
        const json joined = take(who);
        ASSERT_EQ(joined["t"], "joined") << joined.dump();
        EXPECT_EQ(joined["room"]["name"], c.room);
        EXPECT_EQ(joined["created"], c.created);
    }
}

TEST_F(RoomsCoreTest, PlayersGetActorNumbersInJoinOrderThatAreNeverReused) {
    const ConnectionId ada = roomOf("Ada", kPrivateRoom);
    const ConnectionId ben = joiner("Ben", "k7");
    const json joinedAda = take(ada);
    EXPECT_EQ(joinedAda["t"], "playerJoined");
    EXPECT_EQ(joinedAda["player"]["actor"], 2);
    EXPECT_EQ(joinedAda["player"]["nickName"], "Ben");
    EXPECT_EQ(joinedAda["player"]["score"], 0);
    send(ben, {{"t", "leaveRoom"}, {"id", 4}});
    const json left = take(ben);
    EXPECT_EQ(left["t"], "left");
    EXPECT_EQ(left["id"], 4);
    EXPECT_EQ(take(ada), json::parse(R"({"t":"playerLeft","time":)" + std::to_string(now) +
                                     R"(,"actor":2,"reason":"left"})"));

    const ConnectionId cid = player("Cid");
    send(cid, {{"t", "joinRoom"}, {"name", "k7"}});
    const json joined = take(cid);
    EXPECT_EQ(joined["actor"], 3);
    EXPECT_EQ(joined["created"], false);
    const json& room = joined["room"];
    EXPECT_EQ(room["master"], 1);
    EXPECT_EQ(room["maxPlayers"], 4);
    EXPECT_EQ(room["lobbyProperties"], json({"RN", "CAT"}));
    EXPECT_EQ(room["properties"]["secret"], 1) << "players see every room property";
    ASSERT_EQ(room["players"].size(), 2u);
    EXPECT_EQ(room["players"][0]["actor"], 1);
    EXPECT_EQ(room["players"][1]["actor"], 3);
    EXPECT_EQ(room["players"][1]["nickName"], "Cid");
}

TEST_F(RoomsCoreTest, UserIdsAreInPlayerEntriesOnlyWhenTheRoomPublishesThem) {
    for (const bool publish : {true, false}) {
        SCOPED_TRACE(publish);
        const std::string name = publish ? "pub" : "priv";
        const ConnectionId ada = roomOf("Ada", {{"name", name}, {"publishUserId", publish}});
        const ConnectionId ben = player("Ben");
        send(ben, {{"t", "joinRoom"}, {"name", name}});
        const json joined = take(ben);
        EXPECT_EQ(joined["room"]["players"][0].contains("userId"), publish);
        EXPECT_EQ(take(ada)["player"].contains("userId"), publish);
    }
}

// --- master client ---

TEST_F(RoomsCoreTest, TheLowestActorLeftBecomesMasterWhenTheMasterGoes) {
    for (const bool disconnects : {false, true}) {
        SCOPED_TRACE(disconnects ? "disconnect" : "leave");
        const std::string name = disconnects ? "d" : "l";
        const ConnectionId ada = roomOf("Ada", {{"name", name}});
        const ConnectionId ben = joiner("Ben", name);
        const ConnectionId cid = joiner("Cid", name);
        takeAll(ada);
        takeAll(ben);
        if (disconnects)
            disconnect(ada);
        else
            send(ada, {{"t", "leaveRoom"}});
        for (const ConnectionId other : {ben, cid}) {
            const json gone = take(other);
            EXPECT_EQ(gone["t"], "playerLeft");
            EXPECT_EQ(gone["actor"], 1);
            EXPECT_EQ(gone["reason"], disconnects ? "disconnected" : "left");
            const json master = take(other);
            EXPECT_EQ(master["t"], "masterChanged");
            EXPECT_EQ(master["actor"], 2);
            EXPECT_EQ(master["previous"], 1);
        }
        // Ben, master now, leaves in turn: Cid takes over.
        send(ben, {{"t", "leaveRoom"}});
        EXPECT_EQ(types(cid), (std::vector<std::string>{"playerLeft", "masterChanged"}));
    }
}

TEST_F(RoomsCoreTest, OnlyTheMasterHandsTheRoleOver) {
    const ConnectionId ada = roomOf("Ada", {{"name", "r"}});
    const ConnectionId ben = joiner("Ben", "r");
    takeAll(ada);
    send(ben, {{"t", "setMaster"}, {"actor", 2}});
    EXPECT_EQ(take(ben)["code"], "not_master");
    send(ada, {{"t", "setMaster"}, {"actor", 9}});
    EXPECT_EQ(take(ada)["code"], "no_such_actor");
    send(ada, {{"t", "setMaster"}, {"actor", 1}});
    EXPECT_TRUE(takeAll(ada).empty()) << "naming the master again sends nothing";
    send(ada, {{"t", "setMaster"}, {"actor", 2}});
    for (const ConnectionId c : {ada, ben}) {
        const json changed = take(c);
        EXPECT_EQ(changed["t"], "masterChanged");
        EXPECT_EQ(changed["actor"], 2);
        EXPECT_EQ(changed["previous"], 1);
    }
}

// --- properties and scores ---

TEST_F(RoomsCoreTest, RoomPropertiesMergeAndEveryPlayerIsToldIncludingTheSender) {
    const ConnectionId ada = roomOf("Ada", {{"name", "r"}, {"properties", {{"a", 1}, {"b", 2}}}});
    const ConnectionId ben = joiner("Ben", "r");
    takeAll(ada);
    send(ben, {{"t", "setRoomProperties"}, {"properties", {{"b", nullptr}, {"c", {1, 2}}}}});
    for (const ConnectionId c : {ada, ben}) {
        const json changed = take(c);
        EXPECT_EQ(changed["t"], "roomProperties");
        EXPECT_EQ(changed["changed"], json({{"b", nullptr}, {"c", {1, 2}}}));
        EXPECT_EQ(changed["by"], 2);
    }
    const ConnectionId cid = player("Cid");
    send(cid, {{"t", "joinRoom"}, {"name", "r"}});
    EXPECT_EQ(take(cid)["room"]["properties"], json({{"a", 1}, {"c", {1, 2}}}));
}

TEST_F(RoomsCoreTest, CompareAndSetStartsATurnOnceAndStampsTheServerTime) {
    const ConnectionId ada = roomOf("Ada", {{"name", "r"}});
    const ConnectionId ben = joiner("Ben", "r");
    takeAll(ada);
    const json beginFirst = {{"t", "setRoomProperties"},
                             {"properties", {{"Turn", 1}}},
                             {"expected", {{"Turn", nullptr}}},
                             {"serverTimeKey", "TStart"}};
    send(ada, beginFirst);
    const json started = take(ben);
    EXPECT_EQ(started["changed"], json({{"Turn", 1}, {"TStart", now}}));
    takeAll(ada);

    now += 250;
    send(ben, beginFirst); // the same turn again: refused
    EXPECT_EQ(take(ben)["code"], "properties_changed");
    EXPECT_TRUE(takeAll(ada).empty());
    send(ben, {{"t", "setRoomProperties"}, {"properties", {{"Turn", 2}}}, {"expected", {{"Turn", 1.0}}}});
    EXPECT_EQ(take(ada)["changed"]["Turn"], 2) << "1.0 matches 1";
}

TEST_F(RoomsCoreTest, AnyPlayerWritesAnyPlayersPropertiesWithinTheLimit) {
    const ConnectionId ada = roomOf("Ada", {{"name", "r"}});
    const ConnectionId ben = joiner("Ben", "r");
    takeAll(ada);
    send(ada,
         {{"t", "setPlayerProperties"}, {"actor", 2}, {"properties", {{"Tipp", 0}, {"ShortName", "Be2"}}}});
    for (const ConnectionId c : {ada, ben}) {
        const json changed = take(c);
        EXPECT_EQ(changed["t"], "playerProperties");
        EXPECT_EQ(changed["actor"], 2);
        EXPECT_EQ(changed["by"], 1);
        EXPECT_EQ(changed["changed"]["ShortName"], "Be2");
    }
    send(ben, {{"t", "setPlayerProperties"}, {"properties", {{"Tipp", 3}}}, {"expected", {{"Tipp", 1}}}});
    EXPECT_EQ(take(ben)["code"], "properties_changed");
    send(ben, {{"t", "setPlayerProperties"}, {"actor", 5}, {"properties", {{"Tipp", 3}}}});
    EXPECT_EQ(take(ben)["code"], "no_such_actor");
    send(ben, {{"t", "setPlayerProperties"},
               {"properties", {{"big", std::string(limits.maxPlayerPropertyBytes, 'x')}}}});
    EXPECT_EQ(take(ben)["code"], "limit_exceeded");
    EXPECT_TRUE(dropped(ben));
    EXPECT_EQ(take(ada)["t"], "playerLeft");
}

TEST_F(RoomsCoreTest, ScoresAreSetAndAddedOnTheServer) {
    const ConnectionId ada = roomOf("Ada", {{"name", "r"}});
    const ConnectionId ben = joiner("Ben", "r");
    takeAll(ada);
    struct Case {
        ConnectionId from;
        json request;
        int score; // Ben's score afterwards
    } cases[] = {
        {ben, {{"t", "addScore"}, {"delta", 1}}, 1},
        {ada, {{"t", "addScore"}, {"actor", 2}, {"delta", 1}}, 2},
        {ada, {{"t", "setScore"}, {"actor", 2}, {"score", -5}}, -5},
        {ben, {{"t", "setScore"}, {"score", 2147483647}}, 2147483647},
    };
    for (const auto& c : cases) {
        send(c.from, c.request);
        const json a = take(ada), b = take(ben);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a["t"], "playerScore");
        EXPECT_EQ(a["actor"], 2);
        EXPECT_EQ(a["score"], c.score);
    }
    send(ben, {{"t", "addScore"}, {"delta", 1}});
    EXPECT_EQ(take(ben)["code"], "invalid_value");
    EXPECT_TRUE(takeAll(ada).empty());
}

TEST_F(RoomsCoreTest, RoomOptionsAreCheckedAndAnnounced) {
    const ConnectionId ada = roomOf("Ada", {{"name", "r"}, {"maxPlayers", 4}});
    const ConnectionId ben = joiner("Ben", "r");
    takeAll(ada);
    send(ada, {{"t", "setRoomOptions"}, {"maxPlayers", 1}});
    EXPECT_EQ(take(ada)["code"], "invalid_value");
    send(ada, {{"t", "setRoomOptions"}, {"maxPlayers", 2}, {"open", false}});
    const json options = take(ben);
    EXPECT_EQ(options, take(ada));
    EXPECT_EQ(options["t"], "roomOptions");
    EXPECT_EQ(options["maxPlayers"], 2);
    EXPECT_EQ(options["open"], false);
    EXPECT_EQ(options["visible"], true);
    EXPECT_EQ(options["by"], 1);
    send(ben, {{"t", "setRoomOptions"}, {"maxPlayers", limits.maxPlayersPerRoom + 1}});
    EXPECT_EQ(take(ben)["code"], "limit_exceeded");
    EXPECT_TRUE(dropped(ben));
}

TEST_F(RoomsCoreTest, NickNamesFollowThePlayerIntoTheRoom) {
    const ConnectionId ada = roomOf("Ada", {{"name", "r"}});
    const ConnectionId ben = player("Ben");
    send(ben, {{"t", "setNickName"}, {"nickName", "Benno"}});
    EXPECT_TRUE(takeAll(ben).empty());
    send(ben, {{"t", "joinRoom"}, {"name", "r"}});
    EXPECT_EQ(take(ada)["player"]["nickName"], "Benno");
    take(ben);
    send(ben, {{"t", "setNickName"}, {"nickName", "B"}});
    EXPECT_EQ(take(ada), take(ben));
}

TEST_F(RoomsCoreTest, RoomRequestsOutsideARoomAreRefused) {
    const ConnectionId lone = player("Ada");
    for (const json& request :
         {json{{"t", "leaveRoom"}}, json{{"t", "setRoomProperties"}, {"properties", json::object()}},
          json{{"t", "setRoomOptions"}, {"open", true}},
          json{{"t", "setPlayerProperties"}, {"properties", json::object()}},
          json{{"t", "setScore"}, {"score", 1}}, json{{"t", "addScore"}, {"delta", 1}},
          json{{"t", "setMaster"}, {"actor", 1}}, json{{"t", "rpc"}, {"name", "x"}},
          json{{"t", "event"}, {"code", 1}}}) {
        SCOPED_TRACE(request.dump());
        send(lone, request);
        EXPECT_EQ(take(lone)["code"], "not_in_room");
    }
    EXPECT_FALSE(dropped(lone));
}

// --- RPCs and events ---

TEST_F(RoomsCoreTest, RpcsAndEventsReachTheirTargets) {
    const ConnectionId ada = roomOf("Ada", {{"name", "r"}});
    const ConnectionId ben = joiner("Ben", "r");
    const ConnectionId cid = joiner("Cid", "r");
    takeAll(ada);
    takeAll(ben);
    struct Case {
        const char* label;
        ConnectionId from;
        json request;
        std::set<ConnectionId> receivers;
    } cases[] = {
        {"rpc default all", ben, {{"t", "rpc"}, {"name", "ShowLevel1"}}, {ada, ben, cid}},
        {"rpc others", ada, {{"t", "rpc"}, {"name", "x"}, {"to", "others"}}, {ben, cid}},
        {"rpc master", cid, {{"t", "rpc"}, {"name", "x"}, {"to", "master"}}, {ada}},
        {"rpc actors", ada, {{"t", "rpc"}, {"name", "x"}, {"to", {3, 3, 9, 1}}}, {ada, cid}},
        {"event default others", ada, {{"t", "event"}, {"code", 1}, {"data", {{"turn", 1}}}}, {ben, cid}},
        {"event all", ben, {{"t", "event"}, {"code", 2}, {"to", "all"}}, {ada, ben, cid}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        send(c.from, c.request);
        for (const ConnectionId who : {ada, ben, cid}) {
            const auto got = takeAll(who);
            ASSERT_EQ(got.size(), c.receivers.contains(who) ? 1u : 0u) << who;
            if (got.empty())
                continue;
            EXPECT_EQ(got[0]["t"], c.request["t"]);
            EXPECT_EQ(got[0]["from"], c.from == ada ? 1 : c.from == ben ? 2 : 3);
        }
    }
    send(ada, {{"t", "rpc"}, {"name", "rcvRPC_QuestionNumber"}, {"args", {17, 3, -1}}});
    EXPECT_EQ(take(ben), json::parse(R"({"t":"rpc","time":)" + std::to_string(now) +
                                     R"(,"from":1,"name":"rcvRPC_QuestionNumber","args":[17,3,-1]})"));
    send(ada, {{"t", "event"}, {"code", 200}});
    EXPECT_EQ(take(ben)["data"], nullptr);
}

TEST_F(RoomsCoreTest, EveryPlayerSeesTheRoomsMessagesInOneOrder) {
    const ConnectionId ada = roomOf("Ada", {{"name", "r"}});
    const ConnectionId ben = joiner("Ben", "r");
    takeAll(ada);
    const ConnectionId senders[] = {ada, ben, ada, ada, ben};
    for (int i = 0; i < 5; ++i) {
        send(senders[i], {{"t", "rpc"}, {"name", "n"}, {"args", {i}}});
        if (i == 2)
            send(ben, {{"t", "setPlayerProperties"}, {"properties", {{"Tipp", 4}}}});
    }
    const auto a = takeAll(ada), b = takeAll(ben);
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[3]["t"], "playerProperties");
}

// --- limits and drops ---

TEST_F(RoomsCoreTest, AFloodIsDroppedAndTheRoomIsToldAtOnce) {
    const ConnectionId ada = roomOf("Ada", {{"name", "r"}});
    const ConnectionId ben = joiner("Ben", "r");
    takeAll(ada);
    // The hello and the join spent two of Ben's tokens.
    for (int i = 0; i < limits.messageBurst - 2; ++i)
        send(ben, {{"t", "rpc"}, {"name", "x"}, {"to", "others"}});
    EXPECT_FALSE(dropped(ben));
    send(ben, {{"t", "rpc"}, {"name", "x"}, {"to", "others"}});
    EXPECT_EQ(takeAll(ben).back()["code"], "rate_limited");
    EXPECT_EQ(drops[ben], 1008);
    const auto seen = takeAll(ada);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(limits.messageBurst - 2) + 1);
    EXPECT_EQ(seen.back()["t"], "playerLeft");
    EXPECT_EQ(seen.back()["reason"], "disconnected");

    // The bucket refills at the rate, up to the burst: a full bucket, then a second's worth.
    now += 10'000;
    for (int i = 0; i < limits.messageBurst; ++i)
        send(ada, {{"t", "ping"}});
    now += 1000;
    for (int i = 0; i < limits.messagesPerSecond; ++i)
        send(ada, {{"t", "ping"}});
    EXPECT_FALSE(dropped(ada));
    send(ada, {{"t", "ping"}});
    EXPECT_TRUE(dropped(ada));
}

TEST_F(RoomsCoreTest, BadMessagesAreFatal) {
    struct Case {
        const char* label;
        std::string text;
        const char* code;
        std::uint16_t close;
    } cases[] = {
        {"not JSON", "{\"t\":", "bad_message", 1008},
        {"unknown type", R"({"t":"teleport"})", "bad_message", 1008},
        {"wrong field", R"({"t":"joinRoom","name":5})", "bad_message", 1008},
        {"too big", "{\"t\":\"ping\",\"echo\":\"" + std::string(limits.maxMessageBytes, 'x') + "\"}",
         "message_too_big", 1009},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ConnectionId ada = roomOf("Ada", {{"name", c.label}});
        const ConnectionId ben = joiner("Ben", c.label);
        takeAll(ada);
        sendText(ben, c.text);
        const json error = take(ben);
        EXPECT_EQ(error["code"], c.code);
        EXPECT_EQ(error["fatal"], true);
        EXPECT_EQ(drops[ben], c.close);
        EXPECT_EQ(take(ada)["t"], "playerLeft");
    }
}

TEST_F(RoomsCoreTest, NothingIsLeftOnceEveryoneHasGone) {
    const ConnectionId ada = roomOf("Ada", kPrivateRoom);
    const ConnectionId ben = joiner("Ben", "k7");
    const ConnectionId old = player("Old", "0.1");
    send(old, {{"t", "joinLobby"}});
    for (const ConnectionId c : {ada, ben, old})
        disconnect(c);
    disconnect(ada); // twice: ignored
    EXPECT_EQ(core->connectionCount(), 0u);
    EXPECT_EQ(core->roomCount(), 0u);
    EXPECT_EQ(core->lobbyCount(), 0u);
}

// --- seats held after a dropped link ---

class RoomsSeatTest : public RoomsCoreTest {
  protected:
    // A connection that said hello with "reconnect".
    ConnectionId seated(const std::string& nickName) {
        const ConnectionId id = connect();
        send(id, {{"t", "hello"}, {"version", "0.5"}, {"nickName", nickName}, {"reconnect", true}});
        EXPECT_EQ(take(id)["t"], "welcome");
        return id;
    }
    // Enters `room` (creating it for two when `create`); returns the joined message.
    json enter(ConnectionId id, const std::string& room, bool create) {
        if (create)
            send(id, {{"t", "createRoom"}, {"name", room}, {"maxPlayers", 2}});
        else
            send(id, {{"t", "joinRoom"}, {"name", room}});
        const json joined = take(id);
        EXPECT_EQ(joined["t"], "joined") << joined.dump();
        return joined;
    }
    json rejoin(ConnectionId id, const std::string& room, const json& token, std::uint64_t since = 0) {
        send(id, {{"t", "rejoinRoom"}, {"name", room}, {"token", token}, {"since", since}});
        return take(id);
    }
};

TEST_F(RoomsSeatTest, ADroppedPlayerKeepsItsSeatAndGetsWhatItMissed) {
    const ConnectionId ada = seated("Ada");
    const json adaJoined = enter(ada, "r", true);
    EXPECT_EQ(adaJoined["seatToken"].get<std::string>().size(), 32u);
    const ConnectionId ben = seated("Ben");
    const json token = enter(ben, "r", false)["seatToken"];
    send(ben, {{"t", "setPlayerProperties"}, {"properties", {{"Leben", 2}}}});
    send(ben, {{"t", "setScore"}, {"score", 3}});
    takeAll(ada);
    const std::uint64_t seen = takeAll(ben).back()["seq"];

    disconnect(ben); // the link broke: no close frame
    const json away = take(ada);
    EXPECT_EQ(away["t"], "playerAway");
    EXPECT_EQ(away["actor"], 2);
    EXPECT_EQ(away["seconds"], limits.seatHoldSeconds);
    send(ada, {{"t", "rpc"}, {"name", "rcvRPC_QuestionNumber"}, {"args", {4, 2, 7}}});
    send(ada, {{"t", "setRoomProperties"}, {"properties", {{"Turn", 2}}}});
    takeAll(ada);

    const ConnectionId back = seated("Ben");
    const json rejoined = rejoin(back, "r", token, seen);
    ASSERT_EQ(rejoined["t"], "rejoined") << rejoined.dump();
    EXPECT_EQ(rejoined["actor"], 2);
    EXPECT_EQ(rejoined["missed"], 2);
    EXPECT_NE(rejoined["seatToken"], token) << "a token serves once";
    EXPECT_EQ(types(back), (std::vector<std::string>{"rpc", "roomProperties"})) << "what it missed, in order";
    EXPECT_EQ(types(ada), std::vector<std::string>{"playerBack"});
    // The same seat: actor number, properties and score, as a newcomer sees it.
    send(ada, {{"t", "setRoomOptions"}, {"maxPlayers", 3}});
    const json view = enter(seated("Cid"), "r", false)["room"]["players"];
    ASSERT_EQ(view.size(), 3u);
    EXPECT_EQ(view[1]["actor"], 2);
    EXPECT_EQ(view[1]["nickName"], "Ben");
    EXPECT_EQ(view[1]["score"], 3);
    EXPECT_EQ(view[1]["properties"], json({{"Leben", 2}}));
    EXPECT_FALSE(view[1].contains("away"));
}

TEST_F(RoomsSeatTest, BadTokensAreRefusedAndNothingOfTheRoomIsGiven) {
    const ConnectionId ada = seated("Ada");
    enter(ada, "r", true);
    const ConnectionId ben = seated("Ben");
    const json token = enter(ben, "r", false)["seatToken"];
    const ConnectionId cid = seated("Cid");
    enter(cid, "other", true);
    disconnect(ben);

    const ConnectionId thief = seated("Eve");
    struct Case {
        const char* what;
        std::string room;
        json token;
        const char* code;
    } cases[] = {
        {"a wrong token", "r", "00000000000000000000000000000000", "seat_not_found"},
        {"the token of another room", "other", token, "seat_not_found"},
        {"a room that does not exist", "nowhere", token, "seat_not_found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const json refused = rejoin(thief, c.room, c.token);
        EXPECT_EQ(refused["t"], "error");
        EXPECT_EQ(refused["code"], c.code);
        EXPECT_EQ(refused["fatal"], false);
        EXPECT_FALSE(refused.contains("room"));
        EXPECT_TRUE(takeAll(thief).empty());
    }
    EXPECT_TRUE(takeAll(cid).empty()) << "the other room heard nothing";

    // The right token once; a second use is told apart.
    EXPECT_EQ(rejoin(thief, "r", token)["t"], "rejoined");
    takeAll(thief);
    const ConnectionId late = seated("Ben");
    EXPECT_EQ(rejoin(late, "r", token)["code"], "token_used");

    // A flood of rejoins is dropped by the message rate, as any flood.
    const ConnectionId flood = seated("Flo");
    for (int i = 0; i < limits.messageBurst; ++i)
        send(flood, {{"t", "rejoinRoom"}, {"name", "r"}, {"token", "x"}});
    EXPECT_TRUE(dropped(flood));
    EXPECT_EQ(takeAll(flood).back()["code"], "rate_limited");
}

TEST_F(RoomsSeatTest, AfterTheHoldTheSeatIsGivenUpAndItsTokenExpires) {
    const ConnectionId ada = seated("Ada");
    enter(ada, "r", true);
    const ConnectionId ben = seated("Ben");
    const json token = enter(ben, "r", false)["seatToken"];
    takeAll(ada);
    disconnect(ben);
    EXPECT_EQ(take(ada)["t"], "playerAway");
    now += std::int64_t{limits.seatHoldSeconds} * 1000 - 1;
    tick();
    EXPECT_TRUE(takeAll(ada).empty()) << "still held";
    now += 1;
    tick();
    const json left = take(ada);
    EXPECT_EQ(left["t"], "playerLeft");
    EXPECT_EQ(left["reason"], "disconnected");
    EXPECT_EQ(rejoin(seated("Ben"), "r", token)["code"], "token_expired");
}

TEST_F(RoomsSeatTest, AGoodbyeOrAnOldClientLeavesAtOnce) {
    const ConnectionId ada = seated("Ada");
    enter(ada, "r", true);
    const ConnectionId ben = seated("Ben");
    enter(ben, "r", false);
    takeAll(ada);
    Outbox out;
    core->disconnect(ben, now, out, /*closedByClient=*/true);
    collect(out);
    EXPECT_EQ(take(ada)["t"], "playerLeft");

    // A client that did not ask for seats gets no token and leaves on a dropped link, and the
    // others hear nothing new.
    const ConnectionId old = player("Old");
    const json joined = enter(old, "r", false);
    EXPECT_FALSE(joined.contains("seatToken"));
    takeAll(ada);
    disconnect(old);
    EXPECT_EQ(types(ada), std::vector<std::string>{"playerLeft"});
}

} // namespace
} // namespace lumbrik::server::rooms
