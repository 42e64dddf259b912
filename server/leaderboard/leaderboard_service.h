#pragma once
// The leaderboard role: the game's two score scripts as a plain request handler (no sockets).
//   POST <prefix>/addscore.php   form fields name, score, time, hash, affiliation; answers
//                                "ok#<score>#<time>#<rank>" (the game reads the rank at piece 3).
//   GET  <prefix>/getscores.php?start=N   up to 100 lines "<rank>. <name>\t<score>\t<time>\t<affiliation>".
//   POST <prefix>/report.php     form fields question, reason, hash: a player's report of a question;
//                                answers "ok". Rate-limited per address apart from the score posts.
// Every field is validated and the hash (MD5 of name + score + shared secret) is compared in constant
// time; a refusal is a 4xx with a one-line reason. Posts are rate-limited per client address, and an
// identical post within the replay window is answered with the stored entry's rank, adding no row.
// Thread-safe.

#include "common/http_types.h"
#include "leaderboard/rate_limiter.h"
#include "leaderboard/score_store.h"
#include "leaderboard/shared_post_limits.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <spdlog/fwd.h>

namespace lumbrik::server {

struct LeaderboardOptions {
    std::string secret; // the shared secret the game mixes into the hash
    bool rateLimit = true;
    double postBurst = 20;                // posts an address may send at once
    double postsPerSecond = 1.0 / 3.0;    // and then one every three seconds
    double reportBurst = 10;              // reports an address may send at once
    double reportsPerSecond = 1.0 / 30.0; // and then one every thirty seconds
    std::chrono::seconds replayWindow{600};
    int pageSize = 100;
    // The wall clock (replay window, rate limit); tests pass their own.
    std::function<std::chrono::system_clock::time_point()> clock;
    // Limits shared with other nodes (Redis); null: this process's own buckets.
    std::shared_ptr<SharedPostLimits> sharedLimits;
    // Where posts accepted and refused are counted; may be null.
    std::shared_ptr<class Metrics> metrics;
};

class LeaderboardService {
  public:
    LeaderboardService(std::unique_ptr<ScoreStore> store, LeaderboardOptions options, spdlog::logger& log);

    Response handle(const Request& req, const ClientInfo& client);

    ScoreStore& store() { return *m_store; }

    // True when answering `req` may wait for storage, so that it belongs on the storage pool
    // rather than on a thread that serves connections.
    bool mayWait(const Request& req) const;

  private:
    Response addScore(const Request& req, const ClientInfo& client);
    Response addScoreChecked(const Request& req, std::chrono::system_clock::time_point at);
    Response scoreList(const Request& req, std::string_view query);
    Response addReport(const Request& req, const ClientInfo& client);
    // A 429 when `limiter` has no token for the client now; nullopt when the request may go on.
    std::optional<Response> overLimit(RateLimiter& limiter, const Request& req, const ClientInfo& client,
                                      std::chrono::system_clock::time_point at, std::string_view what);
    std::chrono::system_clock::time_point now() const;
    // A 503 (StorageUnavailable) or 500 for a failed storage call, logged and counted.
    Response storageFailure(const Request& req, const std::exception& e, std::string_view what);
    void countPost(std::string_view outcome);

    std::unique_ptr<ScoreStore> m_store;
    LeaderboardOptions m_options;
    spdlog::logger& m_log;
    std::mutex m_mutex; // guards the limiter and the page cache
    RateLimiter m_limiter;
    RateLimiter m_reportLimiter;
    std::uint64_t m_generation = 0;              // counts new rows, to drop pages read during a post
    std::map<std::int64_t, std::string> m_pages; // list answers by start; cleared by every new row
};

} // namespace lumbrik::server
