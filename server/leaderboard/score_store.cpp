#include "leaderboard/score_store.h"

#include "leaderboard/postgres_store.h"
#include "leaderboard/sqlite_store.h"

#include <stdexcept>
#include <string_view>

namespace lumbrik::server {

void rankPage(std::vector<RankedEntry>& rows, std::int64_t start,
              const std::function<std::int64_t()>& firstRank) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i == 0)
            rows[i].rank = start == 0 ? 1 : firstRank();
        else if (rows[i].entry.score == rows[i - 1].entry.score &&
                 rows[i].entry.time == rows[i - 1].entry.time)
            rows[i].rank = rows[i - 1].rank;
        else
            rows[i].rank = start + static_cast<std::int64_t>(i) + 1;
    }
}

bool isPostgresDatabase(const std::string& db) {
    const std::string_view setting(db);
    return setting.starts_with("postgresql://") || setting.starts_with("postgres://");
}

std::unique_ptr<ScoreStore> openScoreStore(const std::string& db, const std::string& defaultPath) {
    const std::string_view setting(db);
    if (setting.starts_with("postgresql://") || setting.starts_with("postgres://"))
        return std::make_unique<PostgresStore>(db);
    std::string path = db;
    if (setting.starts_with("sqlite:"))
        path = db.substr(7);
    if (path.empty())
        path = defaultPath;
    if (path.empty())
        throw std::runtime_error("no leaderboard database path given");
    return std::make_unique<SqliteStore>(path);
}

} // namespace lumbrik::server
