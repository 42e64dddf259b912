#pragma once
// The rooms protocol on the wire (docs/rooms-protocol.md), shared by the game's client and the
// server: every message as a typed value, the wire names of the message types and error codes, the
// protocol's fixed ranges, and encoding and decoding in both directions.
//  - Client requests: encodeRequest (the client) leaves optional fields at their defaults out;
//    decodeRequest (the server) checks shapes and the fixed ranges and turns anything it refuses
//    into a request::Invalid, so nothing reaches the server's core unparsed.
//  - Server messages: encodeMessage (the server); decodeMessage (the client) turns a message that
//    does not fit into message::Malformed and a type it does not know into message::Unknown.
// Pure functions, no state. Property tables keep the order in which their keys were set.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumbrik::rooms_wire {

using Json = nlohmann::ordered_json;

// ---- wire names of the message types ----
namespace name {
// client requests
inline constexpr std::string_view hello = "hello";
inline constexpr std::string_view setNickName = "setNickName";
inline constexpr std::string_view joinLobby = "joinLobby";
inline constexpr std::string_view leaveLobby = "leaveLobby";
inline constexpr std::string_view createRoom = "createRoom";
inline constexpr std::string_view joinRoom = "joinRoom";
inline constexpr std::string_view joinRandomRoom = "joinRandomRoom";
inline constexpr std::string_view rejoinRoom = "rejoinRoom";
inline constexpr std::string_view leaveRoom = "leaveRoom";
inline constexpr std::string_view setRoomProperties = "setRoomProperties";
inline constexpr std::string_view setRoomOptions = "setRoomOptions";
inline constexpr std::string_view setPlayerProperties = "setPlayerProperties";
inline constexpr std::string_view setScore = "setScore";
inline constexpr std::string_view addScore = "addScore";
inline constexpr std::string_view setMaster = "setMaster";
inline constexpr std::string_view rpc = "rpc";
inline constexpr std::string_view event = "event";
inline constexpr std::string_view ping = "ping";
// server messages (rpc and event share their request's name)
inline constexpr std::string_view welcome = "welcome";
inline constexpr std::string_view roomList = "roomList";
inline constexpr std::string_view roomListUpdate = "roomListUpdate";
inline constexpr std::string_view lobbyLeft = "lobbyLeft";
inline constexpr std::string_view joined = "joined";
inline constexpr std::string_view rejoined = "rejoined";
inline constexpr std::string_view redirect = "redirect";
inline constexpr std::string_view playerAway = "playerAway";
inline constexpr std::string_view playerBack = "playerBack";
inline constexpr std::string_view left = "left";
inline constexpr std::string_view playerJoined = "playerJoined";
inline constexpr std::string_view playerLeft = "playerLeft";
inline constexpr std::string_view masterChanged = "masterChanged";
inline constexpr std::string_view roomProperties = "roomProperties";
inline constexpr std::string_view roomOptions = "roomOptions";
inline constexpr std::string_view playerProperties = "playerProperties";
inline constexpr std::string_view playerScore = "playerScore";
inline constexpr std::string_view playerNickName = "playerNickName";
inline constexpr std::string_view pong = "pong";
inline constexpr std::string_view error = "error";
} // namespace name

// Error codes of the protocol. Fatal ones close the connection after the error message.
enum class ErrorCode {
    BadMessage,           // fatal: not JSON, unknown type, wrong field type or range, binary frame
    HelloExpected,        // fatal: a request before "hello"
    HelloTimeout,         // fatal: no "hello" in time
    MessageTooBig,        // fatal: over max_message_bytes
    RateLimited,          // fatal: over the message rate
    LimitExceeded,        // fatal: a value over an operator's limit (players, property bytes)
    SendQueueFull,        // fatal: the client reads too slowly for max_send_queue_bytes
    AlreadyInRoom,        // refusal: a join or the lobby while in a room
    NotInRoom,            // refusal: a room request outside a room
    RoomExists,           // refusal: the room name is taken in this version
    RoomNotFound,         // refusal: no room of that name
    RoomClosed,           // refusal: the room is not open
    RoomFull,             // refusal: the room has its maximum of players
    NoMatch,              // refusal: no room fits a random join
    TooManyRooms,         // refusal: the server holds max_rooms
    NoSuchActor,          // refusal: no player of that actor number in the room
    NotMaster,            // refusal: only the master may hand the role over
    PropertiesChanged,    // refusal: a compare-and-set found another value
    InvalidValue,         // refusal: maxPlayers below the player count, a score out of range
    SeatNotFound,         // refusal: rejoinRoom with a token that holds no seat in that room
    TokenUsed,            // refusal: rejoinRoom with a token that was used for a rejoin already
    TokenExpired,         // refusal: rejoinRoom after the seat was given up
    SeatLost,             // refusal: rejoinRoom after more was missed than the room keeps to replay
    DirectoryUnavailable, // refusal: several nodes, and the shared room directory (Redis) is away
};

