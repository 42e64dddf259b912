#include "protocol/rooms_wire.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace lumbrik::rooms_wire {

namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// ======== client requests: decoding (the server's side) ========

// Thrown by the field readers below; decodeClientMessage turns it into a request::Invalid.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Nesting deeper than kMaxNesting is refused before parsing, so that no later walk over a value
// (dump, comparison) can run out of stack.
bool nestingWithinLimit(std::string_view text) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// Reads the fields of one message object.
class Fields {
  public:
    explicit Fields(const Json& object) : m_object(object) {}

    const Json* find(const char* key) const {
        const auto it = m_object.find(key);
        return it == m_object.end() ? nullptr : &*it;
    }
    const Json& require(const char* key) const {
        const Json* value = find(key);
        if (!value)
            throw Refused(std::string("\"") + key + "\" is missing");
        return *value;
    }

    std::string text(const char* key, std::size_t minBytes, std::size_t maxBytes) const {
        return checkedText(require(key), key, minBytes, maxBytes);
    }
    std::string text(const char* key, std::size_t minBytes, std::size_t maxBytes,
                     std::string fallback) const {
        const Json* value = find(key);
        return value ? checkedText(*value, key, minBytes, maxBytes) : std::move(fallback);
    }
    static std::string checkedText(const Json& value, const char* key, std::size_t minBytes,
                                   std::size_t maxBytes) {
        if (!value.is_string())
            throw Refused(std::string("\"") + key + "\" must be a string");
        const auto& s = value.get_ref<const std::string&>();
        if (s.size() < minBytes || s.size() > maxBytes)
            throw Refused(std::string("\"") + key + "\" must have " + std::to_string(minBytes) + " to " +
                          std::to_string(maxBytes) + " bytes");
        return s;
    }

    std::optional<bool> flag(const char* key) const {
        const Json* value = find(key);
        if (!value)
            return std::nullopt;
        if (!value->is_boolean())
            throw Refused(std::string("\"") + key + "\" must be true or false");
        return value->get<bool>();
    }

    std::int64_t integer(const char* key, std::int64_t min, std::int64_t max) const {
        return checkedInteger(require(key), key, min, max);
    }
    std::optional<std::int64_t> optionalInteger(const char* key, std::int64_t min, std::int64_t max) const {
        const Json* value = find(key);
        if (!value)
            return std::nullopt;
        return checkedInteger(*value, key, min, max);
    }
    static std::int64_t checkedInteger(const Json& value, const char* key, std::int64_t min,
                                       std::int64_t max) {
        std::optional<std::int64_t> got;
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                got = static_cast<std::int64_t>(u);
        } else if (value.is_number_integer()) {
            got = value.get<std::int64_t>();
        }
        if (!got || *got < min || *got > max)
            throw Refused(std::string("\"") + key + "\" must be an integer from " + std::to_string(min) +
                          " to " + std::to_string(max));
        return *got;
    }

    // A property table: an object whose keys have 1 to kMaxKeyBytes bytes.
    Json table(const char* key) const {
        const Json* value = find(key);
        if (!value)
            return Json::object();
        if (!value->is_object())
            throw Refused(std::string("\"") + key + "\" must be an object");
        for (const auto& [name, item] : value->items()) {
            if (name.empty() || name.size() > kMaxKeyBytes)
                throw Refused(std::string("the keys of \"") + key + "\" must have 1 to " +
                              std::to_string(kMaxKeyBytes) + " bytes");
        }
        return *value;
    }

    std::optional<std::vector<std::string>> keyList(const char* key) const {
        const Json* value = find(key);
        if (!value)
            return std::nullopt;
        if (!value->is_array() || value->size() > kMaxLobbyKeys)
            throw Refused(std::string("\"") + key + "\" must be an array of at most " +
                          std::to_string(kMaxLobbyKeys) + " strings");
        std::vector<std::string> keys;
        for (const auto& item : *value) {
            auto name = checkedText(item, key, 1, kMaxKeyBytes);
            if (std::find(keys.begin(), keys.end(), name) == keys.end())
                keys.push_back(std::move(name));
        }
        return keys;
    }

    Target target(Target fallback) const {
        const Json* value = find("to");
        if (!value)
            return fallback;
        if (value->is_string()) {
            const auto& s = value->get_ref<const std::string&>();
            if (s == "all")
                return {Target::Kind::All, {}};
            if (s == "others")
                return {Target::Kind::Others, {}};
            if (s == "master")
                return {Target::Kind::Master, {}};
        } else if (value->is_array() && value->size() <= kMaxTargetActors) {
            Target target{Target::Kind::Actors, {}};
            for (const auto& item : *value)
                target.actors.push_back(static_cast<int>(checkedInteger(item, "to", 1, kMaxInt32)));
            return target;
        }
        throw Refused("\"to\" must be \"all\", \"others\", \"master\" or an array of at most " +
                      std::to_string(kMaxTargetActors) + " actor numbers");
    }

    static constexpr std::int64_t kMinInt32 = std::numeric_limits<std::int32_t>::min();
    static constexpr std::int64_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();

  private:
    const Json& m_object;
};

