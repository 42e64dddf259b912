// The rooms client without a server: the codec (requests out, server messages in, the protocol's
// limits), the upkeep of the lobby list and the room, the clock estimate, and the client and turn
// manager driven by a scripted transport that plays the server's side message by message.

#include "platform/rooms.h"

#include "platform/rooms_clock.h"
#include "platform/rooms_codec.h"
#include "platform/rooms_transport.h"
#include "platform/turn_manager.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace lumbrik {
namespace {

using nlohmann::json;
namespace req = rooms::req;
namespace msg = rooms::msg;

// ---- addresses ----

TEST(RoomsClientUrl, ParsesWhatTheSettingMayHold) {
    struct Case {
        const char* url;
        bool ok;
        bool tls;
        const char* host;
        const char* port;
        const char* target;
        const char* hostHeader;
    };
    const Case cases[] = {
        {"ws://127.0.0.1:18082", true, false, "127.0.0.1", "18082", "/rooms", "127.0.0.1:18082"},
        {"wss://quiz.example.org:8445", true, true, "quiz.example.org", "8445", "/rooms",
         "quiz.example.org:8445"},
        {"wss://quiz.example.org", true, true, "quiz.example.org", "443", "/rooms", "quiz.example.org"},
        {"ws://h:80/", true, false, "h", "80", "/rooms", "h"},
        {"ws://h:1/base/", true, false, "h", "1", "/base/rooms", "h:1"},
        {"ws://h/base?x=1", true, false, "h", "80", "/base/rooms", "h"},
        {"ws://[::1]:9000", true, false, "::1", "9000", "/rooms", "[::1]:9000"},
        {"http://h:80", false, false, "", "", "", ""},
        {"ws://", false, false, "", "", "", ""},
        {"ws://:80", false, false, "", "", "", ""},
        {"ws://h:0", false, false, "", "", "", ""},
        {"ws://h:65536", false, false, "", "", "", ""},
        {"ws://h:8o", false, false, "", "", "", ""},
        {"ws://user@h:80", false, false, "", "", "", ""},
        {"ws://[::1", false, false, "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto e = parseRoomsUrl(c.url);
        ASSERT_EQ(e.has_value(), c.ok);
        if (!e)
            continue;
        EXPECT_EQ(e->tls, c.tls);
        EXPECT_EQ(e->host, c.host);
        EXPECT_EQ(e->port, c.port);
        EXPECT_EQ(e->target, c.target);
        EXPECT_EQ(e->hostHeader, c.hostHeader);
    }
}

// ---- requests ----

RoomCreation privateRoom() {
    RoomCreation r;
    r.name = "k7";
    r.maxPlayers = 4;
    r.properties = {{"RN", "k7"}, {"CAT", "multiplayer_mcq_general"}};
    r.lobbyProperties = {"RN", "CAT"};
    return r;
}

TEST(RoomsClientCodec, EncodesRequestsWithTheirDefaultsLeftOut) {
    RoomCreation hidden;
    hidden.visible = false;
    hidden.open = false;
    hidden.publishUserId = true;
    RoomOptionsChange close;
    close.open = false;
    close.maxPlayers = 2;
    struct Case {
        rooms::Request request;
        std::uint64_t id;
        json expected;
    };
    const Case cases[] = {
        {req::Hello{"0.5", "Ada"}, 1, {{"t", "hello"}, {"id", 1}, {"version", "0.5"}, {"nickName", "Ada"}}},
        {req::Hello{"0.5", ""}, 0, {{"t", "hello"}, {"version", "0.5"}}},
        {req::Hello{"0.5", "", true}, 0, {{"t", "hello"}, {"version", "0.5"}, {"reconnect", true}}},
        {req::RejoinRoom{"k7", "ab12", 41},
         5,
         {{"t", "rejoinRoom"}, {"id", 5}, {"name", "k7"}, {"token", "ab12"}, {"since", 41}}},
        {req::SetNickName{""}, 0, {{"t", "setNickName"}, {"nickName", ""}}},
        {req::JoinLobby{}, 2, {{"t", "joinLobby"}, {"id", 2}}},
        {req::CreateRoom{rooms::setupOf(privateRoom())},
         3,
         {{"t", "createRoom"},
          {"id", 3},
          {"name", "k7"},
          {"maxPlayers", 4},
          {"properties", {{"RN", "k7"}, {"CAT", "multiplayer_mcq_general"}}},
          {"lobbyProperties", {"RN", "CAT"}}}},
        {req::CreateRoom{rooms::setupOf(hidden)},
         0,
         {{"t", "createRoom"}, {"visible", false}, {"open", false}, {"publishUserId", true}}},
        {req::JoinRoom{"k7"}, 7, {{"t", "joinRoom"}, {"id", 7}, {"name", "k7"}}},
        {req::JoinRandomRoom{{{"CT", "x"}}, nullptr, 2, std::nullopt},
         0,
         {{"t", "joinRandomRoom"}, {"filter", {{"CT", "x"}}}, {"maxPlayers", 2}}},
        {req::JoinRandomRoom{json::object(), nullptr, 0, rooms::setupOf(RoomCreation{})},
         0,
         {{"t", "joinRandomRoom"}, {"create", json::object()}}},
        {req::JoinRandomRoom{json::object(), "multiplayer_tf_general", 0, std::nullopt},
         0,
         {{"t", "joinRandomRoom"}, {"filterValue", "multiplayer_tf_general"}}},
        {req::SetRoomProperties{{{"Turn", 1}}, {{"Turn", nullptr}}, "TStart"},
         0,
         {{"t", "setRoomProperties"},
          {"properties", {{"Turn", 1}}},
          {"expected", {{"Turn", nullptr}}},
          {"serverTimeKey", "TStart"}}},
        {req::SetRoomProperties{{{"Gone", nullptr}}, json::object(), ""},
         0,
         {{"t", "setRoomProperties"}, {"properties", {{"Gone", nullptr}}}}},
        {rooms::optionsOf(close), 0, {{"t", "setRoomOptions"}, {"open", false}, {"maxPlayers", 2}}},
        {req::SetPlayerProperties{2, {{"Tipp", 3}}, json::object()},
         0,
         {{"t", "setPlayerProperties"}, {"actor", 2}, {"properties", {{"Tipp", 3}}}}},
        {req::SetScore{std::nullopt, -5}, 0, {{"t", "setScore"}, {"score", -5}}},
        {req::AddScore{3, 1}, 0, {{"t", "addScore"}, {"actor", 3}, {"delta", 1}}},
        {req::SetMaster{2}, 0, {{"t", "setMaster"}, {"actor", 2}}},
        {req::Rpc{"rcvRPC_QuestionNumber", {17, 3, 8}, rooms::targetOf(RoomTarget::all())},
         0,
         {{"t", "rpc"}, {"name", "rcvRPC_QuestionNumber"}, {"args", {17, 3, 8}}}},
        {req::Rpc{"ShowLevel1", {}, rooms::targetOf(RoomTarget::others())},
         0,
         {{"t", "rpc"}, {"name", "ShowLevel1"}, {"to", "others"}}},
        {req::Rpc{"x", {}, rooms::targetOf(RoomTarget::to({2, 3}))},
         0,
         {{"t", "rpc"}, {"name", "x"}, {"to", {2, 3}}}},
        {req::Event{1, {{"turn", 2}}, rooms::targetOf(RoomTarget::all())},
         0,
         {{"t", "event"}, {"code", 1}, {"data", {{"turn", 2}}}, {"to", "all"}}},
        {req::Event{9, nullptr, rooms::targetOf(RoomTarget::others())}, 0, {{"t", "event"}, {"code", 9}}},
        {req::Event{9, nullptr, rooms::targetOf(RoomTarget::master())},
         0,
         {{"t", "event"}, {"code", 9}, {"to", "master"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.dump());
        EXPECT_EQ(json::parse(rooms::encode(c.request, c.id)), c.expected);
        EXPECT_EQ(rooms::validate(c.request), "");
    }
    EXPECT_EQ(json::parse(rooms::encodePing(1234567)), (json{{"t", "ping"}, {"echo", 1234567}}));
}

TEST(RoomsClientCodec, BrokenUtf8IsReplacedRatherThanSentOrThrown) {
    const std::string text = rooms::encode(req::SetNickName{"A\xff"});
    EXPECT_EQ(json::parse(text)["nickName"], "A\xEF\xBF\xBD");
}

TEST(RoomsClientCodec, RefusesWhatBreaksTheProtocolsLimits) {
    const std::string k65(65, 'k');
    RoomCreation longName;
    longName.name = std::string(129, 'r');
    RoomCreation manyKeys;
    manyKeys.lobbyProperties.assign(33, "k");
    RoomOptionsChange nothing;
    RoomOptionsChange noPlayers;
    noPlayers.maxPlayers = 0;
    struct Case {
        rooms::Request request;
        const char* problemPart;
    };
    const Case cases[] = {
        {req::Hello{"", ""}, "version"},
        {req::Hello{std::string(33, 'v'), ""}, "version"},
        {req::Hello{"0.5", std::string(65, 'n')}, "nick name"},
        {req::CreateRoom{rooms::setupOf(longName)}, "room name"},
        {req::CreateRoom{rooms::setupOf(manyKeys)}, "at most 32"},
        {req::JoinRoom{""}, "room name"},
        {req::JoinRandomRoom{{{k65, 1}}, nullptr, 0, std::nullopt}, "filter key"},
        {req::SetRoomProperties{json::array(), json::object(), ""}, "properties must be an object"},
        {req::SetRoomProperties{{{"", 1}}, json::object(), ""}, "properties key"},
        {req::SetRoomProperties{{{"a", 1}}, json::object(), k65}, "server time key"},
        {rooms::optionsOf(nothing), "at least one field"},
        {rooms::optionsOf(noPlayers), "at least 1"},
        {req::SetPlayerProperties{1, {{k65, 1}}, json::object()}, "properties key"},
        {req::SetMaster{0}, "actor"},
        {req::Rpc{"", {}, rooms::targetOf(RoomTarget::all())}, "RPC name"},
        {req::Rpc{std::string(65, 'r'), {}, rooms::targetOf(RoomTarget::all())}, "RPC name"},
        {req::Rpc{"r", std::vector<std::int32_t>(33, 1), rooms::targetOf(RoomTarget::all())},
         "32 RPC arguments"},
        {req::Rpc{"r", {}, rooms::targetOf(RoomTarget::to({0}))}, "target"},
        {req::Event{256, nullptr, rooms::targetOf(RoomTarget::others())}, "event codes"},
        {req::Event{-1, nullptr, rooms::targetOf(RoomTarget::others())}, "event codes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rooms::encode(c.request));
        EXPECT_NE(rooms::validate(c.request).find(c.problemPart), std::string::npos)
            << rooms::validate(c.request);
    }
    // The edges themselves are fine.
    EXPECT_EQ(rooms::validate(req::Rpc{std::string(64, 'r'), std::vector<std::int32_t>(32, 1),
                                       rooms::targetOf(RoomTarget::all())}),
              "");
    EXPECT_EQ(rooms::validate(req::Event{255, nullptr, rooms::targetOf(RoomTarget::others())}), "");
}

// ---- server messages ----

TEST(RoomsClientCodec, DecodesTheServersMessages) {
    const auto joined = rooms::decode(
        R"({"t":"joined","id":7,"time":1760000000020,"created":false,"actor":2,
            "room":{"name":"k7","open":true,"visible":true,"maxPlayers":4,"publishUserId":true,
                    "properties":{"RN":"k7"},"lobbyProperties":["RN"],"master":1,"extra":1,
                    "players":[{"actor":2,"nickName":"Ben","score":0,"properties":{}},
                               {"actor":1,"nickName":"Ada","userId":"6b1f","score":-3,"properties":{"Leben":2}}]}})");
    EXPECT_EQ(joined.time, 1760000000020);
    EXPECT_EQ(joined.id, 7u);
    const auto* j = std::get_if<msg::Joined>(&joined.body);
    ASSERT_NE(j, nullptr);
    EXPECT_FALSE(j->created);
    EXPECT_EQ(j->actor, 2);
    const Room room = rooms::roomOf(j->room);
    EXPECT_EQ(room.maxPlayers, 4);
    ASSERT_EQ(room.players.size(), 2u);
    // Kept in actor order, whatever order they came in, with the master marked.
    EXPECT_EQ(room.players[0].nickName, "Ada");
    EXPECT_TRUE(room.players[0].master);
    EXPECT_EQ(room.players[0].userId, "6b1f");
    EXPECT_EQ(room.players[0].score, -3);
    EXPECT_FALSE(room.players[1].master);

    const auto rpc = rooms::decode(R"({"t":"rpc","time":5,"from":1,"name":"ShowLevel1","args":[]})");
    const auto* r = std::get_if<msg::Rpc>(&rpc.body);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->name, "ShowLevel1");
    EXPECT_TRUE(r->args.empty());
    const auto args =
        rooms::decode(R"({"t":"rpc","time":5,"from":3,"name":"n","args":[-2147483648,2147483647]})");
    EXPECT_EQ(std::get<msg::Rpc>(args.body).args, (std::vector<std::int32_t>{-2147483648, 2147483647}));

    const auto left = rooms::decode(R"({"t":"playerLeft","time":5,"actor":2,"reason":"disconnected"})");
    EXPECT_TRUE(std::get<msg::PlayerLeft>(left.body).disconnected());
    const auto leftOnPurpose = rooms::decode(R"({"t":"playerLeft","time":5,"actor":2,"reason":"left"})");
    EXPECT_FALSE(std::get<msg::PlayerLeft>(leftOnPurpose.body).disconnected());

    const auto welcome = rooms::decode(
        R"({"t":"welcome","id":1,"time":1,"userId":"u1","version":"0.5","limits":{"maxPlayersPerRoom":4,"messagesPerSecond":10}})");
    const auto& w = std::get<msg::Welcome>(welcome.body);
    EXPECT_EQ(w.limits.maxPlayersPerRoom, 4);
    EXPECT_EQ(w.limits.messagesPerSecond, 10);
    EXPECT_EQ(w.limits.maxMessageBytes, 16384); // not given: the default

    const auto error = rooms::decode(
        R"({"t":"error","id":4,"time":1,"code":"room_full","message":"full","request":"joinRoom","fatal":false})");
    const auto& e = std::get<msg::Error>(error.body);
    EXPECT_EQ(e.code, "room_full");
    EXPECT_EQ(e.request, "joinRoom");
    EXPECT_FALSE(e.fatal);
    const auto noRequest =
        rooms::decode(R"({"t":"error","time":1,"code":"hello_timeout","request":null,"fatal":true})");
    EXPECT_EQ(std::get<msg::Error>(noRequest.body).request, "");

    const auto update = rooms::decode(
        R"({"t":"roomListUpdate","time":1,"rooms":[{"name":"a","open":false,"players":2,"maxPlayers":2,
                          "properties":{"CT":"x"}}],"removed":["b"]})");
    const auto& u = std::get<msg::RoomListUpdate>(update.body);
    ASSERT_EQ(u.rooms.size(), 1u);
    EXPECT_FALSE(u.rooms[0].open);
    EXPECT_EQ(u.removed, std::vector<std::string>{"b"});

