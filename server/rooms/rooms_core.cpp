#include "rooms/rooms_core.h"

#include <algorithm>
#include <limits>

#include <openssl/rand.h>

namespace lumbrik::server::rooms {

struct RoomsCore::Connection {
    ConnectionId id = 0;
    std::string addressKey; // "": its rooms are not counted per address
    bool hello = false;
    std::string version;
    std::string userId;
    std::string nickName;
    bool reconnect = false; // said hello with "reconnect": gets seat tokens
    Lobby* lobby = nullptr; // set by hello
    bool inLobby = false;   // receives the room list
    Room* room = nullptr;
    int actor = 0;
    double tokens = 0; // rate limit bucket
    std::int64_t tokensAt = 0;
};

struct RoomsCore::Lobby {
    std::string version;
    std::unordered_map<std::string, std::unique_ptr<Room>> rooms;  // by name
    std::unordered_map<std::string, std::unique_ptr<Room>> remote; // other nodes' rooms, by name
    std::map<std::uint64_t, Room*> list;                           // visible rooms in list order
    std::unordered_set<ConnectionId> members;
    std::size_t connections = 0; // that said hello with this version
    std::vector<Room*> dirty;
    std::vector<std::string> removed; // listed rooms that are gone
    bool touched = false;
};

namespace {

SharedText shared(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

// Applies a change to a property table: null deletes a key, anything else sets it.
void merge(Json& table, const Json& changes) {
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null())
            table.erase(key);
        else
            table[key] = value;
    }
}

// Every expected key holds its value (null: is absent).
bool expectationsHold(const Json& table, const Json& expected) {
    for (const auto& [key, value] : expected.items()) {
        const auto it = table.find(key);
        if (value.is_null() ? it != table.end() : (it == table.end() || !sameJson(*it, value)))
            return false;
    }
    return true;
}

bool filterMatches(const Room& room, const Json& filter) {
    for (const auto& [key, value] : filter.items()) {
        if (std::find(room.lobbyProperties.begin(), room.lobbyProperties.end(), key) ==
            room.lobbyProperties.end())
            return false;
        const auto it = room.properties.find(key);
        if (it == room.properties.end() || !sameJson(*it, value))
            return false;
    }
    return true;
}

// About what a room's lobby entry takes in a room list: its name and lobby-visible properties,
// and the fixed fields.
std::size_t roomEntryBytes(const Room& room) {
    return room.name.size() + compactJson(room.lobbyView()).size() + 64;
}

// Some lobby-visible property holds `value`, whatever its key (null: any room).
bool valueMatches(const Room& room, const Json& value) {
    if (value.is_null())
        return true;
    for (const std::string& key : room.lobbyProperties) {
        const auto it = room.properties.find(key);
        if (it != room.properties.end() && sameJson(*it, value))
            return true;
    }
    return false;
}

} // namespace

// One request of one connection, dispatched by type. A fatal error only marks the call; the core
// forgets the connection after the visit, so no handler outlives its connection.
class RoomsCore::Call {
  public:
    Call(RoomsCore& core, Connection& connection, const ClientMessage& message, std::int64_t now, Outbox& out)
        : m_core(core), m_c(connection), m_message(message), m_now(now), m_out(out) {}

    bool fatal() const { return m_fatal; }

    void fail(ErrorCode code, std::string_view text) {
        reply(encodeError(m_now, m_message.id, code, text, m_message.type));
        m_out.drops.push_back({m_c.id, closeCodeFor(code), std::string(errorCodeName(code))});
        m_fatal = true;
    }

    void operator()(const request::Hello& hello) {
        if (m_c.hello)
            return fail(ErrorCode::BadMessage, "hello was already said");
        m_c.hello = true;
        m_c.version = hello.version;
        m_c.nickName = hello.nickName;
        m_c.reconnect = hello.reconnect;
        m_c.userId = m_core.randomHex();
        m_c.lobby = &m_core.lobbyFor(hello.version);
        ++m_c.lobby->connections;
        reply(encodeWelcome(m_now, m_message.id, m_c.userId, m_c.version, m_core.m_limits));
    }

    void operator()(const request::SetNickName& set) {
        m_c.nickName = set.nickName;
        if (!m_c.room)
            return;
        m_c.room->player(m_c.actor)->nickName = set.nickName;
        toRoom(encodePlayerNickName(m_now, m_c.actor, set.nickName), 0);
    }

    void operator()(const request::JoinLobby&) {
        if (m_c.room)
            return refuse(ErrorCode::AlreadyInRoom, "leave the room first");
        m_c.lobby->members.insert(m_c.id);
        m_c.inLobby = true;
        // The list stops at max_room_list_bytes, well inside the send queue, so that a big lobby
        // never costs a joining player its connection; updates then cover only what changes.
        std::vector<const Room*> rooms;
        rooms.reserve(m_c.lobby->list.size());
        std::size_t bytes = 0;
        bool truncated = false;
        for (const auto& [order, room] : m_c.lobby->list) {
            bytes += roomEntryBytes(*room);
            if (bytes > m_core.m_limits.maxRoomListBytes) {
                truncated = true;
                break;
            }
            rooms.push_back(room);
        }
        reply(encodeRoomList(m_now, m_message.id, rooms, truncated));
    }

