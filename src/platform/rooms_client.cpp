// The rooms client's main-thread side: requests go out through the transport, and poll() takes what
// arrived, keeps the copies of the lobby list and the room, and notifies the listeners, one message
// after the other in the server's order, so that every listener sees the state as of the message.

#include "platform/rooms.h"

#include "platform/rooms_clock.h"
#include "platform/rooms_codec.h"
#include "platform/rooms_transport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <spdlog/spdlog.h>

namespace lumbrik {

namespace req = rooms::req;
namespace msg = rooms::msg;
using nlohmann::json;

namespace {

// The longest start of `text` of at most `limit` bytes that does not split a UTF-8 sequence.
std::string cutBytes(std::string text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

std::size_t compactSize(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace).size();
}

bool isJoinRequest(const std::string& type) {
    return type == "createRoom" || type == "joinRoom" || type == "joinRandomRoom";
}

constexpr std::size_t kMaxHeldRequests = 256;
constexpr int kMaxRedirectHops = 2; // a node may move a room once while the client follows

} // namespace

std::string_view toString(RoomsCause cause) {
    switch (cause) {
    case RoomsCause::BadAddress:
        return "bad address";
    case RoomsCause::Resolve:
        return "host not found";
    case RoomsCause::Connect:
        return "no connection";
    case RoomsCause::Tls:
        return "TLS failed";
    case RoomsCause::Refused:
        return "refused";
    case RoomsCause::Timeout:
        return "timed out";
    case RoomsCause::ClosedByServer:
        return "closed by the server";
    case RoomsCause::Network:
        return "network error";
    case RoomsCause::Offline:
        return "offline";
    case RoomsCause::SeatRefused:
        return "seat refused";
    }
    return "unknown";
}

RoomsClient::RoomsClient(spdlog::logger& log, RoomsOptions options)
    : m_log(log), m_options(std::move(options)), m_clock(std::make_unique<ServerClock>()) {}

RoomsClient::~RoomsClient() {
    disconnect();
    // Each closing transport waits a moment for its polite close, then stops its thread.
    m_closing.clear();
}

// ---- connection ----

bool RoomsClient::connect(std::string version) {
    if (m_state != RoomsState::Disconnected) {
        m_log.warn("rooms: already {}; connect ignored", connected() ? "connected" : "connecting");
        return false;
    }
    if (auto problem = rooms::validate(req::Hello{version, m_nickName}); !problem.empty()) {
        m_log.error("rooms: cannot connect: {}", problem);
        return false;
    }
    ++m_generation;
    resetSession();
    m_clock = std::make_unique<ServerClock>();
    m_state = RoomsState::Connecting;
    if (m_options.offline) {
        m_deferredFailures.push_back({RoomsCause::Offline, "the game runs offline", 0, {}});
        return true;
    }
    const auto endpoint = parseRoomsUrl(m_options.url);
    if (!endpoint) {
        m_deferredFailures.push_back(
            {RoomsCause::BadAddress, "'" + m_options.url + "' is not a ws:// or wss:// address", 0, {}});
        return true;
    }
    m_transport = m_options.transport ? m_options.transport(*endpoint, m_options)
                                      : makeWebSocketTransport(*endpoint, m_options);
    m_log.info("rooms: connecting to {}://{}{} as version {}", endpoint->tls ? "wss" : "ws",
               endpoint->hostHeader, endpoint->target, version);
    // Requests queued after the hello are handled after it, so the game may go on at once.
    m_version = version;
    m_transport->send(
        rooms::encode(req::Hello{std::move(version), m_nickName, m_options.keepSeat}, m_nextId++));
    return true;
}

void RoomsClient::disconnect() {
    if (m_transport) {
        m_log.info("rooms: disconnecting");
        m_transport->close();
        m_closing.push_back(std::move(m_transport));
    }
    ++m_generation;
    m_state = RoomsState::Disconnected;
    m_deferredFailures.clear();
    resetSession();
}

void RoomsClient::resetSession() {
    m_welcomed = false;
    m_userId.clear();
    m_inLobby = false;
    m_roomList.clear();
    m_room.reset();
    m_localActor = 0;
    m_pendingJoins = 0;
    m_awaitingLeft = 0;
    m_fatal.reset();
    m_seatToken.clear();
    m_roomSeq = 0;
    m_held.clear();
    // A new session starts at the configured address, wherever redirects had taken the last one.
    m_switchingLink = false;
    m_redirectRoom.clear();
    m_redirectHops = 0;
    if (!m_homeUrl.empty())
        m_options.url = std::exchange(m_homeUrl, {});
}

void RoomsClient::endConnection(RoomsProblem problem) {
    if (m_state == RoomsState::Rejoining)
        return rejoinAttemptEnded(std::move(problem));
    if (m_switchingLink && !m_redirectRoom.empty())
        return redirectFailed(problem);
    if (m_fatal && problem.serverCode.empty())
        problem.serverCode = m_fatal->code;
    if (canRejoin(problem))
        return beginRejoin(std::move(problem));
    // A link switched for a redirect continues a connection the game already had.
    const bool wasWelcomed = m_welcomed || m_switchingLink;
    if (m_transport)
        m_closing.push_back(std::move(m_transport));
    ++m_generation;
    m_state = RoomsState::Disconnected;
    m_switchingLink = false;
    resetSession();
    m_log.warn("rooms: connection {}: {}{}", wasWelcomed ? "lost" : "failed", problem.message,
               problem.serverCode.empty() ? "" : " [" + problem.serverCode + "]");
    if (wasWelcomed)
        notify([&](RoomsListener& l) { l.onConnectionLost(problem); });
    else
        notify([&](RoomsListener& l) { l.onConnectionFailed(problem); });
}

// ---- taking the seat back ----

bool RoomsClient::canRejoin(const RoomsProblem& problem) const {
    // Only a link that broke: a close from the server (it stops, or dropped this client for a
    // fault) or a fatal error gives nothing back.
    const bool broke = problem.cause == RoomsCause::Network || problem.cause == RoomsCause::Timeout;
    return broke && !m_fatal && m_welcomed && m_room && m_awaitingLeft == 0 && m_pendingJoins == 0 &&
           !m_seatToken.empty() && m_limits.seatHoldSeconds > 0;
}

void RoomsClient::beginRejoin(RoomsProblem problem) {
    if (m_transport)
        m_closing.push_back(std::move(m_transport));
    ++m_generation;
    m_state = RoomsState::Rejoining;
    m_welcomed = false;
    m_inLobby = false;
    const std::int64_t now = monotonicMicros();
    m_rejoinDeadlineMicros = now + std::int64_t{m_limits.seatHoldSeconds} * 1'000'000;
    m_nextAttemptMicros = now;
    m_log.warn("rooms: link to room '{}' lost ({}); taking the seat back within {} s", m_room->name,
               problem.message, m_limits.seatHoldSeconds);
    notify([&](RoomsListener& l) { l.onConnectionInterrupted(problem); });
}

void RoomsClient::openRejoinLink() {
    const auto endpoint = parseRoomsUrl(m_options.url);
    if (!endpoint)
        return giveUpSeat(
            {RoomsCause::BadAddress, "'" + m_options.url + "' is not a ws:// or wss:// address", 0, {}});
    m_transport = m_options.transport ? m_options.transport(*endpoint, m_options)
                                      : makeWebSocketTransport(*endpoint, m_options);
    m_linkOpenedMicros = 0;
    // The hello and the rejoin go together; the server handles them in order.
    m_transport->send(rooms::encode(req::Hello{m_version, m_nickName, true}, m_nextId++));
    m_rejoinRequest = m_nextId;
    m_transport->send(rooms::encode(req::RejoinRoom{m_room->name, m_seatToken, m_roomSeq}, m_nextId++));
}

void RoomsClient::rejoinAttemptEnded(RoomsProblem problem) {
    if (m_transport)
        m_closing.push_back(std::move(m_transport));
    ++m_generation;
    m_welcomed = false;
    const std::int64_t now = monotonicMicros();
    if (problem.cause == RoomsCause::ClosedByServer || now >= m_rejoinDeadlineMicros)
        return giveUpSeat(std::move(problem));
    m_nextAttemptMicros = now + static_cast<std::int64_t>(m_options.rejoinRetrySeconds * 1e6);
    m_log.debug("rooms: no way back yet ({}); trying again", problem.message);
}

void RoomsClient::giveUpSeat(RoomsProblem problem) {
    if (m_transport) {
        m_transport->close();
        m_closing.push_back(std::move(m_transport));
    }
    ++m_generation;
    m_state = RoomsState::Disconnected;
    resetSession();
    m_log.warn("rooms: the seat is lost: {}{}", problem.message,
               problem.serverCode.empty() ? "" : " [" + problem.serverCode + "]");
    notify([&](RoomsListener& l) { l.onConnectionLost(problem); });
}

// ---- redirects ----

namespace {

std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

} // namespace

bool RoomsClient::redirectAllowed(const std::string& url) const {
    const std::string wanted = withoutTrailingSlash(url);
    if (wanted.empty())
        return false;
    if (wanted == withoutTrailingSlash(m_homeUrl.empty() ? m_options.url : m_homeUrl))
        return true;
    return std::any_of(m_options.nodes.begin(), m_options.nodes.end(),
                       [&](const std::string& node) { return withoutTrailingSlash(node) == wanted; });
}

void RoomsClient::switchLink(const std::string& url) {
    if (m_transport) {
        m_transport->close();
        m_closing.push_back(std::move(m_transport));
    }
    ++m_generation;
    m_welcomed = false;
    m_inLobby = false;
    m_roomList.clear();
    m_held.clear();
    m_state = RoomsState::Connecting;
    m_switchingLink = true;
    m_options.url = url;
    const auto endpoint = parseRoomsUrl(url);
    if (!endpoint) {
        // Checked against the node list already; an entry of it that is no address ends here.
        m_deferredFailures.push_back(
            {RoomsCause::BadAddress, "'" + url + "' is not a ws:// or wss:// address", 0, {}});
        return;
    }
    m_transport = m_options.transport ? m_options.transport(*endpoint, m_options)
                                      : makeWebSocketTransport(*endpoint, m_options);
    m_transport->send(rooms::encode(req::Hello{m_version, m_nickName, m_options.keepSeat}, m_nextId++));
}

void RoomsClient::followRedirect(const std::string& url, const std::string& room) {
    m_log.info("rooms: room '{}' is on {}; joining it there", room, url);
    if (m_homeUrl.empty())
        m_homeUrl = m_options.url;
    ++m_redirectHops;
    switchLink(url);
    m_redirectRoom = room;
    if (!m_transport)
        return;
    m_transport->send(rooms::encode(req::JoinRoom{room}, m_nextId++));
    ++m_pendingJoins;
}

void RoomsClient::redirectFailed(const RoomsProblem& problem) {
    const std::string node = m_options.url;
    const std::string room = std::exchange(m_redirectRoom, {});
    m_log.warn("rooms: the node {} of room '{}' did not answer: {}", node, room, problem.message);
    m_pendingJoins = 0;
    m_redirectHops = 0;
    // Back to the node the client came from (quietly; a failure there is a lost connection), and
    // the join fails with a reason the game may try again on.
    switchLink(m_homeUrl.empty() ? node : m_homeUrl);
    const RoomsError error{"node_unavailable",
                           "the node of room '" + room + "' did not answer (" + problem.message +
                               "); try again",
                           "joinRoom", false, 0};
    notify([&](RoomsListener& l) { l.onJoinRoomFailed(error); });
}

void RoomsClient::setNickName(std::string nickName) {
    m_nickName = cutBytes(std::move(nickName), 64);
    if (m_room)
        if (RoomPlayer* self = m_room->player(m_localActor))
            self->nickName = m_nickName;
    if (m_transport)
        request(req::SetNickName{m_nickName});
}

// ---- requests ----

template <class Request> bool RoomsClient::request(const Request& r) {
    const rooms::Request any = r;
    const auto type = rooms::typeOf(any);
    if (m_state == RoomsState::Rejoining) {
        // Sent in order once the seat is back (dropped if it is not).
        if (auto problem = rooms::validate(any); !problem.empty()) {
            m_log.error("rooms: {} not sent: {}", type, problem);
            return false;
        }
        if (m_held.size() >= kMaxHeldRequests) {
            m_log.warn("rooms: {} not sent: {} requests wait for the link already", type, m_held.size());
            return false;
        }
        m_held.push_back(rooms::encode(any, m_nextId++));
        return true;
    }
    if (!m_transport) {
        m_log.warn("rooms: {} not sent: not connected", type);
        return false;
    }
    if (auto problem = rooms::validate(any); !problem.empty()) {
        m_log.error("rooms: {} not sent: {}", type, problem);
        return false;
    }
    std::string text = rooms::encode(any, m_nextId);
    if (text.size() > static_cast<std::size_t>(m_limits.maxMessageBytes)) {
        m_log.error("rooms: {} not sent: {} bytes, the server takes at most {}", type, text.size(),
                    m_limits.maxMessageBytes);
        return false;
    }
    ++m_nextId;
    m_log.trace("rooms: > {}", text);
    m_transport->send(std::move(text));
    return true;
}

bool RoomsClient::requireRoom(const char* what) const {
    if (m_room)
        return true;
    m_log.warn("rooms: {} not sent: not in a room", what);
    return false;
}

bool RoomsClient::joinLobby() {
    if (m_room) {
        m_log.warn("rooms: joinLobby not sent: in a room");
        return false;
    }
    return request(req::JoinLobby{});
}

bool RoomsClient::leaveLobby() {
    return request(req::LeaveLobby{});
}

bool RoomsClient::createRoom(const RoomCreation& room) {
    if (room.maxPlayers > m_limits.maxPlayersPerRoom) {
        m_log.error("rooms: createRoom not sent: {} players, the server takes at most {}", room.maxPlayers,
                    m_limits.maxPlayersPerRoom);
        return false;
    }
    if (compactSize(room.properties) > static_cast<std::size_t>(m_limits.maxRoomPropertyBytes)) {
        m_log.error("rooms: createRoom not sent: the properties are over {} bytes",
                    m_limits.maxRoomPropertyBytes);
        return false;
    }
    if (!request(req::CreateRoom{rooms::setupOf(room)}))
        return false;
    ++m_pendingJoins;
    return true;
}

bool RoomsClient::joinRoom(const std::string& name) {
    if (!request(req::JoinRoom{name}))
        return false;
    ++m_pendingJoins;
    return true;
}

bool RoomsClient::joinRandomRoom(const json& filter, int maxPlayers,
                                 const std::optional<RoomCreation>& create, const json& filterValue) {
    if (create && create->maxPlayers > m_limits.maxPlayersPerRoom) {
        m_log.error("rooms: joinRandomRoom not sent: {} players, the server takes at most {}",
                    create->maxPlayers, m_limits.maxPlayersPerRoom);
        return false;
    }
    if (!request(req::JoinRandomRoom{filter, filterValue, maxPlayers,
                                     create ? std::optional(rooms::setupOf(*create)) : std::nullopt}))
        return false;
    ++m_pendingJoins;
    return true;
}

bool RoomsClient::leaveRoom() {
    if (m_state == RoomsState::Rejoining) {
        // Without a link there is no room to leave politely: the seat is let go (the server gives
        // it up when its hold runs out).
        disconnect();
        return true;
    }
    if (!m_room && m_pendingJoins == 0) {
        m_log.debug("rooms: leaveRoom: not in a room");
        return false;
    }
    if (!request(req::LeaveRoom{}))
        return false;
    // Out at once: what the old room still sends before the server's `left` is dropped.
    ++m_awaitingLeft;
    m_room.reset();
    m_localActor = 0;
    m_seatToken.clear();
    m_roomSeq = 0;
    return true;
}

bool RoomsClient::setRoomProperties(const json& properties, const json& expected,
                                    const std::string& serverTimeKey) {
    if (!requireRoom("setRoomProperties"))
        return false;
    const bool compareAndSet = expected.is_object() && !expected.empty();
    if (!compareAndSet && serverTimeKey.empty() && rooms::holdsAll(m_room->properties, properties))
        return true; // nothing would change
    json merged = m_room->properties;
    rooms::mergeProperties(merged, properties);
    if (!serverTimeKey.empty())
        merged[serverTimeKey] = std::numeric_limits<std::int64_t>::max();
    if (compactSize(merged) > static_cast<std::size_t>(m_limits.maxRoomPropertyBytes)) {
        m_log.error("rooms: setRoomProperties not sent: the room's properties would be over {} bytes",
                    m_limits.maxRoomPropertyBytes);
        return false;
    }
    if (!request(req::SetRoomProperties{properties, expected, serverTimeKey}))
        return false;
    // A compare-and-set may be refused; its change counts once the server has made it.
    if (!compareAndSet)
        rooms::mergeProperties(m_room->properties, properties);
    return true;
}

bool RoomsClient::setRoomOptions(const RoomOptionsChange& change) {
    if (!requireRoom("setRoomOptions"))
        return false;
    Room& room = *m_room;
    if (change.maxPlayers && *change.maxPlayers > m_limits.maxPlayersPerRoom) {
        m_log.error("rooms: setRoomOptions not sent: {} players, the server takes at most {}",
                    *change.maxPlayers, m_limits.maxPlayersPerRoom);
        return false;
    }
    const bool same = (!change.open || *change.open == room.open) &&
                      (!change.visible || *change.visible == room.visible) &&
                      (!change.maxPlayers || *change.maxPlayers == room.maxPlayers) &&
                      (!change.lobbyProperties || *change.lobbyProperties == room.lobbyProperties);
    if (same)
        return true;
    if (!request(rooms::optionsOf(change)))
        return false;
    if (change.open)
        room.open = *change.open;
    if (change.visible)
        room.visible = *change.visible;
    if (change.maxPlayers && *change.maxPlayers >= room.playerCount())
        room.maxPlayers = *change.maxPlayers; // below the player count the server refuses it
    if (change.lobbyProperties)
        room.lobbyProperties = *change.lobbyProperties;
    return true;
}

bool RoomsClient::setRoomOpen(bool open) {
    RoomOptionsChange change;
    change.open = open;
    return setRoomOptions(change);
}

bool RoomsClient::setRoomVisible(bool visible) {
    RoomOptionsChange change;
    change.visible = visible;
    return setRoomOptions(change);
}

bool RoomsClient::setMaxPlayers(int maxPlayers) {
    RoomOptionsChange change;
    change.maxPlayers = maxPlayers;
    return setRoomOptions(change);
}

bool RoomsClient::setMaster(int actor) {
    if (!requireRoom("setMaster"))
        return false;
    return request(req::SetMaster{actor});
}

bool RoomsClient::setPlayerProperties(int actor, const json& properties, const json& expected) {
    if (!requireRoom("setPlayerProperties"))
        return false;
    if (actor == 0)
        actor = m_localActor;
    RoomPlayer* p = m_room->player(actor);
    if (!p) {
        m_log.warn("rooms: setPlayerProperties not sent: no player {} in the room", actor);
        return false;
    }
    const bool compareAndSet = expected.is_object() && !expected.empty();
    if (!compareAndSet && rooms::holdsAll(p->properties, properties))
        return true; // nothing would change (screens that rewrite a value every frame cost nothing)
    json merged = p->properties;
    rooms::mergeProperties(merged, properties);
    if (compactSize(merged) > static_cast<std::size_t>(m_limits.maxPlayerPropertyBytes)) {
        m_log.error("rooms: setPlayerProperties not sent: player {}'s properties would be over {} bytes",
                    actor, m_limits.maxPlayerPropertyBytes);
        return false;
    }
    if (!request(req::SetPlayerProperties{rooms::actorOf(actor), properties, expected}))
        return false;
    if (!compareAndSet)
        p->properties = std::move(merged);
    return true;
}

bool RoomsClient::setScore(int actor, std::int32_t score) {
    if (!requireRoom("setScore"))
        return false;
    RoomPlayer* p = m_room->player(actor == 0 ? m_localActor : actor);
    if (!p) {
        m_log.warn("rooms: setScore not sent: no player {} in the room", actor);
        return false;
    }
    if (p->score == score)
        return true;
    if (!request(req::SetScore{rooms::actorOf(p->actor), score}))
        return false;
    p->score = score;
    return true;
}

bool RoomsClient::addScore(int actor, std::int32_t delta) {
    if (!requireRoom("addScore"))
        return false;
    RoomPlayer* p = m_room->player(actor == 0 ? m_localActor : actor);
    if (!p) {
        m_log.warn("rooms: addScore not sent: no player {} in the room", actor);
        return false;
    }
    if (delta == 0)
        return true;
    const std::int64_t sum = std::int64_t{p->score} + delta;
    if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max()) {
        m_log.error("rooms: addScore not sent: {} + {} leaves the 32-bit range", p->score, delta);
        return false;
    }
    if (!request(req::AddScore{rooms::actorOf(p->actor), delta}))
        return false;
    p->score = static_cast<std::int32_t>(sum);
    return true;
}