    EXPECT_TRUE(std::holds_alternative<msg::Unknown>(rooms::decode(R"({"t":"later","time":1})").body));
}

TEST(RoomsClientCodec, MessagesThatDoNotFitAreMalformed) {
    const char* cases[] = {
        "",
        "not json",
        "[1,2]",
        R"({"time":1})",                                                   // no type
        R"({"t":"left"})",                                                 // no time
        R"({"t":"left","time":-1})",                                       // a time before 1970
        R"({"t":"left","time":1.5})",                                      // not an integer
        R"({"t":"left","time":1,"id":-1})",                                // id out of range
        R"({"t":"rpc","time":1,"from":1,"name":"n","args":[2147483648]})", // not int32
        R"({"t":"rpc","time":1,"from":0,"name":"n"})",                     // actor numbers start at 1
        R"({"t":"rpc","time":1,"from":1,"name":7})",
        R"({"t":"event","time":1,"from":1,"code":256})",
        R"({"t":"joined","time":1,"created":true,"actor":1,"room":{"name":"r"}})",
        R"({"t":"playerScore","time":1,"actor":1,"score":"3","by":1})",
        R"({"t":"roomProperties","time":1,"changed":[],"by":1})",
        R"({"t":"roomList","time":1,"rooms":[{"name":"a"}]})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(std::holds_alternative<msg::Malformed>(rooms::decode(text).body));
    }
}

