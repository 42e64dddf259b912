#pragma once
// The rooms protocol on the client's side: the shared wire module (protocol/rooms_wire.h) encodes
// requests and decodes server messages into typed values (a message that does not fit becomes
// Malformed, a type this client does not know becomes Unknown), so nothing reaches the client's
// logic unparsed. Here: the client's own checks of a request before it goes out, and the mapping
// between the wire's values and the client's copies of rooms and players. Pure functions, no
// state; also used by the network thread (encodePing).

#include "platform/rooms.h"
#include "protocol/rooms_wire.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrik::rooms {

namespace req = rooms_wire::request;
namespace msg = rooms_wire::message;
using rooms_wire::Request;
using rooms_wire::ServerMessage;

// ---- client requests ----
// The request's `t`.
std::string_view typeOf(const Request& request);
// The message text, with `id` when it is not 0. Optional fields at their defaults are left out.
std::string encode(const Request& request, std::uint64_t id = 0);
// What breaks the protocol's fixed limits (lengths, counts, ranges, types), or "" when nothing.
// Server limits (maxPlayers, property bytes, message bytes) are the client's to check.
std::string validate(const Request& request);
// A ping carrying the local clock in microseconds (the network thread's clock samples).
std::string encodePing(std::int64_t localMicros);

// The wire's form of the client's values.
rooms_wire::RoomSetup setupOf(const RoomCreation& room);
rooms_wire::Target targetOf(const RoomTarget& to);
req::SetRoomOptions optionsOf(const RoomOptionsChange& change);
// The sender's own player where `actor` is 0.
std::optional<int> actorOf(int actor);

// ---- server messages ----
ServerMessage decode(std::string_view text);

// The client's copies of the wire's values. Players come in ascending actor order, each marked
// when it is the master (`local` is the client's to set).
RoomEntry entryOf(const rooms_wire::LobbyRoom& room);
std::vector<RoomEntry> entriesOf(const std::vector<rooms_wire::LobbyRoom>& rooms);
RoomPlayer playerOf(const rooms_wire::PlayerState& player);
Room roomOf(const rooms_wire::RoomState& room);
RoomsError errorOf(const msg::Error& error, std::uint64_t id);

// ---- keeping the copies ----
// Merges `changed` into `target` (both objects); a null value deletes its key.
void mergeProperties(nlohmann::json& target, const nlohmann::json& changed);
// Whether every key of `wanted` already holds that value in `current` (null: is absent).
bool holdsAll(const nlohmann::json& current, const nlohmann::json& wanted);
// Applies an update as the protocol says: remove the names in `removed`, then replace each entry
// of `rooms` in place, or append it when its name is new.
void applyRoomListUpdate(std::vector<RoomEntry>& list, const msg::RoomListUpdate& update);

} // namespace lumbrik::rooms
