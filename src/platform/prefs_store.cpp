#include "platform/prefs.h"

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <system_error>

#include <spdlog/logger.h>
#include <sqlite3.h>

namespace lumbrik {

namespace fs = std::filesystem;

namespace {

constexpr int kSchemaVersion = 1;
// Long enough to ride out a tool reading the file at the same moment, short enough not to stall a frame
// noticeably more than a slow disk would.
constexpr int kBusyTimeoutMs = 500;

enum class PrefType : int { Int = 0, Float = 1, String = 2 };

struct Db {
    sqlite3* p = nullptr;
    Db() = default;
    explicit Db(sqlite3* db) : p(db) {}
    Db(Db&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    Db& operator=(Db&& o) noexcept {
        std::swap(p, o.p);
        return *this;
    }
    ~Db() { sqlite3_close_v2(p); }
};

struct Stmt {
    sqlite3_stmt* p = nullptr;
    Stmt() = default;
    Stmt(Stmt&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    Stmt& operator=(Stmt&& o) noexcept {
        std::swap(p, o.p);
        return *this;
    }
    ~Stmt() { sqlite3_finalize(p); }
};

std::string sqliteMessage(sqlite3* db, int rc) {
    std::string msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return msg + " (sqlite code " + std::to_string(rc) + ")";
}

// Result codes that mean the file's content is not a usable database, as opposed to it being locked,
// unreadable or on a failing disk.
bool isDamage(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

// A failure while opening: `damaged` says the file should be set aside.
struct OpenError {
    bool damaged = false;
    std::string message;
};

struct Opened {
    Db db;
    std::map<std::string, PrefValue, std::less<>> values;
};

class Opener {
  public:
    explicit Opener(sqlite3* db) : m_db(db) {}

    // Prepares `sql`, or records the failure.
    bool prepare(Stmt& stmt, const char* sql) {
        const int rc = sqlite3_prepare_v2(m_db, sql, -1, &stmt.p, nullptr);
        return rc == SQLITE_OK || fail(rc, sql);
    }

    // Runs a statement that returns no rows of interest to its end.
    bool run(const char* sql) {
        Stmt stmt;
        if (!prepare(stmt, sql))
            return false;
        int rc;
        while ((rc = sqlite3_step(stmt.p)) == SQLITE_ROW) {
        }
        return rc == SQLITE_DONE || fail(rc, sql);
    }

    bool fail(int rc, const char* what) {
        m_error.damaged = isDamage(rc);
        m_error.message = std::string(what) + ": " + sqliteMessage(m_db, rc);
        return false;
    }

    bool damaged(std::string message) {
        m_error.damaged = true;
        m_error.message = std::move(message);
        return false;
    }

    OpenError& error() { return m_error; }

  private:
    sqlite3* m_db;
    OpenError m_error;
};

bool checkIntegrity(Opener& op) {
    Stmt stmt;
    if (!op.prepare(stmt, "PRAGMA quick_check"))
        return false;
    std::string report;
    int rc;
    while ((rc = sqlite3_step(stmt.p)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.p, 0));
        if (text != nullptr && std::string_view(text) != "ok")
            report += (report.empty() ? "" : "; ") + std::string(text);
    }
    if (rc != SQLITE_DONE)
        return op.fail(rc, "integrity check");
    return report.empty() || op.damaged("integrity check failed: " + report);
}

bool readUserVersion(Opener& op, int& version) {
    Stmt stmt;
    if (!op.prepare(stmt, "PRAGMA user_version"))
        return false;
    const int rc = sqlite3_step(stmt.p);
    if (rc != SQLITE_ROW)
        return op.fail(rc, "reading schema version");
    version = sqlite3_column_int(stmt.p, 0);
    return true;
}

bool countTables(Opener& op, int& count) {
    Stmt stmt;
    if (!op.prepare(stmt, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"))
        return false;
    const int rc = sqlite3_step(stmt.p);
    if (rc != SQLITE_ROW)
        return op.fail(rc, "listing tables");
    count = sqlite3_column_int(stmt.p, 0);
    return true;
}

// The prefs table must have exactly the columns (key PRIMARY KEY, type, value).
bool checkColumns(Opener& op) {
    Stmt stmt;
    if (!op.prepare(stmt, "SELECT name, pk FROM pragma_table_info('prefs') ORDER BY cid"))
        return false;
    std::vector<std::pair<std::string, int>> columns;
    int rc;
    while ((rc = sqlite3_step(stmt.p)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt.p, 0));
        columns.emplace_back(name != nullptr ? name : "", sqlite3_column_int(stmt.p, 1));
    }
    if (rc != SQLITE_DONE)
        return op.fail(rc, "reading table layout");
    const std::vector<std::pair<std::string, int>> expected{{"key", 1}, {"type", 0}, {"value", 0}};
    return columns == expected || op.damaged("table prefs is missing or has unexpected columns");
}

std::string columnString(sqlite3_stmt* stmt, int col) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    return std::string(text != nullptr ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
}

int stepOnce(sqlite3_stmt* stmt);

// A row that cannot be read as a pref: its rowid, its key as far as it is text, and why.
struct UnreadableRow {
    sqlite3_int64 rowid = 0;
    std::string key;
    std::string reason;
};

// Reads every row it can into `values`; the others are listed in `unreadable`, not read.
bool loadRows(Opener& op, std::map<std::string, PrefValue, std::less<>>& values,
              std::vector<UnreadableRow>& unreadable) {
    Stmt stmt;
    if (!op.prepare(stmt, "SELECT key, type, value, rowid FROM prefs"))
        return false;
    int rc;
    while ((rc = sqlite3_step(stmt.p)) == SQLITE_ROW) {
        const sqlite3_int64 rowid = sqlite3_column_int64(stmt.p, 3);
        if (sqlite3_column_type(stmt.p, 0) != SQLITE_TEXT) {
            unreadable.push_back({rowid, "", "its key is not text"});
            continue;
        }
        std::string key = columnString(stmt.p, 0);
        const int type = sqlite3_column_int(stmt.p, 1);
        const int storage = sqlite3_column_type(stmt.p, 2);
        if (sqlite3_column_type(stmt.p, 1) == SQLITE_INTEGER && type == static_cast<int>(PrefType::Int) &&
            storage == SQLITE_INTEGER) {
            const sqlite3_int64 v = sqlite3_column_int64(stmt.p, 2);
            if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
                unreadable.push_back({rowid, std::move(key), "its integer is out of range"});
            else
                values.emplace(std::move(key), static_cast<int32_t>(v));
        } else if (type == static_cast<int>(PrefType::Float) &&
                   (storage == SQLITE_FLOAT || storage == SQLITE_INTEGER)) {
            values.emplace(std::move(key), static_cast<float>(sqlite3_column_double(stmt.p, 2)));
        } else if (type == static_cast<int>(PrefType::Float) && storage == SQLITE_NULL) {
            // SQLite cannot hold NaN as REAL; save() writes it as NULL.
            values.emplace(std::move(key), std::numeric_limits<float>::quiet_NaN());
        } else if (type == static_cast<int>(PrefType::String) && storage == SQLITE_TEXT) {
            values.emplace(std::move(key), columnString(stmt.p, 2));
        } else {
            unreadable.push_back({rowid, std::move(key), "it has an unknown type or a mismatched value"});
        }
    }
    return rc == SQLITE_DONE || op.fail(rc, "reading prefs");
}

// Moves unreadable rows out of the prefs table into prefs_unreadable (as found, with the reason), so
// that they are kept for a look but never read again, and logs one warning for each. A failure leaves
// them where they are (they are skipped again next time) and is logged.
void setRowsAside(sqlite3* db, const fs::path& path, const std::vector<UnreadableRow>& rows,
                  spdlog::logger& log) {
    Opener op(db);
    Stmt copy, remove;
    bool ok = op.run("BEGIN IMMEDIATE") &&
              op.run("CREATE TABLE IF NOT EXISTS prefs_unreadable(key, type, value, reason TEXT NOT NULL)") &&
              op.prepare(copy, "INSERT INTO prefs_unreadable(key, type, value, reason) "
                               "SELECT key, type, value, ?2 FROM prefs WHERE rowid = ?1") &&
              op.prepare(remove, "DELETE FROM prefs WHERE rowid = ?1");
    for (const auto& row : rows) {
        if (!ok)
            break;
        sqlite3_bind_int64(copy.p, 1, row.rowid);
        sqlite3_bind_text64(copy.p, 2, row.reason.data(), row.reason.size(), SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_int64(remove.p, 1, row.rowid);
        const int copied = stepOnce(copy.p);
        const int removed = copied == SQLITE_DONE ? stepOnce(remove.p) : copied;
        ok = removed == SQLITE_DONE || op.fail(removed, "setting a row aside");
    }
    ok = ok && op.run("COMMIT");
    if (!ok)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    for (const auto& row : rows) {
        const std::string key = row.key.empty() ? std::string("(not text)") : "'" + row.key + "'";
        if (ok)
            log.warn("prefs {}: the row for key {} is unreadable ({}); moved it to table prefs_unreadable",
                     path.string(), key, row.reason);
        else
            log.warn("prefs {}: the row for key {} is unreadable ({}); skipped it", path.string(), key,
                     row.reason);
    }
    if (!ok)
        log.error("prefs {}: cannot set unreadable rows aside: {}", path.string(), op.error().message);
}

// Opens `path` and validates or creates the schema. Returns the open database and its rows, or why not.
std::variant<Opened, OpenError> openDatabase(const fs::path& path, spdlog::logger& log) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK)
        return OpenError{isDamage(rc), "opening: " + sqliteMessage(raw, rc)};
    sqlite3_busy_timeout(db.p, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db.p, 1);
    // Until the file is known to be ours, closing must not checkpoint a leftover -wal into it: a file
    // that gets set aside keeps its log beside it, untouched.
    sqlite3_db_config(db.p, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    Opener op(db.p);
    int version = 0;
    int tables = 0;
    if (!readUserVersion(op, version) || !checkIntegrity(op) || !countTables(op, tables))
        return std::move(op.error());
    const bool fresh = version == 0 && tables == 0;
    if (!fresh && version != kSchemaVersion) {
        op.damaged(version == 0 ? "not a prefs database (it has other tables)"
                                : "unknown schema version " + std::to_string(version));
        return std::move(op.error());
    }

    // Validate everything before the first write, so a file that is set aside is left exactly as found.
    Opened opened{std::move(db), {}};
    std::vector<UnreadableRow> unreadable;
    if (!fresh && (!checkColumns(op) || !loadRows(op, opened.values, unreadable)))
        return std::move(op.error());
    sqlite3_db_config(opened.db.p, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

    {
        Stmt wal;
        if (!op.prepare(wal, "PRAGMA journal_mode = WAL"))
            return std::move(op.error());
        const int step = sqlite3_step(wal.p);
        if (step != SQLITE_ROW) {
            op.fail(step, "switching to WAL");
            return std::move(op.error());
        }
        const std::string mode = columnString(wal.p, 0);
        if (mode != "wal")
            log.warn("prefs {}: journal mode is '{}' instead of 'wal'; saves will be slower", path.string(),
                     mode);
    }
    // FULL: each save's commit reaches the disk before save() returns, so a power cut right after
    // it keeps the coins and levels just saved (NORMAL in WAL mode may lose the last commits).
    if (!op.run("PRAGMA synchronous = FULL"))
        return std::move(op.error());

    if (fresh) {
        const bool created =
            op.run("BEGIN IMMEDIATE") &&
            op.run("CREATE TABLE prefs(key TEXT PRIMARY KEY, type INTEGER NOT NULL, value)") &&
            op.run("PRAGMA user_version = 1") && op.run("COMMIT");
        if (!created)
            return std::move(op.error());
    }
    if (!unreadable.empty())
        setRowsAside(opened.db.p, path, unreadable, log);
    return opened;
}

fs::path withSuffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

// Companion files SQLite keeps beside the database; they belong to whichever database they were made for.
constexpr std::string_view kCompanions[] = {"-wal", "-shm", "-journal"};

// Moves the database and its companion files to "<path>.broken-<n>" and returns that path.
fs::path moveAside(const fs::path& path) {
    for (int n = 1;; ++n) {
        fs::path target = withSuffix(path, ".broken-" + std::to_string(n));
        std::error_code ec;
        bool taken = fs::exists(fs::symlink_status(target, ec));
        for (std::string_view companion : kCompanions)
            taken = taken || fs::exists(fs::symlink_status(withSuffix(target, companion), ec));
        if (taken)
            continue;
        fs::rename(path, target, ec);
        if (ec)
            throw std::runtime_error("prefs " + path.string() + ": cannot move the unreadable file to " +
                                     target.string() + ": " + ec.message());
        for (std::string_view companion : kCompanions) {
            const fs::path from = withSuffix(path, companion);
            if (!fs::exists(fs::symlink_status(from, ec)))
                continue;
            fs::rename(from, withSuffix(target, companion), ec);
            if (ec) // A stale log left beside a fresh database would be replayed into it.
                throw std::runtime_error("prefs " + path.string() + ": cannot move " + from.string() +
                                         " aside: " + ec.message());
        }
        return target;
    }
}

void bindKey(sqlite3_stmt* stmt, std::string_view key) {
    sqlite3_bind_text64(stmt, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void bindValue(sqlite3_stmt* stmt, const PrefValue& value) {
    if (const auto* i = std::get_if<int32_t>(&value)) {
        sqlite3_bind_int(stmt, 2, static_cast<int>(PrefType::Int));
        sqlite3_bind_int(stmt, 3, *i);
    } else if (const auto* f = std::get_if<float>(&value)) {
        sqlite3_bind_int(stmt, 2, static_cast<int>(PrefType::Float));
        if (std::isnan(*f))
            sqlite3_bind_null(stmt, 3);
        else
            sqlite3_bind_double(stmt, 3, static_cast<double>(*f));
    } else {
        const auto& s = std::get<std::string>(value);
        sqlite3_bind_int(stmt, 2, static_cast<int>(PrefType::String));
        sqlite3_bind_text64(stmt, 3, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
}

// Steps a write statement to completion and resets it for the next use.
int stepOnce(sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc;
}

} // namespace

struct PrefsStore::Impl {
    fs::path path;
    spdlog::logger* log;
    Db db;
    // Declared after db so they are finalized before it closes.
    Stmt begin, commit, rollback, upsert, remove, removeAll;
    std::map<std::string, PrefValue, std::less<>> values;
    // Changes since the last successful save: a value to write, or nullopt to delete the row.
    std::map<std::string, std::optional<PrefValue>, std::less<>> pending;
    bool clearAll = false;

    void prepareAll() {
        const std::pair<Stmt*, const char*> statements[] = {
            {&begin, "BEGIN IMMEDIATE"},
            {&commit, "COMMIT"},
            {&rollback, "ROLLBACK"},
            {&upsert, "INSERT OR REPLACE INTO prefs(key, type, value) VALUES(?1, ?2, ?3)"},
            {&remove, "DELETE FROM prefs WHERE key = ?1"},
            {&removeAll, "DELETE FROM prefs"},
        };
        for (const auto& [stmt, sql] : statements) {
            const int rc = sqlite3_prepare_v2(db.p, sql, -1, &stmt->p, nullptr);
            if (rc != SQLITE_OK)
                throw std::runtime_error("prefs " + path.string() + ": preparing '" + sql +
                                         "': " + sqliteMessage(db.p, rc));
        }
    }

    template <class T> const T* find(std::string_view key) const {
        const auto it = values.find(key);
        return it == values.end() ? nullptr : std::get_if<T>(&it->second);
    }

    void set(std::string_view key, PrefValue value) {
        auto it = values.find(key);
        if (it == values.end())
            it = values.emplace(std::string(key), PrefValue{}).first;
        it->second = value;
        pending.insert_or_assign(std::string(key), std::move(value));
    }
};

PrefsStore::PrefsStore(fs::path path, spdlog::logger& log) : m_impl(std::make_unique<Impl>()) {
    m_impl->path = std::move(path);
    m_impl->log = &log;
    const fs::path& p = m_impl->path;

    std::error_code ec;
    if (p.has_parent_path()) {
        fs::create_directories(p.parent_path(), ec);
        if (ec)
            throw std::runtime_error("prefs " + p.string() + ": cannot create folder " +
                                     p.parent_path().string() + ": " + ec.message());
    }
    if (fs::is_directory(p, ec))
        throw std::runtime_error("prefs " + p.string() + ": is a folder, not a file");

    auto result = openDatabase(p, log);
    if (auto* err = std::get_if<OpenError>(&result); err != nullptr && err->damaged) {
        const fs::path aside = moveAside(p);
        log.warn("prefs {} is not a readable prefs database ({}); moved it to {} and started afresh",
                 p.string(), err->message, aside.string());
        result = openDatabase(p, log);
    }
    if (auto* err = std::get_if<OpenError>(&result))
        throw std::runtime_error("prefs " + p.string() + ": " + err->message);

    auto& opened = std::get<Opened>(result);
    m_impl->db = std::move(opened.db);
    m_impl->values = std::move(opened.values);
    m_impl->prepareAll();
}

PrefsStore::~PrefsStore() = default;
PrefsStore::PrefsStore(PrefsStore&&) noexcept = default;
PrefsStore& PrefsStore::operator=(PrefsStore&&) noexcept = default;

int32_t PrefsStore::getInt(std::string_view key, int32_t def) const {
    const auto* v = m_impl->find<int32_t>(key);
    return v != nullptr ? *v : def;
}

float PrefsStore::getFloat(std::string_view key, float def) const {
    const auto* v = m_impl->find<float>(key);
    return v != nullptr ? *v : def;
}

std::string PrefsStore::getString(std::string_view key, std::string def) const {
    if (const auto* v = m_impl->find<std::string>(key))
        return *v;
    return def;
}

void PrefsStore::setInt(std::string_view key, int32_t v) {
    m_impl->set(key, v);
}
void PrefsStore::setFloat(std::string_view key, float v) {
    m_impl->set(key, v);
}
void PrefsStore::setString(std::string_view key, std::string_view v) {
    m_impl->set(key, std::string(v));
}

bool PrefsStore::hasKey(std::string_view key) const {
    return m_impl->values.find(key) != m_impl->values.end();
}

void PrefsStore::deleteKey(std::string_view key) {
    const auto it = m_impl->values.find(key);
    if (it != m_impl->values.end())
        m_impl->values.erase(it);
    m_impl->pending.insert_or_assign(std::string(key), std::nullopt);
}

void PrefsStore::deleteAll() {
    m_impl->values.clear();
    m_impl->pending.clear();
    m_impl->clearAll = true;
}

bool PrefsStore::save() {
    Impl& s = *m_impl;
    if (!s.clearAll && s.pending.empty())
        return true;

    const auto failed = [&](int rc, std::string_view what) {
        const std::string message = sqliteMessage(s.db.p, rc);
        if (sqlite3_get_autocommit(s.db.p) == 0)
            stepOnce(s.rollback.p);
        s.log->error("prefs {}: save failed while {}: {}; {} change(s) kept for the next save",
                     s.path.string(), what, message, s.pending.size() + (s.clearAll ? 1 : 0));
        return false;
    };

    int rc = stepOnce(s.begin.p);
    if (rc != SQLITE_DONE)
        return failed(rc, "starting the transaction");
    if (s.clearAll && (rc = stepOnce(s.removeAll.p)) != SQLITE_DONE)
        return failed(rc, "deleting all rows");
    for (const auto& [key, value] : s.pending) {
        sqlite3_stmt* stmt = value ? s.upsert.p : s.remove.p;
        bindKey(stmt, key);
        if (value)
            bindValue(stmt, *value);
        if ((rc = stepOnce(stmt)) != SQLITE_DONE)
            return failed(rc, "writing key '" + key + "'");
    }
    if ((rc = stepOnce(s.commit.p)) != SQLITE_DONE)
        return failed(rc, "committing");

    s.pending.clear();
    s.clearAll = false;
    return true;
}

std::optional<PrefValue> PrefsStore::get(std::string_view key) const {
    const auto it = m_impl->values.find(key);
    if (it == m_impl->values.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::pair<std::string, PrefValue>> PrefsStore::entries() const {
    return {m_impl->values.begin(), m_impl->values.end()};
}

} // namespace lumbrik