RoomSetup readSetup(const Fields& f) {
    RoomSetup setup;
    setup.name = f.text("name", 0, kMaxRoomNameBytes, "");
    setup.maxPlayers = static_cast<int>(f.optionalInteger("maxPlayers", 0, 65535).value_or(0));
    setup.visible = f.flag("visible").value_or(true);
    setup.open = f.flag("open").value_or(true);
    setup.publishUserId = f.flag("publishUserId").value_or(false);
    const Json properties = f.table("properties");
    for (const auto& [key, value] : properties.items()) {
        if (!value.is_null())
            setup.properties[key] = value;
    }
    setup.lobbyProperties = f.keyList("lobbyProperties").value_or(std::vector<std::string>{});
    return setup;
}

std::optional<int> optionalActor(const Fields& f) {
    const auto actor = f.optionalInteger("actor", 1, Fields::kMaxInt32);
    return actor ? std::optional<int>(static_cast<int>(*actor)) : std::nullopt;
}

Request readBody(const std::string& type, const Fields& f) {
    using namespace request;
    if (type == name::hello)
        return Hello{f.text("version", 1, kMaxVersionBytes), f.text("nickName", 0, kMaxNickNameBytes, ""),
                     f.flag("reconnect").value_or(false)};
    if (type == name::setNickName)
        return SetNickName{f.text("nickName", 0, kMaxNickNameBytes)};
    if (type == name::joinLobby)
        return JoinLobby{};
    if (type == name::leaveLobby)
        return LeaveLobby{};
    if (type == name::createRoom)
        return CreateRoom{readSetup(f)};
    if (type == name::joinRoom)
        return JoinRoom{f.text("name", 1, kMaxRoomNameBytes)};
    if (type == name::joinRandomRoom) {
        JoinRandomRoom join;
        join.filter = f.table("filter");
        if (const Json* value = f.find("filterValue"))
            join.filterValue = *value;
        join.maxPlayers = static_cast<int>(f.optionalInteger("maxPlayers", 0, 65535).value_or(0));
        if (const Json* create = f.find("create")) {
            if (!create->is_object())
                throw Refused("\"create\" must be an object");
            join.create = readSetup(Fields(*create));
        }
        return join;
    }
    if (type == name::rejoinRoom)
        return RejoinRoom{
            f.text("name", 1, kMaxRoomNameBytes), f.text("token", 1, kMaxKeyBytes),
            static_cast<std::uint64_t>(
                f.optionalInteger("since", 0, static_cast<std::int64_t>(kMaxRequestId)).value_or(0))};
    if (type == name::leaveRoom)
        return LeaveRoom{};
    if (type == name::setRoomProperties) {
        SetRoomProperties set;
        f.require("properties");
        set.properties = f.table("properties");
        set.expected = f.table("expected");
        set.serverTimeKey = f.text("serverTimeKey", 1, kMaxKeyBytes, "");
        return set;
    }
    if (type == name::setRoomOptions) {
        SetRoomOptions set;
        set.open = f.flag("open");
        set.visible = f.flag("visible");
        if (const auto max = f.optionalInteger("maxPlayers", 1, 65535))
            set.maxPlayers = static_cast<int>(*max);
        set.lobbyProperties = f.keyList("lobbyProperties");
        if (!set.open && !set.visible && !set.maxPlayers && !set.lobbyProperties)
            throw Refused("setRoomOptions needs at least one of open, visible, maxPlayers, lobbyProperties");
        return set;
    }
    if (type == name::setPlayerProperties) {
        SetPlayerProperties set;
        set.actor = optionalActor(f);
        f.require("properties");
        set.properties = f.table("properties");
        set.expected = f.table("expected");
        return set;
    }
    if (type == name::setScore)
        return SetScore{optionalActor(f),
                        static_cast<std::int32_t>(f.integer("score", Fields::kMinInt32, Fields::kMaxInt32))};
    if (type == name::addScore)
        return AddScore{optionalActor(f),
                        static_cast<std::int32_t>(f.integer("delta", Fields::kMinInt32, Fields::kMaxInt32))};
    if (type == name::setMaster)
        return SetMaster{static_cast<int>(f.integer("actor", 1, Fields::kMaxInt32))};
    if (type == name::rpc) {
        Rpc rpc;
        rpc.name = f.text("name", 1, kMaxRpcNameBytes);
        if (const Json* args = f.find("args")) {
            if (!args->is_array() || args->size() > kMaxRpcArgs)
                throw Refused("\"args\" must be an array of at most " + std::to_string(kMaxRpcArgs) +
                              " integers");
            for (const auto& arg : *args)
                rpc.args.push_back(static_cast<std::int32_t>(
                    Fields::checkedInteger(arg, "args", Fields::kMinInt32, Fields::kMaxInt32)));
        }
        rpc.to = f.target({Target::Kind::All, {}});
        return rpc;
    }
    if (type == name::event) {
        Event event;
        event.code = static_cast<int>(f.integer("code", 0, kMaxEventCode));
        if (const Json* data = f.find("data"))
            event.data = *data;
        event.to = f.target({Target::Kind::Others, {}});
        return event;
    }
    if (type == name::ping) {
        Ping ping;
        if (const Json* echo = f.find("echo"))
            ping.echo = *echo;
        return ping;
    }
    throw Refused("unknown message type");
}

