#pragma once
// The test Redis (LUMBRIK_TEST_REDIS, started by scripts/test) with a key prefix of the test's own,
// whose keys are deleted at the end, so that cases run in parallel on one server.

#include "common/redis_client.h"

#include <hiredis/hiredis.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

namespace lumbrik::testing {

inline constexpr const char* kNoRedis =
    "the shared-order cases need Redis and PostgreSQL: run scripts/test, which starts both, or set "
    "LUMBRIK_TEST_REDIS=redis://HOST:PORT and LUMBRIK_TEST_POSTGRES";

inline const char* redisServer() {
    const char* url = std::getenv("LUMBRIK_TEST_REDIS");
    return url && *url ? url : nullptr;
}

// The port of a "scheme://...HOST:PORT/..." address.
inline int portOf(const std::string& url) {
    const auto hostStart = url.rfind('@') == std::string::npos ? url.find("://") + 3 : url.rfind('@') + 1;
    const auto colon = url.find(':', hostStart);
    return std::stoi(url.substr(colon + 1));
}

// `url` with its port replaced (to reach the service through a proxy).
inline std::string withPort(const std::string& url, int port) {
    const auto hostStart = url.rfind('@') == std::string::npos ? url.find("://") + 3 : url.rfind('@') + 1;
    const auto colon = url.find(':', hostStart);
    auto end = url.find_first_not_of("0123456789", colon + 1);
    return url.substr(0, colon + 1) + std::to_string(port) +
           (end == std::string::npos ? "" : url.substr(end));
}

class RedisPrefix {
  public:
    RedisPrefix()
        : m_prefix("lumbrik_t" + std::to_string(getpid()) + "_" + std::to_string(std::random_device{}()) +
                   ":"),
          m_admin(redisServer()) {}
    ~RedisPrefix() {
        try {
            const auto keys = m_admin.command({"KEYS", m_prefix + "*"});
            for (std::size_t i = 0; i < keys->elements; ++i)
                m_admin.command({"DEL", server::replyText(*keys->element[i])});
        } catch (const std::exception&) {
            // The server is thrown away as a whole.
        }
    }
    const std::string& prefix() const { return m_prefix; }
    server::RedisClient& admin() { return m_admin; }

  private:
    std::string m_prefix;
    server::RedisClient m_admin;
};

} // namespace lumbrik::testing