std::int32_t RoomsClient::score(int actor) const {
    const RoomPlayer* p = player(actor == 0 ? m_localActor : actor);
    return p ? p->score : 0;
}

bool RoomsClient::rpc(const std::string& name, const std::vector<std::int32_t>& args, const RoomTarget& to) {
    if (!requireRoom("rpc"))
        return false;
    return request(req::Rpc{name, args, rooms::targetOf(to)});
}

bool RoomsClient::sendEvent(int code, const json& data, const RoomTarget& to) {
    if (!requireRoom("event"))
        return false;
    return request(req::Event{code, data, rooms::targetOf(to)});
}

// ---- clock ----

std::int64_t RoomsClient::serverTimeMs() const {
    return std::llround(m_clock->serverMsAt(monotonicMicros()));
}

double RoomsClient::serverTime() const {
    return m_clock->serverMsAt(monotonicMicros()) / 1000.0;
}

bool RoomsClient::clockSynced() const {
    return m_clock->synced();
}

// ---- notifications ----

RoomsSubscription RoomsClient::listen(RoomsListener& listener) {
    sweep();
    auto alive = std::make_shared<bool>(true);
    m_listeners.push_back({alive, &listener, {}});
    return RoomsSubscription(alive);
}

RoomsSubscription RoomsClient::onPoll(std::function<void()> hook) {
    sweep();
    auto alive = std::make_shared<bool>(true);
    m_listeners.push_back({alive, nullptr, std::move(hook)});
    return RoomsSubscription(alive);
}

