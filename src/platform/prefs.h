// PrefsStore: the player's persistent settings as typed key/value pairs in one SQLite file.
// All values are held in memory; writes are visible at once and reach disk only in save(), which
// commits every change since the last save in one transaction (WAL, synced to disk before save()
// returns, so neither a killed process nor a power cut loses a finished save).
// A file that is not a readable prefs database is renamed aside to "<path>.broken-<n>" and replaced;
// a row that cannot be read is moved to the table prefs_unreadable and every other row kept.
// Not thread-safe: one owner uses it. The destructor does not save pending changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <spdlog/fwd.h>

namespace lumbrik {

using PrefValue = std::variant<int32_t, float, std::string>;

class PrefsStore {
  public:
    // Opens (creating) the database at `path`, creating missing parent folders. If the file exists but
    // is not a readable prefs database (garbage bytes, wrong schema, corrupt), it is renamed aside to
    // "<path>.broken-<n>" (first free n), one warning naming both paths is logged and a fresh database
    // is created. A row that cannot be read (unknown type, a value that does not match it, a key that
    // is not text) costs only itself: it is moved to the table prefs_unreadable with the reason, one
    // warning naming its key is logged, and every readable row is loaded. Throws std::runtime_error with a
    // message if no database can be opened or created (e.g. the folder is not writable, or another process
    // keeps the file locked).
    PrefsStore(std::filesystem::path path, spdlog::logger& log);
    ~PrefsStore();
    PrefsStore(const PrefsStore&) = delete;
    PrefsStore& operator=(const PrefsStore&) = delete;
    // A moved-from store may only be destroyed or assigned to.
    PrefsStore(PrefsStore&&) noexcept;
    PrefsStore& operator=(PrefsStore&&) noexcept;

    // Reads return `def` when the key is missing or holds a value of another type.
    int32_t getInt(std::string_view key, int32_t def = 0) const;
    float getFloat(std::string_view key, float def = 0.f) const;
    std::string getString(std::string_view key, std::string def = {}) const;

    void setInt(std::string_view key, int32_t v);
    void setFloat(std::string_view key, float v);
    void setString(std::string_view key, std::string_view v);

    bool hasKey(std::string_view key) const;
    void deleteKey(std::string_view key);
    void deleteAll();

    // Writes all changes since the last successful save in one transaction. On failure logs an error,
    // returns false and keeps the changes pending for the next save.
    bool save();

    // Typed raw read for tools.
    std::optional<PrefValue> get(std::string_view key) const;
    // All current values, sorted by key (byte order).
    std::vector<std::pair<std::string, PrefValue>> entries() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace lumbrik