// The code's wire name ("room_full", ...).
std::string_view errorCodeName(ErrorCode code);
bool isFatal(ErrorCode code);

// Fixed ranges of the protocol.
inline constexpr std::size_t kMaxVersionBytes = 32;
inline constexpr std::size_t kMaxNickNameBytes = 64;
inline constexpr std::size_t kMaxRoomNameBytes = 128;
inline constexpr std::size_t kMaxKeyBytes = 64;
inline constexpr std::size_t kMaxLobbyKeys = 32;
inline constexpr std::size_t kMaxRpcNameBytes = 64;
inline constexpr std::size_t kMaxRpcArgs = 32;
inline constexpr std::size_t kMaxTargetActors = 64;
inline constexpr int kMaxNesting = 32;
inline constexpr int kMaxEventCode = 255;
inline constexpr std::uint64_t kMaxRequestId = (std::uint64_t{1} << 53) - 1;

// Who gets an RPC or an event.
struct Target {
    enum class Kind { All, Others, Master, Actors };
    Kind kind = Kind::All;
    std::vector<int> actors; // Kind::Actors only
};

// The options of a new room (createRoom, and joinRandomRoom's "create").
struct RoomSetup {
    std::string name;   // empty: the server makes one up
    int maxPlayers = 0; // 0: the server's limit
    bool visible = true;
    bool open = true;
    bool publishUserId = false;
    Json properties = Json::object();         // no null values
    std::vector<std::string> lobbyProperties; // without repeats
};

// ---- client requests ----
namespace request {
struct Hello {
    std::string version;
    std::string nickName;
    bool reconnect = false; // the client takes its seat back after a dropped connection
};
struct SetNickName {
    std::string nickName;
};
struct JoinLobby {};
struct LeaveLobby {};
struct CreateRoom {
    RoomSetup setup;
};
struct JoinRoom {
    std::string name;
};
struct JoinRandomRoom {
    Json filter = Json::object();
    Json filterValue; // null: none; else some lobby-visible property, of any key, must equal it
    int maxPlayers = 0;
    std::optional<RoomSetup> create;
};
struct RejoinRoom {
    std::string name;
    std::string token;
    std::uint64_t since = 0; // the last room message number the client has
};
struct LeaveRoom {};
struct SetRoomProperties {
    Json properties = Json::object(); // null values delete
    Json expected = Json::object();   // null values: the key must be absent
    std::string serverTimeKey;        // empty: none
};
struct SetRoomOptions {
    std::optional<bool> open;
    std::optional<bool> visible;
    std::optional<int> maxPlayers;
    std::optional<std::vector<std::string>> lobbyProperties;
};
struct SetPlayerProperties {
    std::optional<int> actor; // none: the sender
    Json properties = Json::object();
    Json expected = Json::object();
};
struct SetScore {
    std::optional<int> actor;
    std::int32_t score = 0;
};
struct AddScore {
    std::optional<int> actor;
    std::int32_t delta = 0;
};
struct SetMaster {
    int actor = 0;
};
struct Rpc {
    std::string name;
    std::vector<std::int32_t> args;
    Target to; // default All
};
struct Event {
    int code = 0;
    Json data;
    Target to{Target::Kind::Others, {}};
};
struct Ping {
    Json echo;
};
// A message the decoder refused (or the sockets layer: a binary frame, one too big). Never sent.
struct Invalid {
    ErrorCode code = ErrorCode::BadMessage;
    std::string message;
};
} // namespace request

using Request =
    std::variant<request::Hello, request::SetNickName, request::JoinLobby, request::LeaveLobby,
                 request::CreateRoom, request::JoinRoom, request::JoinRandomRoom, request::RejoinRoom,
                 request::LeaveRoom, request::SetRoomProperties, request::SetRoomOptions,
                 request::SetPlayerProperties, request::SetScore, request::AddScore, request::SetMaster,
                 request::Rpc, request::Event, request::Ping, request::Invalid>;

// The request's "t" ("" for Invalid).
std::string_view typeOf(const Request& request);

struct ClientMessage {
    std::string type;                // the message's "t" when it had one, for error replies
    std::optional<std::uint64_t> id; // copied into the reply
    Request body;
};

