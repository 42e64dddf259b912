#include "common/http_limits.h"

#include "common/limits_section.h"

namespace lumbrik::server {

namespace {

constexpr const char* kMaxConnectionsPerAddress = "max_connections_per_address";

} // namespace

std::vector<std::string> httpSettingNames() {
    return {kMaxConnectionsPerAddress};
}

HttpLimitsResult loadHttpLimits(const std::filesystem::path& file) {
    HttpLimits limits;
    HttpLimitsResult result;
    result.error = readLimitsSection(file, "http", {{kMaxConnectionsPerAddress, 10'000'000}},
                                     [&](const std::string&, std::int64_t v) {
                                         limits.maxConnectionsPerAddress = static_cast<std::size_t>(v);
                                     });
    if (result.error.empty())
        result.limits = limits;
    return result;
}

} // namespace lumbrik::server