    void operator()(const request::LeaveLobby&) {
        m_c.lobby->members.erase(m_c.id);
        m_c.inLobby = false;
        reply(encodeLobbyLeft(m_now, m_message.id));
    }

    void operator()(const request::CreateRoom& create) { createRoom(create.setup); }

    void operator()(const request::JoinRoom& join) {
        if (m_c.room)
            return refuse(ErrorCode::AlreadyInRoom, "leave the room first");
        const auto it = m_c.lobby->rooms.find(join.name);
        if (it == m_c.lobby->rooms.end()) {
            // A room of another node: the client asks there (that node checks open and full).
            if (const auto other = m_c.lobby->remote.find(join.name); other != m_c.lobby->remote.end())
                return reply(encodeRedirect(m_now, m_message.id, other->second->remoteUrl, join.name));
            return refuse(ErrorCode::RoomNotFound, "there is no room of that name");
        }
        Room& room = *it->second;
        if (!room.open)
            return refuse(ErrorCode::RoomClosed, "the room is closed");
        if (room.full())
            return refuse(ErrorCode::RoomFull, "the room is full");
        enter(room, false);
    }

    void operator()(const request::JoinRandomRoom& join) {
        if (m_c.room)
            return refuse(ErrorCode::AlreadyInRoom, "leave the room first");
        if (m_core.m_clustered) {
            // The match and the create are one step in the directory, across every node.
            std::string name;
            if (join.create)
                name = join.create->name.empty() ? m_core.randomHex() : join.create->name;
            return ask(std::move(name));
        }
        for (const auto& [order, room] : m_c.lobby->list) {
            if (room->open && !room->full() &&
                (join.maxPlayers == 0 || room->maxPlayers == join.maxPlayers) &&
                filterMatches(*room, join.filter) && valueMatches(*room, join.filterValue))
                return enter(*room, false);
        }
        if (join.create)
            return createRoom(*join.create);
        refuse(ErrorCode::NoMatch, "no open room matches");
    }

    void operator()(const request::RejoinRoom& rejoin) {
        if (m_c.room)
            return refuse(ErrorCode::AlreadyInRoom, "leave the room first");
        auto& core = m_core;
        const auto seat = core.m_seats.find(rejoin.token);
        // A token of another room is as good as none: the answer says nothing about that room.
        if (seat == core.m_seats.end() || seat->second.lobby != m_c.lobby ||
            seat->second.room != rejoin.name) {
            const auto spent = core.m_spent.find(rejoin.token);
            if (spent != core.m_spent.end() && spent->second.lobby == m_c.lobby &&
                spent->second.room == rejoin.name) {
                if (spent->second.fate == TokenFate::Used)
                    return refuse(ErrorCode::TokenUsed,
                                  "this seat token was used already; use the newest one");
                return refuse(ErrorCode::TokenExpired, "the seat was given up when its hold ran out");
            }
            return refuse(ErrorCode::SeatNotFound, "no seat is held under this token in that room");
        }
        Room& room = *m_c.lobby->rooms.at(rejoin.name);
        Player& player = *room.player(seat->second.actor);
        const std::uint64_t oldest = room.backlog.empty() ? room.seq + 1 : room.backlog.front().seq;
        if (rejoin.since < room.seq && rejoin.since + 1 < oldest) {
            // More happened than the room keeps: the client could not catch up, so it leaves.
            core.releaseSeat(room, player, TokenFate::Expired, m_now);
            core.removePlayer(*m_c.lobby, room, player.actor, "disconnected", m_now, m_out);
            return refuse(ErrorCode::SeatLost, "more was missed than the room keeps; the seat is given up");
        }
        if (player.connection != 0) {
            // The old connection has not been seen to end yet (a half-open link): it loses the seat.
            if (const auto old = core.m_connections.find(player.connection);
                old != core.m_connections.end()) {
                old->second->room = nullptr;
                old->second->actor = 0;
                m_out.drops.push_back({old->first, 1008, "seat_taken"});
                core.forget(*old->second, m_now, m_out);
            }
        }
        Lobby& lobby = *m_c.lobby;
        if (m_c.inLobby) {
            lobby.members.erase(m_c.id);
            m_c.inLobby = false;
        }
        const bool wasAway = player.away;
        player.connection = m_c.id;
        player.away = false;
        player.awayUntil = 0;
        m_c.room = &room;
        m_c.actor = player.actor;
        std::vector<SharedText> missed;
        for (const SentMessage& sent : room.backlog) {
            if (sent.seq > rejoin.since &&
                std::find(sent.actors.begin(), sent.actors.end(), player.actor) != sent.actors.end())
                missed.push_back(sent.text);
        }
        // The token is spent; a client that can come back again gets a new one.
        const std::string token = m_c.reconnect ? core.issueSeat(lobby, room, player, m_now) : std::string();
        if (token.empty())
            core.releaseSeat(room, player, TokenFate::Used, m_now);
        reply(encodeRejoined(m_now, m_message.id, player.actor, token, room.seq, missed.size()));
        for (SharedText& text : missed)
            m_out.deliveries.push_back({m_c.id, std::move(text)});
        if (wasAway) {
            const int actor = player.actor;
            core.post(
                room, encodePlayerBack(m_now, actor),
                [actor](const Player& p) { return p.actor != actor && !p.seatToken.empty(); }, m_out);
        }
    }

