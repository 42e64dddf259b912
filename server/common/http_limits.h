#pragma once
// The limits of the HTTP roles (leaderboard, content host), from the [http] section of the
// settings file; each role counts its own connections.

#include "protocol/result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace lumbrik::server {

struct HttpLimits {
    std::size_t maxConnectionsPerAddress = 128; // open connections of one address (or IPv6 /64), per role
    // Open connections of the process past which the oldest idle ones are closed; 0: the open-file
    // limit less a reserve for databases, logs and new clients.
    std::size_t maxOpenConnections = 0;
};

// A missing file or section gives the defaults; see limits_section.h for the failures.
Result<HttpLimits> loadHttpLimits(const std::filesystem::path& file);
// The keys of the [http] section.
std::vector<std::string> httpSettingNames();

} // namespace lumbrik::server
