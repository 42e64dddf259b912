#pragma once
// Rooms client: the game's side of the room-based multiplayer service (docs/rooms-protocol.md).
// It connects over WebSocket (ws:// or wss://, verified against the system's CA store and the
// optional CA file), says hello with the game version and nick name, keeps a copy of the lobby's room
// list and of the room it is in (players, master, properties, scores), sends requests, and estimates
// the server clock.
// The network runs on a thread of its own; everything here is called from the game's main thread,
// and every notification reaches the listeners there, inside poll(), which the App calls at the
// network step of each frame. Nothing blocks the main thread; the destructor closes the connection,
// waiting at most a second for the server's answer to the close.
// Changes the client makes itself (properties without a compare-and-set, scores, options, nick
// name) are applied to its copy at once and then again as the server's notifications arrive, so the
// copy ends with the server's state. Requests that would break the protocol's limits are refused
// here (logged, false returned) instead of costing the connection.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/fwd.h>

#include "protocol/rooms_wire.h"

namespace lumbrik {

class RoomsTransport;
struct RoomsEndpoint;
struct RoomsIncoming;
class ServerClock;

// The game's wire version: clients of other versions never meet it.
inline constexpr const char* kRoomsGameVersion = "0.5";

// Server limits as reported by `welcome` (the defaults until then).
using RoomsLimits = rooms_wire::Limits;

// One room of the lobby's list.
struct RoomEntry {
    std::string name;
    bool open = true;
    int players = 0;
    int maxPlayers = 0;
    nlohmann::json properties = nlohmann::json::object(); // only the lobby-visible ones

    // Whether one of the lobby-visible properties holds `value` (whatever its key).
    bool hasPropertyValue(const nlohmann::json& value) const;
};

struct RoomPlayer {
    int actor = 0; // 1 for the creator, then in join order; never reused in a room
    std::string nickName;
    std::string userId; // empty unless the room publishes user ids
    std::int32_t score = 0;
    nlohmann::json properties = nlohmann::json::object();
    bool master = false; // the room's master client
    bool local = false;  // this client
    bool away = false;   // its connection dropped; the seat waits for it to come back

    // The property under `key`, or null when absent.
    const nlohmann::json& property(const std::string& key) const;
};

// The room the client is in, as its copy stands.
struct Room {
    std::string name;
    bool open = true;
    bool visible = true;
    int maxPlayers = 0;
    bool publishUserId = false;
    nlohmann::json properties = nlohmann::json::object();
    std::vector<std::string> lobbyProperties;
    int master = 0;                  // actor number of the master client
    std::vector<RoomPlayer> players; // ascending actor number (the service's order)

    int playerCount() const { return static_cast<int>(players.size()); }
    const RoomPlayer* player(int actor) const;
    RoomPlayer* player(int actor);
    // The player with the next higher actor number after `actor`, wrapping round to the lowest;
    // null when nobody else is in the room.
    const RoomPlayer* nextPlayer(int actor) const;
    const nlohmann::json& property(const std::string& key) const;
    // The first player other than `actor` whose connection has dropped; null when none.
    const RoomPlayer* awayPlayer(int actor) const;
};

// Options of a new room.
struct RoomCreation {
    std::string name;   // empty: the server makes up a unique one
    int maxPlayers = 0; // 0: the server's maximum
    bool visible = true;
    bool open = true;
    bool publishUserId = false;
    nlohmann::json properties = nlohmann::json::object();
    std::vector<std::string> lobbyProperties; // keys of `properties` shown in the lobby
};

// A change of room options; unset fields stay as they are.
struct RoomOptionsChange {
    std::optional<bool> open;
    std::optional<bool> visible;
    std::optional<int> maxPlayers;
    std::optional<std::vector<std::string>> lobbyProperties;
};

// Who receives an RPC or event.
struct RoomTarget {
    enum class Kind { All, Others, Master, Actors };
    Kind kind = Kind::All;
    std::vector<int> actors;

