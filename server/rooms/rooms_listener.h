#pragma once
// The rooms role's front door and its threads: accepts connections on one address and starts a
// RoomsSession for each, spread over a few worker threads with one io_context each; owns the hub
// that joins them to the room state (rooms_hub.h) and the one-second tick of the hello time-out.
// bind() opens the socket so that the caller can print the real port (port 0 picks a free one);
// run() starts the workers; stop() closes the acceptor and the tick, leaving open connections to
// the tracker; the destructor ends the workers.

#include "common/http_session.h"
#include "common/redis_client.h"
#include "rooms/rooms_cluster.h"
#include "rooms/rooms_hub.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <spdlog/fwd.h>

namespace lumbrik::server::rooms {

class RoomsListener {
  public:
    // `workers` threads; 0 picks the number of CPUs this process may run on, from 1 to 4.
    // `exemptions`: addresses the per-address caps do not apply to.
    RoomsListener(const RoomsLimits& limits, std::shared_ptr<boost::asio::ssl::context> tls,
                  std::shared_ptr<SessionTracker> tracker, spdlog::logger* log, unsigned workers = 0,
                  AddressExemptions exemptions = {});
    ~RoomsListener();
    RoomsListener(const RoomsListener&) = delete;
    RoomsListener& operator=(const RoomsListener&) = delete;

    // Opens, binds and listens; returns the bound address. Throws boost::system::system_error.
    boost::asio::ip::tcp::endpoint bind(const boost::asio::ip::tcp::endpoint& endpoint);
    // Several nodes: shares this node's rooms through the directory in `redis`; clients reach the
    // node at `nodeUrl`. Between bind() and run().
    void joinNodes(std::shared_ptr<RedisClient> redis, std::string prefix, std::string nodeUrl);
    void run();
    // Safe from any thread. Takes the node out of the directory.
    void stop();
    std::size_t workerCount() const { return m_workers.size(); }
    const RoomsHub::Stats& stats() const { return m_hub->stats(); }

  private:
    struct Worker {
        boost::asio::io_context ioc{1};
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{ioc.get_executor()};
        std::thread thread;
    };

    static std::vector<std::unique_ptr<Worker>> makeWorkers(unsigned count);
    void accept();
    void onAccept(boost::system::error_code ec, std::size_t worker);
    void scheduleTick();

    std::vector<std::unique_ptr<Worker>> m_workers; // worker 0 also accepts and ticks
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_retry;
    boost::asio::steady_timer m_tick;
    std::shared_ptr<RoomsHub> m_hub;
    std::unique_ptr<RoomsCluster> m_cluster;
    std::shared_ptr<boost::asio::ssl::context> m_tls;
    std::shared_ptr<SessionTracker> m_tracker;
    spdlog::logger* m_log;
    std::size_t m_nextWorker = 0;
    std::optional<boost::asio::basic_stream_socket<boost::asio::ip::tcp, RoomsHub::Executor>> m_accepted;
    bool m_stopped = false;
};

} // namespace lumbrik::server::rooms
