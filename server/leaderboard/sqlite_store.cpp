#include "leaderboard/sqlite_store.h"

#include <sqlite3.h>

#include <stdexcept>

namespace lumbrik::server {

namespace {

// Resets a statement and clears its bindings when a call leaves, however it leaves.
class StatementUse {
  public:
    explicit StatementUse(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~StatementUse() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

  private:
    sqlite3_stmt* m_stmt;
};

void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

} // namespace

SqliteStore::SqliteStore(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string message = "cannot open leaderboard database " + path.string() + ": " +
                              (m_db ? sqlite3_errmsg(m_db) : "out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error(message);
    }
    try {
        sqlite3_busy_timeout(m_db, 5000);
        exec("PRAGMA journal_mode=WAL");
        // WAL with NORMAL sync survives an application crash; a power loss may drop the last posts.
        exec("PRAGMA synchronous=NORMAL");
        exec("CREATE TABLE IF NOT EXISTS entries ("
             " id INTEGER PRIMARY KEY,"
             " name TEXT NOT NULL,"
             " score INTEGER NOT NULL,"
             " time TEXT NOT NULL,"
             " affiliation TEXT NOT NULL,"
             " created_at INTEGER NOT NULL)");
        exec("CREATE INDEX IF NOT EXISTS entries_rank ON entries (score DESC, time ASC)");
        exec("CREATE INDEX IF NOT EXISTS entries_replay ON entries (name, score, time, affiliation, "
             "created_at)");
        // Tables made before entries had ids get the column; old rows keep it empty (NULL).
        if (!hasColumn("entries", "entry_id"))
            exec("ALTER TABLE entries ADD COLUMN entry_id TEXT");
        exec("CREATE UNIQUE INDEX IF NOT EXISTS entries_entry ON entries (entry_id) WHERE entry_id IS NOT "
             "NULL");
        // Players' reports of questions; resolved_at stays NULL while a report is open.
        exec("CREATE TABLE IF NOT EXISTS reports ("
             " id INTEGER PRIMARY KEY,"
             " question TEXT NOT NULL,"
             " reason TEXT NOT NULL,"
             " created_at INTEGER NOT NULL,"
             " resolved_at INTEGER)");
        m_addReport = prepare("INSERT INTO reports (question, reason, created_at) VALUES (?, ?, ?)");
        m_reports = prepare("SELECT id, question, reason, created_at, resolved_at FROM reports ORDER BY id");
        m_resolveReport = prepare("UPDATE reports SET resolved_at = ? WHERE id = ? AND resolved_at IS NULL");
        m_findEntry = prepare("SELECT id FROM entries WHERE entry_id = ? LIMIT 1");
        m_findReplay = prepare("SELECT id FROM entries WHERE name = ? AND score = ? AND time = ? AND "
                               "affiliation = ? AND created_at >= ? LIMIT 1");
        m_insert = prepare("INSERT INTO entries (name, score, time, affiliation, created_at, entry_id) "
                           "VALUES (?, ?, ?, ?, ?, ?)");
        m_rank = prepare("SELECT COUNT(*) FROM entries WHERE score > ? OR (score = ? AND time < ?)");
        m_page = prepare("SELECT name, score, time, affiliation FROM entries "
                         "ORDER BY score DESC, time ASC, id ASC LIMIT ? OFFSET ?");
        m_count = prepare("SELECT COUNT(*) FROM entries");
        // The order is rebuilt from the stored entries at every start.
        sqlite3_stmt* all = prepare("SELECT id, name, score, time, affiliation FROM entries");
        int rc;
        while ((rc = sqlite3_step(all)) == SQLITE_ROW) {
            ScoreEntry entry{columnText(all, 1), sqlite3_column_int(all, 2), columnText(all, 3),
                             columnText(all, 4)};
            if (!m_order.add(sqlite3_column_int64(all, 0), std::move(entry)))
                m_orderUsable = false;
        }
        sqlite3_finalize(all);
        if (rc != SQLITE_DONE)
            fail("reading the stored entries");
    } catch (...) {
        for (sqlite3_stmt* stmt : {m_findReplay, m_findEntry, m_insert, m_rank, m_page, m_count, m_addReport,
                                   m_reports, m_resolveReport})
            sqlite3_finalize(stmt);
        sqlite3_close(m_db);
        throw;
    }
}

SqliteStore::~SqliteStore() {
    for (sqlite3_stmt* stmt : {m_findReplay, m_findEntry, m_insert, m_rank, m_page, m_count, m_addReport,
                               m_reports, m_resolveReport})
        sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

void SqliteStore::fail(const char* what) {
    throw std::runtime_error(std::string("leaderboard database: ") + what + ": " + sqlite3_errmsg(m_db));
}

void SqliteStore::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message =
            std::string("leaderboard database: ") + (error ? error : "error") + " in: " + sql;
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

bool SqliteStore::hasColumn(const char* table, const char* column) {
    sqlite3_stmt* info = prepare((std::string("PRAGMA table_info(") + table + ")").c_str());
    bool found = false;
    while (sqlite3_step(info) == SQLITE_ROW)
        found = found || columnText(info, 1) == column;
    sqlite3_finalize(info);
    return found;
}

sqlite3_stmt* SqliteStore::prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        fail("prepare");
    return stmt;
}

std::int64_t SqliteStore::sqlRankOf(int score, const std::string& time) {
    StatementUse use(m_rank);
    sqlite3_bind_int(m_rank, 1, score);
    sqlite3_bind_int(m_rank, 2, score);
    bindText(m_rank, 3, time);
    if (sqlite3_step(m_rank) != SQLITE_ROW)
        fail("rank");
    return sqlite3_column_int64(m_rank, 0) + 1;
}

AddResult SqliteStore::add(const ScoreEntry& entry, std::int64_t nowSeconds, std::int64_t replaySince,
                           const std::string& entryId) {
    std::lock_guard lock(m_mutex);
    // The connection is used by this object only, under the mutex, so the look-up and the insert
    // cannot interleave with another post: no transaction is needed for the replay check.
    bool replayed = false;
    if (!entryId.empty()) {
        StatementUse use(m_findEntry);
        bindText(m_findEntry, 1, entryId);
        const int rc = sqlite3_step(m_findEntry);
        if (rc == SQLITE_ROW)
            replayed = true;
        else if (rc != SQLITE_DONE)
            fail("entry look-up");
    }
    if (!replayed) {
        StatementUse use(m_findReplay);
        bindText(m_findReplay, 1, entry.name);
        sqlite3_bind_int(m_findReplay, 2, entry.score);
        bindText(m_findReplay, 3, entry.time);
        bindText(m_findReplay, 4, entry.affiliation);
        sqlite3_bind_int64(m_findReplay, 5, replaySince);
        const int rc = sqlite3_step(m_findReplay);
        if (rc == SQLITE_ROW)
            replayed = true;
        else if (rc != SQLITE_DONE)
            fail("replay look-up");
    }
    if (!replayed) {
        StatementUse use(m_insert);
        bindText(m_insert, 1, entry.name);
        sqlite3_bind_int(m_insert, 2, entry.score);
        bindText(m_insert, 3, entry.time);
        bindText(m_insert, 4, entry.affiliation);
        sqlite3_bind_int64(m_insert, 5, nowSeconds);
        if (entryId.empty())
            sqlite3_bind_null(m_insert, 6);
        else
            bindText(m_insert, 6, entryId);
        if (sqlite3_step(m_insert) != SQLITE_DONE)
            fail("insert");
        std::unique_lock orderLock(m_orderMutex);
        if (!m_order.add(sqlite3_last_insert_rowid(m_db), entry))
            m_orderUsable = false;
    }
    {
        std::shared_lock orderLock(m_orderMutex);
        if (m_orderUsable) {
            if (const auto rank = m_order.rankOf(entry.score, entry.time))
                return {*rank, replayed};
        }
    }
    return {sqlRankOf(entry.score, entry.time), replayed};
}

std::vector<RankedEntry> SqliteStore::page(std::int64_t start, int count) {
    {
        std::shared_lock orderLock(m_orderMutex);
        if (m_orderUsable)
            return m_order.page(start, count);
    }
    std::lock_guard lock(m_mutex);
    return sqlPage(start, count);
}

std::vector<RankedEntry> SqliteStore::sqlPage(std::int64_t start, int count) {
    std::vector<RankedEntry> rows;
    {
        StatementUse use(m_page);
        sqlite3_bind_int(m_page, 1, count);
        sqlite3_bind_int64(m_page, 2, start);
        int rc;
        while ((rc = sqlite3_step(m_page)) == SQLITE_ROW) {
            RankedEntry row;
            row.entry.name = columnText(m_page, 0);
            row.entry.score = sqlite3_column_int(m_page, 1);
            row.entry.time = columnText(m_page, 2);
            row.entry.affiliation = columnText(m_page, 3);
            rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE)
            fail("page");
    }
    rankPage(rows, start, [&] { return sqlRankOf(rows[0].entry.score, rows[0].entry.time); });
    return rows;
}

std::int64_t SqliteStore::size() {
    {
        std::shared_lock orderLock(m_orderMutex);
        if (m_orderUsable)
            return m_order.size();
    }
    std::lock_guard lock(m_mutex);
    StatementUse use(m_count);
    if (sqlite3_step(m_count) != SQLITE_ROW)
        fail("count");
    return sqlite3_column_int64(m_count, 0);
}

std::int64_t SqliteStore::addReport(const std::string& question, const std::string& reason,
                                    std::int64_t nowSeconds) {
    std::lock_guard lock(m_mutex);
    StatementUse use(m_addReport);
    bindText(m_addReport, 1, question);
    bindText(m_addReport, 2, reason);
    sqlite3_bind_int64(m_addReport, 3, nowSeconds);
    if (sqlite3_step(m_addReport) != SQLITE_DONE)
        fail("adding a report");
    return sqlite3_last_insert_rowid(m_db);
}

std::vector<QuestionReport> SqliteStore::reports() {
    std::lock_guard lock(m_mutex);
    StatementUse use(m_reports);
    std::vector<QuestionReport> out;
    int rc;
    while ((rc = sqlite3_step(m_reports)) == SQLITE_ROW) {
        QuestionReport report;
        report.id = sqlite3_column_int64(m_reports, 0);
        report.question = columnText(m_reports, 1);
        report.reason = columnText(m_reports, 2);
        report.createdAt = sqlite3_column_int64(m_reports, 3);
        report.resolvedAt = sqlite3_column_int64(m_reports, 4); // NULL reads as 0
        out.push_back(std::move(report));
    }
    if (rc != SQLITE_DONE)
        fail("listing the reports");
    return out;
}

bool SqliteStore::resolveReport(std::int64_t id, std::int64_t nowSeconds) {
    std::lock_guard lock(m_mutex);
    StatementUse use(m_resolveReport);
    sqlite3_bind_int64(m_resolveReport, 1, nowSeconds);
    sqlite3_bind_int64(m_resolveReport, 2, id);
    if (sqlite3_step(m_resolveReport) != SQLITE_DONE)
        fail("resolving a report");
    return sqlite3_changes(m_db) == 1;
}

} // namespace lumbrik::server
