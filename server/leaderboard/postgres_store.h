#pragma once
// The leaderboard's PostgreSQL storage (libpqxx): the SQLite store's table, ranking and replay
// rule on a PostgreSQL database. Every statement that carries data is prepared; the table and its
// indexes are created when missing. Calls run on a small pool of connections; a call that finds
// none free within the wait limit, or a database that is down or slower than the statement
// time-out, fails with StorageUnavailable (the service answers 503) and the pool reconnects by
// itself on a later call.
//
// Two ways to rank:
// - One node (no Redis): every entry is held in rank order in this process (entry_order.h), so
//   pages and ranks never touch the database; posts of this process take turns, so the replay
//   check, the insert and the order update are one step. Then only this process may write to the
//   table.
// - Several nodes (a Redis address): the order is a Redis sorted set shared by every node, with
//   PostgreSQL as the record. A post inserts its row and adds it to the set inside one transaction
//   (the set is written before the commit; a failed commit takes the member out again), so a row
//   is either in both or in neither; its rank is counted in the set after the add. Identical posts
//   take turns on an advisory lock of their fields, so the replay rule holds across nodes, and the
//   entry id is unique in the table. At start, and when Redis comes back after a failure, a node
//   compares the set with the table and rebuilds the set when they differ (posts wait meanwhile).

#include "leaderboard/entry_order.h"
#include "leaderboard/score_store.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrik::server {

class RedisClient;

struct PostgresStoreOptions {
    std::shared_ptr<RedisClient> redis;   // null: one node, ranks in this process
    std::string redisPrefix = "lumbrik:"; // the shared keys' prefix, so that several boards share a Redis
    std::size_t connections = 4;
    std::chrono::milliseconds waitLimit{800}; // for a free connection
};

class PostgresStore final : public ScoreStore {
  public:
    // Connects to `uri` ("postgresql://USER:PASSWORD@HOST:PORT/DATABASE?PARAMS"), creates the table
    // when missing and reads the stored entries into the order (or checks the shared one). Throws
    // std::runtime_error with a one-line message that names the database without its password.
    explicit PostgresStore(const std::string& uri, PostgresStoreOptions options = {});
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    AddResult add(const ScoreEntry& entry, std::int64_t nowSeconds, std::int64_t replaySince,
                  const std::string& entryId = {}) override;
    std::vector<RankedEntry> page(std::int64_t start, int count) override;
    std::int64_t size() override;
    std::int64_t addReport(const std::string& question, const std::string& reason,
                           std::int64_t nowSeconds) override;
    std::vector<QuestionReport> reports() override;
    bool resolveReport(std::int64_t id, std::int64_t nowSeconds) override;
    bool sharedAcrossNodes() const override { return m_options.redis != nullptr; }
    bool pagesInMemory() const override { return !m_options.redis; }

    // Rebuilds the shared order from the table when the two differ; answers whether it rebuilt.
    bool reconcileSharedOrder();

  private:
    struct Connection;
    class Lease;

    // Runs `work` on a pooled connection; turns every failure into a one-line error and drops a
    // connection that broke.
    template <class Work> auto withConnection(const char* what, Work&& work);
    std::unique_ptr<Connection> connect();
    std::unique_ptr<Connection> acquire();
    void release(std::unique_ptr<Connection> connection);
    void loadOrder(Connection& connection);
    AddResult addLocal(const ScoreEntry& entry, std::int64_t nowSeconds, std::int64_t replaySince,
                       const std::string& entryId);
    AddResult addShared(const ScoreEntry& entry, std::int64_t nowSeconds, std::int64_t replaySince,
                        const std::string& entryId);
    std::vector<RankedEntry> sqlPage(Connection& connection, std::int64_t start, int count);
    std::int64_t sharedRank(std::uint32_t slot);
    // Compares the shared order with the table when Redis came back after a failure.
    void checkSharedOrder();
    std::vector<RankedEntry> sharedPage(std::int64_t start, int count);
    std::string oneLine(std::string_view message) const;

    std::string m_uri;                  // as given plus the defaults; holds the password
    std::string m_shownUri;             // without the password, for messages
    std::vector<std::string> m_secrets; // password texts to keep out of messages
    PostgresStoreOptions m_options;
    std::string m_orderKey;   // the shared sorted set
    std::string m_versionKey; // counts the set's changes, so pages read at one count can be kept

    // Shared pages already read, valid while the set's change count stays at m_pagesVersion.
    std::mutex m_pagesMutex;
    std::int64_t m_pagesVersion = -1;
    std::map<std::pair<std::int64_t, int>, std::vector<RankedEntry>> m_pages;

    std::mutex m_poolMutex;
    std::condition_variable m_poolFree;
    std::vector<std::unique_ptr<Connection>> m_idle;
    std::size_t m_open = 0;
    std::chrono::steady_clock::time_point m_downUntil{};
    std::string m_downDetail;

    // One node: posts take turns; the order is read under a shared lock.
    std::mutex m_writeMutex;
    std::shared_mutex m_orderMutex;
    EntryOrder m_order;
    bool m_orderUsable = true; // off (SQL) when a stored entry has no slot
    std::atomic<bool> m_orderStale{
        false}; // a post's answer was lost with its connection: read the table again
};

// `uri` without its password (the one after "user:" and any "password=" parameter), for logs.
std::string redactPostgresUri(std::string_view uri);

} // namespace lumbrik::server
