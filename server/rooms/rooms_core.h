#pragma once
// The rooms service without sockets: every connection's state, the lobbies (one per app version),
// the rooms and their players. Each call takes the server time in ms and appends what must be sent
// to an Outbox: messages for connections, and connections to close after their messages. The
// sockets layer calls it under one lock (rooms_hub.h), so it holds none itself; tests call it directly.
//
// Guarantees (docs/rooms-protocol.md, "Ordering"): every call's messages are appended in the order
// the receivers must see them, and all messages of one call carry the same time. A connection the
// core drops is forgotten at once (it leaves its room in the same call); later calls for it do nothing.
//
// Seats: a client that says hello with "reconnect" gets a seat token with every room it enters.
// When its connection drops (anything but a close frame from the client or a fatal error), its
// seat is held for seat_hold_seconds: the others are told it is away, the room keeps what it sends
// meanwhile, and a new connection that names the room and the token takes the seat back with the
// same actor number, properties and score and gets what it missed. Tokens are single-use and
// random (from OpenSSL's generator); after the window the player leaves as on a disconnect.

#include "rooms/rooms_codec.h"
#include "rooms/rooms_limits.h"
#include "rooms/rooms_model.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lumbrik::server::rooms {

using SharedText = std::shared_ptr<const std::string>;

struct Delivery {
    ConnectionId to = 0;
    SharedText text;
};

struct Drop {
    ConnectionId connection = 0;
    std::uint16_t closeCode = 1008;
    std::string reason; // the error code's name
};

// A refusal the operator should see in the log (a per-address cap was reached).
struct Refusal {
    ConnectionId connection = 0;
    std::string reason;
};

// ---- several nodes (rooms.redis; docs/rooms-protocol.md, "Rooms on several nodes") ----

// A room of this node as the shared directory holds it (or its removal, `gone`).
struct PublishedRoom {
    std::string version;
    std::string name;
    bool gone = false;
    int joins = 0; // players that entered since the last publication (each took a claimed seat)
    bool open = true;
    bool visible = true;
    int players = 0;
    int maxPlayers = 0;
    Json properties = Json::object(); // the lobby-visible ones
    std::int64_t createdAt = 0;
};

// A room of another node as the directory shows it.
struct RemoteRoom {
    std::string name;
    std::string url; // the node's ws:// or wss:// base address
    bool open = true;
    bool visible = true;
    int players = 0;
    int maxPlayers = 0;
    Json properties = Json::object(); // the lobby-visible ones
    std::int64_t order = 0;           // creation order across the nodes
};

// A request only the directory can answer: a random join, or a create under a chosen name, that
// must be one step across every node.
struct DirectoryRequest {
    ConnectionId connection = 0;
    std::string version;
    ClientMessage message;  // a joinRandomRoom or a createRoom
    std::string createName; // the name a room created for it gets ("": it creates none)
    PublishedRoom planned;  // with a name: the room that would be created, as the lobby shows it
};

struct DirectoryAnswer {
    enum class Kind { Join, Create, NoMatch, Exists, Unavailable };
    Kind kind = Kind::Unavailable;
    std::string room;
    std::string url;    // Join: the node that holds the room; empty: this node
    std::string detail; // Unavailable: why, for the log
};

// What one call of the core produced. Deliveries go out in order; a dropped connection is closed
// after the deliveries queued for it.
struct Outbox {
    std::vector<Delivery> deliveries;
    std::vector<Drop> drops;
    std::vector<Refusal> refusals;
    // Several nodes: requests for the directory. Until its answer the connection's later messages
    // wait (the sockets layer holds them), so that its requests keep their order.
    std::vector<DirectoryRequest> lookups;
    void clear() {
        deliveries.clear();
        drops.clear();
        refusals.clear();
        lookups.clear();
    }
};

class RoomsCore {
  public:
    // `seed` feeds the user ids and made-up room names (tests pass a fixed one).
    RoomsCore(RoomsLimits limits, std::uint64_t seed);
    ~RoomsCore();
    RoomsCore(const RoomsCore&) = delete;
    RoomsCore& operator=(const RoomsCore&) = delete;

    // A new connection after its WebSocket upgrade; it must say hello by `now` + the hello time-out.
    // The rooms it creates count against max_rooms_per_address under `addressKey` while they
    // exist ("": not counted).
    void connect(ConnectionId connection, std::int64_t now, std::string addressKey = {});
    void handle(ConnectionId connection, const ClientMessage& message, std::int64_t now, Outbox& out);
    // Decodes (with the message size limit) and handles.
    void handleText(ConnectionId connection, std::string_view text, std::int64_t now, Outbox& out);
    // The connection is gone: it leaves its room and lobby. Unknown ids are ignored. A connection
    // that ended without the client's close frame keeps its seat, when it holds a seat token.
    void disconnect(ConnectionId connection, std::int64_t now, Outbox& out, bool closedByClient = false);
    // Drops connections whose hello time-out has passed and gives up seats whose hold has ended.
    void tick(std::int64_t now, Outbox& out);

