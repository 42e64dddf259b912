#pragma once
// The leaderboard's PostgreSQL storage (libpqxx): the SQLite store's table, ranking and replay
// rule on a PostgreSQL database. Every statement that carries data is prepared; the table and its
// indexes are created when missing.
//
// Thread-safe: one connection behind a mutex. A post's replay check, insert and rank-index update
// must be one step against one view of the table, a pqxx connection must not be shared between
// threads, and the statements are index look-ups of well under a millisecond, so a pool for the
// service's few threads would buy little and need a lock per post anyway.
//
// A lost connection fails the call that meets it; the next call connects again and rebuilds the
// rank index from the table (a post in flight when the connection broke may or may not be stored).
// The rank index counts this process's posts, so one server process writes to a table.

#include "leaderboard/rank_index.h"
#include "leaderboard/score_store.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrik::server {

class PostgresStore final : public ScoreStore {
  public:
    // Connects to `uri` ("postgresql://USER:PASSWORD@HOST:PORT/DATABASE?PARAMS"), creates the table
    // when missing and reads the stored entries into the rank index. Throws std::runtime_error with
    // a one-line message that names the database without its password.
    explicit PostgresStore(const std::string& uri);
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

  private:
    struct Connection;

    // Runs `work` on the open connection (opening one first when there is none); turns every
    // failure into a one-line std::runtime_error and drops a connection that broke.
    template <class Work> auto withConnection(const char* what, Work&& work);
    void open();
    std::string oneLine(std::string_view message) const;

    std::string m_uri;                  // as given plus the defaults; holds the password
    std::string m_shownUri;             // without the password, for messages
    std::vector<std::string> m_secrets; // password texts to keep out of messages
    std::mutex m_mutex;
    std::unique_ptr<Connection> m_connection; // null after a lost connection
    RankIndex m_rankIndex;
    bool m_rankIndexUsable = true; // off (SQL counts) when a stored entry has no slot
};

// `uri` without its password (the one after "user:" and any "password=" parameter), for logs.
std::string redactPostgresUri(std::string_view uri);

} // namespace lumbrik::server