// ---- the copies ----

TEST(RoomsClientModel, RoomListUpdatesKeepTheServersOrder) {
    const auto entry = [](const char* name, int players) {
        rooms_wire::LobbyRoom e;
        e.name = name;
        e.players = players;
        return e;
    };
    std::vector<RoomEntry> list = rooms::entriesOf({entry("a", 1), entry("b", 1), entry("c", 1)});
    rooms::applyRoomListUpdate(list,
                               msg::RoomListUpdate{{entry("c", 2), entry("d", 1), entry("b", 2)}, {"a"}});
    std::vector<std::string> names;
    for (const auto& e : list)
        names.push_back(e.name + std::to_string(e.players));
    EXPECT_EQ(names, (std::vector<std::string>{"b2", "c2", "d1"}));
    // A room made visible again enters at the end.
    rooms::applyRoomListUpdate(list, msg::RoomListUpdate{{}, {"b"}});
    rooms::applyRoomListUpdate(list, msg::RoomListUpdate{{entry("b", 1)}, {}});
    EXPECT_EQ(list.back().name, "b");
    EXPECT_EQ(list.size(), 3u);
}

TEST(RoomsClientModel, PropertiesMergeAndCompare) {
    json props = {{"Tipp", 1}, {"Leben", 2}};
    rooms::mergeProperties(props, {{"Tipp", 3}, {"Leben", nullptr}, {"ShortName", "Al1"}});
    EXPECT_EQ(props, (json{{"Tipp", 3}, {"ShortName", "Al1"}}));
    struct Case {
        json wanted;
        bool holds;
    };
    const Case cases[] = {
        {json::object(), true},       {{{"Tipp", 3}}, true},
        {{{"Tipp", 3.0}}, true}, // values compare as JSON
        {{{"Tipp", "3"}}, false},     {{{"Leben", nullptr}}, true},
        {{{"Tipp", nullptr}}, false}, {{{"Zeit", 1}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted.dump());
        EXPECT_EQ(rooms::holdsAll(props, c.wanted), c.holds);
    }
}

TEST(RoomsClientModel, NextPlayerWrapsRoundInActorOrder) {
    Room room;
    for (int actor : {1, 3, 6})
        room.players.push_back(
            RoomPlayer{actor, "p" + std::to_string(actor), "", 0, json::object(), false, false});
    struct Case {
        int actor;
        int next; // 0: none
    };
    for (const Case c : {Case{1, 3}, Case{3, 6}, Case{6, 1}, Case{2, 3}, Case{7, 1}}) {
        const RoomPlayer* n = room.nextPlayer(c.actor);
        ASSERT_NE(n, nullptr) << c.actor;
        EXPECT_EQ(n->actor, c.next) << c.actor;
    }
    room.players.resize(1);
    EXPECT_EQ(room.nextPlayer(1), nullptr); // alone
    EXPECT_TRUE(room.property("none").is_null());
    RoomEntry entry;
    entry.properties = {{"RN", "key"}, {"CAT", "multiplayer_mcq_general"}};
    EXPECT_TRUE(entry.hasPropertyValue("multiplayer_mcq_general"));
    EXPECT_FALSE(entry.hasPropertyValue("CAT")); // values, not keys
}

// ---- the clock ----

TEST(RoomsClientClock, FollowsTheQuickestRoundTrip) {
    ServerClock clock;
    EXPECT_FALSE(clock.known());
    EXPECT_EQ(clock.serverMsAt(1'000'000), 0.0);
    // Local microseconds; the server is 50 000 ms ahead of the local millisecond clock.
    clock.observe(1'000'000, 51'000); // a message: a lower bound only
    EXPECT_TRUE(clock.known());
    EXPECT_FALSE(clock.synced());
    EXPECT_DOUBLE_EQ(clock.serverMsAt(1'000'000), 51'000);
    // Round trip 20 ms, the server answered in its middle: 51 010 at 1 000 ms + 10 ms.
    clock.addRoundTrip(1'000'000, 1'020'000, 51'010);
    EXPECT_TRUE(clock.synced());
    EXPECT_NEAR(clock.serverMsAt(1'020'000), 51'020, 0.01);
    // A slow sample (200 ms, skewed by queueing) does not move the estimate: the 20 ms one stays best.
    clock.addRoundTrip(2'000'000, 2'200'000, 52'050);
    EXPECT_NEAR(clock.serverMsAt(3'000'000), 53'000, 0.01);
    EXPECT_EQ(clock.bestRoundTripMicros(), 20'000);
    // A quicker sample 4 ms off moves it part of the way only.
    clock.addRoundTrip(3'000'000, 3'002'000, 53'005);
    const double moved = clock.serverMsAt(4'000'000) - 54'000;
    EXPECT_GT(moved, 0.5);
    EXPECT_LT(moved, 4.0);
    // A message whose time is later than the estimate pulls it up at once.
    clock.observe(5'000'000, 55'100);
    EXPECT_NEAR(clock.serverMsAt(5'000'000), 55'100, 0.01);
    // The server restarted far off: taken at once instead of crawling there.
    ServerClock restarted;
    restarted.addRoundTrip(0, 10'000, 1'000);
    restarted.addRoundTrip(1'000'000, 1'010'000, 900'000);
    EXPECT_NEAR(restarted.serverMsAt(1'010'000), 900'005, 0.01);
}

// ---- the client against a scripted server ----

// The server's side of a scripted transport: what the client sent, and what it is to receive.
struct ScriptedLink {
    std::vector<std::string> sent;
    std::vector<RoomsIncoming> pending;
    int connections = 0;
    std::vector<std::string> ports; // of each connection, in order
    bool closed = false;
    std::pair<int, int> rate{0, 0};
};

class ScriptedTransport final : public RoomsTransport {
  public:
    explicit ScriptedTransport(std::shared_ptr<ScriptedLink> link) : m_link(std::move(link)) {}
    void send(std::string text) override { m_link->sent.push_back(std::move(text)); }
    std::vector<RoomsIncoming> take() override { return std::exchange(m_link->pending, {}); }
    void close() override { m_link->closed = true; }
    bool finished() const override { return m_link->closed; }
    void setRateLimit(int perSecond, int burst) override { m_link->rate = {perSecond, burst}; }

  private:
    std::shared_ptr<ScriptedLink> m_link;
};

// Everything the listener heard, one line each.
struct Recorder : RoomsListener {
    std::vector<std::string> lines;
    void onConnected() override { lines.push_back("connected"); }
    void onConnectionFailed(const RoomsProblem& p) override {
        lines.push_back("failed " + std::string(toString(p.cause)) + " " + p.serverCode);
    }
    void onConnectionLost(const RoomsProblem& p) override {
        lines.push_back("lost " + std::string(toString(p.cause)) + " " + p.serverCode);
    }
    void onJoinedLobby() override { lines.push_back("lobby"); }
    void onLeftLobby() override { lines.push_back("lobby left"); }
    void onRoomListUpdated() override { lines.push_back("list"); }
    void onJoinedRoom(bool created) override { lines.push_back(created ? "created" : "joined"); }
    void onJoinRoomFailed(const RoomsError& e) override { lines.push_back("join failed " + e.code); }
    void onLeftRoom() override { lines.push_back("left"); }
    void onPlayerEntered(const RoomPlayer& p) override {
        lines.push_back("entered " + std::to_string(p.actor));
    }
    void onPlayerLeft(const RoomPlayer& p, bool disconnected) override {
        lines.push_back("gone " + p.nickName + (disconnected ? " disconnected" : ""));
    }
    void onMasterSwitched(int actor, int previous) override {
        lines.push_back("master " + std::to_string(previous) + ">" + std::to_string(actor));
    }
    void onRoomPropertiesChanged(const json& changed, int by) override {
        lines.push_back("room " + changed.dump() + " by " + std::to_string(by));
    }
    void onPlayerPropertiesChanged(const RoomPlayer& p, const json& changed, int) override {
        lines.push_back("player " + std::to_string(p.actor) + " " + changed.dump());
    }
    void onPlayerScoreChanged(const RoomPlayer& p, int) override {
        lines.push_back("score " + std::to_string(p.actor) + "=" + std::to_string(p.score));
    }
    void onRpc(const RoomRpc& r) override {
        std::string args;
        for (auto a : r.args)
            args += " " + std::to_string(a);
        lines.push_back("rpc " + r.name + args + " from " + std::to_string(r.from));
    }
    void onEvent(const RoomEvent& e) override { lines.push_back("event " + std::to_string(e.code)); }
    void onError(const RoomsError& e) override { lines.push_back("error " + e.code); }
    void onConnectionInterrupted(const RoomsProblem& p) override {
        lines.push_back("interrupted " + std::string(toString(p.cause)));
    }
    void onConnectionRestored() override { lines.push_back("restored"); }
    void onPlayerAway(const RoomPlayer& p, int seconds) override {
        lines.push_back("away " + std::to_string(p.actor) + " " + std::to_string(seconds));
    }
    void onPlayerBack(const RoomPlayer& p) override { lines.push_back("back " + std::to_string(p.actor)); }
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

json player(int actor, const std::string& nick) {
    return {{"actor", actor}, {"nickName", nick}, {"score", 0}, {"properties", json::object()}};
}

json room(const std::vector<json>& players, int master = 1) {
    return {{"name", "k7"},
            {"open", true},
            {"visible", true},
            {"maxPlayers", 4},
            {"publishUserId", false},
            {"properties", {{"RN", "k7"}}},
            {"lobbyProperties", {"RN"}},
            {"master", master},
            {"players", players}};
}

class RoomsClientTest : public ::testing::Test {
  protected:
    RoomsClientTest() {
        RoomsOptions options;
        options.url = "ws://127.0.0.1:1";
        options.nodes = {"ws://127.0.0.1:2/"};
        options.transport = [link = link](const RoomsEndpoint& endpoint, const RoomsOptions&) {
            ++link->connections;
            link->ports.push_back(endpoint.port);
            link->closed = false;
            return std::make_unique<ScriptedTransport>(link);
        };
        client = std::make_unique<RoomsClient>(log, std::move(options));
        subscription = client->listen(heard);
    }

    // Queues a server message (with a time unless it has one) for the next poll.
    void receive(json message) {
        if (!message.contains("time"))
            message["time"] = serverTime;
        link->pending.push_back({RoomsIncoming::Kind::Message, message.dump(), monotonicMicros(), {}});
    }
    void deliver(json message) {
        receive(std::move(message));
        client->poll();
    }
    // The types of the requests sent since the last call.
    std::vector<std::string> sentTypes() {
        std::vector<std::string> types;
        for (const auto& text : std::exchange(link->sent, {}))
            types.push_back(json::parse(text)["t"]);
        return types;
    }
    json lastSent() { return json::parse(link->sent.back()); }

    // Connected and in room k7 as actor `self` with players 1..count.
    void enterRoom(int self = 1, int count = 2) {
        client->setNickName("p" + std::to_string(self));
        ASSERT_TRUE(client->connect());
        deliver({{"t", "welcome"}, {"userId", "u"}, {"version", "0.5"}, {"limits", json::object()}});
        ASSERT_TRUE(client->joinRoom("k7"));
        std::vector<json> players;
        for (int a = 1; a <= count; ++a)
            players.push_back(player(a, "p" + std::to_string(a)));
        deliver({{"t", "joined"}, {"created", self == 1}, {"actor", self}, {"room", room(players)}});
        ASSERT_TRUE(client->inRoom());
        heard.take();
        link->sent.clear();
    }

    spdlog::logger log{"rooms", std::make_shared<spdlog::sinks::null_sink_mt>()};
    std::shared_ptr<ScriptedLink> link = std::make_shared<ScriptedLink>();
    std::unique_ptr<RoomsClient> client;
    Recorder heard;
    RoomsSubscription subscription;
    std::int64_t serverTime = 1'760'000'000'000;
};

TEST_F(RoomsClientTest, HelloGoesFirstAndRequestsMayFollowAtOnce) {
    client->setNickName(std::string(70, 'n'));
    EXPECT_EQ(client->nickName().size(), 64u); // cut to the protocol's limit
    ASSERT_TRUE(client->connect());
    EXPECT_TRUE(client->connecting());
    EXPECT_FALSE(client->connect()); // one connection at a time
    EXPECT_TRUE(client->joinLobby());
    EXPECT_EQ(sentTypes(), (std::vector<std::string>{"hello", "joinLobby"}));
    client->poll();
    EXPECT_TRUE(heard.lines.empty()); // nothing before the server speaks

    deliver({{"t", "welcome"},
             {"userId", "u1"},
             {"version", "0.5"},
             {"limits", {{"messagesPerSecond", 20}, {"messageBurst", 30}}}});
    EXPECT_TRUE(client->connected());
    EXPECT_EQ(client->userId(), "u1");
    EXPECT_EQ(link->rate, (std::pair<int, int>{20, 30}));
    receive({{"t", "roomList"},
             {"rooms",
              {{{"name", "a"},
                {"open", true},
                {"players", 1},
                {"maxPlayers", 2},
                {"properties", {{"CT", "x"}}}}}}});
    receive({{"t", "roomListUpdate"}, {"rooms", json::array()}, {"removed", {"a"}}});
    client->poll();
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"connected", "lobby", "list", "list"}));
    EXPECT_TRUE(client->inLobby());
    EXPECT_TRUE(client->roomList().empty());
}

TEST_F(RoomsClientTest, ConnectionEndsAreFailuresBeforeTheWelcomeAndLossesAfter) {
    ASSERT_TRUE(client->connect());
    link->pending.push_back({RoomsIncoming::Kind::Ended, {}, 0, {RoomsCause::Refused, "HTTP 503", 0, {}}});
    client->poll();
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"failed refused "}));
    EXPECT_EQ(client->state(), RoomsState::Disconnected);

    enterRoom();
    // A fatal error comes just before the server closes; its code names the loss.
    receive({{"t", "error"},
             {"code", "rate_limited"},
             {"message", "slow down"},
             {"request", "rpc"},
             {"fatal", true}});
    link->pending.push_back(
        {RoomsIncoming::Kind::Ended, {}, 0, {RoomsCause::ClosedByServer, "closed", 1008, {}}});
    receive({{"t", "rpc"}, {"from", 2}, {"name", "late"}}); // nothing after the end counts
    client->poll();
    EXPECT_EQ(heard.take(),
              (std::vector<std::string>{"error rate_limited", "lost closed by the server rate_limited"}));
    EXPECT_FALSE(client->inRoom());
    EXPECT_EQ(client->localPlayer(), nullptr);

    // A bad address fails at the next poll, not inside connect().
    client->setAddress("http://nowhere");
    ASSERT_TRUE(client->connect());
    EXPECT_TRUE(heard.lines.empty());
    client->poll();
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"failed bad address "}));
}

// A join answered with a redirect goes on at the named node, if it is one of the configured ones;
// a node that does not answer fails the join with a reason to try again, back at the first node.
TEST_F(RoomsClientTest, RedirectsAreFollowedOnlyToConfiguredNodes) {
    ASSERT_TRUE(client->connect());
    deliver({{"t", "welcome"}, {"userId", "u"}, {"version", "0.5"}, {"limits", json::object()}});
    heard.take();
    const auto endedLink = [&] {
        link->pending.push_back({RoomsIncoming::Kind::Ended, {}, 0, {RoomsCause::Connect, "refused", 0, {}}});
        client->poll();
    };

    struct Case {
        const char* url;
        bool followed;
    } cases[] = {{"ws://evil.example:2", false}, {"ws://127.0.0.1:3", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_TRUE(client->joinRoom("k7"));
        link->sent.clear();
        deliver({{"t", "redirect"}, {"url", c.url}, {"room", "k7"}});
        EXPECT_EQ(heard.take(), (std::vector<std::string>{"join failed redirect_refused"}));
        EXPECT_EQ(link->connections, 1) << "no link to a forged address";
        EXPECT_TRUE(link->sent.empty());
    }

    // To a configured node: a quiet new link there, hello and the join together.
    ASSERT_TRUE(client->joinRoom("k7"));
    link->sent.clear();
    deliver({{"t", "redirect"}, {"url", "ws://127.0.0.1:2"}, {"room", "k7"}});
    EXPECT_EQ(link->ports, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(sentTypes(), (std::vector<std::string>{"hello", "joinRoom"}));
    EXPECT_TRUE(heard.take().empty()) << "transparent to the game";
    // The node has gone: back to the first one, and a join failure the game may retry.
    endedLink();
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"join failed node_unavailable"}));
    EXPECT_EQ(link->ports.back(), "1");
    EXPECT_EQ(sentTypes(), (std::vector<std::string>{"hello"}));
    deliver({{"t", "welcome"}, {"userId", "u"}, {"version", "0.5"}, {"limits", json::object()}});
    EXPECT_TRUE(client->connected());
    EXPECT_TRUE(heard.take().empty());

    // The retry reaches the node this time and plays there.
    ASSERT_TRUE(client->joinRoom("k7"));
    deliver({{"t", "redirect"}, {"url", "ws://127.0.0.1:2"}, {"room", "k7"}});
    deliver({{"t", "welcome"}, {"userId", "u2"}, {"version", "0.5"}, {"limits", json::object()}});
    deliver({{"t", "joined"},
             {"created", false},
             {"actor", 2},
             {"room", room({player(1, "a"), player(2, "b")})}});
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"joined"}));
    EXPECT_TRUE(client->inRoom());
    EXPECT_EQ(client->userId(), "u2");
    EXPECT_EQ(client->address(), "ws://127.0.0.1:2");
    // A link lost there is lost for the game; the next connect starts at the configured address.
    endedLink();
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"lost no connection "}));
    EXPECT_EQ(client->address(), "ws://127.0.0.1:1");
}

