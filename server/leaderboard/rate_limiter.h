#pragma once
// Token buckets per client address: each address may spend `burst` tokens at once and gets
// `perSecond` back over time. Memory stays bounded: buckets that have refilled are dropped when
// the table grows past its cap. Not thread-safe; the owner locks.

#include <cstddef>
#include <string>
#include <unordered_map>

namespace lumbrik::server {

class RateLimiter {
  public:
    RateLimiter(double burst, double perSecond, std::size_t maxClients = 100'000)
        : m_burst(burst), m_perSecond(perSecond), m_maxClients(maxClients) {}

    // Spends one token of `client` at time `nowSeconds` (any steady origin). False when the bucket
    // is empty; the request is then refused and costs nothing.
    bool allow(const std::string& client, double nowSeconds);
    // Seconds until `client` has a token again (0 when it has one now).
    double waitSeconds(const std::string& client, double nowSeconds) const;

  private:
    struct Bucket {
        double tokens;
        double updated;
    };
    double refilled(const Bucket& bucket, double nowSeconds) const;
    void prune(double nowSeconds);

    double m_burst, m_perSecond;
    std::size_t m_maxClients;
    std::unordered_map<std::string, Bucket> m_buckets;
};

} // namespace lumbrik::server
