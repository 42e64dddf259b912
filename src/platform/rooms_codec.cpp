#include "platform/rooms_codec.h"

#include <algorithm>

namespace lumbrik::rooms {

using nlohmann::json;

namespace {

// ---- validation of requests ----

std::string lengthProblem(std::string_view what, std::string_view text, std::size_t min, std::size_t max) {
    if (text.size() < min || text.size() > max)
        return std::string(what) + " must be " + std::to_string(min) + " to " + std::to_string(max) +
               " bytes, not " + std::to_string(text.size());
    return {};
}

std::string keysProblem(std::string_view what, const rooms_wire::Json& object, bool required) {
    if (object.is_null() && !required)
        return {};
    if (!object.is_object())
        return std::string(what) + " must be an object";
    for (const auto& [key, value] : object.items()) {
        if (auto p = lengthProblem(std::string(what) + " key", key, 1, rooms_wire::kMaxKeyBytes); !p.empty())
            return p;
    }
    return {};
}

std::string keyListProblem(const std::vector<std::string>& keys) {
    if (keys.size() > rooms_wire::kMaxLobbyKeys)
        return "at most 32 lobby properties";
    for (const auto& k : keys) {
        if (auto p = lengthProblem("a lobby property", k, 1, rooms_wire::kMaxKeyBytes); !p.empty())
            return p;
    }
    return {};
}

std::string creationProblem(const rooms_wire::RoomSetup& room) {
    if (auto p = lengthProblem("the room name", room.name, 0, rooms_wire::kMaxRoomNameBytes); !p.empty())
        return p;
    if (room.maxPlayers < 0)
        return "maxPlayers must not be negative";
    if (auto p = keysProblem("properties", room.properties, false); !p.empty())
        return p;
    return keyListProblem(room.lobbyProperties);
}

std::string targetProblem(const rooms_wire::Target& to) {
    if (to.kind != rooms_wire::Target::Kind::Actors)
        return {};
    for (int a : to.actors)
        if (a < 1)
            return "target actors are numbers from 1";
    return {};
}

struct RequestProblem {
    std::string operator()(const req::Hello& r) const {
        if (auto p = lengthProblem("the version", r.version, 1, rooms_wire::kMaxVersionBytes); !p.empty())
            return p;
        return lengthProblem("the nick name", r.nickName, 0, rooms_wire::kMaxNickNameBytes);
    }
    std::string operator()(const req::SetNickName& r) const {
        return lengthProblem("the nick name", r.nickName, 0, rooms_wire::kMaxNickNameBytes);
    }
    std::string operator()(const req::JoinLobby&) const { return {}; }
    std::string operator()(const req::LeaveLobby&) const { return {}; }
    std::string operator()(const req::CreateRoom& r) const { return creationProblem(r.setup); }
    std::string operator()(const req::JoinRoom& r) const {
        return lengthProblem("the room name", r.name, 1, rooms_wire::kMaxRoomNameBytes);
    }
    std::string operator()(const req::RejoinRoom& r) const {
        if (auto p = lengthProblem("the room name", r.name, 1, rooms_wire::kMaxRoomNameBytes); !p.empty())
            return p;
        return lengthProblem("the seat token", r.token, 1, rooms_wire::kMaxKeyBytes);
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
            return lengthProblem("the server time key", r.serverTimeKey, 1, rooms_wire::kMaxKeyBytes);
        return {};
    }
    std::string operator()(const req::SetRoomOptions& r) const {
        const auto& c = r;
        if (!c.open && !c.visible && !c.maxPlayers && !c.lobbyProperties)
            return "a room options change needs at least one field";
        if (c.maxPlayers && *c.maxPlayers < 1)
            return "maxPlayers must be at least 1";
        return c.lobbyProperties ? keyListProblem(*c.lobbyProperties) : std::string{};
    }
    std::string operator()(const req::SetPlayerProperties& r) const {
        if (r.actor && *r.actor < 1)
            return "actor numbers start at 1";
        if (auto p = keysProblem("properties", r.properties, true); !p.empty())
            return p;
        return keysProblem("expected", r.expected, false);
    }
    std::string operator()(const req::SetScore& r) const {
        return r.actor && *r.actor < 1 ? "actor numbers start at 1" : "";
    }
    std::string operator()(const req::AddScore& r) const {
        return r.actor && *r.actor < 1 ? "actor numbers start at 1" : "";
    }
    std::string operator()(const req::SetMaster& r) const {
        return r.actor < 1 ? "actor numbers start at 1" : "";
    }
    std::string operator()(const req::Rpc& r) const {
        if (auto p = lengthProblem("the RPC name", r.name, 1, rooms_wire::kMaxRpcNameBytes); !p.empty())
            return p;
        if (r.args.size() > rooms_wire::kMaxRpcArgs)
            return "at most 32 RPC arguments";
        return targetProblem(r.to);
    }
    std::string operator()(const req::Event& r) const {
        if (r.code < 0 || r.code > rooms_wire::kMaxEventCode)
            return "event codes are 0 to 255";
        return targetProblem(r.to);
    }
    std::string operator()(const req::Ping&) const { return {}; }
    std::string operator()(const req::Invalid& r) const { return r.message.empty() ? "invalid" : r.message; }
};

} // namespace

std::string_view typeOf(const Request& request) {
    return rooms_wire::typeOf(request);
}

std::string encode(const Request& request, std::uint64_t id) {
    return rooms_wire::encodeRequest(request, id);
}

std::string validate(const Request& request) {
    return std::visit(RequestProblem{}, request);
}

std::string encodePing(std::int64_t localMicros) {
    return "{\"t\":\"ping\",\"echo\":" + std::to_string(localMicros) + "}";
}

rooms_wire::RoomSetup setupOf(const RoomCreation& room) {
    rooms_wire::RoomSetup setup;
    setup.name = room.name;
    setup.maxPlayers = room.maxPlayers;
    setup.visible = room.visible;
    setup.open = room.open;
    setup.publishUserId = room.publishUserId;
    setup.properties = room.properties;
    setup.lobbyProperties = room.lobbyProperties;
    return setup;
}

rooms_wire::Target targetOf(const RoomTarget& to) {
    return {static_cast<rooms_wire::Target::Kind>(to.kind), to.actors};
}

req::SetRoomOptions optionsOf(const RoomOptionsChange& change) {
    return {change.open, change.visible, change.maxPlayers, change.lobbyProperties};
}

std::optional<int> actorOf(int actor) {
    return actor == 0 ? std::nullopt : std::optional<int>(actor);
}

ServerMessage decode(std::string_view text) {
    return rooms_wire::decodeMessage(text);
}

RoomEntry entryOf(const rooms_wire::LobbyRoom& room) {
    return {room.name, room.open, room.players, room.maxPlayers, room.properties};
}

std::vector<RoomEntry> entriesOf(const std::vector<rooms_wire::LobbyRoom>& rooms) {
    std::vector<RoomEntry> out;
    out.reserve(rooms.size());
    for (const auto& room : rooms)
        out.push_back(entryOf(room));
    return out;
}

RoomPlayer playerOf(const rooms_wire::PlayerState& player) {
    RoomPlayer p;
    p.actor = player.actor;
    p.nickName = player.nickName;
    p.userId = player.userId.value_or("");
    p.score = player.score;
    p.properties = player.properties;
    p.away = player.away;
    return p;
}

Room roomOf(const rooms_wire::RoomState& room) {
    Room r;
    r.name = room.name;
    r.open = room.open;
    r.visible = room.visible;
    r.maxPlayers = room.maxPlayers;
    r.publishUserId = room.publishUserId;
    r.properties = room.properties;
    r.lobbyProperties = room.lobbyProperties;
    r.master = room.master;
    for (const auto& p : room.players)
        r.players.push_back(playerOf(p));
    std::sort(r.players.begin(), r.players.end(),
              [](const RoomPlayer& a, const RoomPlayer& b) { return a.actor < b.actor; });
    for (auto& p : r.players)
        p.master = p.actor == r.master;
    return r;
}

RoomsError errorOf(const msg::Error& error, std::uint64_t id) {
    return {error.code, error.message, error.request, error.fatal, id};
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
            *it = entryOf(entry);
        else
            list.push_back(entryOf(entry));
    }
}

} // namespace lumbrik::rooms
