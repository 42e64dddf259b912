#include "common/limits_section.h"

#include "platform/files.h"
#include "platform/utf8.h"

#include <sstream>
#include <toml.hpp>

namespace lumbrik::server {

std::string readLimitsSection(const std::filesystem::path& file, const std::string& section,
                              const std::map<std::string, std::int64_t>& maxima,
                              const std::function<void(const std::string& key, std::int64_t value)>& set) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return {};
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
        return file.string() + ": " + e.what();
    }
    if (!doc.is_table() || !doc.contains(section))
        return {};
    const auto& table = doc.at(section);
    if (!table.is_table())
        return file.string() + ": " + section + " must be a table";
    for (const auto& [name, value] : table.as_table()) {
        const auto key = maxima.find(name);
        if (key == maxima.end())
            return file.string() + ": " + section + "." + name + " is not a setting";
        if (!value.is_integer() || value.as_integer() < 1 || value.as_integer() > key->second)
            return file.string() + ": " + section + "." + name + " must be an integer from 1 to " +
                   std::to_string(key->second);
    }
    for (const auto& [name, value] : table.as_table())
        set(name, value.as_integer());
    return {};
}

} // namespace lumbrik::server