TEST_F(RoomsClientTest, DisconnectIsQuietAndImmediate) {
    enterRoom();
    client->disconnect();
    EXPECT_TRUE(link->closed);
    EXPECT_EQ(client->state(), RoomsState::Disconnected);
    EXPECT_FALSE(client->inRoom());
    receive({{"t", "rpc"}, {"from", 2}, {"name", "late"}});
    client->poll();
    EXPECT_TRUE(heard.lines.empty());
    EXPECT_FALSE(client->rpc("x")); // not connected: refused, not queued
    // A new connection starts clean.
    enterRoom(2, 2);
    EXPECT_EQ(link->connections, 2);
    EXPECT_EQ(client->localActor(), 2);
}

TEST_F(RoomsClientTest, NotificationsFollowTheRoomsOrderAndUpdateTheCopy) {
    enterRoom(2, 2);
    receive({{"t", "playerJoined"}, {"player", player(3, "Cy")}});
    receive({{"t", "playerProperties"}, {"actor", 3}, {"changed", {{"Tipp", 2}}}, {"by", 3}});
    receive({{"t", "playerScore"}, {"actor", 3}, {"score", 5}, {"by", 1}});
    receive({{"t", "roomProperties"}, {"changed", {{"RN", nullptr}, {"Turn", 1}}}, {"by", 2}});
    receive({{"t", "playerLeft"}, {"actor", 1}, {"reason", "left"}});
    receive({{"t", "masterChanged"}, {"actor", 2}, {"previous", 1}});
    receive({{"t", "rpc"}, {"from", 2}, {"name", "ShowLevel1"}, {"args", json::array()}});
    client->poll();
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"entered 3", "player 3 {\"Tipp\":2}", "score 3=5",
                                                      "room {\"RN\":null,\"Turn\":1} by 2", "gone p1",
                                                      "master 1>2", "rpc ShowLevel1 from 2"}));
    const Room& r = *client->room();
    EXPECT_EQ(r.properties, (json{{"Turn", 1}}));
    ASSERT_EQ(r.playerCount(), 2);
    EXPECT_EQ(r.players[0].actor, 2);
    EXPECT_TRUE(r.players[0].master);
    EXPECT_TRUE(client->isMasterClient());
    EXPECT_EQ(client->nextPlayer()->actor, 3);
    EXPECT_EQ(client->score(3), 5);
    EXPECT_EQ(client->player(3)->property("Tipp"), 2);
}

