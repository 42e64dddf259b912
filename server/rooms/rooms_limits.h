#pragma once
// The rooms role's limits: what one connection may send and how much the server holds. Every value
// has a default that suits a 2-core host with a few thousand players; an operator changes them in
// the [rooms] section of the settings file (docs/rooms-protocol.md lists them all).

#include "protocol/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumbrik::server::rooms {

struct RoomsLimits {
    std::size_t maxMessageBytes = 16 * 1024;         // one client message
    double messagesPerSecond = 40;                   // sustained, per connection
    double messageBurst = 80;                        // token bucket size
    int maxPlayersPerRoom = 16;                      // upper bound of a room's maxPlayers
    std::size_t maxRoomPropertyBytes = 8192;         // a room's custom properties as compact JSON
    std::size_t maxPlayerPropertyBytes = 4096;       // one player's custom properties as compact JSON
    std::size_t maxRooms = 10'000;                   // all versions together
    std::size_t maxConnections = 20'000;             // refused at the upgrade beyond this
    int helloTimeoutSeconds = 10;                    // from the upgrade to "hello"
    int idleTimeoutSeconds = 30;                     // nothing received for this long: dropped
    std::size_t maxSendQueueBytes = 4 * 1024 * 1024; // unsent bytes before a slow reader is dropped
    std::size_t maxRoomListBytes = 1024 * 1024;      // a roomList reply; more rooms are left out
    int seatHoldSeconds = 20;                        // a dropped player's seat waits this long for it
    std::size_t maxConnectionsPerAddress = 256;      // open connections of one address (or IPv6 /64)
    std::size_t maxRoomsPerAddress = 64;             // rooms created by one address that still exist
};

// Several rooms nodes sharing one directory (docs/operations.md, "Several rooms nodes").
struct RoomsNodeSettings {
    std::string redis;   // "redis://HOST:PORT[/DB]"; empty: this node is alone, as by default
    std::string nodeUrl; // the ws:// or wss:// base address clients reach this node at
};

// What the [rooms] section holds.
struct RoomsSection {
    RoomsLimits limits;
    RoomsNodeSettings nodes;
};

// Reads the [rooms] section of a settings file. A missing file or section gives the defaults; a
// malformed file, an unknown key, or a value that is not a positive integer in range (a text for
// `redis` and `node_url`) gives an error naming the file and the key.
Result<RoomsSection> loadRoomsLimits(const std::filesystem::path& file);

// The keys of the [rooms] section, for the check of the whole settings file.
std::vector<std::string> roomsSettingNames();

} // namespace lumbrik::server::rooms
