#include "rooms/rooms_codec.h"

#include <algorithm>
#include <cstdint>

namespace lumbrik::server::rooms {

namespace wire = rooms_wire;
namespace message = rooms_wire::message;

namespace {

std::string encoded(std::int64_t time, RequestId id, wire::Body body, std::uint64_t seq = 0) {
    return wire::encodeMessage(wire::ServerMessage{time, id, seq, std::move(body)});
}

wire::LobbyRoom lobbyRoom(const Room& room) {
    return {room.name, room.open, room.playerCount(), room.maxPlayers, room.lobbyView()};
}

std::vector<wire::LobbyRoom> lobbyRooms(const std::vector<const Room*>& rooms) {
    std::vector<wire::LobbyRoom> out;
    out.reserve(rooms.size());
    for (const Room* room : rooms)
        out.push_back(lobbyRoom(*room));
    return out;
}

wire::PlayerState playerState(const Room& room, const Player& player) {
    wire::PlayerState out;
    out.actor = player.actor;
    out.nickName = player.nickName;
    if (room.publishUserId)
        out.userId = player.userId;
    out.score = player.score;
    out.properties = player.properties;
    out.away = player.away;
    return out;
}

int clampedInt(std::size_t value) {
    return static_cast<int>(std::min<std::size_t>(value, static_cast<std::size_t>(INT32_MAX)));
}

} // namespace

std::uint16_t closeCodeFor(ErrorCode code) {
    return code == ErrorCode::MessageTooBig ? 1009 : 1008;
}

std::string encodeWelcome(std::int64_t time, RequestId id, std::string_view userId, std::string_view version,
                          const RoomsLimits& limits) {
    wire::Limits l;
    l.maxMessageBytes = clampedInt(limits.maxMessageBytes);
    // Whole numbers, as the settings are.
    l.messagesPerSecond = static_cast<int>(limits.messagesPerSecond);
    l.messageBurst = static_cast<int>(limits.messageBurst);
    l.maxPlayersPerRoom = limits.maxPlayersPerRoom;
    l.maxRoomPropertyBytes = clampedInt(limits.maxRoomPropertyBytes);
    l.maxPlayerPropertyBytes = clampedInt(limits.maxPlayerPropertyBytes);
    l.maxRooms = clampedInt(limits.maxRooms);
    l.idleTimeoutSeconds = limits.idleTimeoutSeconds;
    l.seatHoldSeconds = limits.seatHoldSeconds;
    return encoded(time, id, message::Welcome{std::string(userId), std::string(version), l});
}

std::string encodeRoomList(std::int64_t time, RequestId id, const std::vector<const Room*>& rooms,
                           bool truncated) {
    return encoded(time, id, message::RoomList{lobbyRooms(rooms), truncated});
}

std::string encodeRoomListUpdate(std::int64_t time, const std::vector<const Room*>& rooms,
                                 const std::vector<std::string>& removed) {
    return encoded(time, std::nullopt, message::RoomListUpdate{lobbyRooms(rooms), removed});
}

std::string encodeLobbyLeft(std::int64_t time, RequestId id) {
    return encoded(time, id, message::LobbyLeft{});
}

std::string encodeJoined(std::int64_t time, RequestId id, bool created, int actor, const Room& room,
                         std::string_view seatToken, std::uint64_t seq) {
    message::Joined j;
    j.created = created;
    j.actor = actor;
    j.seatToken = seatToken;
    j.seq = seq;
    wire::RoomState& r = j.room;
    r.name = room.name;
    r.open = room.open;
    r.visible = room.visible;
    r.maxPlayers = room.maxPlayers;
    r.publishUserId = room.publishUserId;
    r.properties = room.properties;
    r.lobbyProperties = room.lobbyProperties;
    r.master = room.master;
    for (const auto& player : room.players)
        r.players.push_back(playerState(room, player));
    return encoded(time, id, std::move(j));
}

std::string encodeRejoined(std::int64_t time, RequestId id, int actor, std::string_view seatToken,
                           std::uint64_t seq, std::size_t missed) {
    return encoded(time, id, message::Rejoined{actor, std::string(seatToken), seq, missed});
}

std::string encodeRedirect(std::int64_t time, RequestId id, std::string_view url, std::string_view room) {
    return encoded(time, id, message::Redirect{std::string(url), std::string(room)});
}

std::string encodePlayerAway(std::int64_t time, int actor, int seconds) {
    return encoded(time, std::nullopt, message::PlayerAway{actor, seconds});
}

std::string encodePlayerBack(std::int64_t time, int actor) {
    return encoded(time, std::nullopt, message::PlayerBack{actor});
}

std::string withSeq(std::string text, std::uint64_t seq) {
    // Every server message is one JSON object: the number goes in before its closing brace.
    if (!text.empty() && text.back() == '}')
        text.insert(text.size() - 1, ",\"seq\":" + std::to_string(seq));
    return text;
}

std::string encodeLeft(std::int64_t time, RequestId id) {
    return encoded(time, id, message::Left{});
}

std::string encodePlayerJoined(std::int64_t time, const Room& room, const Player& player) {
    return encoded(time, std::nullopt, message::PlayerJoined{playerState(room, player)});
}

std::string encodePlayerLeft(std::int64_t time, int actor, std::string_view reason) {
    return encoded(time, std::nullopt, message::PlayerLeft{actor, std::string(reason)});
}

std::string encodeMasterChanged(std::int64_t time, int actor, int previous) {
    return encoded(time, std::nullopt, message::MasterChanged{actor, previous});
}

std::string encodeRoomProperties(std::int64_t time, const Json& changed, int by) {
    return encoded(time, std::nullopt, message::RoomProperties{changed, by});
}

std::string encodeRoomOptions(std::int64_t time, const Room& room, int by) {
    return encoded(time, std::nullopt,
                   message::RoomOptions{room.open, room.visible, room.maxPlayers, room.lobbyProperties, by});
}

std::string encodePlayerProperties(std::int64_t time, int actor, const Json& changed, int by) {
    return encoded(time, std::nullopt, message::PlayerProperties{actor, changed, by});
}

std::string encodePlayerScore(std::int64_t time, int actor, std::int32_t score, int by) {
    return encoded(time, std::nullopt, message::PlayerScore{actor, score, by});
}

std::string encodePlayerNickName(std::int64_t time, int actor, std::string_view nickName) {
    return encoded(time, std::nullopt, message::PlayerNickName{actor, std::string(nickName)});
}

std::string encodeRpc(std::int64_t time, int from, std::string_view name,
                      const std::vector<std::int32_t>& args) {
    return encoded(time, std::nullopt, message::Rpc{from, std::string(name), args});
}

std::string encodeEvent(std::int64_t time, int from, int code, const Json& data) {
    return encoded(time, std::nullopt, message::Event{from, code, data});
}

std::string encodePong(std::int64_t time, RequestId id, const Json& echo) {
    return encoded(time, id, message::Pong{echo});
}

std::string encodeError(std::int64_t time, RequestId id, ErrorCode code, std::string_view message,
                        std::string_view request) {
    return encoded(time, id, wire::errorMessage(code, message, request));
}

} // namespace lumbrik::server::rooms