TEST_F(RoomsClientTest, ABrokenLinkTakesTheSeatBackAndSendsWhatWaited) {
    ASSERT_TRUE(client->connect());
    EXPECT_EQ(lastSent()["reconnect"], true) << "the game asks for seats";
    deliver({{"t", "welcome"}, {"userId", "u"}, {"version", "0.5"}, {"limits", {{"seatHoldSeconds", 20}}}});
    ASSERT_TRUE(client->joinRoom("k7"));
    deliver({{"t", "joined"},
             {"created", false},
             {"actor", 2},
             {"room", room({player(1, "Ann"), player(2, "Bob")})},
             {"seatToken", "t1"},
             {"seq", 3}});
    deliver({{"t", "playerAway"}, {"actor", 1}, {"seconds", 20}, {"seq", 4}});
    EXPECT_TRUE(client->player(1)->away);
    deliver({{"t", "playerBack"}, {"actor", 1}, {"seq", 5}});
    EXPECT_FALSE(client->player(1)->away);
    heard.take();
    link->sent.clear();

    link->pending.push_back({RoomsIncoming::Kind::Ended, {}, 0, {RoomsCause::Network, "reset", 0, {}}});
    client->poll();
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"interrupted network error"}));
    EXPECT_TRUE(client->rejoining());
    EXPECT_TRUE(client->inRoom()) << "the copy of the room stays";
    // A request made meanwhile waits for the seat.
    EXPECT_TRUE(client->setPlayerProperties(2, {{"Tipp", 3}}));
    EXPECT_EQ(client->player(2)->property("Tipp"), 3);
    client->poll(); // the link is reopened
    EXPECT_EQ(link->connections, 2);
    ASSERT_EQ(link->sent.size(), 2u);
    EXPECT_EQ(json::parse(link->sent[0])["reconnect"], true);
    const json rejoin = json::parse(link->sent[1]);
    EXPECT_EQ(rejoin["t"], "rejoinRoom");
    EXPECT_EQ(rejoin["name"], "k7");
    EXPECT_EQ(rejoin["token"], "t1");
    EXPECT_EQ(rejoin["since"], 5) << "the last room message received";
    link->sent.clear();
    receive({{"t", "welcome"}, {"userId", "u2"}, {"version", "0.5"}, {"limits", {{"seatHoldSeconds", 20}}}});
    receive({{"t", "rejoined"}, {"actor", 2}, {"seatToken", "t2"}, {"seq", 6}, {"missed", 1}});
    receive({{"t", "rpc"}, {"from", 1}, {"name", "missed"}, {"args", json::array()}, {"seq", 6}});
    client->poll();
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"restored", "rpc missed from 1"}));
    EXPECT_TRUE(client->connected());
    EXPECT_EQ(client->localActor(), 2);
    EXPECT_EQ(sentTypes(), std::vector<std::string>{"setPlayerProperties"});

    // Refused the next time: the seat is lost, and with it the room.
    link->pending.push_back({RoomsIncoming::Kind::Ended, {}, 0, {RoomsCause::Timeout, "silent", 0, {}}});
    client->poll();
    client->poll();
    EXPECT_EQ(json::parse(link->sent.back())["token"], "t2");
    EXPECT_EQ(json::parse(link->sent.back())["since"], 6);
    deliver({{"t", "error"},
             {"code", "token_expired"},
             {"message", "too late"},
             {"request", "rejoinRoom"},
             {"fatal", false}});
    EXPECT_EQ(heard.take(),
              (std::vector<std::string>{"interrupted timed out", "lost seat refused token_expired"}));
    EXPECT_EQ(client->state(), RoomsState::Disconnected);
    EXPECT_FALSE(client->inRoom());

    // A close from the server gives nothing back.
    enterRoom();
    link->pending.push_back(
        {RoomsIncoming::Kind::Ended, {}, 0, {RoomsCause::ClosedByServer, "stopping", 1001, {}}});
    client->poll();
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"lost closed by the server "}));
}

