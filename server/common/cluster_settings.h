#pragma once
// The [cluster] section of the settings file: what several nodes share, and how the process is
// watched. Every key is optional; without the section a node runs alone, as before.
//   redis          "redis://HOST:PORT[/DB]": the leaderboard's shared order and post limits
//                  (needs a PostgreSQL database)
//   redis_prefix   prefix of every Redis key (default "lumbrik:"), so boards can share a Redis
//   metrics_allow  addresses that may read /metrics (default "loopback"); same form as
//                  server.per_address_exempt
//   metrics_listen HOST:PORT of a plain HTTP listener for /metrics and /health of every role of the
//                  process (the rooms role has no HTTP port of its own for them)

#include "protocol/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lumbrik::server {

struct ClusterSettings {
    std::string redis;
    std::string redisPrefix = "lumbrik:";
    std::string metricsAllow = "loopback";
    std::string metricsListen;
};

// A missing file or section gives the defaults; an unknown key or a value that is not a text is a
// failure naming the file and the key.
Result<ClusterSettings> loadClusterSettings(const std::filesystem::path& file);
std::vector<std::string> clusterSettingNames();

} // namespace lumbrik::server