    void operator()(const request::LeaveRoom&) {
        if (!m_c.room)
            return refuse(ErrorCode::NotInRoom, "not in a room");
        m_core.leaveRoom(m_c, "left", m_now, m_out);
        reply(encodeLeft(m_now, m_message.id));
    }

    void operator()(const request::SetRoomProperties& set) {
        if (!m_c.room)
            return refuse(ErrorCode::NotInRoom, "not in a room");
        Room& room = *m_c.room;
        if (!expectationsHold(room.properties, set.expected))
            return refuse(ErrorCode::PropertiesChanged, "an expected property has another value");
        Json changed = set.properties;
        if (!set.serverTimeKey.empty())
            changed[set.serverTimeKey] = m_now;
        Json merged = room.properties;
        merge(merged, changed);
        if (compactJson(merged).size() > m_core.m_limits.maxRoomPropertyBytes)
            return fail(ErrorCode::LimitExceeded,
                        "the room's properties would exceed max_room_property_bytes");
        room.properties = std::move(merged);
        toRoom(encodeRoomProperties(m_now, changed, m_c.actor), 0);
        for (const auto& [key, value] : changed.items()) {
            if (std::find(room.lobbyProperties.begin(), room.lobbyProperties.end(), key) !=
                room.lobbyProperties.end()) {
                m_core.markDirty(*m_c.lobby, room);
                break;
            }
        }
    }

    void operator()(const request::SetRoomOptions& set) {
        if (!m_c.room)
            return refuse(ErrorCode::NotInRoom, "not in a room");
        Room& room = *m_c.room;
        if (set.maxPlayers && *set.maxPlayers > m_core.m_limits.maxPlayersPerRoom)
            return fail(ErrorCode::LimitExceeded, "maxPlayers is over max_players_per_room");
        if (set.maxPlayers && *set.maxPlayers < static_cast<int>(room.players.size()))
            return refuse(ErrorCode::InvalidValue, "maxPlayers is below the number of players");
        if (set.open)
            room.open = *set.open;
        if (set.maxPlayers)
            room.maxPlayers = *set.maxPlayers;
        if (set.lobbyProperties)
            room.lobbyProperties = *set.lobbyProperties;
        if (set.visible)
            m_core.setVisible(*m_c.lobby, room, *set.visible);
        toRoom(encodeRoomOptions(m_now, room, m_c.actor), 0);
        m_core.markDirty(*m_c.lobby, room);
    }

    void operator()(const request::SetPlayerProperties& set) {
        Player* player = targetPlayer(set.actor);
        if (!player)
            return;
        if (!expectationsHold(player->properties, set.expected))
            return refuse(ErrorCode::PropertiesChanged, "an expected property has another value");
        Json merged = player->properties;
        merge(merged, set.properties);
        if (compactJson(merged).size() > m_core.m_limits.maxPlayerPropertyBytes)
            return fail(ErrorCode::LimitExceeded,
                        "the player's properties would exceed max_player_property_bytes");
        player->properties = std::move(merged);
        toRoom(encodePlayerProperties(m_now, player->actor, set.properties, m_c.actor), 0);
    }

    void operator()(const request::SetScore& set) {
        if (Player* player = targetPlayer(set.actor))
            setScore(*player, set.score);
    }