void RoomsClient::sweep() {
    if (m_dispatching == 0)
        std::erase_if(m_listeners, [](const Listening& l) { return !*l.alive; });
}

template <class F> void RoomsClient::notify(F&& call) {
    ++m_dispatching;
    // Listeners added meanwhile hear from the next notification on; removed ones at once no more.
    const std::size_t count = m_listeners.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::shared_ptr<bool> alive = m_listeners[i].alive;
        RoomsListener* listener = m_listeners[i].listener;
        if (listener && *alive)
            call(*listener);
    }
    --m_dispatching;
}

void RoomsClient::poll() {
    std::erase_if(m_closing, [](const std::unique_ptr<RoomsTransport>& t) { return t->finished(); });
    if (m_state == RoomsState::Rejoining && !m_transport && m_room) {
        const std::int64_t now = monotonicMicros();
        if (now >= m_rejoinDeadlineMicros)
            giveUpSeat({RoomsCause::Timeout, "the seat's hold ran out before the link came back", 0, {}});
        else if (now >= m_nextAttemptMicros)
            openRejoinLink();
    }
    if (!m_deferredFailures.empty()) {
        auto failures = std::exchange(m_deferredFailures, {});
        for (auto& problem : failures)
            endConnection(std::move(problem));
    }
    if (m_transport) {
        const std::uint64_t generation = m_generation;
        for (const RoomsIncoming& in : m_transport->take()) {
            handle(in);
            if (m_generation != generation)
                break; // the connection ended or was replaced by a callback
        }
    }
    ++m_dispatching;
    const std::size_t count = m_listeners.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::shared_ptr<bool> alive = m_listeners[i].alive;
        if (!m_listeners[i].listener && *alive) {
            const auto hook = m_listeners[i].hook; // the hook may remove itself
            hook();
        }
    }
    --m_dispatching;
    sweep();
}

