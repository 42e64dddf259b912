// Round trips through the shared wire module: what one side encodes, the other decodes to the same
// values, in both directions; and the wire names both sides use.
#include "protocol/rooms_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumbrik::rooms_wire {
namespace {

// Request round trips: encodeRequest (the client) then decodeRequest (the server) gives back the
// request, and encoding it again gives the same text.
TEST(RoomsWireTest, EveryRequestSurvivesTheRoundTrip) {
    RoomSetup setup;
    setup.name = "Duel 1";
    setup.maxPlayers = 2;
    setup.visible = false;
    setup.publishUserId = true;
    setup.properties = Json::parse(R"({"z":1,"a":{"b":[1,2]}})");
    setup.lobbyProperties = {"z"};
    const std::vector<Request> requests = {
        request::Hello{"0.5", "Ann", true},
        request::SetNickName{""},
        request::JoinLobby{},
        request::LeaveLobby{},
        request::CreateRoom{setup},
        request::CreateRoom{},
        request::JoinRoom{"Duel 1"},
        request::JoinRandomRoom{Json::parse(R"({"mode":"mcq"})"), "de", 2, setup},
        request::RejoinRoom{"Duel 1", "tok", 41},
        request::LeaveRoom{},
        request::SetRoomProperties{Json::parse(R"({"k":null,"j":2})"), Json::parse(R"({"j":1})"), "t0"},
        request::SetRoomOptions{false, std::nullopt, 3, std::vector<std::string>{"a", "b"}},
        request::SetPlayerProperties{2, Json::parse(R"({"ready":true})"), Json::object()},
        request::SetScore{std::nullopt, -2147483647 - 1},
        request::AddScore{3, 2147483647},
        request::SetMaster{2},
        request::Rpc{"ShowLevel", {1, -2}, Target{Target::Kind::Actors, {2, 1}}},
        request::Rpc{"Go", {}, Target{Target::Kind::Master, {}}},
        request::Event{255, Json::parse(R"([1,"x"])"), Target{Target::Kind::All, {}}},
        request::Ping{Json(12345)},
    };
    for (const auto& sent : requests) {
        const std::string text = encodeRequest(sent, 7);
        const ClientMessage got = decodeRequest(text);
        SCOPED_TRACE(text);
        ASSERT_EQ(got.body.index(), sent.index()) << std::get<request::Invalid>(got.body).message;
        EXPECT_EQ(got.type, typeOf(sent));
        EXPECT_EQ(got.id, 7u);
        EXPECT_EQ(encodeRequest(got.body, 7), text);
    }
}

// Message round trips: encodeMessage (the server) then decodeMessage (the client).
TEST(RoomsWireTest, EveryServerMessageSurvivesTheRoundTrip) {
    RoomState room;
    room.name = "Duel";
    room.maxPlayers = 2;
    room.publishUserId = true;
    room.properties = Json::parse(R"({"z":1,"a":2})");
    room.lobbyProperties = {"z"};
    room.master = 2;
    room.players = {{1, "Ann", "u1", -3, Json::parse(R"({"p":1})"), true},
                    {2, "Bo", std::nullopt, 4, Json::object(), false}};
    Limits limits;
    limits.seatHoldSeconds = 20;
    limits.maxRooms = 7;
    const std::vector<ServerMessage> messages = {
        {1, 3, 0, message::Welcome{"u1", "0.5", limits}},
        {2, 4, 0, message::RoomList{{{"Duel", false, 1, 2, Json::parse(R"({"z":1})")}}, true}},
        {3, std::nullopt, 0, message::RoomListUpdate{{{"B", true, 0, 4, Json::object()}}, {"A"}}},
        {4, 5, 0, message::LobbyLeft{}},
        {5, 6, 9, message::Joined{true, 1, room, "seat", 9}},
        {6, 7, 12, message::Rejoined{1, "seat2", 12, 3}},
        {7, 8, 0, message::Redirect{"ws://10.0.0.2:7000/rooms", "Duel"}},
        {8, std::nullopt, 13, message::PlayerAway{2, 20}},
        {9, std::nullopt, 0, message::PlayerBack{2}},
        {10, 9, 0, message::Left{}},
        {11, std::nullopt, 0, message::PlayerJoined{room.players[0]}},
        {12, std::nullopt, 0, message::PlayerLeft{2, "disconnected"}},
        {13, std::nullopt, 0, message::MasterChanged{1, 2}},
        {14, std::nullopt, 0, message::RoomProperties{Json::parse(R"({"b":null,"a":1})"), 1}},
        {15, std::nullopt, 0, message::RoomOptions{false, true, 3, {"a"}, 2}},
        {16, std::nullopt, 0, message::PlayerProperties{1, Json::parse(R"({"x":[]})"), 2}},
        {17, std::nullopt, 0, message::PlayerScore{1, -5, 1}},
        {18, std::nullopt, 0, message::PlayerNickName{1, "Cy"}},
        {19, std::nullopt, 14, message::Rpc{1, "Go", {1, 2}}},
        {20, std::nullopt, 0, message::Event{2, 9, Json::parse(R"({"d":1})")}},
        {21, 10, 0, message::Pong{Json(99)}},
        {22, 11, 0, errorMessage(ErrorCode::RoomFull, "the room is full", "joinRoom")},
        {23, std::nullopt, 0, errorMessage(ErrorCode::RateLimited, "slow down", "")},
    };
    for (const auto& sent : messages) {
        const std::string text = encodeMessage(sent);
        const ServerMessage got = decodeMessage(text);
        SCOPED_TRACE(text);
        ASSERT_EQ(got.body.index(), sent.body.index()) << std::get<message::Malformed>(got.body).why;
        EXPECT_EQ(got.time, sent.time);
        EXPECT_EQ(got.id, sent.id);
        EXPECT_EQ(got.seq, sent.seq);
        EXPECT_EQ(encodeMessage(got), text);
    }
}

TEST(RoomsWireTest, ErrorCodesCarryTheirWireNamesAndFatality) {
    const auto error = errorMessage(ErrorCode::MessageTooBig, "too big", "rpc");
    EXPECT_EQ(error.code, "message_too_big");
    EXPECT_TRUE(error.fatal);
    EXPECT_FALSE(errorMessage(ErrorCode::SeatLost, "", "").fatal);
    EXPECT_EQ(errorCodeName(ErrorCode::SeatLost), "seat_lost");
}

// What a client must not trust: each broken message becomes Malformed (or Unknown), never a value.
TEST(RoomsWireTest, BrokenServerMessagesAreMalformed) {
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const struct {
        std::string text;
        bool unknown;
    } cases[] = {
        {"not json", false},
        {"[1]", false},
        {R"({"t":"joined","time":1})", false},
        {R"({"t":"rpc","time":1,"from":0,"name":"x"})", false},
        {R"({"t":"rpc","time":-1,"from":1,"name":"x"})", false},
        {R"({"t":"redirect","time":1,"url":5,"room":"r"})", false},
        {R"({"t":"pong","time":1,"echo":)" + deep + "}", false},
        {R"({"t":"later","time":1})", true},
    };
    for (const auto& c : cases) {
        const auto got = decodeMessage(c.text);
        if (c.unknown)
            EXPECT_TRUE(std::holds_alternative<message::Unknown>(got.body)) << c.text;
        else
            EXPECT_TRUE(std::holds_alternative<message::Malformed>(got.body)) << c.text;
    }
}

} // namespace
} // namespace lumbrik::rooms_wire
