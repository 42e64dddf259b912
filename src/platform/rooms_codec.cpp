#include "platform/rooms_codec.h"

#include <algorithm>
#include <limits>

namespace lumbrik::rooms {

using nlohmann::json;

namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kIdMax = 9007199254740991; // 2^53 - 1

// Invalid bytes in a string become U+FFFD: the server refuses a frame that is not UTF-8.
std::string dumpCompact(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

json targetJson(const RoomTarget& to) {
    switch (to.kind) {
    case RoomTarget::Kind::All:
        return "all";
    case RoomTarget::Kind::Others:
        return "others";
    case RoomTarget::Kind::Master:
        return "master";
    case RoomTarget::Kind::Actors:
        break;
    }
    json actors = json::array();
    for (int a : to.actors)
        actors.push_back(a);
    return actors;
}

json strings(const std::vector<std::string>& list) {
    json out = json::array();
    for (const auto& s : list)
        out.push_back(s);
    return out;
}

json creationJson(const RoomCreation& room) {
    json out = json::object();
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
        out["lobbyProperties"] = strings(room.lobbyProperties);
    return out;
}

struct RequestJson {
    json& out;

    void operator()(const req::Hello& r) {
        out["version"] = r.version;
        if (!r.nickName.empty())
            out["nickName"] = r.nickName;
        if (r.reconnect)
            out["reconnect"] = true;
    }
    void operator()(const req::RejoinRoom& r) {
        out["name"] = r.name;
        out["token"] = r.token;
        out["since"] = r.since;
    }
    void operator()(const req::SetNickName& r) { out["nickName"] = r.nickName; }
    void operator()(const req::JoinLobby&) {}
    void operator()(const req::LeaveLobby&) {}
    void operator()(const req::CreateRoom& r) { out.update(creationJson(r.room)); }
    void operator()(const req::JoinRoom& r) { out["name"] = r.name; }
    void operator()(const req::JoinRandomRoom& r) {
        if (r.filter.is_object() && !r.filter.empty())
            out["filter"] = r.filter;
        if (!r.filterValue.is_null())
            out["filterValue"] = r.filterValue;
        if (r.maxPlayers != 0)
            out["maxPlayers"] = r.maxPlayers;
        if (r.create)
            out["create"] = creationJson(*r.create);
    }
    void operator()(const req::LeaveRoom&) {}
    void operator()(const req::SetRoomProperties& r) {
        out["properties"] = r.properties;
        if (r.expected.is_object() && !r.expected.empty())
            out["expected"] = r.expected;
        if (!r.serverTimeKey.empty())
            out["serverTimeKey"] = r.serverTimeKey;
    }
    void operator()(const req::SetRoomOptions& r) {
        if (r.change.open)
            out["open"] = *r.change.open;
        if (r.change.visible)
            out["visible"] = *r.change.visible;
        if (r.change.maxPlayers)
            out["maxPlayers"] = *r.change.maxPlayers;
        if (r.change.lobbyProperties)
            out["lobbyProperties"] = strings(*r.change.lobbyProperties);
    }
    void operator()(const req::SetPlayerProperties& r) {
        if (r.actor != 0)
            out["actor"] = r.actor;
        out["properties"] = r.properties;
        if (r.expected.is_object() && !r.expected.empty())
            out["expected"] = r.expected;
    }
    void operator()(const req::SetScore& r) {
        if (r.actor != 0)
            out["actor"] = r.actor;
        out["score"] = r.score;
    }
    void operator()(const req::AddScore& r) {
        if (r.actor != 0)
            out["actor"] = r.actor;
        out["delta"] = r.delta;
    }
    void operator()(const req::SetMaster& r) { out["actor"] = r.actor; }
    void operator()(const req::Rpc& r) {
        out["name"] = r.name;
        if (!r.args.empty())
            out["args"] = r.args;
        if (r.to.kind != RoomTarget::Kind::All)
            out["to"] = targetJson(r.to);
    }
    void operator()(const req::Event& r) {
        out["code"] = r.code;
        if (!r.data.is_null())
            out["data"] = r.data;
        if (r.to.kind != RoomTarget::Kind::Others)
            out["to"] = targetJson(r.to);
    }
    void operator()(const req::Ping& r) {
        if (!r.echo.is_null())
            out["echo"] = r.echo;
    }
};

// ---- validation of requests ----

std::string lengthProblem(std::string_view what, std::string_view text, std::size_t min, std::size_t max) {
    if (text.size() < min || text.size() > max)
        return std::string(what) + " must be " + std::to_string(min) + " to " + std::to_string(max) +
               " bytes, not " + std::to_string(text.size());
    return {};
}

std::string keysProblem(std::string_view what, const json& object, bool required) {
    if (object.is_null() && !required)
        return {};
    if (!object.is_object())
        return std::string(what) + " must be an object";
    for (const auto& [key, value] : object.items()) {
        if (auto p = lengthProblem(std::string(what) + " key", key, 1, 64); !p.empty())
            return p;
    }
    return {};
}

std::string keyListProblem(const std::vector<std::string>& keys) {
    if (keys.size() > 32)
        return "at most 32 lobby properties";
    for (const auto& k : keys) {
        if (auto p = lengthProblem("a lobby property", k, 1, 64); !p.empty())
            return p;
    }
    return {};
}

std::string creationProblem(const RoomCreation& room) {
    if (auto p = lengthProblem("the room name", room.name, 0, 128); !p.empty())
        return p;
    if (room.maxPlayers < 0)
        return "maxPlayers must not be negative";
    if (auto p = keysProblem("properties", room.properties, false); !p.empty())
        return p;
    return keyListProblem(room.lobbyProperties);
}

std::string targetProblem(const RoomTarget& to) {
    if (to.kind != RoomTarget::Kind::Actors)
        return {};
    for (int a : to.actors)
        if (a < 1)
            return "target actors are numbers from 1";
    return {};
}

struct RequestProblem {
    std::string operator()(const req::Hello& r) const {
        if (auto p = lengthProblem("the version", r.version, 1, 32); !p.empty())
            return p;
        return lengthProblem("the nick name", r.nickName, 0, 64);
    }
    std::string operator()(const req::SetNickName& r) const {
        return lengthProblem("the nick name", r.nickName, 0, 64);
    }
    std::string operator()(const req::JoinLobby&) const { return {}; }
    std::string operator()(const req::LeaveLobby&) const { return {}; }
    std::string operator()(const req::CreateRoom& r) const { return creationProblem(r.room); }
    std::string operator()(const req::JoinRoom& r) const {
        return lengthProblem("the room name", r.name, 1, 128);
    }
    std::string operator()(const req::RejoinRoom& r) const {
        if (auto p = lengthProblem("the room name", r.name, 1, 128); !p.empty())
            return p;
        return lengthProblem("the seat token", r.token, 1, 64);
    }
    std::string operator()(const req::JoinRandomRoom& r) const {
        if (auto p = keysProblem("the filter", r.filter, false); !p.empty())
            return p;
        if (r.maxPlayers < 0)
            return "maxPlayers must not be negative";
        return r.create ? creationProblem(*r.create) : std::string{};
    }
    std::string operator()(const req::LeaveRoom&) const { return {}; }
    std::string operator()(const req::SetRoomProperties& r) const {
        if (auto p = keysProblem("properties", r.properties, true); !p.empty())
            return p;
        if (auto p = keysProblem("expected", r.expected, false); !p.empty())
            return p;
        if (!r.serverTimeKey.empty())
            return lengthProblem("the server time key", r.serverTimeKey, 1, 64);
        return {};
    }
    std::string operator()(const req::SetRoomOptions& r) const {
        const auto& c = r.change;
        if (!c.open && !c.visible && !c.maxPlayers && !c.lobbyProperties)
            return "a room options change needs at least one field";
        if (c.maxPlayers && *c.maxPlayers < 1)
            return "maxPlayers must be at least 1";
        return c.lobbyProperties ? keyListProblem(*c.lobbyProperties) : std::string{};
    }
    std::string operator()(const req::SetPlayerProperties& r) const {
        if (r.actor < 0)
            return "actor numbers start at 1";
        if (auto p = keysProblem("properties", r.properties, true); !p.empty())
            return p;
        return keysProblem("expected", r.expected, false);
    }
    std::string operator()(const req::SetScore& r) const {
        return r.actor < 0 ? "actor numbers start at 1" : "";
    }
    std::string operator()(const req::AddScore& r) const {
        return r.actor < 0 ? "actor numbers start at 1" : "";
    }
    std::string operator()(const req::SetMaster& r) const {
        return r.actor < 1 ? "actor numbers start at 1" : "";
    }
    std::string operator()(const req::Rpc& r) const {
        if (auto p = lengthProblem("the RPC name", r.name, 1, 64); !p.empty())
            return p;
        if (r.args.size() > 32)
            return "at most 32 RPC arguments";
        return targetProblem(r.to);
    }
    std::string operator()(const req::Event& r) const {
        if (r.code < 0 || r.code > 255)
            return "event codes are 0 to 255";
        return targetProblem(r.to);
    }
    std::string operator()(const req::Ping&) const { return {}; }
};

// ---- decoding of server messages ----

struct Bad {
    std::string why;
};

const json& need(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end())
        throw Bad{std::string("no '") + key + "'"};
    return *it;
}

std::int64_t integer(const json& v, const char* key, std::int64_t lo, std::int64_t hi) {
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

std::int64_t integerAt(const json& o, const char* key, std::int64_t lo, std::int64_t hi) {
    return integer(need(o, key), key, lo, hi);
}

int actorAt(const json& o, const char* key) {
    return static_cast<int>(integerAt(o, key, 1, kInt32Max));
}

bool booleanAt(const json& o, const char* key) {
    const json& v = need(o, key);
    if (!v.is_boolean())
        throw Bad{std::string("'") + key + "' is not a boolean"};
    return v.get<bool>();
}

std::string stringAt(const json& o, const char* key) {
    const json& v = need(o, key);
    if (!v.is_string())
        throw Bad{std::string("'") + key + "' is not a string"};
    return v.get<std::string>();
}

const json& objectAt(const json& o, const char* key) {
    const json& v = need(o, key);
    if (!v.is_object())
        throw Bad{std::string("'") + key + "' is not an object"};
    return v;
}

const json& arrayAt(const json& o, const char* key) {
    const json& v = need(o, key);
    if (!v.is_array())
        throw Bad{std::string("'") + key + "' is not an array"};
    return v;
}

std::vector<std::string> stringsAt(const json& o, const char* key) {
    std::vector<std::string> out;
    for (const json& v : arrayAt(o, key)) {
        if (!v.is_string())
            throw Bad{std::string("'") + key + "' holds a non-string"};
        out.push_back(v.get<std::string>());
    }
    return out;
}

RoomEntry entryFrom(const json& o) {
    if (!o.is_object())
        throw Bad{"a room entry is not an object"};
    RoomEntry e;
    e.name = stringAt(o, "name");
    e.open = booleanAt(o, "open");
    e.players = static_cast<int>(integerAt(o, "players", 0, kInt32Max));
    e.maxPlayers = static_cast<int>(integerAt(o, "maxPlayers", 0, kInt32Max));
    e.properties = objectAt(o, "properties");
    return e;
}

std::vector<RoomEntry> entriesAt(const json& o, const char* key) {
    std::vector<RoomEntry> out;
    for (const json& e : arrayAt(o, key))
        out.push_back(entryFrom(e));
    return out;
}

RoomPlayer playerFrom(const json& o) {
    if (!o.is_object())
        throw Bad{"a player is not an object"};
    RoomPlayer p;
    p.actor = actorAt(o, "actor");
    p.nickName = stringAt(o, "nickName");
    if (auto it = o.find("userId"); it != o.end() && it->is_string())
        p.userId = it->get<std::string>();
    p.score = static_cast<std::int32_t>(integerAt(o, "score", kInt32Min, kInt32Max));
    p.properties = objectAt(o, "properties");
    if (auto it = o.find("away"); it != o.end() && it->is_boolean())
        p.away = it->get<bool>();
    return p;
}

Room roomFrom(const json& o) {
    if (!o.is_object())
        throw Bad{"'room' is not an object"};
    Room r;
    r.name = stringAt(o, "name");
    r.open = booleanAt(o, "open");
    r.visible = booleanAt(o, "visible");
    r.maxPlayers = static_cast<int>(integerAt(o, "maxPlayers", 0, kInt32Max));
    r.publishUserId = booleanAt(o, "publishUserId");
    r.properties = objectAt(o, "properties");
    r.lobbyProperties = stringsAt(o, "lobbyProperties");
    r.master = actorAt(o, "master");
    for (const json& p : arrayAt(o, "players"))
        r.players.push_back(playerFrom(p));
    std::sort(r.players.begin(), r.players.end(),
              [](const RoomPlayer& a, const RoomPlayer& b) { return a.actor < b.actor; });
    for (auto& p : r.players)
        p.master = p.actor == r.master;
    return r;
}

RoomsLimits limitsFrom(const json& o) {
    RoomsLimits l;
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

msg::Body bodyFrom(const std::string& t, const json& o) {
    if (t == "welcome") {
        msg::Welcome w;
        w.userId = stringAt(o, "userId");
        if (auto it = o.find("version"); it != o.end() && it->is_string())
            w.version = it->get<std::string>();
        if (auto it = o.find("limits"); it != o.end() && it->is_object())
            w.limits = limitsFrom(*it);
        return w;
    }
    if (t == "roomList")
        return msg::RoomList{entriesAt(o, "rooms")};
    if (t == "roomListUpdate") {
        msg::RoomListUpdate u;
        if (o.contains("rooms"))
            u.rooms = entriesAt(o, "rooms");
        if (o.contains("removed"))
            u.removed = stringsAt(o, "removed");
        return u;
    }
    if (t == "lobbyLeft")
        return msg::LobbyLeft{};
    if (t == "joined") {
        msg::Joined j{booleanAt(o, "created"), actorAt(o, "actor"), roomFrom(need(o, "room")), {}};
        if (auto it = o.find("seatToken"); it != o.end() && it->is_string())
            j.seatToken = it->get<std::string>();
        return j;
    }
    if (t == "rejoined") {
        msg::Rejoined r{actorAt(o, "actor"), stringAt(o, "seatToken"), 0};
        r.missed = static_cast<std::size_t>(integerAt(o, "missed", 0, kIdMax));
        return r;
    }
    if (t == "playerAway")
        return msg::PlayerAway{actorAt(o, "actor"), static_cast<int>(integerAt(o, "seconds", 0, 86'400))};
    if (t == "playerBack")
        return msg::PlayerBack{actorAt(o, "actor")};
    if (t == "left")
        return msg::Left{};
    if (t == "playerJoined")
        return msg::PlayerJoined{playerFrom(need(o, "player"))};
    if (t == "playerLeft") {
        // Any reason but "left" means the connection went.
        const auto it = o.find("reason");
        const bool left = it != o.end() && it->is_string() && it->get<std::string>() == "left";
        return msg::PlayerLeft{actorAt(o, "actor"), !left};
    }
    if (t == "masterChanged") {
        const auto it = o.find("previous");
        const int previous = it != o.end() && it->is_number_integer()
                                 ? static_cast<int>(integer(*it, "previous", 0, kInt32Max))
                                 : 0;
        return msg::MasterChanged{actorAt(o, "actor"), previous};
    }
    if (t == "roomProperties")
        return msg::RoomProperties{objectAt(o, "changed"), actorAt(o, "by")};
    if (t == "roomOptions")
        return msg::RoomOptions{booleanAt(o, "open"), booleanAt(o, "visible"),
                                static_cast<int>(integerAt(o, "maxPlayers", 0, kInt32Max)),
                                stringsAt(o, "lobbyProperties"), actorAt(o, "by")};
    if (t == "playerProperties")
        return msg::PlayerProperties{actorAt(o, "actor"), objectAt(o, "changed"), actorAt(o, "by")};
    if (t == "playerScore")
        return msg::PlayerScore{actorAt(o, "actor"),
                                static_cast<std::int32_t>(integerAt(o, "score", kInt32Min, kInt32Max)),
                                actorAt(o, "by")};
    if (t == "playerNickName")
        return msg::PlayerNickName{actorAt(o, "actor"), stringAt(o, "nickName")};
    if (t == "rpc") {
        msg::Rpc r;
        r.from = actorAt(o, "from");
        r.name = stringAt(o, "name");
        if (o.contains("args"))
            for (const json& a : arrayAt(o, "args"))
                r.args.push_back(static_cast<std::int32_t>(integer(a, "args", kInt32Min, kInt32Max)));
        return r;
    }
    if (t == "event") {
        msg::Event e;
        e.from = actorAt(o, "from");
        e.code = static_cast<int>(integerAt(o, "code", 0, 255));
        if (auto it = o.find("data"); it != o.end())
            e.data = *it;
        return e;
    }
    if (t == "pong") {
        msg::Pong p;
        if (auto it = o.find("echo"); it != o.end())
            p.echo = *it;
        return p;
    }
    if (t == "error") {
        msg::Error e;
        e.error.code = stringAt(o, "code");
        if (auto it = o.find("message"); it != o.end() && it->is_string())
            e.error.message = it->get<std::string>();
        if (auto it = o.find("request"); it != o.end() && it->is_string())
            e.error.request = it->get<std::string>();
        if (auto it = o.find("fatal"); it != o.end() && it->is_boolean())
            e.error.fatal = it->get<bool>();
        return e;
    }
    return msg::Unknown{t};
}

} // namespace

std::string_view typeOf(const req::Request& request) {
    static constexpr std::string_view kTypes[] = {"hello",          "setNickName",
                                                  "joinLobby",      "leaveLobby",
                                                  "createRoom",     "joinRoom",
                                                  "joinRandomRoom", "rejoinRoom",
                                                  "leaveRoom",      "setRoomProperties",
                                                  "setRoomOptions", "setPlayerProperties",
                                                  "setScore",       "addScore",
                                                  "setMaster",      "rpc",
                                                  "event",          "ping"};
    static_assert(std::size(kTypes) == std::variant_size_v<req::Request>);
    return kTypes[request.index()];
}

std::string encode(const req::Request& request, std::uint64_t id) {
    json out = json::object();
    out["t"] = typeOf(request);
    if (id != 0)
        out["id"] = id;
    std::visit(RequestJson{out}, request);
    return dumpCompact(out);
}

std::string validate(const req::Request& request) {
    return std::visit(RequestProblem{}, request);
}

std::string encodePing(std::int64_t localMicros) {
    return "{\"t\":\"ping\",\"echo\":" + std::to_string(localMicros) + "}";
}

ServerMessage decode(std::string_view text) {
    ServerMessage out;
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        out.body = msg::Malformed{"not JSON"};
        return out;
    }
    if (!doc.is_object()) {
        out.body = msg::Malformed{"not a JSON object"};
        return out;
    }
    try {
        const std::string t = stringAt(doc, "t");
        out.time = integerAt(doc, "time", 0, std::numeric_limits<std::int64_t>::max());
        if (auto it = doc.find("id"); it != doc.end() && !it->is_null())
            out.id = static_cast<std::uint64_t>(integer(*it, "id", 0, kIdMax));
        if (auto it = doc.find("seq"); it != doc.end() && !it->is_null())
            out.seq = static_cast<std::uint64_t>(integer(*it, "seq", 0, kIdMax));
        out.body = bodyFrom(t, doc);
    } catch (const Bad& bad) {
        out.body = msg::Malformed{bad.why};
    }
    return out;
}

void mergeProperties(json& target, const json& changed) {
    if (!target.is_object())
        target = json::object();
    if (!changed.is_object())
        return;
    for (const auto& [key, value] : changed.items()) {
        if (value.is_null())
            target.erase(key);
        else
            target[key] = value;
    }
}

bool holdsAll(const json& current, const json& wanted) {
    if (!wanted.is_object())
        return false;
    for (const auto& [key, value] : wanted.items()) {
        const auto it = current.is_object() ? current.find(key) : current.end();
        const bool absent = !current.is_object() || it == current.end();
        if (value.is_null() ? !absent : (absent || *it != value))
            return false;
    }
    return true;
}

void applyRoomListUpdate(std::vector<RoomEntry>& list, const msg::RoomListUpdate& update) {
    for (const auto& name : update.removed)
        std::erase_if(list, [&](const RoomEntry& e) { return e.name == name; });
    for (const auto& entry : update.rooms) {
        auto it =
            std::find_if(list.begin(), list.end(), [&](const RoomEntry& e) { return e.name == entry.name; });
        if (it != list.end())
            *it = entry;
        else
            list.push_back(entry);
    }
}

} // namespace lumbrik::rooms
