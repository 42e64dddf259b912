#include "rooms/rooms_hub.h"

#include <boost/asio/post.hpp>

#include <spdlog/spdlog.h>

#include <random>

namespace lumbrik::server::rooms {

namespace {

std::uint64_t randomSeed() {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
}

} // namespace

RoomsHub::RoomsHub(RoomsLimits limits, std::vector<Executor> workers, spdlog::logger* log)
    : m_limits(limits), m_log(log), m_steadyStart(std::chrono::steady_clock::now()),
      m_epochStartMs(std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count()),
      m_workers(std::move(workers)), m_core(limits, randomSeed()) {
    for (std::size_t i = 0; i < m_workers.size(); ++i)
        m_inboxes.push_back(std::make_unique<Inbox>());
}

std::int64_t RoomsHub::now() const {
    const auto elapsed = std::chrono::steady_clock::now() - m_steadyStart;
    return m_epochStartMs + std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

bool RoomsHub::reserveConnection() {
    if (m_reserved.fetch_add(1) >= m_limits.maxConnections) {
        m_reserved.fetch_sub(1);
        return false;
    }
    return true;
}

void RoomsHub::releaseConnection() {
    m_reserved.fetch_sub(1);
}

ConnectionId RoomsHub::attach(std::weak_ptr<RoomsConnection> connection, std::size_t worker) {
    std::lock_guard lock(m_mutex);
    const ConnectionId id = m_nextId++;
    m_sessions.emplace(id, Entry{std::move(connection), worker});
    m_core.connect(id, now());
    return id;
}

void RoomsHub::receive(ConnectionId connection, const ClientMessage& message, std::size_t worker) {
    {
        std::lock_guard lock(m_mutex);
        m_core.handle(connection, message, now(), m_out);
        route(worker);
    }
    drain(worker);
}

void RoomsHub::detach(ConnectionId connection, std::size_t worker, bool closedByClient) {
    {
        std::lock_guard lock(m_mutex);
        m_sessions.erase(connection);
        m_core.disconnect(connection, now(), m_out, closedByClient);
        route(worker);
    }
    drain(worker);
}

void RoomsHub::forget(ConnectionId connection) {
    std::lock_guard lock(m_mutex);
    m_sessions.erase(connection);
    m_core.disconnect(connection, now(), m_out);
    route(kNoWorker);
}

void RoomsHub::tick(std::size_t worker) {
    {
        std::lock_guard lock(m_mutex);
        m_core.tick(now(), m_out);
        route(worker);
    }
    drain(worker);
}

void RoomsHub::route(std::size_t caller) {
    // Items are appended in the core's order while the core's lock is held, so a session's inbox
    // order is the core's order even when several workers produce for it.
    if (m_shutdown) {
        m_out.clear();
        return;
    }
    std::vector<bool> woken(m_workers.size(), false);
    const auto push = [&](const Entry& entry, Item item) {
        auto session = entry.session.lock();
        if (!session)
            return;
        item.session = std::move(session);
        Inbox& inbox = *m_inboxes[entry.worker];
        std::lock_guard lock(inbox.mutex);
        if (inbox.items.empty())
            woken[entry.worker] = true;
        inbox.items.push_back(std::move(item));
    };
    for (auto& delivery : m_out.deliveries) {
        const auto it = m_sessions.find(delivery.to);
        if (it != m_sessions.end())
            push(it->second, Item{nullptr, std::move(delivery.text), 0, {}});
    }
    for (auto& drop : m_out.drops) {
        const auto it = m_sessions.find(drop.connection);
        if (it == m_sessions.end())
            continue;
        if (m_log)
            m_log->info("role=rooms connection={} dropped: {}", drop.connection, drop.reason);
        push(it->second, Item{nullptr, nullptr, drop.closeCode, std::move(drop.reason)});
        m_sessions.erase(it);
    }
    m_out.clear();
    for (std::size_t w = 0; w < m_workers.size(); ++w) {
        if (woken[w] && w != caller)
            boost::asio::post(m_workers[w], [self = shared_from_this(), w] { self->drain(w); });
    }
}

void RoomsHub::shutdown() {
    m_shutdown = true;
    for (auto& inbox : m_inboxes) {
        std::vector<Item> dropped;
        {
            std::lock_guard lock(inbox->mutex);
            std::swap(dropped, inbox->items);
        }
    }
}

void RoomsHub::drain(std::size_t worker) {
    if (m_shutdown)
        return;
    Inbox& inbox = *m_inboxes[worker];
    // A session may end while it is handed a message (its send queue overflowed) and detach,
    // which routes more items here: the loop picks them up instead of a nested drain.
    if (inbox.draining)
        return;
    inbox.draining = true;
    std::vector<Item> batch;
    for (;;) {
        {
            std::lock_guard lock(inbox.mutex);
            if (inbox.items.empty())
                break;
            std::swap(batch, inbox.items);
        }
        for (auto& item : batch) {
            if (item.text)
                item.session->deliver(std::move(item.text));
            else
                item.session->closeAfterSending(item.closeCode, std::move(item.reason));
        }
        batch.clear(); // may end sessions, which detach: outside every lock
    }
    inbox.draining = false;
}

} // namespace lumbrik::server::rooms
