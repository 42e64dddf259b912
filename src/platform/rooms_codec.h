#pragma once
// The rooms protocol's messages as typed values: client requests are encoded to JSON text, server
// messages are decoded into a variant (a message that does not fit the protocol becomes Malformed, a
// type this client does not know becomes Unknown), so nothing reaches the client's logic unparsed.
// Pure functions, no state; also used by the network thread (encodePing).

#include "platform/rooms.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumbrik::rooms {

// ---- client requests ----
namespace req {

struct Hello {
    std::string version;
    std::string nickName;
    bool reconnect = false; // ask for seat tokens (a seat held after a dropped connection)
};
struct SetNickName {
    std::string nickName;
};
struct JoinLobby {};
struct LeaveLobby {};
struct CreateRoom {
    RoomCreation room;
};
struct JoinRoom {
    std::string name;
};
struct JoinRandomRoom {
    nlohmann::json filter = nlohmann::json::object();
    int maxPlayers = 0;
    std::optional<RoomCreation> create;
    nlohmann::json filterValue = nullptr; // null: none
};
struct RejoinRoom {
    std::string name;
    std::string token;
    std::uint64_t since = 0; // the number of the last room message received
};
struct LeaveRoom {};
struct SetRoomProperties {
    nlohmann::json properties = nlohmann::json::object();
    nlohmann::json expected = nlohmann::json::object(); // empty: no compare-and-set
    std::string serverTimeKey;                          // empty: none
};
struct SetRoomOptions {
    RoomOptionsChange change;
};
struct SetPlayerProperties {
    int actor = 0; // 0: the sender's own
    nlohmann::json properties = nlohmann::json::object();
    nlohmann::json expected = nlohmann::json::object();
};
struct SetScore {
    int actor = 0;
    std::int32_t score = 0;
};
struct AddScore {
    int actor = 0;
    std::int32_t delta = 0;
};
struct SetMaster {
    int actor = 0;
};
struct Rpc {
    std::string name;
    std::vector<std::int32_t> args;
    RoomTarget to = RoomTarget::all();
};
struct Event {
    int code = 0;
    nlohmann::json data;
    RoomTarget to = RoomTarget::others();
};
struct Ping {
    nlohmann::json echo;
};

using Request = std::variant<Hello, SetNickName, JoinLobby, LeaveLobby, CreateRoom, JoinRoom, JoinRandomRoom,
                             RejoinRoom, LeaveRoom, SetRoomProperties, SetRoomOptions, SetPlayerProperties,
                             SetScore, AddScore, SetMaster, Rpc, Event, Ping>;

} // namespace req

// The request's `t`.
std::string_view typeOf(const req::Request& request);
// The message text, with `id` when it is not 0. Optional fields at their defaults are left out.
std::string encode(const req::Request& request, std::uint64_t id = 0);
// What breaks the protocol's fixed limits (lengths, counts, ranges, types), or "" when nothing.
// Server limits (maxPlayers, property bytes, message bytes) are the client's to check.
std::string validate(const req::Request& request);
// A ping carrying the local clock in microseconds (the network thread's clock samples).
std::string encodePing(std::int64_t localMicros);

// ---- server messages ----
namespace msg {

struct Welcome {
    std::string userId;
    std::string version;
    RoomsLimits limits;
};
struct RoomList {
    std::vector<RoomEntry> rooms;
};
struct RoomListUpdate {
    std::vector<RoomEntry> rooms;
    std::vector<std::string> removed;
};
struct LobbyLeft {};
struct Joined {
    bool created = false;
    int actor = 0;
    Room room;
    std::string seatToken; // empty: the server holds no seat for this client
};
struct Rejoined {
    int actor = 0;
    std::string seatToken;
    std::size_t missed = 0; // room messages that follow, which the client had not received
};
struct PlayerAway {
    int actor = 0;
    int seconds = 0; // how long the seat waits
};
struct PlayerBack {
    int actor = 0;
};
struct Left {};
struct PlayerJoined {
    RoomPlayer player;
};
struct PlayerLeft {
    int actor = 0;
    bool disconnected = false; // reason "disconnected" rather than "left"
};
struct MasterChanged {
    int actor = 0;
    int previous = 0;
};
struct RoomProperties {
    nlohmann::json changed = nlohmann::json::object();
    int by = 0;
};
struct RoomOptions {
    bool open = true;
    bool visible = true;
    int maxPlayers = 0;
    std::vector<std::string> lobbyProperties;
    int by = 0;
};
struct PlayerProperties {
    int actor = 0;
    nlohmann::json changed = nlohmann::json::object();
    int by = 0;
};
struct PlayerScore {
    int actor = 0;
    std::int32_t score = 0;
    int by = 0;
};
struct PlayerNickName {
    int actor = 0;
    std::string nickName;
};
struct Rpc {
    int from = 0;
    std::string name;
    std::vector<std::int32_t> args;
};
struct Event {
    int from = 0;
    int code = 0;
    nlohmann::json data;
};
struct Pong {
    nlohmann::json echo;
};
struct Error {
    RoomsError error;
};
struct Unknown {
    std::string type;
};
struct Malformed {
    std::string why;
};

using Body =
    std::variant<Welcome, RoomList, RoomListUpdate, LobbyLeft, Joined, Rejoined, PlayerAway, PlayerBack, Left,
                 PlayerJoined, PlayerLeft, MasterChanged, RoomProperties, RoomOptions, PlayerProperties,
                 PlayerScore, PlayerNickName, Rpc, Event, Pong, Error, Unknown, Malformed>;

} // namespace msg

struct ServerMessage {
    std::int64_t time = 0; // the server clock, ms
    std::uint64_t id = 0;  // the request's id in a direct reply, else 0
    std::uint64_t seq = 0; // a room message's number in its room (0: none); "seq" of joined/rejoined
    msg::Body body;
};

ServerMessage decode(std::string_view text);

// ---- keeping the copies ----
// Merges `changed` into `target` (both objects); a null value deletes its key.
void mergeProperties(nlohmann::json& target, const nlohmann::json& changed);
// Whether every key of `wanted` already holds that value in `current` (null: is absent).
bool holdsAll(const nlohmann::json& current, const nlohmann::json& wanted);
// Applies an update as the protocol says: remove the names in `removed`, then replace each entry
// of `rooms` in place, or append it when its name is new.
void applyRoomListUpdate(std::vector<RoomEntry>& list, const msg::RoomListUpdate& update);

} // namespace lumbrik::rooms