// Whether an RPC comes from the master is judged as of the RPC's place in the room's order.
struct MasterCheck : RoomsListener {
    RoomsClient* client = nullptr;
    std::vector<std::string> verdicts;
    void onRpc(const RoomRpc& r) override {
        verdicts.push_back(r.name + (client->fromMaster(r.from) ? " accepted" : " ignored"));
    }
};

TEST_F(RoomsClientTest, FromMasterJudgesAsOfTheRpcsPlaceInTheOrder) {
    enterRoom(3, 3);
    MasterCheck check;
    check.client = client.get();
    auto listening = client->listen(check);
    receive({{"t", "rpc"}, {"from", 2}, {"name", "a"}});
    receive({{"t", "rpc"}, {"from", 1}, {"name", "b"}});
    receive({{"t", "playerLeft"}, {"actor", 1}, {"reason", "disconnected"}});
    receive({{"t", "masterChanged"}, {"actor", 2}, {"previous", 1}});
    receive({{"t", "rpc"}, {"from", 2}, {"name", "c"}});
    receive({{"t", "rpc"}, {"from", 1}, {"name", "d"}}); // cannot happen on the wire; checked anyway
    client->poll();
    EXPECT_EQ(check.verdicts,
              (std::vector<std::string>{"a ignored", "b accepted", "c accepted", "d ignored"}));
    EXPECT_FALSE(client->fromMaster(0));
}

