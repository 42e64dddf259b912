#include "common/cluster_settings.h"

#include "protocol/toml_file.h"

namespace lumbrik::server {

std::vector<std::string> clusterSettingNames() {
    return {"redis", "redis_prefix", "metrics_allow", "metrics_listen"};
}

ClusterSettingsResult loadClusterSettings(const std::filesystem::path& file) {
    ClusterSettingsResult result;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return result;
    toml::value doc;
    try {
        doc = readTomlFile(file);
    } catch (const std::exception& e) {
        result.error = file.string() + ": " + e.what();
        return result;
    }
    if (!doc.is_table() || !doc.contains("cluster"))
        return result;
    const auto& table = doc.at("cluster");
    if (!table.is_table()) {
        result.error = file.string() + ": cluster must be a table";
        return result;
    }
    auto& s = result.settings;
    for (const auto& [name, value] : table.as_table()) {
        std::string* target = name == "redis"            ? &s.redis
                              : name == "redis_prefix"   ? &s.redisPrefix
                              : name == "metrics_allow"  ? &s.metricsAllow
                              : name == "metrics_listen" ? &s.metricsListen
                                                         : nullptr;
        if (!target) {
            result.error = file.string() + ": cluster." + name + " is not a setting";
            return result;
        }
        if (!value.is_string()) {
            result.error = file.string() + ": cluster." + name + " must be a text";
            return result;
        }
        *target = value.as_string();
    }
    return result;
}

} // namespace lumbrik::server
