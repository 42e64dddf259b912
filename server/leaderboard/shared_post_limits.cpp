#include "leaderboard/shared_post_limits.h"

#include "common/redis_client.h"

#include <hiredis/hiredis.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace lumbrik::server {

namespace {

// KEYS[1] the bucket; ARGV burst, per second, now. Answers {1} when a token was spent, else {0, wait}.
constexpr const char* kTakeScript =
    "local burst = tonumber(ARGV[1]) local rate = tonumber(ARGV[2]) local now = tonumber(ARGV[3]) "
    "local b = redis.call('HMGET', KEYS[1], 't', 'u') "
    "local tokens = tonumber(b[1]) or burst local updated = tonumber(b[2]) or now "
    "if now > updated then tokens = math.min(burst, tokens + (now - updated) * rate) updated = now end "
    "local ok = 0 if tokens >= 1 then tokens = tokens - 1 ok = 1 end "
    "redis.call('HSET', KEYS[1], 't', tostring(tokens), 'u', tostring(updated)) "
    "local full = 3600 if rate > 0 then full = math.ceil((burst - tokens) / rate) + 1 end "
    "redis.call('EXPIRE', KEYS[1], full) "
    "if ok == 1 then return {1} end "
    "local wait = 0 if rate > 0 then wait = (1 - tokens) / rate end "
    "return {0, tostring(wait)}";

std::string decimal(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

} // namespace

SharedPostLimits::SharedPostLimits(std::shared_ptr<RedisClient> redis, std::string prefix)
    : m_redis(std::move(redis)), m_prefix(std::move(prefix)) {}

std::optional<double> SharedPostLimits::take(const std::string& kind, const std::string& address,
                                             double burst, double perSecond, double nowSeconds) {
    const auto reply = m_redis->command({"EVAL", kTakeScript, "1", m_prefix + "limit:" + kind + ":" + address,
                                         decimal(burst), decimal(perSecond), decimal(nowSeconds)});
    if (reply->type != REDIS_REPLY_ARRAY || reply->elements < 1)
        throw std::runtime_error("Redis answered a post limit in an unexpected form");
    if (replyInteger(*reply->element[0]) == 1)
        return std::nullopt;
    return reply->elements > 1 ? std::strtod(replyText(*reply->element[1]).c_str(), nullptr) : 1.0;
}

} // namespace lumbrik::server