TEST_F(RoomsClientTest, OwnChangesApplyAtOnceAndRepeatsAreNotSent) {
    enterRoom(1, 2);
    // The master rewrites every player's tag on every frame until the duel starts.
    for (int frame = 0; frame < 10; ++frame) {
        ASSERT_TRUE(client->setPlayerProperties(1, {{"ShortName", "p11"}}));
        ASSERT_TRUE(client->setPlayerProperties(2, {{"ShortName", "p22"}}));
    }
    EXPECT_EQ(sentTypes(), (std::vector<std::string>{"setPlayerProperties", "setPlayerProperties"}));
    EXPECT_EQ(client->player(2)->property("ShortName"), "p22"); // read back at once
    // A compare-and-set waits for the server.
    ASSERT_TRUE(client->setPlayerProperties(2, {{"Leben", 1}}, {{"Leben", nullptr}}));
    EXPECT_TRUE(client->player(2)->property("Leben").is_null());
    ASSERT_TRUE(client->setRoomOpen(false));
    ASSERT_TRUE(client->setRoomOpen(false));
    EXPECT_FALSE(client->room()->open);
    ASSERT_TRUE(client->addScore(2, 3));
    EXPECT_EQ(client->score(2), 3);
    EXPECT_EQ(sentTypes(), (std::vector<std::string>{"setPlayerProperties", "setRoomOptions", "addScore"}));
    EXPECT_FALSE(client->addScore(2, std::numeric_limits<std::int32_t>::max())); // out of range: not sent
    EXPECT_FALSE(client->setPlayerProperties(9, {{"Tipp", 1}}));                 // nobody
    EXPECT_FALSE(client->setMaxPlayers(17));                                     // over the server's maximum
    EXPECT_FALSE(client->setRoomProperties({{"big", std::string(9000, 'x')}}));  // over the property bytes
    EXPECT_FALSE(client->rpc(std::string(65, 'r')));
    EXPECT_TRUE(sentTypes().empty());
    // The server's word comes last and stands.
    deliver({{"t", "playerScore"}, {"actor", 2}, {"score", 7}, {"by", 2}});
    EXPECT_EQ(client->score(2), 7);
}

TEST_F(RoomsClientTest, LeavingDropsTheOldRoomsMessagesUntilTheServerConfirms) {
    enterRoom(1, 2);
    ASSERT_TRUE(client->leaveRoom());
    EXPECT_FALSE(client->inRoom());
    ASSERT_TRUE(client->joinRoom("next"));
    receive({{"t", "rpc"}, {"from", 2}, {"name", "old"}});
    receive({{"t", "left"}});
    receive({{"t", "joined"},
             {"created", false},
             {"actor", 4},
             {"room", room({player(3, "x"), player(4, "p1")}, 3)}});
    receive({{"t", "rpc"}, {"from", 3}, {"name", "new"}});
    client->poll();
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"left", "joined", "rpc new from 3"}));
    EXPECT_EQ(client->localActor(), 4);
    EXPECT_TRUE(client->localPlayer()->local);
    EXPECT_FALSE(client->isMasterClient());

    // Leaving a room still being joined: its `joined` is dropped; so is the answer to the leave.
    ASSERT_TRUE(client->leaveRoom());
    deliver({{"t", "left"}});
    heard.take();
    ASSERT_TRUE(client->joinRoom("full"));
    ASSERT_TRUE(client->leaveRoom());
    receive(
        {{"t", "error"}, {"code", "room_full"}, {"message", ""}, {"request", "joinRoom"}, {"fatal", false}});
    receive({{"t", "error"},
             {"code", "not_in_room"},
             {"message", ""},
             {"request", "leaveRoom"},
             {"fatal", false}});
    ASSERT_TRUE(client->joinRoom("other"));
    receive({{"t", "joined"},
             {"created", false},
             {"actor", 2},
             {"room", room({player(1, "x"), player(2, "p1")})}});
    client->poll();
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"join failed room_full", "joined"}));
    EXPECT_TRUE(client->inRoom());
}

TEST_F(RoomsClientTest, AListenerThatGoesHearsNoMore) {
    enterRoom();
    Recorder second;
    {
        auto listening = client->listen(second);
        deliver({{"t", "rpc"}, {"from", 2}, {"name", "a"}});
    }
    deliver({{"t", "rpc"}, {"from", 2}, {"name", "b"}});
    EXPECT_EQ(second.lines, (std::vector<std::string>{"rpc a from 2"}));
    subscription.reset();
    deliver({{"t", "rpc"}, {"from", 2}, {"name", "c"}});
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"rpc a from 2", "rpc b from 2"}));
}

// ---- the turn manager against a scripted server ----

