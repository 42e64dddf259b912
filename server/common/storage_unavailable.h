#pragma once
// The error a storage call throws when its database (PostgreSQL, Redis) cannot be reached, is too
// slow, or is busy: the request is answered 503 with what() as the reason, and the node tries again
// by itself on a later request. Other storage failures stay std::runtime_error (500).

#include <stdexcept>
#include <string>

namespace lumbrik::server {

class StorageUnavailable : public std::runtime_error {
  public:
    // `reason`: short, for the client ("the leaderboard database is not reachable");
    // `detail`: for the log (names the server, never a password).
    StorageUnavailable(const std::string& reason, std::string detail)
        : std::runtime_error(reason), m_detail(std::move(detail)) {}
    const std::string& detail() const { return m_detail; }

  private:
    std::string m_detail;
};

} // namespace lumbrik::server
