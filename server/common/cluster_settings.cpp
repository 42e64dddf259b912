#include "common/cluster_settings.h"

#include "protocol/toml_file.h"

namespace lumbrik::server {

std::vector<std::string> clusterSettingNames() {
    return {"redis", "redis_prefix", "metrics_allow", "metrics_listen"};
}

Result<ClusterSettings> loadClusterSettings(const std::filesystem::path& file) {
    const Result<toml::value> loaded = loadTomlFile(file);
    if (!loaded)
        return Failure{loaded.error()};
    const toml::value& doc = *loaded;
    ClusterSettings s;
    if (!doc.is_table() || !doc.contains("cluster"))
        return s;
    const auto& table = doc.at("cluster");
    if (!table.is_table())
        return Failure{file.string() + ": cluster must be a table"};
    for (const auto& [name, value] : table.as_table()) {
        std::string* target = name == "redis"            ? &s.redis
                              : name == "redis_prefix"   ? &s.redisPrefix
                              : name == "metrics_allow"  ? &s.metricsAllow
                              : name == "metrics_listen" ? &s.metricsListen
                                                         : nullptr;
        if (!target)
            return Failure{file.string() + ": cluster." + name + " is not a setting"};
        if (!value.is_string())
            return Failure{file.string() + ": cluster." + name + " must be a text"};
        *target = value.as_string();
    }
    return s;
}

} // namespace lumbrik::server