    static RoomTarget all() { return {Kind::All, {}}; }
    static RoomTarget others() { return {Kind::Others, {}}; }
    static RoomTarget master() { return {Kind::Master, {}}; }
    static RoomTarget to(std::vector<int> actors) { return {Kind::Actors, std::move(actors)}; }
};

// An `error` message of the server.
struct RoomsError {
    std::string code;     // "room_full", "properties_changed", ... (see the protocol's error table)
    std::string message;  // English, for logs
    std::string request;  // the request type that caused it, empty when none
    bool fatal = false;   // the server closes the connection after it
    std::uint64_t id = 0; // the request's id (0 when none); see RoomsClient::lastRequestId()
};

// Why a connection could not be made or ended.
enum class RoomsCause {
    BadAddress,     // the rooms address is not a ws:// or wss:// URL
    Resolve,        // the host name was not found
    Connect,        // no TCP connection
    Tls,            // TLS handshake or certificate check failed
    Refused,        // the server answered the upgrade with an HTTP error (503 when full)
    Timeout,        // connect, handshake or the link went silent
    ClosedByServer, // a close frame from the server (after a fatal error, or stopping)
    Network,        // the connection broke
    Offline,        // the game runs with --offline: no connection is tried
    SeatRefused,    // the server would not give the seat back after a dropped connection
};
std::string_view toString(RoomsCause cause);

struct RoomsProblem {
    RoomsCause cause = RoomsCause::Network;
    std::string message;    // what happened, for logs
    int closeCode = 0;      // WebSocket close code from the server, 0 when none
    std::string serverCode; // the fatal error code or the close reason ("rate_limited", ...)
};

struct RoomRpc {
    int from = 0; // the sender's actor number
    std::string name;
    std::vector<std::int32_t> args;
    std::int64_t serverTime = 0; // ms, when the server handled it
};

struct RoomEvent {
    int from = 0;
    int code = 0;
    nlohmann::json data;
    std::int64_t serverTime = 0;
};

// Notifications of the rooms client, all on the main thread inside RoomsClient::poll().
class RoomsListener {
  public:
    virtual ~RoomsListener() = default;

    virtual void onConnected() {} // the server's welcome: user id and limits are known
    virtual void onConnectionFailed(const RoomsProblem&) {} // ended before the welcome
    virtual void onConnectionLost(const RoomsProblem&) {}   // ended after it (not by disconnect())
    // The link dropped while in a room whose seat the server holds: the client is taking the seat
    // back (the room's copy stays; requests wait). Then either onConnectionRestored, after which
    // the messages missed meanwhile are delivered as usual, or onConnectionLost.
    virtual void onConnectionInterrupted(const RoomsProblem&) {}
    virtual void onConnectionRestored() {}
    virtual void onPlayerAway(const RoomPlayer&, int /*seconds*/) {} // its seat waits that long
    virtual void onPlayerBack(const RoomPlayer&) {}
    virtual void onJoinedLobby() {}
    virtual void onLeftLobby() {}
    virtual void onRoomListUpdated() {} // the first list too
    virtual void onJoinedRoom(bool /*created*/) {}
    virtual void onJoinRoomFailed(const RoomsError&) {} // a create, join or random join refused
    virtual void onLeftRoom() {}                        // the server confirmed leaveRoom()
    virtual void onPlayerEntered(const RoomPlayer&) {}
    // The player as it was; `disconnected` when its connection ended rather than it leaving.
    virtual void onPlayerLeft(const RoomPlayer&, bool /*disconnected*/) {}
    virtual void onMasterSwitched(int /*newMaster*/, int /*previous*/) {}
    // `changed`: key -> new value, null for deleted keys; `by`: the actor who changed them.
    virtual void onRoomPropertiesChanged(const nlohmann::json& /*changed*/, int /*by*/) {}
    virtual void onRoomOptionsChanged(int /*by*/) {}
    virtual void onPlayerPropertiesChanged(const RoomPlayer&, const nlohmann::json& /*changed*/, int /*by*/) {
    }
    virtual void onPlayerScoreChanged(const RoomPlayer&, int /*by*/) {}
    virtual void onPlayerNickNameChanged(const RoomPlayer&) {}
    virtual void onRpc(const RoomRpc&) {}
    virtual void onEvent(const RoomEvent&) {}
    virtual void onError(const RoomsError&) {} // every error but the join refusals above
};

// Keeps a listener (or a poll hook) registered while it lives; move-only. Safe to outlive the client.
class RoomsSubscription {
  public:
    RoomsSubscription() = default;
    ~RoomsSubscription() { reset(); }
    RoomsSubscription(RoomsSubscription&& other) noexcept = default;
    RoomsSubscription& operator=(RoomsSubscription&& other) noexcept {
        if (this != &other) {
            reset();
            m_alive = std::move(other.m_alive);
        }
        return *this;
    }
    RoomsSubscription(const RoomsSubscription&) = delete;
    RoomsSubscription& operator=(const RoomsSubscription&) = delete;

