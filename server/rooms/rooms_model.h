#pragma once
// The rooms role's state as plain data: players, rooms and what the lobby shows of a room. The core
// (rooms_core.h) owns and changes it; the codec (rooms_codec.h) encodes it. Property tables are JSON
// objects that keep the order in which their keys were first set.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace lumbrik::server::rooms {

using Json = nlohmann::ordered_json;

// A connection as the core knows it; the sockets layer maps it to a session.
using ConnectionId = std::uint64_t;

struct Player {
    int actor = 0; // 1, 2, ... in join order within the room; never reused there
    ConnectionId connection = 0;
    std::string nickName;
    std::string userId;
    std::int32_t score = 0;
    Json properties = Json::object();
    // A player who can take its seat back after a dropped connection holds a token for it. While
    // its connection is gone (`away`, connection 0) the seat waits until `awayUntil` (server ms).
    std::string seatToken;
    bool away = false;
    std::int64_t awayUntil = 0;
};

// A message the room sent, kept for a player who comes back: its number and its receivers.
struct SentMessage {
    std::uint64_t seq = 0;
    std::shared_ptr<const std::string> text;
    std::vector<int> actors;
};

struct Room {
    std::string name;
    bool open = true;
    bool visible = true;
    bool publishUserId = false;
    int maxPlayers = 2;
    Json properties = Json::object();
    std::vector<std::string> lobbyProperties; // keys of `properties` shown in the lobby list
    int master = 0;                           // actor number of the master client
    int nextActor = 1;
    std::vector<Player> players; // ascending actor numbers
    std::string creatorAddress;  // counts the room against max_rooms_per_address ("": not counted)
    std::int64_t createdAt = 0;  // server ms; orders the rooms of several nodes in the directory

    // Several nodes: a room of another node, as the shared directory shows it. It has no players
    // here, only their count; `properties` are its lobby-visible ones. A join is a redirect.
    std::string remoteUrl; // empty: the room lives on this node
    int remotePlayers = 0;

    // While a player holds a seat token the room numbers its messages and keeps the last ones, so
    // a player who comes back gets what it missed.
    int seatHolders = 0;
    std::uint64_t seq = 0;
    std::deque<SentMessage> backlog;

    // Lobby bookkeeping of the core: the room's place in the list (set when it enters the list),
    // whether the lobby's members have it in their list, and whether it changed since the last push.
    std::uint64_t listOrder = 0;
    bool listed = false;
    bool dirty = false;

    Player* player(int actor);
    const Player* player(int actor) const;
    bool remote() const { return !remoteUrl.empty(); }
    int playerCount() const { return remote() ? remotePlayers : static_cast<int>(players.size()); }
    bool full() const { return playerCount() >= maxPlayers; }
    // The properties whose keys are lobby-visible, in the order of `lobbyProperties`.
    Json lobbyView() const;
};

// JSON equality where the order of an object's keys does not matter (1 and 1.0 are equal too).
bool sameJson(const Json& a, const Json& b);

} // namespace lumbrik::server::rooms