// Applies one server message to the copies, then tells the listeners.
struct RoomsClient::MessageHandler {
    RoomsClient& c;
    const rooms::ServerMessage& m;
    std::int64_t receivedMicros;

    // The room whose notifications count: none while a leave is unanswered.
    Room* room() const { return c.m_awaitingLeft == 0 && c.m_room ? &*c.m_room : nullptr; }

    void operator()(const msg::Welcome& w) {
        if (c.m_welcomed)
            return;
        c.m_welcomed = true;
        if (c.m_switchingLink) {
            // The link of a redirect: the game has been connected all along.
            c.m_switchingLink = false;
            c.m_userId = w.userId;
            c.m_limits = w.limits;
            c.m_transport->setRateLimit(w.limits.messagesPerSecond, w.limits.messageBurst);
            c.m_state = RoomsState::Connected;
            c.m_log.info("rooms: connected to {} as {}", c.m_options.url, w.userId);
            return;
        }
        c.m_userId = w.userId;
        c.m_limits = w.limits;
        c.m_transport->setRateLimit(w.limits.messagesPerSecond, w.limits.messageBurst);
        if (c.m_state == RoomsState::Rejoining)
            return; // the rejoin sent with the hello answers next
        c.m_state = RoomsState::Connected;
        c.m_log.info("rooms: connected as {}", w.userId);
        c.notify([](RoomsListener& l) { l.onConnected(); });
    }
    void operator()(const msg::RoomList& list) {
        if (c.m_room)
            return; // an answer from before the room
        const bool first = !c.m_inLobby;
        c.m_inLobby = true;
        c.m_roomList = rooms::entriesOf(list.rooms);
        if (first)
            c.notify([](RoomsListener& l) { l.onJoinedLobby(); });
        c.notify([](RoomsListener& l) { l.onRoomListUpdated(); });
    }
    void operator()(const msg::RoomListUpdate& update) {
        if (!c.m_inLobby)
            return;
        rooms::applyRoomListUpdate(c.m_roomList, update);
        c.notify([](RoomsListener& l) { l.onRoomListUpdated(); });
    }
    void operator()(const msg::LobbyLeft&) {
        if (!c.m_inLobby)
            return;
        c.m_inLobby = false;
        c.m_roomList.clear();
        c.notify([](RoomsListener& l) { l.onLeftLobby(); });
    }
    void operator()(const msg::Joined& j) {
        c.m_pendingJoins = std::max(0, c.m_pendingJoins - 1);
        c.m_redirectHops = 0;
        c.m_redirectRoom.clear();
        if (c.m_awaitingLeft > 0) {
            c.m_log.debug("rooms: joined '{}', which was left already", j.room.name);
            return;
        }
        c.m_inLobby = false; // entering a room ends the lobby membership silently
        c.m_roomList.clear();
        c.m_room = rooms::roomOf(j.room);
        c.m_localActor = j.actor;
        c.m_seatToken = j.seatToken;
        c.m_roomSeq = m.seq;
        for (auto& p : c.m_room->players)
            p.local = p.actor == j.actor;
        c.m_log.info("rooms: {} room '{}' as actor {} ({} players)", j.created ? "created" : "joined",
                     j.room.name, j.actor, j.room.players.size());
        c.notify([&](RoomsListener& l) { l.onJoinedRoom(j.created); });
    }
    void operator()(const msg::Rejoined& r) {
        if (c.m_state != RoomsState::Rejoining || !c.m_room)
            return;
        c.m_state = RoomsState::Connected;
        c.m_seatToken = r.seatToken;
        c.m_localActor = r.actor;
        for (auto& p : c.m_room->players)
            p.local = p.actor == r.actor;
        c.m_lastRejoinMillis =
            static_cast<double>(receivedMicros -
                                (c.m_linkOpenedMicros ? c.m_linkOpenedMicros : receivedMicros)) /
            1000.0;
        c.m_log.info("rooms: back in room '{}' as actor {} ({} ms after the link opened; {} messages missed)",
                     c.m_room->name, r.actor, c.m_lastRejoinMillis, r.missed);
        for (std::string& text : std::exchange(c.m_held, {}))
            c.m_transport->send(std::move(text));
        c.notify([](RoomsListener& l) { l.onConnectionRestored(); });
    }
    void operator()(const msg::Redirect& r) {
        c.m_pendingJoins = std::max(0, c.m_pendingJoins - 1);
        // Only to a configured node, only from outside a room, and not round in circles.
        if (c.m_room || c.m_awaitingLeft > 0 || c.m_redirectHops >= kMaxRedirectHops ||
            !c.redirectAllowed(r.url)) {
            c.m_log.warn("rooms: refused a redirect of room '{}' to {}", r.room, r.url);
            const RoomsError error{"redirect_refused",
                                   "room '" + r.room + "' was redirected to " + r.url +
                                       ", which is not one of the configured rooms nodes",
                                   "joinRoom", false, m.id.value_or(0)};
            c.m_redirectHops = 0;
            c.notify([&](RoomsListener& l) { l.onJoinRoomFailed(error); });
            return;
        }
        c.followRedirect(r.url, r.room);
    }
    void operator()(const msg::PlayerAway& a) {
        RoomPlayer* p = room() ? room()->player(a.actor) : nullptr;
        if (!p)
            return;
        p->away = true;
        const RoomPlayer copy = *p;
        c.notify([&](RoomsListener& l) { l.onPlayerAway(copy, a.seconds); });
    }
    void operator()(const msg::PlayerBack& b) {
        RoomPlayer* p = room() ? room()->player(b.actor) : nullptr;
        if (!p)
            return;
        p->away = false;
        const RoomPlayer copy = *p;
        c.notify([&](RoomsListener& l) { l.onPlayerBack(copy); });
    }
    void operator()(const msg::Left&) {
        if (c.m_awaitingLeft > 0)
            --c.m_awaitingLeft;
        c.notify([](RoomsListener& l) { l.onLeftRoom(); });
    }
    void operator()(const msg::PlayerJoined& pj) {
        Room* r = room();
        if (!r)
            return;
        RoomPlayer player = rooms::playerOf(pj.player);
        player.master = player.actor == r->master;
        std::erase_if(r->players, [&](const RoomPlayer& p) { return p.actor == player.actor; });
        auto at = std::find_if(r->players.begin(), r->players.end(),
                               [&](const RoomPlayer& p) { return p.actor > player.actor; });
        r->players.insert(at, player);
        c.notify([&](RoomsListener& l) { l.onPlayerEntered(player); });
    }
    void operator()(const msg::PlayerLeft& pl) {
        Room* r = room();
        if (!r)
            return;
        RoomPlayer player;
        player.actor = pl.actor;
        if (const RoomPlayer* p = r->player(pl.actor))
            player = *p;
        std::erase_if(r->players, [&](const RoomPlayer& p) { return p.actor == pl.actor; });
        c.notify([&](RoomsListener& l) { l.onPlayerLeft(player, pl.disconnected()); });
    }
    void operator()(const msg::MasterChanged& mc) {
        Room* r = room();
        if (!r)
            return;
        r->master = mc.actor;
        for (auto& p : r->players)
            p.master = p.actor == mc.actor;
        c.notify([&](RoomsListener& l) { l.onMasterSwitched(mc.actor, mc.previous); });
    }
    void operator()(const msg::RoomProperties& rp) {
        Room* r = room();
        if (!r)
            return;
        rooms::mergeProperties(r->properties, rp.changed);
        c.notify([&](RoomsListener& l) { l.onRoomPropertiesChanged(rp.changed, rp.by); });
    }
    void operator()(const msg::RoomOptions& ro) {
        Room* r = room();
        if (!r)
            return;
        r->open = ro.open;
        r->visible = ro.visible;
        r->maxPlayers = ro.maxPlayers;
        r->lobbyProperties = ro.lobbyProperties;
        c.notify([&](RoomsListener& l) { l.onRoomOptionsChanged(ro.by); });
    }
    void operator()(const msg::PlayerProperties& pp) {
        RoomPlayer* p = room() ? room()->player(pp.actor) : nullptr;
        if (!p)
            return;
        rooms::mergeProperties(p->properties, pp.changed);
        const RoomPlayer copy = *p;
        c.notify([&](RoomsListener& l) { l.onPlayerPropertiesChanged(copy, pp.changed, pp.by); });
    }
    void operator()(const msg::PlayerScore& ps) {
        RoomPlayer* p = room() ? room()->player(ps.actor) : nullptr;
        if (!p)
            return;
        p->score = ps.score;
        const RoomPlayer copy = *p;
        c.notify([&](RoomsListener& l) { l.onPlayerScoreChanged(copy, ps.by); });
    }
    void operator()(const msg::PlayerNickName& pn) {
        RoomPlayer* p = room() ? room()->player(pn.actor) : nullptr;
        if (!p)
            return;
        p->nickName = pn.nickName;
        const RoomPlayer copy = *p;
        c.notify([&](RoomsListener& l) { l.onPlayerNickNameChanged(copy); });
    }
    void operator()(const msg::Rpc& r) {
        if (!room())
            return;
        const RoomRpc call{r.from, r.name, r.args, m.time};
        c.notify([&](RoomsListener& l) { l.onRpc(call); });
    }
    void operator()(const msg::Event& e) {
        if (!room())
            return;
        const RoomEvent event{e.from, e.code, e.data, m.time};
        c.notify([&](RoomsListener& l) { l.onEvent(event); });
    }
    void operator()(const msg::Pong& p) {
        // Our own clock pings carry the local time they left at.
        if (p.echo.is_number_integer())
            c.m_clock->addRoundTrip(p.echo.get<std::int64_t>(), receivedMicros, m.time);
    }
    void operator()(const msg::Error& e) {
        const RoomsError error = rooms::errorOf(e, m.id.value_or(0));
        if (error.fatal) {
            c.m_log.error("rooms: fatal error {} ({}): {}", error.code, error.request, error.message);
            c.m_fatal = error;
            c.notify([&](RoomsListener& l) { l.onError(error); });
            return;
        }
        if (error.request == "rejoinRoom") {
            c.giveUpSeat({RoomsCause::SeatRefused, error.message, 0, error.code});
            return;
        }
        if (isJoinRequest(error.request)) {
            c.m_pendingJoins = std::max(0, c.m_pendingJoins - 1);
            c.m_log.info("rooms: {} refused: {}", error.request, error.code);
            c.notify([&](RoomsListener& l) { l.onJoinRoomFailed(error); });
            return;
        }
        if (error.request == "leaveRoom" && error.code == "not_in_room" && c.m_awaitingLeft > 0) {
            --c.m_awaitingLeft; // the leave of a join that had failed
            return;
        }
        c.m_log.info("rooms: {} refused: {} ({})", error.request, error.code, error.message);
        c.notify([&](RoomsListener& l) { l.onError(error); });
    }
    void operator()(const msg::Unknown& u) {
        c.m_log.debug("rooms: skipped a message of unknown type '{}'", u.type);
    }
    void operator()(const msg::Malformed& bad) {
        c.m_log.warn("rooms: skipped a malformed message: {}", bad.why);
    }
};

