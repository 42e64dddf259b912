#pragma once
// The leaderboard's SQLite storage: one file in WAL mode, prepared statements only, an index on
// (score DESC, time ASC). Every entry is also held in rank order in memory (entry_order.h), so a
// page at any start and a rank never touch the file: readers share a lock and never wait for each
// other, only for the moment a post adds its entry to the order. Writes go through one connection
// behind a mutex. An entry with no place in the order (an old row with an odd time) turns the
// order off and the store answers with SQL, as before it had one.

#include "leaderboard/entry_order.h"
#include "leaderboard/score_store.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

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
    bool pagesInMemory() const override { return m_orderUsable; }

  private:
    void exec(const char* sql);
    sqlite3_stmt* prepare(const char* sql);
    bool hasColumn(const char* table, const char* column);
    std::int64_t sqlRankOf(int score, const std::string& time);
    std::vector<RankedEntry> sqlPage(std::int64_t start, int count);
    [[noreturn]] void fail(const char* what);

    std::mutex m_mutex; // the connection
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
    // Pages and ranks without a scan; off (SQL) when a stored entry has no slot in it.
    mutable std::shared_mutex m_orderMutex;
    EntryOrder m_order;
    std::atomic<bool> m_orderUsable{true}; // read without the lock by pagesInMemory()
};

} // namespace lumbrik::server
