#pragma once
// Where the leaderboard keeps its entries. The service talks to this interface only, so another
// database can be added beside SQLite. Stores rank by score (higher first), then time text (lower
// first); entries with the same score and time share a rank. Failures throw std::runtime_error.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumbrik::server {

struct ScoreEntry {
    std::string name;
    int score = 0;
    std::string time; // "MM:SS:FF", compared as text
    std::string affiliation;
    bool operator==(const ScoreEntry&) const = default;
};

struct RankedEntry {
    std::int64_t rank = 0; // 1 for the best; ties share a rank
    ScoreEntry entry;
    bool operator==(const RankedEntry&) const = default;
};

// Gives the rows of a page their ranks, the same way for every store. `rows` are in rank order
// from the 0-based position `start`: a row that ties with the one before (same score and time)
// shares its rank, any other row's rank is its position, and the first row's is `firstRank()`
// (1 + the entries above it), asked only for a page that does not start at the top.
void rankPage(std::vector<RankedEntry>& rows, std::int64_t start,
              const std::function<std::int64_t()>& firstRank);

// A player's report of a question, as stored.
struct QuestionReport {
    std::int64_t id = 0;         // the store's number for the report, from 1
    std::string question;        // the question's stable id ("q12")
    std::string reason;          // one of leaderboard::kReportReasons
    std::int64_t createdAt = 0;  // Unix time
    std::int64_t resolvedAt = 0; // Unix time; 0 while the report is open
    bool operator==(const QuestionReport&) const = default;
};

struct AddResult {
    std::int64_t rank = 0;
    bool replayed = false; // the entry was already stored (within the window, or by its id); no new row
};

class ScoreStore {
  public:
    virtual ~ScoreStore() = default;

    // Stores `entry` at `nowSeconds` (Unix time) unless an identical entry (all four fields) was
    // stored at or after `replaySince`, or an entry with the same non-empty entryId was stored at
    // any time; answers the entry's rank either way.
    // `entryId` is the game's own name for the entry (32 hex digits), so that a resend is known
    // whenever it comes; empty when the post has none.
    virtual AddResult add(const ScoreEntry& entry, std::int64_t nowSeconds, std::int64_t replaySince,
                          const std::string& entryId = {}) = 0;
    // Up to `count` entries in rank order, skipping the first `start`.
    virtual std::vector<RankedEntry> page(std::int64_t start, int count) = 0;
    // How many entries are stored.
    virtual std::int64_t size() = 0;

    // Stores a report (question id and reason as the service checked them); answers its number.
    virtual std::int64_t addReport(const std::string& question, const std::string& reason,
                                   std::int64_t nowSeconds) = 0;
    // Every report, oldest first.
    virtual std::vector<QuestionReport> reports() = 0;
    // Marks report `id` resolved at `nowSeconds`; false when no open report has that number.
    virtual bool resolveReport(std::int64_t id, std::int64_t nowSeconds) = 0;

    // True when other nodes write the same entries, so pages must not be cached in one process.
    virtual bool sharedAcrossNodes() const { return false; }
    // True when pages and ranks are read from memory, never waiting for a database.
    virtual bool pagesInMemory() const { return false; }
};

// True for a "postgresql://..." or "postgres://..." setting.
bool isPostgresDatabase(const std::string& db);

// Opens the store a database setting names: "postgresql://..." (or "postgres://...") for
// PostgreSQL, "sqlite:PATH" or a plain path for SQLite (an empty setting means `defaultPath`).
// Throws std::runtime_error with a one-line message for the operator that holds no password.
std::unique_ptr<ScoreStore> openScoreStore(const std::string& db, const std::string& defaultPath);

} // namespace lumbrik::server