    void operator()(const request::AddScore& add) {
        Player* player = targetPlayer(add.actor);
        if (!player)
            return;
        const std::int64_t sum = std::int64_t{player->score} + add.delta;
        if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max())
            return refuse(ErrorCode::InvalidValue, "the score would leave the 32-bit range");
        setScore(*player, static_cast<std::int32_t>(sum));
    }

    void operator()(const request::SetMaster& set) {
        if (!m_c.room)
            return refuse(ErrorCode::NotInRoom, "not in a room");
        Room& room = *m_c.room;
        if (room.master != m_c.actor)
            return refuse(ErrorCode::NotMaster, "only the master client hands the role over");
        if (!room.player(set.actor))
            return refuse(ErrorCode::NoSuchActor, "no player of that actor number in the room");
        if (set.actor == room.master)
            return;
        const int previous = room.master;
        room.master = set.actor;
        toRoom(encodeMasterChanged(m_now, set.actor, previous), 0);
    }

    void operator()(const request::Rpc& rpc) {
        if (!m_c.room)
            return refuse(ErrorCode::NotInRoom, "not in a room");
        toTarget(rpc.to, encodeRpc(m_now, m_c.actor, rpc.name, rpc.args));
    }

    void operator()(const request::Event& event) {
        if (!m_c.room)
            return refuse(ErrorCode::NotInRoom, "not in a room");
        toTarget(event.to, encodeEvent(m_now, m_c.actor, event.code, event.data));
    }

    // The directory answered this call's request.
    void resolved(const DirectoryAnswer& answer) {
        if (m_c.room)
            return refuse(ErrorCode::AlreadyInRoom, "leave the room first");
        switch (answer.kind) {
        case DirectoryAnswer::Kind::Join: {
            if (!answer.url.empty())
                return reply(encodeRedirect(m_now, m_message.id, answer.url, answer.room));
            const auto it = m_c.lobby->rooms.find(answer.room);
            if (it == m_c.lobby->rooms.end())
                return refuse(ErrorCode::NoMatch, "the room found has just gone");
            if (!it->second->open)
                return refuse(ErrorCode::RoomClosed, "the room is closed");
            if (it->second->full())
                return refuse(ErrorCode::RoomFull, "the room is full");
            return enter(*it->second, false);
        }
        case DirectoryAnswer::Kind::Create: {
            RoomSetup setup;
            if (const auto* random = std::get_if<request::JoinRandomRoom>(&m_message.body);
                random && random->create)
                setup = *random->create;
            else if (const auto* create = std::get_if<request::CreateRoom>(&m_message.body))
                setup = create->setup;
            setup.name = answer.room;
            return createRoom(setup, true);
        }
        case DirectoryAnswer::Kind::NoMatch:
            return refuse(ErrorCode::NoMatch, "no open room matches");
        case DirectoryAnswer::Kind::Exists:
            return refuse(ErrorCode::RoomExists, "a room of that name exists");
        case DirectoryAnswer::Kind::Unavailable:
            return refuse(
                ErrorCode::DirectoryUnavailable,
                "the shared room directory is not reachable; rooms of this node only for now, try again");
        }
    }

    void operator()(const request::Ping& ping) { reply(encodePong(m_now, m_message.id, ping.echo)); }

    void operator()(const request::Invalid& invalid) {
        if (isFatal(invalid.code))
            fail(invalid.code, invalid.message);
        else
            refuse(invalid.code, invalid.message);
    }

  private:
    void reply(std::string text) { m_out.deliveries.push_back({m_c.id, shared(std::move(text))}); }

    void refuse(ErrorCode code, std::string_view text) {
        reply(encodeError(m_now, m_message.id, code, text, m_message.type));
    }

    void ask(std::string createName) {
        DirectoryRequest request{m_c.id, m_c.version, m_message, std::move(createName), {}};
        if (!request.createName.empty()) {
            const RoomSetup* setup = nullptr;
            if (const auto* random = std::get_if<request::JoinRandomRoom>(&m_message.body);
                random && random->create)
                setup = &*random->create;
            else if (const auto* create = std::get_if<request::CreateRoom>(&m_message.body))
                setup = &create->setup;
            if (setup) {
                Room planned;
                planned.name = request.createName;
                planned.open = setup->open;
                planned.visible = setup->visible;
                planned.maxPlayers =
                    setup->maxPlayers == 0 ? m_core.m_limits.maxPlayersPerRoom : setup->maxPlayers;
                planned.properties = setup->properties;
                planned.lobbyProperties = setup->lobbyProperties;
                planned.createdAt = m_now;
                request.planned = m_core.published(*m_c.lobby, planned);
            }
        }
        m_out.lookups.push_back(std::move(request));
    }

    // To every player of the sender's room but `except` (0: nobody is left out).
    void toRoom(std::string text, int except) {
        m_core.post(
            *m_c.room, std::move(text), [except](const Player& p) { return p.actor != except; }, m_out);
    }

    void toTarget(const Target& target, std::string text) {
        Room& room = *m_c.room;
        switch (target.kind) {
        case Target::Kind::All:
            return toRoom(std::move(text), 0);
        case Target::Kind::Others:
            return toRoom(std::move(text), m_c.actor);
        case Target::Kind::Master: {
            const int master = room.master;
            return m_core.post(
                room, std::move(text), [master](const Player& p) { return p.actor == master; }, m_out);
        }
        case Target::Kind::Actors: {
            const auto& actors = target.actors;
            return m_core.post(
                room, std::move(text),
                [&actors](const Player& p) {
                    return std::find(actors.begin(), actors.end(), p.actor) != actors.end();
                },
                m_out);
        }
        }
    }

    // The player a property or score request names (the sender by default), or null after a refusal.
    Player* targetPlayer(const std::optional<int>& actor) {
        if (!m_c.room) {
            refuse(ErrorCode::NotInRoom, "not in a room");
            return nullptr;
        }
        Player* player = m_c.room->player(actor.value_or(m_c.actor));
        if (!player)
            refuse(ErrorCode::NoSuchActor, "no player of that actor number in the room");
        return player;
    }

    void setScore(Player& player, std::int32_t score) {
        player.score = score;
        toRoom(encodePlayerScore(m_now, player.actor, score, m_c.actor), 0);
    }

    // `claimed`: the directory gave the name to this node already.
    void createRoom(const RoomSetup& setup, bool claimed = false) {
        if (m_c.room)
            return refuse(ErrorCode::AlreadyInRoom, "leave the room first");
        const auto& limits = m_core.m_limits;
        if (setup.maxPlayers > limits.maxPlayersPerRoom)
            return fail(ErrorCode::LimitExceeded, "maxPlayers is over max_players_per_room");
        if (compactJson(setup.properties).size() > limits.maxRoomPropertyBytes)
            return fail(ErrorCode::LimitExceeded, "the room's properties exceed max_room_property_bytes");
        if (m_core.m_roomCount >= limits.maxRooms)
            return refuse(ErrorCode::TooManyRooms, "the server holds as many rooms as it may");
        if (!m_c.addressKey.empty()) {
            const auto held = m_core.m_roomsByAddress.find(m_c.addressKey);
            if (held != m_core.m_roomsByAddress.end() && held->second >= limits.maxRoomsPerAddress) {
                m_out.refusals.push_back({m_c.id, "too_many_rooms: " + m_c.addressKey +
                                                      " holds max_rooms_per_address (" +
                                                      std::to_string(limits.maxRoomsPerAddress) + ")"});
                return refuse(ErrorCode::TooManyRooms, "this address holds as many rooms as it may");
            }
        }
        Lobby& lobby = *m_c.lobby;
        std::string name = setup.name;
        if (name.empty()) {
            // 128 random bits: no other node makes up the same name, so no directory is asked.
            do
                name = m_core.randomHex();
            while (lobby.rooms.contains(name));
        } else if (lobby.rooms.contains(name) || (!claimed && lobby.remote.contains(name))) {
            return refuse(ErrorCode::RoomExists, "a room of that name exists");
        } else if (m_core.m_clustered && !claimed) {
            return ask(name); // the name must be free on every node
        }
        if (const auto stale = lobby.remote.find(name); stale != lobby.remote.end())
            m_core.dropRemote(lobby, *stale->second); // the directory gave the name to this node
        auto room = std::make_unique<Room>();
        room->name = name;
        room->open = setup.open;
        room->publishUserId = setup.publishUserId;
        room->maxPlayers = setup.maxPlayers == 0 ? limits.maxPlayersPerRoom : setup.maxPlayers;
        room->properties = setup.properties;
        room->lobbyProperties = setup.lobbyProperties;
        room->creatorAddress = m_c.addressKey;
        room->createdAt = m_now;
        if (!room->creatorAddress.empty())
            ++m_core.m_roomsByAddress[room->creatorAddress];
        Room& created = *room;
        lobby.rooms.emplace(name, std::move(room));
        ++m_core.m_roomCount;
        created.visible = false;
        m_core.setVisible(lobby, created, setup.visible);
        enter(created, true);
    }

    void enter(Room& room, bool created) {
        Lobby& lobby = *m_c.lobby;
        if (m_c.inLobby) {
            lobby.members.erase(m_c.id);
            m_c.inLobby = false;
        }
        Player player;
        player.actor = room.nextActor++;
        player.connection = m_c.id;
        player.nickName = m_c.nickName;
        player.userId = m_c.userId;
        room.players.push_back(std::move(player));
        if (created)
            room.master = room.players.back().actor;
        m_c.room = &room;
        m_c.actor = room.players.back().actor;
        if (!created)
            toRoom(encodePlayerJoined(m_now, room, room.players.back()), m_c.actor);
        Player& self = room.players.back();
        const std::string token = m_c.reconnect ? m_core.issueSeat(lobby, room, self, m_now) : std::string();
        reply(encodeJoined(m_now, m_message.id, created, m_c.actor, room, token, room.seq));
        m_core.markDirty(lobby, room);
        if (m_core.m_clustered)
            ++m_core.m_publish[{lobby.version, room.name}];
    }

    RoomsCore& m_core;
    Connection& m_c;
    const ClientMessage& m_message;
    std::int64_t m_now;
    Outbox& m_out;
    bool m_fatal = false;
};

