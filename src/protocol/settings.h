#pragma once
// Settings from lumbrik.toml, shared by the game and lumbrik-server. Every key has a default that
// points at a local server on 127.0.0.1, so the game runs with no file at all. Secrets are held
// here but never logged: describe() lists every setting with secrets masked.

#include "protocol/result.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lumbrik {

struct Settings {
    struct Hosts {
        std::string content = "http://127.0.0.1:18080";
        std::string leaderboard = "http://127.0.0.1:18081";
        std::string web = "http://127.0.0.1:18080";
        std::string rooms = "ws://127.0.0.1:18082";
        // Further rooms nodes a redirect may send the game to, blank or comma separated.
        std::string roomsNodes;
        std::string caFile;
    } hosts;
    struct Store {
        std::string ratingPage = "http://127.0.0.1:18080/lumbrik-quiz-store";
        std::string buttonPage = "http://127.0.0.1:18080/lumbrik-quiz-store";
        std::string appLink = "http://127.0.0.1:18080/lumbrik-quiz";
        std::string gameWeb = "http://127.0.0.1:18080/lumbrik-quiz";
    } store;
    struct Feed {
        std::string endpoint = "http://127.0.0.1:18080/feed";
        std::string redirect = "http://127.0.0.1:18080/lumbrik-quiz";
        std::string appId = "local";
        std::string link = "http://127.0.0.1:18080/lumbrik-quiz";
        std::string picture = "http://127.0.0.1:18080/lumbrik-quiz/icon.png";
    } feed;
    struct Secrets {
        std::string archivePassword;
        std::string leaderboardSecret;
    } secrets;
    struct Server {
        std::string leaderboardListen;
        std::string contentListen;
        std::string roomsListen;
        std::string contentRoot;
        std::string db;
        std::string tlsCert;
        std::string tlsKey;
        std::string perAddressExempt; // addresses the per-address caps do not apply to
    } server;

    // One "section.key = value" line per setting, secrets shown as "(set)" or "(empty)".
    std::vector<std::string> describe() const;
};

struct LoadedSettings {
    Settings settings;
    // One "FILE:LINE: ..." line per section or key that no program reads, naming the nearest
    // known one. The settings of the known keys are still used.
    std::vector<std::string> warnings;
};

// Sections and keys a settings file may hold beyond those of Settings, by section. A section
// listed with no keys is read by another program, which checks its keys itself.
using SettingsKeys = std::map<std::string, std::vector<std::string>>;

// The sections that only lumbrik-server reads ([rooms]); the game accepts any key in them.
SettingsKeys serverOnlySections();

// Reads a settings file. A missing file gives the defaults; a malformed file or a value of the
// wrong type is a failure naming the file, the line and the key (the game then plays with the
// defaults). Sections and keys that are neither in Settings nor in `more` are reported as warnings.
Result<LoadedSettings> loadSettings(const std::filesystem::path& file,
                                    const SettingsKeys& more = serverOnlySections());

// The nearest of `candidates` to `word` by edit distance (the first of equals); empty when there
// are none.
std::string nearestName(std::string_view word, const std::vector<std::string>& candidates);

// $XDG_CONFIG_HOME/lumbrik-quiz/lumbrik.toml (or ~/.config/...).
std::filesystem::path defaultSettingsPath();
// $XDG_DATA_HOME/lumbrik-quiz (or ~/.local/share/...).
std::filesystem::path defaultDataDir();

} // namespace lumbrik
