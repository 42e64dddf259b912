#pragma once
// Post limits that several leaderboard nodes share: one token bucket per client address and kind
// ("posts", "reports") in Redis, spent by a script so that a check and its spend are one step on
// every node. The buckets expire once they would be full again. Thread-safe.

#include <memory>
#include <optional>
#include <string>

namespace lumbrik::server {

class RedisClient;

class SharedPostLimits {
  public:
    SharedPostLimits(std::shared_ptr<RedisClient> redis, std::string prefix);

    // Spends one token of `address`'s bucket of `kind` at `nowSeconds` (Unix time, seconds).
    // nullopt when it had one; else the seconds until it has one. Throws StorageUnavailable when
    // Redis is not reachable.
    std::optional<double> take(const std::string& kind, const std::string& address, double burst,
                               double perSecond, double nowSeconds);

  private:
    std::shared_ptr<RedisClient> m_redis;
    std::string m_prefix;
};

} // namespace lumbrik::server
