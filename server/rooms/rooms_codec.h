#pragma once
// The rooms protocol on the wire (docs/rooms-protocol.md): client messages decoded and checked into
// typed requests, and every server message encoded. Decoding checks shapes and the fixed ranges of
// the protocol (types, lengths, nesting); the limits an operator sets are the core's to check.
// Anything the decoder refuses comes back as a request::Invalid, so nothing reaches the core unparsed.

#include "rooms/rooms_limits.h"
#include "rooms/rooms_model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumbrik::server::rooms {

// Error codes of the protocol. Fatal ones close the connection after the error message.
enum class ErrorCode {
    BadMessage,        // fatal: not JSON, unknown type, wrong field type or range, binary frame
    HelloExpected,     // fatal: a request before "hello"
    HelloTimeout,      // fatal: no "hello" in time
    MessageTooBig,     // fatal: over max_message_bytes
    RateLimited,       // fatal: over the message rate
    LimitExceeded,     // fatal: a value over an operator's limit (players, property bytes)
    SendQueueFull,     // fatal: the client reads too slowly for max_send_queue_bytes
    AlreadyInRoom,     // refusal: a join or the lobby while in a room
    NotInRoom,         // refusal: a room request outside a room
    RoomExists,        // refusal: the room name is taken in this version
    RoomNotFound,      // refusal: no room of that name
    RoomClosed,        // refusal: the room is not open
    RoomFull,          // refusal: the room has its maximum of players
    NoMatch,           // refusal: no room fits a random join
    TooManyRooms,      // refusal: the server holds max_rooms
    NoSuchActor,       // refusal: no player of that actor number in the room
    NotMaster,         // refusal: only the master may hand the role over
    PropertiesChanged, // refusal: a compare-and-set found another value
    InvalidValue,      // refusal: maxPlayers below the player count, a score out of range
    SeatNotFound,      // refusal: rejoinRoom with a token that holds no seat in that room
    TokenUsed,         // refusal: rejoinRoom with a token that was used for a rejoin already
    TokenExpired,      // refusal: rejoinRoom after the seat was given up
    SeatLost,          // refusal: rejoinRoom after more was missed than the room keeps to replay
};

std::string_view errorCodeName(ErrorCode code);
bool isFatal(ErrorCode code);
// The WebSocket close code that follows a fatal error.
std::uint16_t closeCodeFor(ErrorCode code);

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
// A message the decoder refused (or the sockets layer: a binary frame, one too big).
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

struct ClientMessage {
    std::string type;                // the message's "t" when it had one, for error replies
    std::optional<std::uint64_t> id; // copied into the reply
    Request body;
};

ClientMessage decodeClientMessage(std::string_view text);
ClientMessage invalidMessage(ErrorCode code, std::string message);

// Server messages. `time` is the server clock in ms; `id` is the request's, for replies.
using RequestId = std::optional<std::uint64_t>;
std::string encodeWelcome(std::int64_t time, RequestId id, std::string_view userId, std::string_view version,
                          const RoomsLimits& limits);
std::string encodeRoomList(std::int64_t time, RequestId id, const std::vector<const Room*>& rooms);
std::string encodeRoomListUpdate(std::int64_t time, const std::vector<const Room*>& rooms,
                                 const std::vector<std::string>& removed);
std::string encodeLobbyLeft(std::int64_t time, RequestId id);
// `seatToken` (empty: none) lets the client take its seat back after a dropped connection; `seq` is
// the number of the room's last message.
std::string encodeJoined(std::int64_t time, RequestId id, bool created, int actor, const Room& room,
                         std::string_view seatToken = {}, std::uint64_t seq = 0);
std::string encodeRejoined(std::int64_t time, RequestId id, int actor, std::string_view seatToken,
                           std::uint64_t seq, std::size_t missed);
std::string encodePlayerAway(std::int64_t time, int actor, int seconds);
std::string encodePlayerBack(std::int64_t time, int actor);
// The room message `text` (a JSON object) with its number in the room's sequence added.
std::string withSeq(std::string text, std::uint64_t seq);
std::string encodeLeft(std::int64_t time, RequestId id);
std::string encodePlayerJoined(std::int64_t time, const Room& room, const Player& player);
std::string encodePlayerLeft(std::int64_t time, int actor, std::string_view reason);
std::string encodeMasterChanged(std::int64_t time, int actor, int previous);
std::string encodeRoomProperties(std::int64_t time, const Json& changed, int by);
std::string encodeRoomOptions(std::int64_t time, const Room& room, int by);
std::string encodePlayerProperties(std::int64_t time, int actor, const Json& changed, int by);
std::string encodePlayerScore(std::int64_t time, int actor, std::int32_t score, int by);
std::string encodePlayerNickName(std::int64_t time, int actor, std::string_view nickName);
std::string encodeRpc(std::int64_t time, int from, std::string_view name,
                      const std::vector<std::int32_t>& args);
std::string encodeEvent(std::int64_t time, int from, int code, const Json& data);
std::string encodePong(std::int64_t time, RequestId id, const Json& echo);
std::string encodeError(std::int64_t time, RequestId id, ErrorCode code, std::string_view message,
                        std::string_view request);

// Compact JSON, as the property limits count it.
std::string compactJson(const Json& value);

} // namespace lumbrik::server::rooms