RoomsCore::RoomsCore(RoomsLimits limits, std::uint64_t seed) : m_limits(limits), m_random(seed) {}

RoomsCore::~RoomsCore() = default;

void RoomsCore::connect(ConnectionId connection, std::int64_t now, std::string addressKey) {
    auto c = std::make_unique<Connection>();
    c->id = connection;
    c->addressKey = std::move(addressKey);
    c->tokens = m_limits.messageBurst;
    c->tokensAt = now;
    m_connections[connection] = std::move(c);
    m_helloDeadlines.emplace_back(now + std::int64_t{m_limits.helloTimeoutSeconds} * 1000, connection);
}

bool RoomsCore::spendToken(Connection& c, std::int64_t now) {
    const double elapsedMs = static_cast<double>(std::max<std::int64_t>(0, now - c.tokensAt));
    c.tokens = std::min(m_limits.messageBurst, c.tokens + elapsedMs * m_limits.messagesPerSecond / 1000.0);
    c.tokensAt = std::max(c.tokensAt, now);
    if (c.tokens < 1.0)
        return false;
    c.tokens -= 1.0;
    return true;
}

void RoomsCore::handle(ConnectionId connection, const ClientMessage& message, std::int64_t now, Outbox& out) {
    const auto it = m_connections.find(connection);
    if (it == m_connections.end())
        return;
    Connection& c = *it->second;
    Call call(*this, c, message, now, out);
    if (!spendToken(c, now))
        call.fail(ErrorCode::RateLimited, "more messages than messages_per_second allows");
    else if (!c.hello && !std::holds_alternative<request::Hello>(message.body) &&
             !std::holds_alternative<request::Ping>(message.body) &&
             !std::holds_alternative<request::Invalid>(message.body))
        call.fail(ErrorCode::HelloExpected, "say hello first");
    else
        std::visit(call, message.body);
    if (call.fatal())
        forget(c, now, out); // a client dropped for its own fault gives its seat up
    flushLobbies(now, out);
}