struct TurnRecorder : TurnListener {
    std::vector<std::string> lines;
    void onTurnBegins(int turn) override { lines.push_back("begins " + std::to_string(turn)); }
    void onPlayerMove(const RoomPlayer& p, int turn, const json& move) override {
        lines.push_back("move " + std::to_string(p.actor) + " " + std::to_string(turn) + " " + move.dump());
    }
    void onPlayerFinished(const RoomPlayer& p, int turn, const json&) override {
        lines.push_back("finished " + std::to_string(p.actor) + " " + std::to_string(turn));
    }
    void onTurnCompleted(int turn) override { lines.push_back("completed " + std::to_string(turn)); }
    void onTurnTimeEnds(int turn) override { lines.push_back("time ends " + std::to_string(turn)); }
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

class TurnManagerTest : public RoomsClientTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enterRoom(1, 3));
        turns = std::make_unique<TurnManager>(*client, &heardTurns);
        turns->setTurnDuration(20);
    }
    // The server's answer to a beginTurn: the turn began `agoMs` before this message's time.
    void turnBegins(int turn, std::int64_t agoMs = 0) {
        receive({{"t", "roomProperties"},
                 {"changed", {{"Turn", turn}, {"TStart", serverTime - agoMs}}},
                 {"by", 1}});
    }
    void move(int from, int turn, bool finished, json what = 1) {
        receive({{"t", "event"},
                 {"from", from},
                 {"code", 1},
                 {"data", {{"turn", turn}, {"move", what}, {"finished", finished}}}});
    }

    TurnRecorder heardTurns;
    std::unique_ptr<TurnManager> turns;
};

TEST_F(TurnManagerTest, BeginTurnIsACompareAndSetWithTheServersTime) {
    EXPECT_EQ(turns->turn(), 0);
    EXPECT_EQ(turns->remainingSeconds(), 0);
    ASSERT_TRUE(turns->beginTurn());
    EXPECT_EQ(lastSent()["properties"], (json{{"Turn", 1}}));
    EXPECT_EQ(lastSent()["expected"], (json{{"Turn", nullptr}})); // absent before the first turn
    EXPECT_EQ(lastSent()["serverTimeKey"], "TStart");
    EXPECT_EQ(turns->turn(), 0); // counts once the server has made it
    turnBegins(1);
    client->poll();
    ASSERT_TRUE(turns->beginTurn());
    EXPECT_EQ(lastSent()["expected"], (json{{"Turn", 1}}));
    // Another client won the race: the refusal is the manager's own business.
    receive({{"t", "error"},
             {"id", client->lastRequestId()},
             {"code", "properties_changed"},
             {"message", ""},
             {"request", "setRoomProperties"},
             {"fatal", false}});
    turnBegins(2);
    client->poll();
    EXPECT_EQ(heardTurns.take(), (std::vector<std::string>{"begins 1", "time ends 1", "begins 2"}));
    EXPECT_EQ(turns->turn(), 2);
}

TEST_F(TurnManagerTest, EachNotificationComesOncePerTurn) {
    turnBegins(1, 5'000);
    client->poll();
    EXPECT_NEAR(turns->elapsedSeconds(), 5.0, 0.5);
    EXPECT_NEAR(turns->remainingSeconds(), 15.0, 0.5);
    move(2, 1, false, "B");
    move(2, 1, true);
    move(2, 1, true); // a second finish counts once
    move(3, 0, true); // another turn's move is ignored
    move(1, 1, true);
    client->poll();
    EXPECT_EQ(heardTurns.take(),
              (std::vector<std::string>{"begins 1", "move 2 1 \"B\"", "finished 2 1", "finished 1 1"}));
    EXPECT_TRUE(turns->hasFinished(2));
    EXPECT_FALSE(turns->isCompleted());
    // The last one who had not finished leaves: the turn is completed by the others.
    deliver({{"t", "playerLeft"}, {"actor", 3}, {"reason", "disconnected"}});
    EXPECT_EQ(heardTurns.take(), (std::vector<std::string>{"completed 1"}));
    // As the duel does on completion: a duration of 0 ends the time at the same poll's end.
    turns->setTurnDuration(0);
    client->poll();
    client->poll();
    EXPECT_EQ(heardTurns.take(), (std::vector<std::string>{"time ends 1"}));
    EXPECT_TRUE(turns->isOver());
    turns->setTurnDuration(20);
    client->poll();
    EXPECT_TRUE(heardTurns.take().empty()); // the time ended once; a longer duration does not undo it
    turnBegins(2);
    move(1, 2, true);
    move(2, 2, true);
    client->poll();
    EXPECT_EQ(heardTurns.take(),
              (std::vector<std::string>{"begins 2", "finished 1 2", "finished 2 2", "completed 2"}));
}

TEST_F(TurnManagerTest, TheTimeEndsWhenTheRemainingTimeRunsOut) {
    turnBegins(1, 19'000);
    client->poll();
    EXPECT_EQ(heardTurns.take(), (std::vector<std::string>{"begins 1"}));
    turns->setTurnDuration(18.5); // shorter than it has run: over at the next poll
    client->poll();
    EXPECT_EQ(heardTurns.take(), (std::vector<std::string>{"time ends 1"}));
    EXPECT_EQ(turns->remainingSeconds(), 0);
}

TEST_F(TurnManagerTest, MovesAreRefusedAfterTheOwnFinishingMove) {
    EXPECT_FALSE(turns->sendMove(1, true)); // no turn yet
    turnBegins(1);
    client->poll();
    ASSERT_TRUE(turns->sendMove(3, false));
    ASSERT_TRUE(turns->sendMove(4, true));
    EXPECT_EQ(lastSent(), (json{{"t", "event"},
                                {"id", client->lastRequestId()},
                                {"code", 1},
                                {"to", "all"},
                                {"data", {{"turn", 1}, {"move", 4}, {"finished", true}}}}));
    EXPECT_TRUE(turns->finishedByMe());
    EXPECT_FALSE(turns->sendMove(5, true));
    EXPECT_FALSE(turns->sendMove(5, false));
    turnBegins(2);
    client->poll();
    EXPECT_FALSE(turns->finishedByMe());
    EXPECT_TRUE(turns->sendMove(1, true));
}

TEST_F(TurnManagerTest, ATurnRunningBeforeTheManagerCountsAsBegun) {
    turns.reset();
    turnBegins(3, 2'000);
    client->poll();
    turns = std::make_unique<TurnManager>(*client, &heardTurns);
    turns->setTurnDuration(3);
    EXPECT_EQ(turns->turn(), 3);
    client->poll();
    EXPECT_TRUE(heardTurns.take().empty());
    EXPECT_NEAR(turns->remainingSeconds(), 1.0, 0.5);
    // One whose time had run out already never ends here.
    turns = std::make_unique<TurnManager>(*client, &heardTurns);
    turns->setTurnDuration(1);
    client->poll();
    turnBegins(4);
    client->poll();
    EXPECT_EQ(heardTurns.take(), (std::vector<std::string>{"begins 4"}));
    // Outside the room there is no turn.
    ASSERT_TRUE(client->leaveRoom());
    client->poll();
    EXPECT_EQ(turns->turn(), 0);
    EXPECT_FALSE(turns->beginTurn());
}

} // namespace
} // namespace lumbrik
