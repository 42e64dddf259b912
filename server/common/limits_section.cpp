#include "common/limits_section.h"

#include "protocol/toml_file.h"

namespace lumbrik::server {

Result<void> readLimitsSection(const std::filesystem::path& file, const std::string& section,
                               const std::map<std::string, std::int64_t>& maxima,
                               const std::function<void(const std::string& key, std::int64_t value)>& set,
                               const TextKeys& texts) {
    const Result<toml::value> loaded = loadTomlFile(file);
    if (!loaded)
        return Failure{loaded.error()};
    const toml::value& doc = *loaded;
    if (!doc.is_table() || !doc.contains(section))
        return {};
    const auto& table = doc.at(section);
    if (!table.is_table())
        return Failure{file.string() + ": " + section + " must be a table"};
    for (const auto& [name, value] : table.as_table()) {
        if (texts.contains(name)) {
            if (!value.is_string()) {
                std::string error = file.string();
                error.append(": ").append(section).append(".").append(name).append(" must be a text");
                return Failure{error};
            }
            continue;
        }
        const auto key = maxima.find(name);
        if (key == maxima.end())
            return Failure{file.string() + ": " + section + "." + name + " is not a setting"};
        if (!value.is_integer() || value.as_integer() < 1 || value.as_integer() > key->second)
            return Failure{file.string() + ": " + section + "." + name + " must be an integer from 1 to " +
                           std::to_string(key->second)};
    }
    for (const auto& [name, value] : table.as_table()) {
        if (const auto text = texts.find(name); text != texts.end())
            text->second(value.as_string());
        else
            set(name, value.as_integer());
    }
    return {};
}

} // namespace lumbrik::server
