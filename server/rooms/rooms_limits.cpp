#include "rooms/rooms_limits.h"

#include "platform/files.h"
#include "platform/utf8.h"

#include <functional>
#include <map>
#include <sstream>
#include <toml.hpp>

namespace lumbrik::server::rooms {

namespace {

struct Key {
    std::int64_t max;
    std::function<void(RoomsLimits&, std::int64_t)> set;
};

// The settings of the [rooms] section, each with its upper bound.
std::map<std::string, Key> settingKeys() {
    return {
        {"max_message_bytes",
         {1 << 24, [](RoomsLimits& l, std::int64_t v) { l.maxMessageBytes = static_cast<std::size_t>(v); }}},
        {"messages_per_second",
         {100'000, [](RoomsLimits& l, std::int64_t v) { l.messagesPerSecond = static_cast<double>(v); }}},
        {"message_burst",
         {100'000, [](RoomsLimits& l, std::int64_t v) { l.messageBurst = static_cast<double>(v); }}},
        {"max_players_per_room",
         {10'000, [](RoomsLimits& l, std::int64_t v) { l.maxPlayersPerRoom = static_cast<int>(v); }}},
        {"max_room_property_bytes",
         {1 << 24,
          [](RoomsLimits& l, std::int64_t v) { l.maxRoomPropertyBytes = static_cast<std::size_t>(v); }}},
        {"max_player_property_bytes",
         {1 << 24,
          [](RoomsLimits& l, std::int64_t v) { l.maxPlayerPropertyBytes = static_cast<std::size_t>(v); }}},
        {"max_rooms",
         {10'000'000, [](RoomsLimits& l, std::int64_t v) { l.maxRooms = static_cast<std::size_t>(v); }}},
        {"max_connections",
         {10'000'000,
          [](RoomsLimits& l, std::int64_t v) { l.maxConnections = static_cast<std::size_t>(v); }}},
        {"hello_timeout_seconds",
         {3600, [](RoomsLimits& l, std::int64_t v) { l.helloTimeoutSeconds = static_cast<int>(v); }}},
        {"idle_timeout_seconds",
         {86'400, [](RoomsLimits& l, std::int64_t v) { l.idleTimeoutSeconds = static_cast<int>(v); }}},
        {"seat_hold_seconds",
         {3600, [](RoomsLimits& l, std::int64_t v) { l.seatHoldSeconds = static_cast<int>(v); }}},
        {"max_send_queue_bytes",
         {std::int64_t{1} << 32,
          [](RoomsLimits& l, std::int64_t v) { l.maxSendQueueBytes = static_cast<std::size_t>(v); }}},
    };
}

} // namespace

std::vector<std::string> roomsSettingNames() {
    std::vector<std::string> names;
    for (const auto& entry : settingKeys())
        names.push_back(entry.first);
    return names;
}

RoomsLimitsResult loadRoomsLimits(const std::filesystem::path& file) {
    RoomsLimitsResult result;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return result;
    toml::value doc;
    try {
        auto text = files::readAll(file);
        if (!text)
            throw std::runtime_error("cannot be read");
        // toml11 reads past its buffer on broken UTF-8, so such a file is refused first.
        if (!utf8::isValid(*text))
            throw std::runtime_error("is not valid UTF-8 text");
        std::istringstream in(*text + "\n");
        doc = toml::parse(in, file.string());
    } catch (const std::exception& e) {
        result.error = file.string() + ": " + e.what();
        return result;
    }
    if (!doc.is_table() || !doc.contains("rooms"))
        return result;
    const auto& section = doc.at("rooms");
    if (!section.is_table()) {
        result.error = file.string() + ": rooms must be a table";
        return result;
    }
    const auto keys = settingKeys();
    RoomsLimits limits;
    for (const auto& [name, value] : section.as_table()) {
        const auto key = keys.find(name);
        if (key == keys.end()) {
            result.error = file.string() + ": rooms." + name + " is not a setting";
            return result;
        }
        if (!value.is_integer() || value.as_integer() < 1 || value.as_integer() > key->second.max) {
            result.error = file.string() + ": rooms." + name + " must be an integer from 1 to " +
                           std::to_string(key->second.max);
            return result;
        }
        key->second.set(limits, value.as_integer());
    }
    result.limits = limits;
    return result;
}

} // namespace lumbrik::server::rooms
