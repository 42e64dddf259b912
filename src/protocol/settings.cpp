#include "protocol/settings.h"

#include "protocol/toml_file.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <toml.hpp>

namespace lumbrik {

namespace {

std::filesystem::path xdgDir(const char* variable, const char* fallback) {
    if (const char* v = std::getenv(variable); v && *v)
        return std::filesystem::path(v) / "lumbrik-quiz";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / fallback / "lumbrik-quiz";
}

template <class Fn> void forEachSetting(Settings& s, Fn&& fn) {
    fn("hosts", "content", s.hosts.content, false);
    fn("hosts", "leaderboard", s.hosts.leaderboard, false);
    fn("hosts", "web", s.hosts.web, false);
    fn("hosts", "rooms", s.hosts.rooms, false);
    fn("hosts", "rooms_nodes", s.hosts.roomsNodes, false);
    fn("hosts", "ca_file", s.hosts.caFile, false);
    fn("store", "rating_page", s.store.ratingPage, false);
    fn("store", "button_page", s.store.buttonPage, false);
    fn("store", "app_link", s.store.appLink, false);
    fn("store", "game_web", s.store.gameWeb, false);
    fn("feed", "endpoint", s.feed.endpoint, false);
    fn("feed", "redirect", s.feed.redirect, false);
    fn("feed", "app_id", s.feed.appId, false);
    fn("feed", "link", s.feed.link, false);
    fn("feed", "picture", s.feed.picture, false);
    fn("secrets", "archive_password", s.secrets.archivePassword, true);
    fn("secrets", "leaderboard_secret", s.secrets.leaderboardSecret, true);
    fn("server", "leaderboard_listen", s.server.leaderboardListen, false);
    fn("server", "content_listen", s.server.contentListen, false);
    fn("server", "rooms_listen", s.server.roomsListen, false);
    fn("server", "content_root", s.server.contentRoot, false);
    fn("server", "db", s.server.db, false);
    fn("server", "tls_cert", s.server.tlsCert, false);
    fn("server", "tls_key", s.server.tlsKey, false);
    fn("server", "per_address_exempt", s.server.perAddressExempt, false);
}

// Every section and key of the file: those of Settings, then the ones the caller reads itself.
SettingsKeys knownKeys(const SettingsKeys& more) {
    SettingsKeys known;
    Settings defaults;
    forEachSetting(defaults,
                   [&](const char* section, const char* key, auto&, bool) { known[section].push_back(key); });
    for (const auto& [section, keys] : more) {
        auto& list = known[section];
        list.insert(list.end(), keys.begin(), keys.end());
    }
    return known;
}

std::string where(const std::filesystem::path& file, const toml::value& value) {
    const auto line = value.location().line();
    return line > 0 ? file.string() + ":" + std::to_string(line) : file.string();
}

// The warning for a key that no program reads: the nearest key of its own section, or the same
// key in the section that has it ("leaderboard_secret" under [server] belongs in [secrets]).
std::string unknownKeyWarning(const std::filesystem::path& file, const toml::value& value,
                              const std::string& section, const std::string& key, const SettingsKeys& known) {
    std::string nearest;
    for (const auto& [otherSection, keys] : known) {
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
            nearest = otherSection + "." + key;
            break;
        }
    }
    if (nearest.empty()) {
        const auto& keys = known.at(section);
        nearest = section + "." + nearestName(key, keys);
    }
    return where(file, value) + ": unknown key " + section + "." + key + "; the nearest known key is " +
           nearest;
}

std::vector<std::string> checkNames(const std::filesystem::path& file, const toml::value& doc,
                                    const SettingsKeys& known) {
    // By line, as the file has them (the reader's tables are not ordered).
    std::vector<std::pair<std::uint_least32_t, std::string>> found;
    std::vector<std::string> sections;
    for (const auto& entry : known)
        sections.push_back(entry.first);
    for (const auto& [section, value] : doc.as_table()) {
        const auto knownSection = known.find(section);
        if (knownSection == known.end()) {
            found.emplace_back(value.location().line(), where(file, value) + ": unknown section [" + section +
                                                            "]; the nearest known section is [" +
                                                            nearestName(section, sections) + "]");
            continue;
        }
        // A section listed without keys is checked by the program that reads it.
        if (knownSection->second.empty() || !value.is_table())
            continue;
        for (const auto& [key, entry] : value.as_table()) {
            const auto& keys = knownSection->second;
            if (std::find(keys.begin(), keys.end(), key) == keys.end())
                found.emplace_back(entry.location().line(),
                                   unknownKeyWarning(file, entry, section, key, known));
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> warnings;
    for (auto& entry : found)
        warnings.push_back(std::move(entry.second));
    return warnings;
}

} // namespace

std::string nearestName(std::string_view word, const std::vector<std::string>& candidates) {
    // Levenshtein distance, one row at a time.
    const auto distance = [](std::string_view a, std::string_view b) {
        std::vector<std::size_t> row(b.size() + 1);
        std::iota(row.begin(), row.end(), std::size_t{0});
        for (std::size_t i = 1; i <= a.size(); ++i) {
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    std::string best;
    std::size_t bestDistance = 0;
    for (const auto& candidate : candidates) {
        const auto d = distance(word, candidate);
        if (best.empty() || d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    return best;
}

SettingsKeys serverOnlySections() {
    return {{"rooms", {}}, {"http", {}}};
}

std::vector<std::string> Settings::describe() const {
    std::vector<std::string> lines;
    Settings copy = *this;
    forEachSetting(copy, [&](const char* section, const char* key, const std::string& value, bool secret) {
        std::string shown = secret ? (value.empty() ? "(empty)" : "(set)") : "\"" + value + "\"";
        lines.push_back(std::string(section) + "." + key + " = " + shown);
    });
    return lines;
}

Result<LoadedSettings> loadSettings(const std::filesystem::path& file, const SettingsKeys& more) {
    const Result<toml::value> loaded = loadTomlFile(file);
    if (!loaded)
        return Failure{loaded.error()};
    const toml::value& doc = *loaded;
    Settings parsed;
    std::string error;
    forEachSetting(parsed, [&](const char* section, const char* key, std::string& value, bool) {
        if (!error.empty() || !doc.contains(section))
            return;
        const auto& table = doc.at(section);
        if (!table.is_table()) {
            error = where(file, table) + ": " + section + " must be a section ([" + section + "])";
            return;
        }
        if (!table.contains(key))
            return;
        const auto& v = table.at(key);
        if (!v.is_string()) {
            error = where(file, v) + ": " + section + "." + key + " must be a string";
            return;
        }
        value = v.as_string().str;
    });
    if (!error.empty())
        return Failure{error};
    return LoadedSettings{std::move(parsed), checkNames(file, doc, knownKeys(more))};
}

std::filesystem::path defaultSettingsPath() {
    return xdgDir("XDG_CONFIG_HOME", ".config") / "lumbrik.toml";
}

std::filesystem::path defaultDataDir() {
    return xdgDir("XDG_DATA_HOME", ".local/share");
}

} // namespace lumbrik