// ======== client requests: encoding (the client's side) ========

Json targetJson(const Target& to) {
    switch (to.kind) {
    case Target::Kind::All:
        return "all";
    case Target::Kind::Others:
        return "others";
    case Target::Kind::Master:
        return "master";
    case Target::Kind::Actors:
        break;
    }
    return to.actors;
}

Json setupJson(const RoomSetup& room) {
    Json out = Json::object();
    if (!room.name.empty())
        out["name"] = room.name;
    if (room.maxPlayers != 0)
        out["maxPlayers"] = room.maxPlayers;
    if (!room.visible)
        out["visible"] = false;
    if (!room.open)
        out["open"] = false;
    if (room.publishUserId)
        out["publishUserId"] = true;
    if (room.properties.is_object() && !room.properties.empty())
        out["properties"] = room.properties;
    if (!room.lobbyProperties.empty())
        out["lobbyProperties"] = room.lobbyProperties;
    return out;
}

struct RequestJson {
    Json& out;

    void operator()(const request::Hello& r) {
        out["version"] = r.version;
        if (!r.nickName.empty())
            out["nickName"] = r.nickName;
        if (r.reconnect)
            out["reconnect"] = true;
    }
    void operator()(const request::RejoinRoom& r) {
        out["name"] = r.name;
        out["token"] = r.token;
        out["since"] = r.since;
    }
    void operator()(const request::SetNickName& r) { out["nickName"] = r.nickName; }
    void operator()(const request::JoinLobby&) {}
    void operator()(const request::LeaveLobby&) {}
    void operator()(const request::CreateRoom& r) { out.update(setupJson(r.setup)); }
    void operator()(const request::JoinRoom& r) { out["name"] = r.name; }
    void operator()(const request::JoinRandomRoom& r) {
        if (r.filter.is_object() && !r.filter.empty())
            out["filter"] = r.filter;
        if (!r.filterValue.is_null())
            out["filterValue"] = r.filterValue;
        if (r.maxPlayers != 0)
            out["maxPlayers"] = r.maxPlayers;
        if (r.create)
            out["create"] = setupJson(*r.create);
    }
    void operator()(const request::LeaveRoom&) {}
    void operator()(const request::SetRoomProperties& r) {
        out["properties"] = r.properties;
        if (r.expected.is_object() && !r.expected.empty())
            out["expected"] = r.expected;
        if (!r.serverTimeKey.empty())
            out["serverTimeKey"] = r.serverTimeKey;
    }
    void operator()(const request::SetRoomOptions& r) {
        if (r.open)
            out["open"] = *r.open;
        if (r.visible)
            out["visible"] = *r.visible;
        if (r.maxPlayers)
            out["maxPlayers"] = *r.maxPlayers;
        if (r.lobbyProperties)
            out["lobbyProperties"] = *r.lobbyProperties;
    }
    void operator()(const request::SetPlayerProperties& r) {
        if (r.actor)
            out["actor"] = *r.actor;
        out["properties"] = r.properties;
        if (r.expected.is_object() && !r.expected.empty())
            out["expected"] = r.expected;
    }
    void operator()(const request::SetScore& r) {
        if (r.actor)
            out["actor"] = *r.actor;
        out["score"] = r.score;
    }
    void operator()(const request::AddScore& r) {
        if (r.actor)
            out["actor"] = *r.actor;
        out["delta"] = r.delta;
    }
    void operator()(const request::SetMaster& r) { out["actor"] = r.actor; }
    void operator()(const request::Rpc& r) {
        out["name"] = r.name;
        if (!r.args.empty())
            out["args"] = r.args;
        if (r.to.kind != Target::Kind::All)
            out["to"] = targetJson(r.to);
    }
    void operator()(const request::Event& r) {
        out["code"] = r.code;
        if (!r.data.is_null())
            out["data"] = r.data;
        if (r.to.kind != Target::Kind::Others)
            out["to"] = targetJson(r.to);
    }
    void operator()(const request::Ping& r) {
        if (!r.echo.is_null())
            out["echo"] = r.echo;
    }
    void operator()(const request::Invalid&) {}
};

