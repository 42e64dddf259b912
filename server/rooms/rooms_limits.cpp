#include "rooms/rooms_limits.h"

#include "common/limits_section.h"

#include <functional>
#include <map>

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
        {"max_room_list_bytes",
         {std::int64_t{1} << 30,
          [](RoomsLimits& l, std::int64_t v) { l.maxRoomListBytes = static_cast<std::size_t>(v); }}},
        {"max_connections_per_address",
         {10'000'000,
          [](RoomsLimits& l, std::int64_t v) { l.maxConnectionsPerAddress = static_cast<std::size_t>(v); }}},
        {"max_rooms_per_address",
         {10'000'000,
          [](RoomsLimits& l, std::int64_t v) { l.maxRoomsPerAddress = static_cast<std::size_t>(v); }}},
    };
}

} // namespace

std::vector<std::string> roomsSettingNames() {
    std::vector<std::string> names{"redis", "node_url"};
    for (const auto& entry : settingKeys())
        names.push_back(entry.first);
    return names;
}

Result<RoomsSection> loadRoomsLimits(const std::filesystem::path& file) {
    const auto keys = settingKeys();
    std::map<std::string, std::int64_t> maxima;
    for (const auto& [name, key] : keys)
        maxima.emplace(name, key.max);
    RoomsSection section;
    const Result<void> read = readLimitsSection(
        file, "rooms", maxima,
        [&](const std::string& name, std::int64_t v) { keys.at(name).set(section.limits, v); },
        {{"redis", [&](const std::string& v) { section.nodes.redis = v; }},
         {"node_url", [&](const std::string& v) { section.nodes.nodeUrl = v; }}});
    if (!read)
        return Failure{read.error()};
    return section;
}

} // namespace lumbrik::server::rooms