void RoomsClient::handle(const RoomsIncoming& in) {
    switch (in.kind) {
    case RoomsIncoming::Kind::Opened:
        m_log.debug("rooms: link open");
        m_linkOpenedMicros = in.receivedMicros;
        return;
    case RoomsIncoming::Kind::Ended:
        endConnection(in.problem);
        return;
    case RoomsIncoming::Kind::Message:
        break;
    }
    // A seat token is a key to the seat: it never goes into a log.
    if (in.text.find("\"seatToken\"") == std::string::npos)
        m_log.trace("rooms: < {}", in.text);
    else
        m_log.trace("rooms: < a message with a seat token ({} bytes)", in.text.size());
    const rooms::ServerMessage message = rooms::decode(in.text);
    if (!std::holds_alternative<msg::Malformed>(message.body)) {
        m_messageTime = message.time;
        m_clock->observe(in.receivedMicros, message.time);
        // Room messages are numbered while the server holds this client's seat.
        if (m_room && m_awaitingLeft == 0 && message.seq > m_roomSeq &&
            !std::holds_alternative<msg::Joined>(message.body) &&
            !std::holds_alternative<msg::Rejoined>(message.body))
            m_roomSeq = message.seq;
    }
    std::visit(MessageHandler{*this, message, in.receivedMicros}, message.body);
}

} // namespace lumbrik