// ======== server messages: encoding (the server's side) ========

Json lobbyRoomJson(const LobbyRoom& room) {
    Json entry = Json::object();
    entry["name"] = room.name;
    entry["open"] = room.open;
    entry["players"] = room.players;
    entry["maxPlayers"] = room.maxPlayers;
    entry["properties"] = room.properties;
    return entry;
}

Json lobbyRoomsJson(const std::vector<LobbyRoom>& rooms) {
    Json list = Json::array();
    for (const auto& room : rooms)
        list.push_back(lobbyRoomJson(room));
    return list;
}

Json playerJson(const PlayerState& player) {
    Json out = Json::object();
    out["actor"] = player.actor;
    out["nickName"] = player.nickName;
    if (player.userId)
        out["userId"] = *player.userId;
    out["score"] = player.score;
    out["properties"] = player.properties;
    if (player.away)
        out["away"] = true;
    return out;
}

struct MessageJson {
    Json& m;

    void operator()(const message::Welcome& w) {
        m["userId"] = w.userId;
        m["version"] = w.version;
        Json l = Json::object();
        l["maxMessageBytes"] = w.limits.maxMessageBytes;
        l["messagesPerSecond"] = w.limits.messagesPerSecond;
        l["messageBurst"] = w.limits.messageBurst;
        l["maxPlayersPerRoom"] = w.limits.maxPlayersPerRoom;
        l["maxRoomPropertyBytes"] = w.limits.maxRoomPropertyBytes;
        l["maxPlayerPropertyBytes"] = w.limits.maxPlayerPropertyBytes;
        l["maxRooms"] = w.limits.maxRooms;
        l["idleTimeoutSeconds"] = w.limits.idleTimeoutSeconds;
        l["seatHoldSeconds"] = w.limits.seatHoldSeconds;
        m["limits"] = std::move(l);
    }
    void operator()(const message::RoomList& list) {
        m["rooms"] = lobbyRoomsJson(list.rooms);
        if (list.truncated)
            m["truncated"] = true;
    }
    void operator()(const message::RoomListUpdate& update) {
        m["rooms"] = lobbyRoomsJson(update.rooms);
        m["removed"] = update.removed;
    }
    void operator()(const message::LobbyLeft&) {}
    void operator()(const message::Joined& j) {
        m["created"] = j.created;
        m["actor"] = j.actor;
        if (!j.seatToken.empty()) {
            m["seatToken"] = j.seatToken;
            m["seq"] = j.seq;
        }
        const RoomState& room = j.room;
        Json r = Json::object();
        r["name"] = room.name;
        r["open"] = room.open;
        r["visible"] = room.visible;
        r["maxPlayers"] = room.maxPlayers;
        r["publishUserId"] = room.publishUserId;
        r["properties"] = room.properties;
        r["lobbyProperties"] = room.lobbyProperties;
        r["master"] = room.master;
        Json players = Json::array();
        for (const auto& player : room.players)
            players.push_back(playerJson(player));
        r["players"] = std::move(players);
        m["room"] = std::move(r);
    }
    void operator()(const message::Rejoined& r) {
        m["actor"] = r.actor;
        m["seatToken"] = r.seatToken;
        m["seq"] = r.seq;
        m["missed"] = r.missed;
    }
    void operator()(const message::Redirect& r) {
        m["url"] = r.url;
        m["room"] = r.room;
    }
    void operator()(const message::PlayerAway& a) {
        m["actor"] = a.actor;
        m["seconds"] = a.seconds;
    }
    void operator()(const message::PlayerBack& b) { m["actor"] = b.actor; }
    void operator()(const message::Left&) {}
    void operator()(const message::PlayerJoined& pj) { m["player"] = playerJson(pj.player); }
    void operator()(const message::PlayerLeft& pl) {
        m["actor"] = pl.actor;
        m["reason"] = pl.reason;
    }
    void operator()(const message::MasterChanged& mc) {
        m["actor"] = mc.actor;
        m["previous"] = mc.previous;
    }
    void operator()(const message::RoomProperties& rp) {
        m["changed"] = rp.changed;
        m["by"] = rp.by;
    }
    void operator()(const message::RoomOptions& ro) {
        m["open"] = ro.open;
        m["visible"] = ro.visible;
        m["maxPlayers"] = ro.maxPlayers;
        m["lobbyProperties"] = ro.lobbyProperties;
        m["by"] = ro.by;
    }
    void operator()(const message::PlayerProperties& pp) {
        m["actor"] = pp.actor;
        m["changed"] = pp.changed;
        m["by"] = pp.by;
    }
    void operator()(const message::PlayerScore& ps) {
        m["actor"] = ps.actor;
        m["score"] = ps.score;
        m["by"] = ps.by;
    }
    void operator()(const message::PlayerNickName& pn) {
        m["actor"] = pn.actor;
        m["nickName"] = pn.nickName;
    }
    void operator()(const message::Rpc& r) {
        m["from"] = r.from;
        m["name"] = r.name;
        m["args"] = r.args;
    }
    void operator()(const message::Event& e) {
        m["from"] = e.from;
        m["code"] = e.code;
        m["data"] = e.data;
    }
    void operator()(const message::Pong& p) { m["echo"] = p.echo; }
    void operator()(const message::Error& e) {
        m["code"] = e.code;
        m["message"] = e.message;
        m["request"] = e.request.empty() ? Json() : Json(e.request);
        m["fatal"] = e.fatal;
    }
    void operator()(const message::Unknown&) {}
    void operator()(const message::Malformed&) {}
};