    // Several nodes: random joins and named creates go to the directory (Outbox::lookups), the
    // lobby shows the rooms of the other nodes too, and a join for one of them is a redirect.
    void setClustered(bool clustered) { m_clustered = clustered; }
    bool clustered() const { return m_clustered; }
    // The directory's answer to a lookup. A connection that is gone is ignored.
    void resolve(const DirectoryRequest& request, const DirectoryAnswer& answer, std::int64_t now,
                 Outbox& out);
    bool holdsRoom(const std::string& version, const std::string& name) const;
    // The rooms of the other nodes for the lobby of `version` (all of them: what is not in the
    // list is gone). Lobby members get the changes. Versions without a lobby here are ignored.
    void setRemoteRooms(const std::string& version, std::vector<RemoteRoom> rooms, std::int64_t now,
                        Outbox& out);
    std::vector<std::string> lobbyVersions() const;
    // The local rooms that changed since the last call, for the directory.
    std::vector<PublishedRoom> takePublications();
    // Every local room, for a full write of the directory.
    std::vector<PublishedRoom> allRooms() const;

    const RoomsLimits& limits() const { return m_limits; }
    std::size_t connectionCount() const { return m_connections.size(); }
    std::size_t roomCount() const { return m_roomCount; }
    std::size_t lobbyCount() const { return m_lobbies.size(); }

    static constexpr std::size_t kBacklogMessages = 2048;  // kept per room for players who come back
    static constexpr std::int64_t kSpentTokenMs = 600'000; // used and expired tokens are told apart this long
    static constexpr std::size_t kMaxSpentTokens = 100'000;

  private:
    struct Lobby;
    struct Connection;
    class Call;
    enum class TokenFate { Used, Expired };
    struct Seat {
        Lobby* lobby = nullptr;
        std::string room;
        int actor = 0;
    };
    struct SpentToken {
        TokenFate fate = TokenFate::Used;
        Lobby* lobby = nullptr;
        std::string room;
    };

    Lobby& lobbyFor(const std::string& version);
    // Removes a connection from its room and lobby and forgets it; with `holdSeat` a player with a
    // seat token stays in the room, away.
    void forget(Connection& connection, std::int64_t now, Outbox& out, bool holdSeat = false);
    // Takes a player out of its room: tells the others, elects a master, removes an empty room.
    void leaveRoom(Connection& connection, std::string_view reason, std::int64_t now, Outbox& out);
    void removePlayer(Lobby& lobby, Room& room, int actor, std::string_view reason, std::int64_t now,
                      Outbox& out);
    // Sends a room message to the players `wanted` picks (numbered and kept while the room has
    // seat holders); away players get it when they come back.
    template <class Wanted> void post(Room& room, std::string text, Wanted wanted, Outbox& out);
    // A new seat token for the player (its old one spent); empty when none could be made.
    std::string issueSeat(Lobby& lobby, Room& room, Player& player, std::int64_t now);
    // The player's token no longer holds its seat; `fate` remembers why, for a later rejoin.
    void releaseSeat(Room& room, Player& player, std::optional<TokenFate> fate, std::int64_t now);
    void expireSeats(std::int64_t now, Outbox& out);
    void destroyRoom(Lobby& lobby, Room& room);
    // Takes the room out of its lobby's list and pending changes, and tells the members it went.
    void unlist(Lobby& lobby, Room& room);
    void setVisible(Lobby& lobby, Room& room, bool visible);
    void markDirty(Lobby& lobby, Room& room);
    void touch(Lobby& lobby);
    bool spendToken(Connection& connection, std::int64_t now);
    // Pushes the list changes of every touched lobby to its members; drops lobbies nobody uses.
    void flushLobbies(std::int64_t now, Outbox& out);
    std::string randomHex();
    PublishedRoom published(const Lobby& lobby, const Room& room) const;
    void dropRemote(Lobby& lobby, Room& room);

    RoomsLimits m_limits;
    bool m_clustered = false;
    std::map<std::pair<std::string, std::string>, int> m_publish; // (version, room) -> joins
    std::mt19937_64 m_random;
    std::unordered_map<ConnectionId, std::unique_ptr<Connection>> m_connections;
    std::map<std::string, std::unique_ptr<Lobby>> m_lobbies; // by version
    std::vector<Lobby*> m_touched;                           // lobbies whose list may have changed
    std::deque<std::pair<std::int64_t, ConnectionId>> m_helloDeadlines;
    std::size_t m_roomCount = 0;
    std::unordered_map<std::string, std::size_t> m_roomsByAddress; // rooms that exist, by creator's address
    std::uint64_t m_nextListOrder = 1;
    std::unordered_map<std::string, Seat> m_seats; // by token
    std::deque<std::pair<std::int64_t, std::string>> m_seatDeadlines;
    std::unordered_map<std::string, SpentToken> m_spent;
    std::deque<std::pair<std::int64_t, std::string>> m_spentOrder;
};

} // namespace lumbrik::server::rooms
