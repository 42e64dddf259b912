#pragma once
// A small pool of blocking Redis connections (hiredis) for the nodes' shared state. Every command
// has a time-out; a server that cannot be reached fails calls with StorageUnavailable at once for
// a second after each failed connect, so that a down Redis costs a request no more than that. The
// pool reconnects by itself; takeRecovered() tells a store once that a connect succeeded after a
// failure, so that it checks whether Redis still holds what it should. Thread-safe.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct redisContext;
struct redisReply;

namespace lumbrik::server {

struct RedisReplyDeleter {
    void operator()(redisReply* reply) const;
};
using RedisReply = std::unique_ptr<redisReply, RedisReplyDeleter>;

struct RedisAddress {
    std::string host;
    int port = 6379;
    int database = 0;
};

// "redis://HOST[:PORT][/DB]"; throws std::runtime_error naming what is wrong.
RedisAddress parseRedisUrl(const std::string& url);

class RedisClient {
  public:
    // `reason`: what StorageUnavailable says to a client when Redis is away.
    explicit RedisClient(const std::string& url,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(500),
                         std::size_t maxConnections = 8,
                         std::string reason = "the leaderboard's shared index (Redis) is not reachable");
    ~RedisClient();
    RedisClient(const RedisClient&) = delete;
    RedisClient& operator=(const RedisClient&) = delete;

    // Runs one command. Throws StorageUnavailable when Redis is not reachable or too slow, and
    // std::runtime_error when Redis answers an error.
    RedisReply command(const std::vector<std::string>& args);
    // Runs the commands in one round trip (a pipeline); answers their replies in order.
    std::vector<RedisReply> pipeline(const std::vector<std::vector<std::string>>& commands);

    const std::string& shownUrl() const { return m_url; }
    // True once after a connect that followed a failure (Redis may have restarted empty).
    bool takeRecovered() { return m_recovered.exchange(false); }
    // The check after a recovery failed: ask for it again.
    void markUnchecked() { m_recovered = true; }

  private:
    struct Lease;
    redisContext* acquire();
    void release(redisContext* context, bool broken);
    [[noreturn]] void unavailable(const std::string& detail);

    std::string m_url;
    std::string m_reason;
    RedisAddress m_address;
    std::chrono::milliseconds m_timeout;
    std::size_t m_max;
    std::mutex m_mutex;
    std::vector<redisContext*> m_idle;
    std::size_t m_open = 0;
    std::chrono::steady_clock::time_point m_downUntil{};
    bool m_failed = false; // a call failed since the last good connect
    std::atomic<bool> m_recovered{false};
};

// Helpers for replies.
std::int64_t replyInteger(const redisReply& reply);
std::string replyText(const redisReply& reply);

} // namespace lumbrik::server