void RoomsCore::handleText(ConnectionId connection, std::string_view text, std::int64_t now, Outbox& out) {
    if (text.size() > m_limits.maxMessageBytes)
        return handle(connection,
                      invalidMessage(ErrorCode::MessageTooBig, "the message is over max_message_bytes"), now,
                      out);
    handle(connection, decodeClientMessage(text), now, out);
}

void RoomsCore::disconnect(ConnectionId connection, std::int64_t now, Outbox& out, bool closedByClient) {
    const auto it = m_connections.find(connection);
    if (it == m_connections.end())
        return;
    // A close frame is the client saying goodbye; a connection that just broke may come back.
    forget(*it->second, now, out, !closedByClient);
    flushLobbies(now, out);
}

void RoomsCore::tick(std::int64_t now, Outbox& out) {
    while (!m_helloDeadlines.empty() && m_helloDeadlines.front().first <= now) {
        const ConnectionId id = m_helloDeadlines.front().second;
        m_helloDeadlines.pop_front();
        const auto it = m_connections.find(id);
        if (it == m_connections.end() || it->second->hello)
            continue;
        const ClientMessage none{"", std::nullopt, request::Invalid{}};
        Call call(*this, *it->second, none, now, out);
        call.fail(ErrorCode::HelloTimeout, "no hello in time");
        forget(*it->second, now, out);
    }
    expireSeats(now, out);
    flushLobbies(now, out);
}

void RoomsCore::expireSeats(std::int64_t now, Outbox& out) {
    while (!m_seatDeadlines.empty() && m_seatDeadlines.front().first <= now) {
        const std::string token = std::move(m_seatDeadlines.front().second);
        m_seatDeadlines.pop_front();
        const auto seat = m_seats.find(token);
        if (seat == m_seats.end())
            continue; // taken back or left meanwhile
        Lobby& lobby = *seat->second.lobby;
        const auto room = lobby.rooms.find(seat->second.room);
        Player* player = room == lobby.rooms.end() ? nullptr : room->second->player(seat->second.actor);
        if (!player || !player->away || player->awayUntil > now)
            continue;
        const int actor = player->actor;
        releaseSeat(*room->second, *player, TokenFate::Expired, now);
        removePlayer(lobby, *room->second, actor, "disconnected", now, out);
    }
    while (!m_spentOrder.empty() &&
           (m_spentOrder.front().first <= now || m_spentOrder.size() > kMaxSpentTokens)) {
        m_spent.erase(m_spentOrder.front().second);
        m_spentOrder.pop_front();
    }
}

std::string RoomsCore::issueSeat(Lobby& lobby, Room& room, Player& player, std::int64_t now) {
    unsigned char bytes[16];
    std::string token;
    // Unguessable, unlike the ids of the seeded generator: whoever holds it takes the seat.
    if (RAND_bytes(bytes, sizeof bytes) == 1) {
        static constexpr char kDigits[] = "0123456789abcdef";
        for (const unsigned char b : bytes) {
            token += kDigits[b >> 4];
            token += kDigits[b & 0xF];
        }
    }
    if (token.empty() || m_seats.contains(token))
        return {}; // no seat to hold: the player leaves on a disconnect as before
    if (player.seatToken.empty()) {
        ++room.seatHolders;
    } else {
        m_seats.erase(player.seatToken);
        m_spent[player.seatToken] = SpentToken{TokenFate::Used, &lobby, room.name};
        m_spentOrder.emplace_back(now + kSpentTokenMs, player.seatToken);
    }
    player.seatToken = token;
    m_seats[token] = Seat{&lobby, room.name, player.actor};
    return token;
}

void RoomsCore::releaseSeat(Room& room, Player& player, std::optional<TokenFate> fate, std::int64_t now) {
    if (player.seatToken.empty())
        return;
    const auto seat = m_seats.find(player.seatToken);
    if (fate && seat != m_seats.end()) {
        m_spent[player.seatToken] = SpentToken{*fate, seat->second.lobby, room.name};
        m_spentOrder.emplace_back(now + kSpentTokenMs, player.seatToken);
    }
    if (seat != m_seats.end())
        m_seats.erase(seat);
    player.seatToken.clear();
    if (--room.seatHolders == 0) {
        room.backlog.clear();
    }
}

template <class Wanted> void RoomsCore::post(Room& room, std::string text, Wanted wanted, Outbox& out) {
    const bool keep = room.seatHolders > 0;
    const SharedText message = shared(keep ? withSeq(std::move(text), ++room.seq) : std::move(text));
    std::vector<int> actors;
    for (const Player& player : room.players) {
        if (!wanted(player))
            continue;
        if (keep)
            actors.push_back(player.actor);
        if (player.connection != 0)
            out.deliveries.push_back({player.connection, message});
    }
    if (keep) {
        room.backlog.push_back(SentMessage{room.seq, message, std::move(actors)});
        if (room.backlog.size() > kBacklogMessages)
            room.backlog.pop_front();
    }
}

