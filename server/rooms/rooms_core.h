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

// What one call of the core produced. Deliveries go out in order; a dropped connection is closed
// after the deliveries queued for it.
struct Outbox {
    std::vector<Delivery> deliveries;
    std::vector<Drop> drops;
    std::vector<Refusal> refusals;
    void clear() {
        deliveries.clear();
        drops.clear();
        refusals.clear();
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
    void setVisible(Lobby& lobby, Room& room, bool visible);
    void markDirty(Lobby& lobby, Room& room);
    void touch(Lobby& lobby);
    bool spendToken(Connection& connection, std::int64_t now);
    // Pushes the list changes of every touched lobby to its members; drops lobbies nobody uses.
    void flushLobbies(std::int64_t now, Outbox& out);
    std::string randomHex();

    RoomsLimits m_limits;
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
