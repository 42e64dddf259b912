#pragma once
// The rooms protocol on the server's side: the shared wire module (protocol/rooms_wire.h) decodes and
// checks client messages into typed requests (shapes and the fixed ranges of the protocol; the
// limits an operator sets are the core's to check); the encoders here turn the core's state into
// the wire module's server messages.

#include "protocol/rooms_wire.h"
#include "rooms/rooms_limits.h"
#include "rooms/rooms_model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumbrik::server::rooms {

// The messages, their wire names, error codes and fixed ranges live in the shared wire module.
using rooms_wire::ErrorCode;
using rooms_wire::errorCodeName;
using rooms_wire::isFatal;
using rooms_wire::kMaxEventCode;
using rooms_wire::kMaxKeyBytes;
using rooms_wire::kMaxLobbyKeys;
using rooms_wire::kMaxNesting;
using rooms_wire::kMaxNickNameBytes;
using rooms_wire::kMaxRequestId;
using rooms_wire::kMaxRoomNameBytes;
using rooms_wire::kMaxRpcArgs;
using rooms_wire::kMaxRpcNameBytes;
using rooms_wire::kMaxTargetActors;
using rooms_wire::kMaxVersionBytes;
using rooms_wire::RoomSetup;
using rooms_wire::Target;
namespace request = rooms_wire::request;
using rooms_wire::ClientMessage;
using rooms_wire::invalidMessage;
using rooms_wire::Request;

// The WebSocket close code that follows a fatal error.
std::uint16_t closeCodeFor(ErrorCode code);

inline ClientMessage decodeClientMessage(std::string_view text) {
    return rooms_wire::decodeRequest(text);
}

// Server messages. `time` is the server clock in ms; `id` is the request's, for replies.
using RequestId = std::optional<std::uint64_t>;
std::string encodeWelcome(std::int64_t time, RequestId id, std::string_view userId, std::string_view version,
                          const RoomsLimits& limits);
// `truncated`: the lobby holds more rooms than the list carries (the list is capped).
std::string encodeRoomList(std::int64_t time, RequestId id, const std::vector<const Room*>& rooms,
                           bool truncated = false);
std::string encodeRoomListUpdate(std::int64_t time, const std::vector<const Room*>& rooms,
                                 const std::vector<std::string>& removed);
std::string encodeLobbyLeft(std::int64_t time, RequestId id);
// `seatToken` (empty: none) lets the client take its seat back after a dropped connection; `seq` is
// the number of the room's last message.
std::string encodeJoined(std::int64_t time, RequestId id, bool created, int actor, const Room& room,
                         std::string_view seatToken = {}, std::uint64_t seq = 0);
std::string encodeRejoined(std::int64_t time, RequestId id, int actor, std::string_view seatToken,
                           std::uint64_t seq, std::size_t missed);
// The room asked for lives on the node at `url`: the client asks there again.
std::string encodeRedirect(std::int64_t time, RequestId id, std::string_view url, std::string_view room);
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
using rooms_wire::compactJson;

} // namespace lumbrik::server::rooms