RoomsCore::Lobby& RoomsCore::lobbyFor(const std::string& version) {
    auto& lobby = m_lobbies[version];
    if (!lobby) {
        lobby = std::make_unique<Lobby>();
        lobby->version = version;
    }
    return *lobby;
}

void RoomsCore::forget(Connection& c, std::int64_t now, Outbox& out, bool holdSeat) {
    Player* seated = c.room ? c.room->player(c.actor) : nullptr;
    if (seated && holdSeat && !seated->seatToken.empty() && m_limits.seatHoldSeconds > 0) {
        // The seat waits for its player; the others hear that it is away (clients that take
        // seats back know the message; older ones see the player stay until it leaves).
        Room& room = *c.room;
        seated->connection = 0;
        seated->away = true;
        seated->awayUntil = now + std::int64_t{m_limits.seatHoldSeconds} * 1000;
        m_seatDeadlines.emplace_back(seated->awayUntil, seated->seatToken);
        const int actor = seated->actor;
        post(
            room, encodePlayerAway(now, actor, m_limits.seatHoldSeconds),
            [actor](const Player& p) { return p.actor != actor && !p.seatToken.empty(); }, out);
        c.room = nullptr;
        c.actor = 0;
    } else if (c.room) {
        leaveRoom(c, "disconnected", now, out);
    }
    if (c.lobby) {
        c.lobby->members.erase(c.id);
        --c.lobby->connections;
        touch(*c.lobby);
    }
    m_connections.erase(c.id);
}

void RoomsCore::leaveRoom(Connection& c, std::string_view reason, std::int64_t now, Outbox& out) {
    Room& room = *c.room;
    const int actor = c.actor;
    c.room = nullptr;
    c.actor = 0;
    if (Player* player = room.player(actor))
        releaseSeat(room, *player, std::nullopt, now);
    removePlayer(*c.lobby, room, actor, reason, now, out);
}

void RoomsCore::removePlayer(Lobby& lobby, Room& room, int actor, std::string_view reason, std::int64_t now,
                             Outbox& out) {
    room.players.erase(std::find_if(room.players.begin(), room.players.end(),
                                    [actor](const Player& p) { return p.actor == actor; }));
    if (room.players.empty())
        return destroyRoom(lobby, room);
    const auto everybody = [](const Player&) { return true; };
    post(room, encodePlayerLeft(now, actor, reason), everybody, out);
    if (room.master == actor) {
        // The lowest actor number left takes over, so every client can predict the new master.
        room.master = room.players.front().actor;
        post(room, encodeMasterChanged(now, room.master, actor), everybody, out);
    }
    markDirty(lobby, room);
}

void RoomsCore::destroyRoom(Lobby& lobby, Room& room) {
    if (m_clustered)
        m_publish.try_emplace({lobby.version, room.name}, 0);
    unlist(lobby, room);
    --m_roomCount;
    if (!room.creatorAddress.empty()) {
        const auto held = m_roomsByAddress.find(room.creatorAddress);
        if (held != m_roomsByAddress.end() && --held->second == 0)
            m_roomsByAddress.erase(held);
    }
    lobby.rooms.erase(room.name); // destroys `room`
}

void RoomsCore::setVisible(Lobby& lobby, Room& room, bool visible) {
    if (room.visible == visible)
        return;
    room.visible = visible;
    if (visible) {
        room.listOrder = m_nextListOrder++;
        lobby.list.emplace(room.listOrder, &room);
    } else {
        lobby.list.erase(room.listOrder);
    }
    markDirty(lobby, room);
}

void RoomsCore::markDirty(Lobby& lobby, Room& room) {
    if (m_clustered && !room.remote())
        m_publish.try_emplace({lobby.version, room.name}, 0);
    if (!room.dirty) {
        room.dirty = true;
        lobby.dirty.push_back(&room);
    }
    touch(lobby);
}

void RoomsCore::touch(Lobby& lobby) {
    if (!lobby.touched) {
        lobby.touched = true;
        m_touched.push_back(&lobby);
    }
}

void RoomsCore::flushLobbies(std::int64_t now, Outbox& out) {
    for (Lobby* lobby : m_touched) {
        lobby->touched = false;
        std::sort(lobby->dirty.begin(), lobby->dirty.end(),
                  [](const Room* a, const Room* b) { return a->listOrder < b->listOrder; });
        std::vector<const Room*> entries;
        for (Room* room : lobby->dirty) {
            room->dirty = false;
            if (room->visible) {
                entries.push_back(room);
                room->listed = true;
            } else if (room->listed) {
                lobby->removed.push_back(room->name);
                room->listed = false;
            }
        }
        lobby->dirty.clear();
        if (!lobby->members.empty() && (!entries.empty() || !lobby->removed.empty())) {
            const auto message = shared(encodeRoomListUpdate(now, entries, lobby->removed));
            for (const ConnectionId member : lobby->members)
                out.deliveries.push_back({member, message});
        }
        lobby->removed.clear();
        if (lobby->connections == 0 && lobby->rooms.empty())
            m_lobbies.erase(lobby->version);
    }
    m_touched.clear();
}

// ---- several nodes ----