    void reset() {
        if (auto alive = m_alive.lock())
            *alive = false;
        m_alive.reset();
    }

  private:
    friend class RoomsClient;
    explicit RoomsSubscription(std::weak_ptr<bool> alive) : m_alive(std::move(alive)) {}
    std::weak_ptr<bool> m_alive;
};

// Rejoining: the link dropped in a room; the client is taking its seat back.
enum class RoomsState { Disconnected, Connecting, Connected, Rejoining };

struct RoomsOptions {
    std::string url;      // base URL, "ws://host:port" or "wss://host:port"; "/rooms" is appended
    std::string caFile;   // extra trusted CA for wss, besides the system's store
    bool offline = false; // no network at all: connect() fails at once (cause Offline), nothing is sent
    std::string userAgent = "lumbrik-quiz";
    // Ask the server to hold the seat when the link drops, and take it back (false: an old client).
    bool keepSeat = true;
    double rejoinRetrySeconds = 0.25; // between attempts to reopen the link
    // The rooms nodes (base URLs as `url`) a `redirect` may send this client to, besides `url`
    // itself. A redirect to any other address is refused, so a forged one cannot take the client
    // to a server of someone else's choosing.
    std::vector<std::string> nodes;
    // Makes the connection; unset: the WebSocket transport. Tests put a scripted one here.
    std::function<std::unique_ptr<RoomsTransport>(const RoomsEndpoint&, const RoomsOptions&)> transport;
};

class RoomsClient {
  public:
    RoomsClient(spdlog::logger& log, RoomsOptions options);
    ~RoomsClient();
    RoomsClient(const RoomsClient&) = delete;
    RoomsClient& operator=(const RoomsClient&) = delete;

    // ---- connection ----
    // Starts connecting to the rooms address with the game version; false (and nothing started)
    // when a connection is already made or under way. The outcome arrives as onConnected or
    // onConnectionFailed.
    bool connect(std::string version = kRoomsGameVersion);
    // Closes the connection (politely, in the background). No notification follows; the client is
    // at once disconnected, out of the lobby and out of its room.
    void disconnect();
    void setAddress(std::string url) { m_options.url = std::move(url); }
    const std::string& address() const { return m_options.url; }
    RoomsState state() const { return m_state; }
    bool connected() const { return m_state == RoomsState::Connected; } // welcomed by the server
    bool connecting() const { return m_state == RoomsState::Connecting; }
    bool rejoining() const { return m_state == RoomsState::Rejoining; }
    // Of the last seat taken back: ms from the reopened link to the server's answer (-1: none yet).
    double lastRejoinMillis() const { return m_lastRejoinMillis; }
    const std::string& userId() const { return m_userId; } // empty until connected
    const RoomsLimits& limits() const { return m_limits; }

    // The nick name for hello and for rooms; sent at once when connected. Cut to 64 bytes.
    void setNickName(std::string nickName);
    const std::string& nickName() const { return m_nickName; }