// The message text, with `id` when it is not 0; optional fields at their defaults are left out.
std::string encodeRequest(const Request& request, std::uint64_t id = 0);
ClientMessage decodeRequest(std::string_view text);
ClientMessage invalidMessage(ErrorCode code, std::string message);

// ---- server messages ----

// Server limits as `welcome` reports them (the defaults until then).
struct Limits {
    int maxMessageBytes = 16384;
    int messagesPerSecond = 40;
    int messageBurst = 80;
    int maxPlayersPerRoom = 16;
    int maxRoomPropertyBytes = 8192;
    int maxPlayerPropertyBytes = 4096;
    int maxRooms = 10000;
    int idleTimeoutSeconds = 30;
    int seatHoldSeconds = 0; // how long the server holds a dropped player's seat (0: it holds none)
};

// One room of the lobby's list.
struct LobbyRoom {
    std::string name;
    bool open = true;
    int players = 0;
    int maxPlayers = 0;
    Json properties = Json::object(); // only the lobby-visible ones
};

struct PlayerState {
    int actor = 0;
    std::string nickName;
    std::optional<std::string> userId; // only where the room publishes user ids
    std::int32_t score = 0;
    Json properties = Json::object();
    bool away = false;
};

struct RoomState {
    std::string name;
    bool open = true;
    bool visible = true;
    int maxPlayers = 0;
    bool publishUserId = false;
    Json properties = Json::object();
    std::vector<std::string> lobbyProperties;
    int master = 0;
    std::vector<PlayerState> players;
};

namespace message {
struct Welcome {
    std::string userId;
    std::string version;
    Limits limits;
};
struct RoomList {
    std::vector<LobbyRoom> rooms;
    bool truncated = false; // the lobby holds more rooms than the list carries
};
struct RoomListUpdate {
    std::vector<LobbyRoom> rooms;
    std::vector<std::string> removed;
};
struct LobbyLeft {};
struct Joined {
    bool created = false;
    int actor = 0;
    RoomState room;
    std::string seatToken; // empty: the server holds no seat for this client
    std::uint64_t seq = 0; // with a seat token: the number of the room's last message
};
struct Rejoined {
    int actor = 0;
    std::string seatToken;
    std::uint64_t seq = 0;
    std::uint64_t missed = 0; // room messages that follow, which the client had not received
};
// The room asked for lives on another node: the client connects there and asks again.
struct Redirect {
    std::string url;  // ws:// or wss:// address of the node
    std::string room; // the room to join there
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
    PlayerState player;
};
struct PlayerLeft {
    int actor = 0;
    std::string reason = "left"; // "left", else the connection went ("disconnected", ...)
    bool disconnected() const { return reason != "left"; }
};
struct MasterChanged {
    int actor = 0;
    int previous = 0;
};
struct RoomProperties {
    Json changed = Json::object();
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
    Json changed = Json::object();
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
    Json data;
};
struct Pong {
    Json echo;
};
struct Error {
    std::string code; // errorCodeName of an ErrorCode
    std::string message;
    std::string request; // the request type that caused it, empty when none
    bool fatal = false;
};
// Only ever decoded: a type this side does not know, and a message that does not fit.
struct Unknown {
    std::string type;
};
struct Malformed {
    std::string why;
};
} // namespace message

using Body =
    std::variant<message::Welcome, message::RoomList, message::RoomListUpdate, message::LobbyLeft,
                 message::Joined, message::Rejoined, message::Redirect, message::PlayerAway,
                 message::PlayerBack, message::Left, message::PlayerJoined, message::PlayerLeft,
                 message::MasterChanged, message::RoomProperties, message::RoomOptions,
                 message::PlayerProperties, message::PlayerScore, message::PlayerNickName, message::Rpc,
                 message::Event, message::Pong, message::Error, message::Unknown, message::Malformed>;

struct ServerMessage {
    std::int64_t time = 0;           // the server clock, ms
    std::optional<std::uint64_t> id; // the request's id in a direct reply
    std::uint64_t seq = 0;           // a room message's number in its room (0: none)
    Body body;
};

// An error message for `code`, with the code's wire name and whether it is fatal.
message::Error errorMessage(ErrorCode code, std::string_view text, std::string_view request);

// Compact JSON; invalid UTF-8 in strings becomes U+FFFD (a peer refuses frames that are not UTF-8).
std::string compactJson(const Json& value);
// The message text. Unknown and Malformed encode as "" (they are never sent).
std::string encodeMessage(const ServerMessage& message);
ServerMessage decodeMessage(std::string_view text);

} // namespace lumbrik::rooms_wire
