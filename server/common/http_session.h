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
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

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
    // Requests for which mayWait() is true are handled on storagePool, so that a slow database
    // never holds a thread that serves connections (of this role or another).
    std::shared_ptr<boost::asio::thread_pool> storagePool;
    std::function<bool(const Request&)> mayWait;
    // Requests by route and status, and their latency; routeOf names a path's route from a closed
    // set (unknown paths: "other"). Both may be empty.
    std::shared_ptr<class Metrics> metrics;
    std::function<std::string(std::string_view path)> routeOf;
    // Open connections of the process (every role) past which the oldest idle and half-sent ones
    // are closed, so that descriptors stay for new clients; 0: no cap.
    std::size_t maxOpen = 0;
};

// A connection that a stop can close.
class Session {
  public:
    virtual ~Session() = default;
    // Closes the connection once it is idle: at once when it waits for a request, after the answer
    // when a request is being handled. Safe from any thread.
    virtual void stop() = 0;
    // Closes the connection at once unless a request is being answered: for a process short of
    // descriptors. Idle and half-sent connections go; a busy one stays.
    virtual void shed() {}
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
    // Sheds the `count` oldest connections (those not answering stay open).
    void shedOldest(std::size_t count);
    std::uint64_t shedTotal() const { return m_shed.load(); }

  private:
    mutable std::mutex m_mutex;
    std::uint64_t m_next = 0;
    std::map<std::uint64_t, std::weak_ptr<Session>> m_sessions;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::uint64_t> m_shed{0};
};

// Starts a session on an accepted socket; it keeps itself alive until the connection ends.
void startHttpSession(boost::asio::ip::tcp::socket socket, const std::shared_ptr<const SessionConfig>& config,
                      const std::shared_ptr<SessionTracker>& tracker);

} // namespace lumbrik::server
