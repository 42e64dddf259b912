#pragma once
// The leaderboard's SQLite storage: one file in WAL mode, prepared statements only, an index on
// (score DESC, time ASC) so that a rank is a count over the index and a page is an index walk.
// Thread-safe: one connection behind a mutex.

#include "leaderboard/rank_index.h"
#include "leaderboard/score_store.h"

#include <filesystem>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

namespace lumbrik::server {

class SqliteStore final : public ScoreStore {
  public:
    // Opens or creates the database at `path` (missing folders are created). Throws on failure.
    explicit SqliteStore(const std::filesystem::path& path);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    AddResult add(const ScoreEntry& entry, std::int64_t nowSeconds, std::int64_t replaySince,
                  const std::string& entryId = {}) override;
    std::vector<RankedEntry> page(std::int64_t start, int count) override;
    std::int64_t size() override;
    std::int64_t addReport(const std::string& question, const std::string& reason,
                           std::int64_t nowSeconds) override;
    std::vector<QuestionReport> reports() override;
    bool resolveReport(std::int64_t id, std::int64_t nowSeconds) override;

  private:
    void exec(const char* sql);
    sqlite3_stmt* prepare(const char* sql);
    bool hasColumn(const char* table, const char* column);
    std::int64_t rankOf(int score, const std::string& time);
    [[noreturn]] void fail(const char* what);

    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_findReplay = nullptr;
    sqlite3_stmt* m_findEntry = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_rank = nullptr;
    sqlite3_stmt* m_page = nullptr;
    sqlite3_stmt* m_count = nullptr;
    sqlite3_stmt* m_addReport = nullptr;
    sqlite3_stmt* m_reports = nullptr;
    sqlite3_stmt* m_resolveReport = nullptr;
    // Ranks without a scan; off (SQL counts) when a stored entry has no slot in it.
    RankIndex m_rankIndex;
    bool m_rankIndexUsable = true;
};

} // namespace lumbrik::server
