#include "rooms/rooms_codec.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace lumbrik::server::rooms {

namespace {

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
        return value ? checkedText(*value, key, minBytes, maxBytes) : fallback;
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
    if (type == "hello")
        return Hello{f.text("version", 1, kMaxVersionBytes), f.text("nickName", 0, kMaxNickNameBytes, ""),
                     f.flag("reconnect").value_or(false)};
    if (type == "setNickName")
        return SetNickName{f.text("nickName", 0, kMaxNickNameBytes)};
    if (type == "joinLobby")
        return JoinLobby{};
    if (type == "leaveLobby")
        return LeaveLobby{};
    if (type == "createRoom")
        return CreateRoom{readSetup(f)};
    if (type == "joinRoom")
        return JoinRoom{f.text("name", 1, kMaxRoomNameBytes)};
    if (type == "joinRandomRoom") {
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
    if (type == "rejoinRoom")
        return RejoinRoom{
            f.text("name", 1, kMaxRoomNameBytes), f.text("token", 1, kMaxKeyBytes),
            static_cast<std::uint64_t>(
                f.optionalInteger("since", 0, static_cast<std::int64_t>(kMaxRequestId)).value_or(0))};
    if (type == "leaveRoom")
        return LeaveRoom{};
    if (type == "setRoomProperties") {
        SetRoomProperties set;
        f.require("properties");
        set.properties = f.table("properties");
        set.expected = f.table("expected");
        set.serverTimeKey = f.text("serverTimeKey", 1, kMaxKeyBytes, "");
        return set;
    }
    if (type == "setRoomOptions") {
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
    if (type == "setPlayerProperties") {
        SetPlayerProperties set;
        set.actor = optionalActor(f);
        f.require("properties");
        set.properties = f.table("properties");
        set.expected = f.table("expected");
        return set;
    }
    if (type == "setScore")
        return SetScore{optionalActor(f),
                        static_cast<std::int32_t>(f.integer("score", Fields::kMinInt32, Fields::kMaxInt32))};
    if (type == "addScore")
        return AddScore{optionalActor(f),
                        static_cast<std::int32_t>(f.integer("delta", Fields::kMinInt32, Fields::kMaxInt32))};
    if (type == "setMaster")
        return SetMaster{static_cast<int>(f.integer("actor", 1, Fields::kMaxInt32))};
    if (type == "rpc") {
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
    if (type == "event") {
        Event event;
        event.code = static_cast<int>(f.integer("code", 0, kMaxEventCode));
        if (const Json* data = f.find("data"))
            event.data = *data;
        event.to = f.target({Target::Kind::Others, {}});
        return event;
    }
    if (type == "ping") {
        Ping ping;
        if (const Json* echo = f.find("echo"))
            ping.echo = *echo;
        return ping;
    }
    throw Refused("unknown message type");
}

// Every server message starts with its type, the request's id when it answers one, and the time.
Json envelope(const char* type, std::int64_t time, RequestId id = std::nullopt) {
    Json message = Json::object();
    message["t"] = type;
    if (id)
        message["id"] = *id;
    message["time"] = time;
    return message;
}

std::string dumped(const Json& message) {
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json entryJson(const Room& room) {
    Json entry = Json::object();
    entry["name"] = room.name;
    entry["open"] = room.open;
    entry["players"] = room.players.size();
    entry["maxPlayers"] = room.maxPlayers;
    entry["properties"] = room.lobbyView();
    return entry;
}

Json playerJson(const Room& room, const Player& player) {
    Json out = Json::object();
    out["actor"] = player.actor;
    out["nickName"] = player.nickName;
    if (room.publishUserId)
        out["userId"] = player.userId;
    out["score"] = player.score;
    out["properties"] = player.properties;
    if (player.away)
        out["away"] = true;
    return out;
}

Json entriesJson(const std::vector<const Room*>& rooms) {
    Json list = Json::array();
    for (const Room* room : rooms)
        list.push_back(entryJson(*room));
    return list;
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

std::uint16_t closeCodeFor(ErrorCode code) {
    return code == ErrorCode::MessageTooBig ? 1009 : 1008;
}

ClientMessage invalidMessage(ErrorCode code, std::string message) {
    return ClientMessage{"", std::nullopt, request::Invalid{code, std::move(message)}};
}

ClientMessage decodeClientMessage(std::string_view text) {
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

std::string compactJson(const Json& value) {
    return dumped(value);
}

std::string encodeWelcome(std::int64_t time, RequestId id, std::string_view userId, std::string_view version,
                          const RoomsLimits& limits) {
    Json m = envelope("welcome", time, id);
    m["userId"] = userId;
    m["version"] = version;
    Json l = Json::object();
    l["maxMessageBytes"] = limits.maxMessageBytes;
    // Whole numbers, as the settings are.
    l["messagesPerSecond"] = static_cast<std::int64_t>(limits.messagesPerSecond);
    l["messageBurst"] = static_cast<std::int64_t>(limits.messageBurst);
    l["maxPlayersPerRoom"] = limits.maxPlayersPerRoom;
    l["maxRoomPropertyBytes"] = limits.maxRoomPropertyBytes;
    l["maxPlayerPropertyBytes"] = limits.maxPlayerPropertyBytes;
    l["maxRooms"] = limits.maxRooms;
    l["idleTimeoutSeconds"] = limits.idleTimeoutSeconds;
    l["seatHoldSeconds"] = limits.seatHoldSeconds;
    m["limits"] = std::move(l);
    return dumped(m);
}

std::string encodeRoomList(std::int64_t time, RequestId id, const std::vector<const Room*>& rooms) {
    Json m = envelope("roomList", time, id);
    m["rooms"] = entriesJson(rooms);
    return dumped(m);
}

std::string encodeRoomListUpdate(std::int64_t time, const std::vector<const Room*>& rooms,
                                 const std::vector<std::string>& removed) {
    Json m = envelope("roomListUpdate", time);
    m["rooms"] = entriesJson(rooms);
    m["removed"] = removed;
    return dumped(m);
}

std::string encodeLobbyLeft(std::int64_t time, RequestId id) {
    return dumped(envelope("lobbyLeft", time, id));
}

std::string encodeJoined(std::int64_t time, RequestId id, bool created, int actor, const Room& room,
                         std::string_view seatToken, std::uint64_t seq) {
    Json m = envelope("joined", time, id);
    m["created"] = created;
    m["actor"] = actor;
    if (!seatToken.empty()) {
        m["seatToken"] = seatToken;
        m["seq"] = seq;
    }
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
        players.push_back(playerJson(room, player));
    r["players"] = std::move(players);
    m["room"] = std::move(r);
    return dumped(m);
}

std::string encodeRejoined(std::int64_t time, RequestId id, int actor, std::string_view seatToken,
                           std::uint64_t seq, std::size_t missed) {
    Json m = envelope("rejoined", time, id);
    m["actor"] = actor;
    m["seatToken"] = seatToken;
    m["seq"] = seq;
    m["missed"] = missed;
    return dumped(m);
}

std::string encodePlayerAway(std::int64_t time, int actor, int seconds) {
    Json m = envelope("playerAway", time);
    m["actor"] = actor;
    m["seconds"] = seconds;
    return dumped(m);
}

std::string encodePlayerBack(std::int64_t time, int actor) {
    Json m = envelope("playerBack", time);
    m["actor"] = actor;
    return dumped(m);
}

std::string withSeq(std::string text, std::uint64_t seq) {
    // Every server message is one JSON object: the number goes in before its closing brace.
    if (!text.empty() && text.back() == '}')
        text.insert(text.size() - 1, ",\"seq\":" + std::to_string(seq));
    return text;
}

std::string encodeLeft(std::int64_t time, RequestId id) {
    return dumped(envelope("left", time, id));
}

std::string encodePlayerJoined(std::int64_t time, const Room& room, const Player& player) {
    Json m = envelope("playerJoined", time);
    m["player"] = playerJson(room, player);
    return dumped(m);
}

std::string encodePlayerLeft(std::int64_t time, int actor, std::string_view reason) {
    Json m = envelope("playerLeft", time);
    m["actor"] = actor;
    m["reason"] = reason;
    return dumped(m);
}

std::string encodeMasterChanged(std::int64_t time, int actor, int previous) {
    Json m = envelope("masterChanged", time);
    m["actor"] = actor;
    m["previous"] = previous;
    return dumped(m);
}

std::string encodeRoomProperties(std::int64_t time, const Json& changed, int by) {
    Json m = envelope("roomProperties", time);
    m["changed"] = changed;
    m["by"] = by;
    return dumped(m);
}

std::string encodeRoomOptions(std::int64_t time, const Room& room, int by) {
    Json m = envelope("roomOptions", time);
    m["open"] = room.open;
    m["visible"] = room.visible;
    m["maxPlayers"] = room.maxPlayers;
    m["lobbyProperties"] = room.lobbyProperties;
    m["by"] = by;
    return dumped(m);
}

std::string encodePlayerProperties(std::int64_t time, int actor, const Json& changed, int by) {
    Json m = envelope("playerProperties", time);
    m["actor"] = actor;
    m["changed"] = changed;
    m["by"] = by;
    return dumped(m);
}

std::string encodePlayerScore(std::int64_t time, int actor, std::int32_t score, int by) {
    Json m = envelope("playerScore", time);
    m["actor"] = actor;
    m["score"] = score;
    m["by"] = by;
    return dumped(m);
}

std::string encodePlayerNickName(std::int64_t time, int actor, std::string_view nickName) {
    Json m = envelope("playerNickName", time);
    m["actor"] = actor;
    m["nickName"] = nickName;
    return dumped(m);
}

std::string encodeRpc(std::int64_t time, int from, std::string_view name,
                      const std::vector<std::int32_t>& args) {
    Json m = envelope("rpc", time);
    m["from"] = from;
    m["name"] = name;
    m["args"] = args;
    return dumped(m);
}

std::string encodeEvent(std::int64_t time, int from, int code, const Json& data) {
    Json m = envelope("event", time);
    m["from"] = from;
    m["code"] = code;
    m["data"] = data;
    return dumped(m);
}

std::string encodePong(std::int64_t time, RequestId id, const Json& echo) {
    Json m = envelope("pong", time, id);
    m["echo"] = echo;
    return dumped(m);
}

std::string encodeError(std::int64_t time, RequestId id, ErrorCode code, std::string_view message,
                        std::string_view request) {
    Json m = envelope("error", time, id);
    m["code"] = errorCodeName(code);
    m["message"] = message;
    m["request"] = request.empty() ? Json() : Json(request);
    m["fatal"] = isFatal(code);
    return dumped(m);
}

} // namespace lumbrik::server::rooms
