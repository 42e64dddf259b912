#include "leaderboard/rate_limiter.h"

#include <algorithm>

namespace lumbrik::server {

double RateLimiter::refilled(const Bucket& bucket, double nowSeconds) const {
    // A clock that steps back refills nothing rather than draining the bucket.
    const double elapsed = std::max(0.0, nowSeconds - bucket.updated);
    return std::min(m_burst, bucket.tokens + elapsed * m_perSecond);
}

bool RateLimiter::allow(const std::string& client, double nowSeconds) {
    auto it = m_buckets.find(client);
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= m_maxClients)
            prune(nowSeconds);
        it = m_buckets.emplace(client, Bucket{m_burst, nowSeconds}).first;
    }
    Bucket& bucket = it->second;
    bucket.tokens = refilled(bucket, nowSeconds);
    bucket.updated = std::max(bucket.updated, nowSeconds);
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

double RateLimiter::waitSeconds(const std::string& client, double nowSeconds) const {
    const auto it = m_buckets.find(client);
    if (it == m_buckets.end())
        return 0.0;
    const double tokens = refilled(it->second, nowSeconds);
    if (tokens >= 1.0 || m_perSecond <= 0.0)
        return 0.0;
    return (1.0 - tokens) / m_perSecond;
}

void RateLimiter::prune(double nowSeconds) {
    std::erase_if(m_buckets, [&](const auto& item) { return refilled(item.second, nowSeconds) >= m_burst; });
    // Still full: too many addresses are busy at once. Forgetting them all lets them in again, which
    // is better than refusing every newcomer.
    if (m_buckets.size() >= m_maxClients)
        m_buckets.clear();
}

} // namespace lumbrik::server
