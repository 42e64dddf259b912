#pragma once
// One HTTP/1.1 connection, plain or TLS: reads a request (with a header and body size cap), hands it
// to the role's Handler, writes the answer (one write in flight), and keeps the connection for the
// next request while both sides want keep-alive. Every read and write has a time-out. A request over
// the body cap is answered 413 and the connection closed; a broken request gets 400. Logs one line
// per request (role, client, method, path, status, ms); bodies and headers are never logged.
// A connection from an address that holds its role's max_connections_per_address already is
// answered 429 on its first request (with a short time-out) and closed, and the refusal logged.

#include "common/address_limits.h"
#include "common/http_types.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/fwd.h>

namespace lumbrik::server {

struct SessionConfig {
    std::string role; // "leaderboard", "content": for the logs
    Handler handler;
    std::uint64_t bodyLimit = 16 * 1024;
    std::chrono::seconds timeout{30};
    std::shared_ptr<boost::asio::ssl::context> tls; // null: plain HTTP
    spdlog::logger* log = nullptr;
    AddressPolicy addresses; // no counter: no per-address cap
};

// A connection that a stop can close.
class Session {
  public:
    virtual ~Session() = default;
    // Closes the connection once it is idle: at once when it waits for a request, after the answer
    // when a request is being handled. Safe from any thread.
    virtual void stop() = 0;
};

// The open connections of a server, so that a graceful stop can close the idle ones and wait for
// the busy ones. Thread-safe.
class SessionTracker {
  public:
    std::uint64_t add(std::weak_ptr<Session> session);
    void remove(std::uint64_t id);
    // From now on sessions close after their current answer; idle ones close at once.
    void stopAll();
    bool stopping() const { return m_stopping.load(); }
    std::size_t size() const;

  private:
    mutable std::mutex m_mutex;
    std::uint64_t m_next = 0;
    std::map<std::uint64_t, std::weak_ptr<Session>> m_sessions;
    std::atomic<bool> m_stopping{false};
};

// Starts a session on an accepted socket; it keeps itself alive until the connection ends.
void startHttpSession(boost::asio::ip::tcp::socket socket, const std::shared_ptr<const SessionConfig>& config,
                      const std::shared_ptr<SessionTracker>& tracker);

} // namespace lumbrik::server