void RoomsCore::resolve(const DirectoryRequest& request, const DirectoryAnswer& answer, std::int64_t now,
                        Outbox& out) {
    const auto it = m_connections.find(request.connection);
    if (it == m_connections.end())
        return;
    Connection& c = *it->second;
    Call call(*this, c, request.message, now, out);
    call.resolved(answer);
    if (call.fatal())
        forget(c, now, out);
    flushLobbies(now, out);
}

bool RoomsCore::holdsRoom(const std::string& version, const std::string& name) const {
    const auto lobby = m_lobbies.find(version);
    return lobby != m_lobbies.end() && lobby->second->rooms.contains(name);
}

void RoomsCore::setRemoteRooms(const std::string& version, std::vector<RemoteRoom> rooms, std::int64_t now,
                               Outbox& out) {
    const auto found = m_lobbies.find(version);
    if (found == m_lobbies.end())
        return;
    Lobby& lobby = *found->second;
    // New rooms enter the list in their creation order across the nodes.
    std::sort(rooms.begin(), rooms.end(),
              [](const RemoteRoom& a, const RemoteRoom& b) { return a.order < b.order; });
    std::unordered_set<std::string> seen;
    for (RemoteRoom& entry : rooms) {
        if (lobby.rooms.contains(entry.name) || !seen.insert(entry.name).second)
            continue; // a local room of the name wins (the directory gave it to this node)
        auto& slot = lobby.remote[entry.name];
        const bool fresh = !slot;
        if (fresh) {
            slot = std::make_unique<Room>();
            slot->name = entry.name;
            slot->visible = false;
        }
        Room& room = *slot;
        std::vector<std::string> keys;
        for (const auto& [key, value] : entry.properties.items())
            keys.push_back(key);
        const bool changed = fresh || room.open != entry.open || room.remotePlayers != entry.players ||
                             room.maxPlayers != entry.maxPlayers || room.remoteUrl != entry.url ||
                             room.lobbyProperties != keys || !sameJson(room.properties, entry.properties);
        room.remoteUrl = std::move(entry.url);
        room.open = entry.open;
        room.remotePlayers = entry.players;
        room.maxPlayers = entry.maxPlayers;
        room.properties = std::move(entry.properties);
        room.lobbyProperties = std::move(keys);
        if (room.visible != entry.visible)
            setVisible(lobby, room, entry.visible);
        else if (changed)
            markDirty(lobby, room);
    }
    for (auto it = lobby.remote.begin(); it != lobby.remote.end();) {
        Room& room = *(it++)->second;
        if (!seen.contains(room.name))
            dropRemote(lobby, room);
    }
    flushLobbies(now, out);
}

void RoomsCore::unlist(Lobby& lobby, Room& room) {
    if (room.listed)
        lobby.removed.push_back(room.name);
    if (room.dirty)
        lobby.dirty.erase(std::find(lobby.dirty.begin(), lobby.dirty.end(), &room));
    if (room.visible)
        lobby.list.erase(room.listOrder);
    touch(lobby);
}

void RoomsCore::dropRemote(Lobby& lobby, Room& room) {
    unlist(lobby, room);
    lobby.remote.erase(room.name); // destroys `room`
}

std::vector<std::string> RoomsCore::lobbyVersions() const {
    std::vector<std::string> versions;
    for (const auto& [version, lobby] : m_lobbies)
        versions.push_back(version);
    return versions;
}

PublishedRoom RoomsCore::published(const Lobby& lobby, const Room& room) const {
    PublishedRoom p;
    p.version = lobby.version;
    p.name = room.name;
    p.open = room.open;
    p.visible = room.visible;
    p.players = static_cast<int>(room.players.size());
    p.maxPlayers = room.maxPlayers;
    p.properties = room.lobbyView();
    p.createdAt = room.createdAt;
    return p;
}

std::vector<PublishedRoom> RoomsCore::takePublications() {
    std::vector<PublishedRoom> out;
    out.reserve(m_publish.size());
    for (const auto& [key, joins] : m_publish) {
        const auto lobby = m_lobbies.find(key.first);
        const Room* room = nullptr;
        if (lobby != m_lobbies.end()) {
            const auto it = lobby->second->rooms.find(key.second);
            if (it != lobby->second->rooms.end())
                room = it->second.get();
        }
        PublishedRoom p;
        if (room) {
            p = published(*lobby->second, *room);
        } else {
            p.version = key.first;
            p.name = key.second;
            p.gone = true;
        }
        p.joins = joins;
        out.push_back(std::move(p));
    }
    m_publish.clear();
    return out;
}

std::vector<PublishedRoom> RoomsCore::allRooms() const {
    std::vector<PublishedRoom> out;
    for (const auto& [version, lobby] : m_lobbies) {
        for (const auto& [name, room] : lobby->rooms)
            out.push_back(published(*lobby, *room));
    }
    return out;
}

std::string RoomsCore::randomHex() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (int half = 0; half < 2; ++half) {
        std::uint64_t bits = m_random();
        for (int i = 0; i < 16; ++i, bits >>= 4)
            out += kDigits[bits & 0xF];
    }
    return out;
}

} // namespace lumbrik::server::rooms