    // ---- lobby ----
    bool joinLobby();
    bool leaveLobby();
    bool inLobby() const { return m_inLobby; }
    // The room list in the server's order (empty outside the lobby).
    const std::vector<RoomEntry>& roomList() const { return m_roomList; }

    // ---- rooms ----
    bool createRoom(const RoomCreation& room);
    bool joinRoom(const std::string& name);
    // The server picks the first open room whose lobby-visible properties hold every key of
    // `filter` with an equal value, and, unless `filterValue` is null, one property of any key equal
    // to it (and, when `maxPlayers` > 0, of that size); with `create` it makes that room when none
    // matches, in the same step, so players who ask at the same moment meet.
    bool joinRandomRoom(const nlohmann::json& filter = nlohmann::json::object(), int maxPlayers = 0,
                        const std::optional<RoomCreation>& create = std::nullopt,
                        const nlohmann::json& filterValue = nullptr);
    // Leaves the room (also one still being joined). The client is out of it at once.
    bool leaveRoom();
    bool inRoom() const { return m_room.has_value(); }
    const Room* room() const { return m_room ? &*m_room : nullptr; }

    // Merges `properties` into the room's (null deletes a key). With `expected`, a compare-and-set:
    // each key must hold that value (null: be absent) or nothing changes (error properties_changed);
    // such a change is applied only when the server's notification comes. `serverTimeKey` also sets
    // that key to the server's time of the change.
    bool setRoomProperties(const nlohmann::json& properties,
                           const nlohmann::json& expected = nlohmann::json::object(),
                           const std::string& serverTimeKey = {});
    bool setRoomOptions(const RoomOptionsChange& change);
    bool setRoomOpen(bool open);
    bool setRoomVisible(bool visible);
    bool setMaxPlayers(int maxPlayers);

    // ---- players ----
    int localActor() const { return m_room ? m_localActor : 0; }
    const RoomPlayer* localPlayer() const { return m_room ? m_room->player(m_localActor) : nullptr; }
    const RoomPlayer* player(int actor) const { return m_room ? m_room->player(actor) : nullptr; }
    // The next player after the local one in the service's order; null when alone.
    const RoomPlayer* nextPlayer() const { return m_room ? m_room->nextPlayer(m_localActor) : nullptr; }
    bool isMasterClient() const { return m_room && m_room->master == m_localActor; }
    int masterActor() const { return m_room ? m_room->master : 0; }
    // Whether `senderActor` is the room's master client now (for RPCs only the master may send).
    bool fromMaster(int senderActor) const {
        return m_room && senderActor != 0 && senderActor == m_room->master;
    }
    // Hands the master role to another player (only the master may).
    bool setMaster(int actor);

    // Any player may write any player's properties and score.
    bool setPlayerProperties(int actor, const nlohmann::json& properties,
                             const nlohmann::json& expected = nlohmann::json::object());
    bool setLocalPlayerProperties(const nlohmann::json& properties) {
        return setPlayerProperties(localActor(), properties);
    }
    bool setScore(int actor, std::int32_t score);
    bool addScore(int actor, std::int32_t delta); // added on the server, so concurrent adds add up
    std::int32_t score(int actor) const;

    // ---- messages ----
    // Calls `name` with integer arguments on the receivers (default: every player, the sender
    // included, whose own copy comes back a round trip later in the room's one order). A sender that
    // must run its call at once sends to others() and runs it itself.
    bool rpc(const std::string& name, const std::vector<std::int32_t>& args = {},
             const RoomTarget& to = RoomTarget::all());
    // An event of code 0..255 with any payload (default: the other players).
    bool sendEvent(int code, const nlohmann::json& data = nullptr,
                   const RoomTarget& to = RoomTarget::others());

    // ---- server clock ----
    // The server's clock in ms (its `time` values), estimated from ping round trips and smoothed;
    // advanced with the local monotonic clock between samples. 0 before any message came.
    std::int64_t serverTimeMs() const;
    double serverTime() const; // seconds, to a fraction of a millisecond
    // Whether a round-trip sample has been taken (until then the estimate only follows message times).
    bool clockSynced() const;
    // The `time` of the server message being delivered now (or the last one delivered).
    std::int64_t messageTime() const { return m_messageTime; }

