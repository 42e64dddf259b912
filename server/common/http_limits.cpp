#include "common/http_limits.h"

#include "common/limits_section.h"

namespace lumbrik::server {

namespace {

constexpr const char* kMaxConnectionsPerAddress = "max_connections_per_address";
constexpr const char* kMaxOpenConnections = "max_open_connections";

} // namespace

std::vector<std::string> httpSettingNames() {
    return {kMaxConnectionsPerAddress, kMaxOpenConnections};
}

Result<HttpLimits> loadHttpLimits(const std::filesystem::path& file) {
    HttpLimits limits;
    const Result<void> read = readLimitsSection(
        file, "http", {{kMaxConnectionsPerAddress, 10'000'000}, {kMaxOpenConnections, 10'000'000}},
        [&](const std::string& key, std::int64_t v) {
            if (key == kMaxOpenConnections)
                limits.maxOpenConnections = static_cast<std::size_t>(v);
            else
                limits.maxConnectionsPerAddress = static_cast<std::size_t>(v);
        });
    if (!read)
        return Failure{read.error()};
    return limits;
}

} // namespace lumbrik::server
