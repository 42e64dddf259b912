#include "app/settings.h"

#include "platform/files.h"
#include "platform/utf8.h"

#include <cstdlib>
#include <sstream>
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
}

} // namespace

std::vector<std::string> Settings::describe() const {
    std::vector<std::string> lines;
    Settings copy = *this;
    forEachSetting(copy, [&](const char* section, const char* key, const std::string& value, bool secret) {
        std::string shown = secret ? (value.empty() ? "(empty)" : "(set)") : "\"" + value + "\"";
        lines.push_back(std::string(section) + "." + key + " = " + shown);
    });
    return lines;
}

SettingsResult loadSettings(const std::filesystem::path& file) {
    SettingsResult result;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return result;
    toml::value doc;
    try {
        auto text = files::readAll(file);
        if (!text)
            throw std::runtime_error("cannot be read");
        // A settings file must be UTF-8; toml11 3.7 reads past its buffer on broken sequences
        // (found by fuzzing), so they are refused before it sees them.
        if (!utf8::isValid(*text))
            throw std::runtime_error("is not valid UTF-8 text");
        std::istringstream in(*text + "\n");
        doc = toml::parse(in, file.string());
    } catch (const std::exception& e) {
        result.error = file.string() + ": " + e.what();
        return result;
    }
    Settings parsed;
    std::string error;
    forEachSetting(parsed, [&](const char* section, const char* key, std::string& value, bool) {
        if (!error.empty() || !doc.contains(section))
            return;
        const auto& table = doc.at(section);
        if (!table.is_table() || !table.contains(key))
            return;
        const auto& v = table.at(key);
        if (!v.is_string()) {
            error = file.string() + ": " + section + "." + key + " must be a string";
            return;
        }
        value = v.as_string().str;
    });
    if (!error.empty()) {
        result.error = error;
        return result;
    }
    result.settings = std::move(parsed);
    return result;
}

std::filesystem::path defaultSettingsPath() {
    return xdgDir("XDG_CONFIG_HOME", ".config") / "lumbrik.toml";
}

std::filesystem::path defaultDataDir() {
    return xdgDir("XDG_DATA_HOME", ".local/share");
}

} // namespace lumbrik