    // The id the last request was sent with; errors caused by it carry it.
    std::uint64_t lastRequestId() const { return m_nextId - 1; }

    // ---- notifications ----
    // The listener hears every notification from the next one on, until the subscription goes; it
    // must outlive the subscription. Listeners are told in the order they subscribed.
    RoomsSubscription listen(RoomsListener& listener);
    // Runs `hook` at the end of every poll(), after the notifications (the turn manager's clock).
    RoomsSubscription onPoll(std::function<void()> hook);
    // Delivers what arrived since the last call. The App calls it at the network step of each frame.
    void poll();

  private:
    struct Listening {
        std::shared_ptr<bool> alive;
        RoomsListener* listener = nullptr;
        std::function<void()> hook;
    };

    struct MessageHandler;
    template <class Request> bool request(const Request& request);
    bool canRejoin(const RoomsProblem& problem) const;
    void beginRejoin(RoomsProblem problem);
    void openRejoinLink();
    // Redirects: the room asked for lives on another node.
    bool redirectAllowed(const std::string& url) const;
    void followRedirect(const std::string& url, const std::string& room);
    void redirectFailed(const RoomsProblem& problem);
    // Opens a link to `url` in place of the current one, quietly: hello, no notification.
    void switchLink(const std::string& url);
    void rejoinAttemptEnded(RoomsProblem problem);
    void giveUpSeat(RoomsProblem problem);
    bool requireRoom(const char* what) const;
    void handle(const RoomsIncoming& in);
    void endConnection(RoomsProblem problem);
    void resetSession();
    void sweep();
    template <class F> void notify(F&& call);

    spdlog::logger& m_log;
    RoomsOptions m_options;
    std::unique_ptr<RoomsTransport> m_transport;
    std::vector<std::unique_ptr<RoomsTransport>> m_closing; // closing in the background
    std::unique_ptr<ServerClock> m_clock;
    std::vector<Listening> m_listeners;
    int m_dispatching = 0; // > 0 while listeners are called; dead entries are swept after
    std::vector<RoomsProblem> m_deferredFailures; // noticed in connect(), delivered by poll()
    RoomsState m_state = RoomsState::Disconnected;
    std::uint64_t m_generation = 0; // counts connections; a batch stops when it changes
    std::string m_nickName;
    std::string m_userId;
    RoomsLimits m_limits;
    bool m_inLobby = false;
    std::vector<RoomEntry> m_roomList;
    std::optional<Room> m_room;
    int m_localActor = 0;
    int m_pendingJoins = 0; // create/join requests not answered yet
    int m_awaitingLeft = 0; // leaveRoom requests not answered yet; the room's messages before are dropped
    std::int64_t m_messageTime = 0;
    std::uint64_t m_nextId = 1;
    bool m_welcomed = false;
    std::optional<RoomsError> m_fatal; // the fatal error before the server closes
    // Taking a seat back.
    std::string m_version = kRoomsGameVersion;
    std::string m_seatToken;         // of the room the client is in; empty: none held
    std::uint64_t m_roomSeq = 0;     // the number of the last room message received
    std::vector<std::string> m_held; // requests made while rejoining, sent once back
    std::int64_t m_rejoinDeadlineMicros = 0;
    std::int64_t m_nextAttemptMicros = 0;
    std::int64_t m_linkOpenedMicros = 0;
    std::uint64_t m_rejoinRequest = 0;
    // A link opened for a redirect (or back after a failed one) that the server has not welcomed.
    bool m_switchingLink = false;
    std::string m_redirectRoom; // the room the redirect is for; empty on the way back
    std::string m_homeUrl;      // where the client was before its first redirect
    int m_redirectHops = 0;     // redirects since the last join answered
    double m_lastRejoinMillis = -1;
};

} // namespace lumbrik