constexpr std::string_view kMessageTypes[] = {name::welcome,
                                              name::roomList,
                                              name::roomListUpdate,
                                              name::lobbyLeft,
                                              name::joined,
                                              name::rejoined,
                                              name::redirect,
                                              name::playerAway,
                                              name::playerBack,
                                              name::left,
                                              name::playerJoined,
                                              name::playerLeft,
                                              name::masterChanged,
                                              name::roomProperties,
                                              name::roomOptions,
                                              name::playerProperties,
                                              name::playerScore,
                                              name::playerNickName,
                                              name::rpc,
                                              name::event,
                                              name::pong,
                                              name::error,
                                              "",
                                              ""};
static_assert(std::size(kMessageTypes) == std::variant_size_v<Body>);

// ======== server messages: decoding (the client's side) ========

struct Bad {
    std::string why;
};

const Json& need(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end())
        throw Bad{std::string("no '") + key + "'"};
    return *it;
}

std::int64_t integer(const Json& v, const char* key, std::int64_t lo, std::int64_t hi) {
    std::int64_t n = 0;
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw Bad{std::string("'") + key + "' is out of range"};
        n = static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
        n = v.get<std::int64_t>();
    } else {
        throw Bad{std::string("'") + key + "' is not an integer"};
    }
    if (n < lo || n > hi)
        throw Bad{std::string("'") + key + "' is out of range"};
    return n;
}

std::int64_t integerAt(const Json& o, const char* key, std::int64_t lo, std::int64_t hi) {
    return integer(need(o, key), key, lo, hi);
}

int actorAt(const Json& o, const char* key) {
    return static_cast<int>(integerAt(o, key, 1, kInt32Max));
}

bool booleanAt(const Json& o, const char* key) {
    const Json& v = need(o, key);
    if (!v.is_boolean())
        throw Bad{std::string("'") + key + "' is not a boolean"};
    return v.get<bool>();
}

std::string stringAt(const Json& o, const char* key) {
    const Json& v = need(o, key);
    if (!v.is_string())
        throw Bad{std::string("'") + key + "' is not a string"};
    return v.get<std::string>();
}

