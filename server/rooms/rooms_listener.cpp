#include "rooms/rooms_listener.h"

#include "rooms/rooms_session.h"

#include <boost/asio/post.hpp>

#include <sched.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>

#include <algorithm>

namespace lumbrik::server::rooms {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// The CPUs this process may run on (a taskset narrows them), from 1 to 4.
unsigned defaultWorkers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<unsigned>(std::clamp(cpus, 1, 4));
}

// Every player holds a socket, and a service's soft limit on open files is often 1024: raise it to
// the hard limit, as far as the system allows.
void raiseOpenFileLimit(spdlog::logger* log) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0 && log)
        log->info("role=rooms open-file limit raised from {} to {}", before, limit.rlim_cur);
}

} // namespace

std::vector<std::unique_ptr<RoomsListener::Worker>> RoomsListener::makeWorkers(unsigned count) {
    std::vector<std::unique_ptr<Worker>> workers;
    for (unsigned i = 0; i < std::max(1u, count); ++i)
        workers.push_back(std::make_unique<Worker>());
    return workers;
}

RoomsListener::RoomsListener(const RoomsLimits& limits, std::shared_ptr<net::ssl::context> tls,
                             std::shared_ptr<SessionTracker> tracker, spdlog::logger* log, unsigned workers,
                             AddressExemptions exemptions)
    : m_workers(makeWorkers(workers == 0 ? defaultWorkers() : workers)), m_acceptor(m_workers[0]->ioc),
      m_retry(m_workers[0]->ioc), m_tick(m_workers[0]->ioc), m_tls(std::move(tls)),
      m_tracker(std::move(tracker)), m_log(log) {
    raiseOpenFileLimit(log);
    std::vector<RoomsHub::Executor> executors;
    for (const auto& worker : m_workers)
        executors.push_back(worker->ioc.get_executor());
    m_hub = std::make_shared<RoomsHub>(limits, std::move(executors), log, std::move(exemptions));
}

RoomsListener::~RoomsListener() {
    if (m_cluster)
        m_cluster->stop();
    for (auto& worker : m_workers) {
        worker->work.reset();
        worker->ioc.stop();
    }
    for (auto& worker : m_workers) {
        if (worker->thread.joinable())
            worker->thread.join();
    }
    m_hub->shutdown();
    // The acceptor and timers live on worker 0's io_context: close them before the workers go.
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
}

tcp::endpoint RoomsListener::bind(const tcp::endpoint& endpoint) {
    m_acceptor.open(endpoint.protocol());
    m_acceptor.set_option(net::socket_base::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(net::socket_base::max_listen_connections);
    return m_acceptor.local_endpoint();
}

void RoomsListener::joinNodes(std::shared_ptr<RedisClient> redis, std::string prefix, std::string nodeUrl) {
    m_cluster =
        std::make_unique<RoomsCluster>(m_hub, std::move(redis), std::move(prefix), std::move(nodeUrl), m_log);
}

void RoomsListener::run() {
    if (m_cluster)
        m_cluster->start();
    net::post(m_workers[0]->ioc, [this] {
        accept();
        scheduleTick();
    });
    for (auto& worker : m_workers) {
        worker->thread = std::thread([this, w = worker.get()] {
            for (;;) {
                try {
                    w->ioc.run();
                    return;
                } catch (const std::exception& e) {
                    // A handler that throws loses its own connection at worst; the role runs on.
                    if (m_log)
                        m_log->error("role=rooms handler failed: {}", e.what());
                }
            }
        });
    }
}

void RoomsListener::stop() {
    if (m_cluster)
        m_cluster->stop();
    net::post(m_workers[0]->ioc, [this] {
        m_stopped = true;
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        m_retry.cancel();
        m_tick.cancel();
    });
}

void RoomsListener::scheduleTick() {
    if (m_stopped)
        return;
    m_tick.expires_after(std::chrono::seconds(1));
    m_tick.async_wait([this](boost::system::error_code ec) {
        if (ec)
            return;
        m_hub->tick(0);
        scheduleTick();
    });
}

void RoomsListener::accept() {
    if (!m_acceptor.is_open())
        return;
    // Connections are spread over the workers in turn; each stays on its worker for its life.
    const std::size_t worker = m_nextWorker++ % m_workers.size();
    m_accepted.emplace(m_workers[worker]->ioc.get_executor());
    m_acceptor.async_accept(*m_accepted,
                            [this, worker](boost::system::error_code ec) { onAccept(ec, worker); });
}

void RoomsListener::onAccept(boost::system::error_code ec, std::size_t worker) {
    if (ec == net::error::operation_aborted || !m_acceptor.is_open())
        return;
    if (ec) {
        // Out of file descriptors and the like: wait a little instead of spinning on the error.
        if (m_log)
            m_log->warn("role=rooms accept failed: {}", ec.message());
        m_retry.expires_after(std::chrono::milliseconds(100));
        m_retry.async_wait([this](boost::system::error_code waitEc) {
            if (!waitEc)
                accept();
        });
        return;
    }
    // Small messages go out at once rather than waiting to be coalesced.
    boost::system::error_code ignored;
    m_accepted->set_option(tcp::no_delay(true), ignored);
    startRoomsSession(std::move(*m_accepted), worker, m_hub, m_tls, m_tracker);
    m_accepted.reset();
    accept();
}

} // namespace lumbrik::server::rooms