std::string optionalString(const Json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool optionalFlag(const Json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
}

const Json& objectAt(const Json& o, const char* key) {
    const Json& v = need(o, key);
    if (!v.is_object())
        throw Bad{std::string("'") + key + "' is not an object"};
    return v;
}

const Json& arrayAt(const Json& o, const char* key) {
    const Json& v = need(o, key);
    if (!v.is_array())
        throw Bad{std::string("'") + key + "' is not an array"};
    return v;
}

std::vector<std::string> stringsAt(const Json& o, const char* key) {
    std::vector<std::string> out;
    for (const Json& v : arrayAt(o, key)) {
        if (!v.is_string())
            throw Bad{std::string("'") + key + "' holds a non-string"};
        out.push_back(v.get<std::string>());
    }
    return out;
}

LobbyRoom lobbyRoomFrom(const Json& o) {
    if (!o.is_object())
        throw Bad{"a room entry is not an object"};
    LobbyRoom e;
    e.name = stringAt(o, "name");
    e.open = booleanAt(o, "open");
    e.players = static_cast<int>(integerAt(o, "players", 0, kInt32Max));
    e.maxPlayers = static_cast<int>(integerAt(o, "maxPlayers", 0, kInt32Max));
    e.properties = objectAt(o, "properties");
    return e;
}

std::vector<LobbyRoom> lobbyRoomsAt(const Json& o, const char* key) {
    std::vector<LobbyRoom> out;
    for (const Json& e : arrayAt(o, key))
        out.push_back(lobbyRoomFrom(e));
    return out;
}

PlayerState playerFrom(const Json& o) {
    if (!o.is_object())
        throw Bad{"a player is not an object"};
    PlayerState p;
    p.actor = actorAt(o, "actor");
    p.nickName = stringAt(o, "nickName");
    if (auto it = o.find("userId"); it != o.end() && it->is_string())
        p.userId = it->get<std::string>();
    p.score = static_cast<std::int32_t>(integerAt(o, "score", kInt32Min, kInt32Max));
    p.properties = objectAt(o, "properties");
    p.away = optionalFlag(o, "away");
    return p;
}

RoomState roomFrom(const Json& o) {
    if (!o.is_object())
        throw Bad{"'room' is not an object"};
    RoomState r;
    r.name = stringAt(o, "name");
    r.open = booleanAt(o, "open");
    r.visible = booleanAt(o, "visible");
    r.maxPlayers = static_cast<int>(integerAt(o, "maxPlayers", 0, kInt32Max));
    r.publishUserId = booleanAt(o, "publishUserId");
    r.properties = objectAt(o, "properties");
    r.lobbyProperties = stringsAt(o, "lobbyProperties");
    r.master = actorAt(o, "master");
    for (const Json& p : arrayAt(o, "players"))
        r.players.push_back(playerFrom(p));
    return r;
}

Limits limitsFrom(const Json& o) {
    Limits l;
    const auto read = [&](const char* key, int& field) {
        if (auto it = o.find(key); it != o.end() && it->is_number_integer())
            field = static_cast<int>(std::clamp<std::int64_t>(it->get<std::int64_t>(), 0, kInt32Max));
    };
    read("maxMessageBytes", l.maxMessageBytes);
    read("messagesPerSecond", l.messagesPerSecond);
    read("messageBurst", l.messageBurst);
    read("maxPlayersPerRoom", l.maxPlayersPerRoom);
    read("maxRoomPropertyBytes", l.maxRoomPropertyBytes);
    read("maxPlayerPropertyBytes", l.maxPlayerPropertyBytes);
    read("maxRooms", l.maxRooms);
    read("idleTimeoutSeconds", l.idleTimeoutSeconds);
    read("seatHoldSeconds", l.seatHoldSeconds);
    return l;
}

Body bodyFrom(const std::string& t, const Json& o) {
    using namespace message;
    if (t == name::welcome) {
        Welcome w;
        w.userId = stringAt(o, "userId");
        w.version = optionalString(o, "version");
        if (auto it = o.find("limits"); it != o.end() && it->is_object())
            w.limits = limitsFrom(*it);
        return w;
    }
    if (t == name::roomList)
        return RoomList{lobbyRoomsAt(o, "rooms"), optionalFlag(o, "truncated")};
    if (t == name::roomListUpdate) {
        RoomListUpdate u;
        if (o.contains("rooms"))
            u.rooms = lobbyRoomsAt(o, "rooms");
        if (o.contains("removed"))
            u.removed = stringsAt(o, "removed");
        return u;
    }
    if (t == name::lobbyLeft)
        return LobbyLeft{};
    if (t == name::joined) {
        Joined j{booleanAt(o, "created"), actorAt(o, "actor"), roomFrom(need(o, "room")), {}, 0};
        j.seatToken = optionalString(o, "seatToken");
        return j;
    }
    if (t == name::rejoined) {
        Rejoined r{actorAt(o, "actor"), stringAt(o, "seatToken"), 0, 0};
        r.missed = static_cast<std::uint64_t>(integerAt(o, "missed", 0, kMaxRequestId));
        return r;
    }
    if (t == name::redirect)
        return Redirect{stringAt(o, "url"), stringAt(o, "room")};
    if (t == name::playerAway)
        return PlayerAway{actorAt(o, "actor"), static_cast<int>(integerAt(o, "seconds", 0, 86'400))};
    if (t == name::playerBack)
        return PlayerBack{actorAt(o, "actor")};
    if (t == name::left)
        return Left{};
    if (t == name::playerJoined)
        return PlayerJoined{playerFrom(need(o, "player"))};
    if (t == name::playerLeft) {
        // A missing reason counts as a dropped connection.
        const auto it = o.find("reason");
        return PlayerLeft{actorAt(o, "actor"),
                          it != o.end() && it->is_string() ? it->get<std::string>() : "disconnected"};
    }
    if (t == name::masterChanged) {
        const auto it = o.find("previous");
        const int previous = it != o.end() && it->is_number_integer()
                                 ? static_cast<int>(integer(*it, "previous", 0, kInt32Max))
                                 : 0;
        return MasterChanged{actorAt(o, "actor"), previous};
    }
    if (t == name::roomProperties)
        return RoomProperties{objectAt(o, "changed"), actorAt(o, "by")};
    if (t == name::roomOptions)
        return RoomOptions{booleanAt(o, "open"), booleanAt(o, "visible"),
                           static_cast<int>(integerAt(o, "maxPlayers", 0, kInt32Max)),
                           stringsAt(o, "lobbyProperties"), actorAt(o, "by")};
    if (t == name::playerProperties)
        return PlayerProperties{actorAt(o, "actor"), objectAt(o, "changed"), actorAt(o, "by")};
    if (t == name::playerScore)
        return PlayerScore{actorAt(o, "actor"),
                           static_cast<std::int32_t>(integerAt(o, "score", kInt32Min, kInt32Max)),
                           actorAt(o, "by")};
    if (t == name::playerNickName)
        return PlayerNickName{actorAt(o, "actor"), stringAt(o, "nickName")};
    if (t == name::rpc) {
        Rpc r;
        r.from = actorAt(o, "from");
        r.name = stringAt(o, "name");
        if (o.contains("args"))
            for (const Json& a : arrayAt(o, "args"))
                r.args.push_back(static_cast<std::int32_t>(integer(a, "args", kInt32Min, kInt32Max)));
        return r;
    }
    if (t == name::event) {
        Event e;
        e.from = actorAt(o, "from");
        e.code = static_cast<int>(integerAt(o, "code", 0, kMaxEventCode));
        if (auto it = o.find("data"); it != o.end())
            e.data = *it;
        return e;
    }
    if (t == name::pong) {
        Pong p;
        if (auto it = o.find("echo"); it != o.end())
            p.echo = *it;
        return p;
    }
    if (t == name::error)
        return Error{stringAt(o, "code"), optionalString(o, "message"), optionalString(o, "request"),
                     optionalFlag(o, "fatal")};
    return Unknown{t};
}

} // namespace

std::string_view errorCodeName(ErrorCode code) {
    switch (code) {
    case ErrorCode::BadMessage:
        return "bad_message";
    case ErrorCode::HelloExpected:
        return "hello_expected";
    case ErrorCode::HelloTimeout:
        return "hello_timeout";
    case ErrorCode::MessageTooBig:
        return "message_too_big";
    case ErrorCode::RateLimited:
        return "rate_limited";
    case ErrorCode::LimitExceeded:
        return "limit_exceeded";
    case ErrorCode::SendQueueFull:
        return "send_queue_full";
    case ErrorCode::AlreadyInRoom:
        return "already_in_room";
    case ErrorCode::NotInRoom:
        return "not_in_room";
    case ErrorCode::RoomExists:
        return "room_exists";
    case ErrorCode::RoomNotFound:
        return "room_not_found";
    case ErrorCode::RoomClosed:
        return "room_closed";
    case ErrorCode::RoomFull:
        return "room_full";
    case ErrorCode::NoMatch:
        return "no_match";
    case ErrorCode::TooManyRooms:
        return "too_many_rooms";
    case ErrorCode::NoSuchActor:
        return "no_such_actor";
    case ErrorCode::NotMaster:
        return "not_master";
    case ErrorCode::PropertiesChanged:
        return "properties_changed";
    case ErrorCode::InvalidValue:
        return "invalid_value";
    case ErrorCode::SeatNotFound:
        return "seat_not_found";
    case ErrorCode::TokenUsed:
        return "token_used";
    case ErrorCode::TokenExpired:
        return "token_expired";
    case ErrorCode::SeatLost:
        return "seat_lost";
    case ErrorCode::DirectoryUnavailable:
        return "directory_unavailable";
    }
    return "bad_message";
}

bool isFatal(ErrorCode code) {
    switch (code) {
    case ErrorCode::BadMessage:
    case ErrorCode::HelloExpected:
    case ErrorCode::HelloTimeout:
    case ErrorCode::MessageTooBig:
    case ErrorCode::RateLimited:
    case ErrorCode::LimitExceeded:
    case ErrorCode::SendQueueFull:
        return true;
    default:
        return false;
    }
}

ClientMessage invalidMessage(ErrorCode code, std::string message) {
    return ClientMessage{"", std::nullopt, request::Invalid{code, std::move(message)}};
}

ClientMessage decodeRequest(std::string_view text) {
    if (!nestingWithinLimit(text))
        return invalidMessage(ErrorCode::BadMessage,
                              "values may be nested at most " + std::to_string(kMaxNesting) + " deep");
    const Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded())
        return invalidMessage(ErrorCode::BadMessage, "the message is not JSON");
    if (!parsed.is_object())
        return invalidMessage(ErrorCode::BadMessage, "the message is not a JSON object");
    const auto type = parsed.find("t");
    if (type == parsed.end() || !type->is_string())
        return invalidMessage(ErrorCode::BadMessage, "the message has no type \"t\"");

    ClientMessage message;
    const auto& typeName = type->get_ref<const std::string&>();
    // A type too long to be one of ours is not echoed back in the error.
    if (typeName.size() <= kMaxKeyBytes)
        message.type = typeName;
    try {
        const Fields fields(parsed);
        if (fields.find("id"))
            message.id =
                static_cast<std::uint64_t>(fields.integer("id", 0, static_cast<std::int64_t>(kMaxRequestId)));
        message.body = readBody(typeName, fields);
    } catch (const Refused& e) {
        message.body = request::Invalid{ErrorCode::BadMessage, e.what()};
    }
    return message;
}

std::string_view typeOf(const Request& request) {
    static constexpr std::string_view kTypes[] = {name::hello,
                                                  name::setNickName,
                                                  name::joinLobby,
                                                  name::leaveLobby,
                                                  name::createRoom,
                                                  name::joinRoom,
                                                  name::joinRandomRoom,
                                                  name::rejoinRoom,
                                                  name::leaveRoom,
                                                  name::setRoomProperties,
                                                  name::setRoomOptions,
                                                  name::setPlayerProperties,
                                                  name::setScore,
                                                  name::addScore,
                                                  name::setMaster,
                                                  name::rpc,
                                                  name::event,
                                                  name::ping,
                                                  ""};
    static_assert(std::size(kTypes) == std::variant_size_v<Request>);
    return kTypes[request.index()];
}

std::string encodeRequest(const Request& request, std::uint64_t id) {
    Json out = Json::object();
    out["t"] = typeOf(request);
    if (id != 0)
        out["id"] = id;
    std::visit(RequestJson{out}, request);
    return compactJson(out);
}

std::string compactJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

message::Error errorMessage(ErrorCode code, std::string_view text, std::string_view request) {
    return message::Error{std::string(errorCodeName(code)), std::string(text), std::string(request),
                          isFatal(code)};
}

std::string encodeMessage(const ServerMessage& message) {
    const std::string_view type = kMessageTypes[message.body.index()];
    if (type.empty())
        return {};
    // Every server message starts with its type, the request's id when it answers one, and the time.
    Json m = Json::object();
    m["t"] = type;
    if (message.id)
        m["id"] = *message.id;
    m["time"] = message.time;
    std::visit(MessageJson{m}, message.body);
    // Room messages carry their number in the room; joined and rejoined hold theirs in the body.
    if (message.seq != 0 && !m.contains("seq"))
        m["seq"] = message.seq;
    return compactJson(m);
}

ServerMessage decodeMessage(std::string_view text) {
    ServerMessage out;
    if (!nestingWithinLimit(text)) {
        out.body = message::Malformed{"nested too deep"};
        return out;
    }
    const Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) {
        out.body = message::Malformed{"not JSON"};
        return out;
    }
    if (!doc.is_object()) {
        out.body = message::Malformed{"not a JSON object"};
        return out;
    }
    try {
        const std::string t = stringAt(doc, "t");
        out.time = integerAt(doc, "time", 0, std::numeric_limits<std::int64_t>::max());
        if (auto it = doc.find("id"); it != doc.end() && !it->is_null())
            out.id = static_cast<std::uint64_t>(integer(*it, "id", 0, kMaxRequestId));
        if (auto it = doc.find("seq"); it != doc.end() && !it->is_null())
            out.seq = static_cast<std::uint64_t>(integer(*it, "seq", 0, kMaxRequestId));
        out.body = bodyFrom(t, doc);
        if (auto* joined = std::get_if<message::Joined>(&out.body))
            joined->seq = out.seq;
        if (auto* rejoined = std::get_if<message::Rejoined>(&out.body))
            rejoined->seq = out.seq;
    } catch (const Bad& bad) {
        out.body = message::Malformed{bad.why};
    }
    return out;
}

} // namespace lumbrik::rooms_wire
