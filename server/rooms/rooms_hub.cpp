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

RoomsHub::RoomsHub(RoomsLimits limits, std::vector<Executor> workers, spdlog::logger* log,
                   AddressExemptions exemptions)
    : m_limits(limits), m_log(log), m_exemptions(std::move(exemptions)),
      m_perAddress(std::make_shared<AddressCounter>(limits.maxConnectionsPerAddress)),
      m_steadyStart(std::chrono::steady_clock::now()),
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

RoomsHub::Admission RoomsHub::reserveConnection(const boost::asio::ip::address& address, AddressSlot& slot) {
    const AddressPolicy policy{m_exemptions, m_perAddress};
    if (policy.admit(address, slot) == AddressPolicy::Outcome::OverCap) {
        if (m_log)
            m_log->warn("role=rooms client={} refused: the address holds max_connections_per_address ({})",
                        address.to_string(), m_limits.maxConnectionsPerAddress);
        return Admission::AddressFull;
    }
    if (m_reserved.fetch_add(1) >= m_limits.maxConnections) {
        m_reserved.fetch_sub(1);
        slot = AddressSlot();
        return Admission::ServerFull;
    }
    return Admission::Admitted;
}

void RoomsHub::releaseConnection() {
    m_reserved.fetch_sub(1);
}

ConnectionId RoomsHub::attach(std::weak_ptr<RoomsConnection> connection, std::size_t worker,
                              const boost::asio::ip::address& address) {
    std::string roomsKey = m_exemptions.exempt(address) ? std::string() : addressKey(address);
    std::lock_guard lock(m_mutex);
    const ConnectionId id = m_nextId++;
    m_sessions.emplace(id, Entry{std::move(connection), worker});
    m_core.connect(id, now(), std::move(roomsKey));
    return id;
}

void RoomsHub::receive(ConnectionId connection, const ClientMessage& message, std::size_t worker) {
    {
        std::lock_guard lock(m_mutex);
        handleOrHold(connection, message);
        ++m_stats.messages;
        route(worker);
    }
    drain(worker);
}

void RoomsHub::detach(ConnectionId connection, std::size_t worker, bool closedByClient,
                      std::string_view dropped) {
    if (m_log && !dropped.empty())
        m_log->info("role=rooms connection={} dropped: {}", connection, dropped);
    {
        std::lock_guard lock(m_mutex);
        m_sessions.erase(connection);
        m_waiting.erase(connection);
        m_core.disconnect(connection, now(), m_out, closedByClient);
        route(worker);
    }
    drain(worker);
}

void RoomsHub::forget(ConnectionId connection) {
    std::lock_guard lock(m_mutex);
    m_sessions.erase(connection);
    m_waiting.erase(connection);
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

void RoomsHub::handleOrHold(ConnectionId connection, const ClientMessage& message) {
    if (const auto waiting = m_waiting.find(connection); waiting != m_waiting.end()) {
        if (waiting->second.size() < kMaxWaiting) {
            waiting->second.push_back(message);
            return;
        }
        m_waiting.erase(waiting);
        m_core.handle(connection,
                      invalidMessage(rooms_wire::ErrorCode::RateLimited,
                                     "more messages than messages_per_second allows"),
                      now(), m_out);
        return;
    }
    process(connection, message);
}

bool RoomsHub::process(ConnectionId connection, const ClientMessage& message) {
    if (const auto* join = std::get_if<request::JoinRoom>(&message.body);
        join && m_creating.contains(join->name)) {
        // Sent here by another node for a room whose create this node has not heard back on.
        m_parked[join->name].push_back({DirectoryRequest{connection, {}, message, {}, {}}, std::nullopt});
        m_waiting[connection];
        return true;
    }
    m_core.handle(connection, message, now(), m_out);
    if (m_out.lookups.empty())
        return false;
    handOver();
    return true;
}

void RoomsHub::handOver() {
    for (auto& lookup : m_out.lookups) {
        m_waiting[lookup.connection];
        if (!lookup.createName.empty())
            ++m_creating[lookup.createName];
        if (m_submit)
            m_submit(std::move(lookup));
    }
    m_out.lookups.clear();
}

void RoomsHub::useDirectory(std::function<void(DirectoryRequest)> submit) {
    std::lock_guard lock(m_mutex);
    m_submit = std::move(submit);
    m_core.setClustered(true);
}

bool RoomsHub::resolve(const DirectoryRequest& request, const DirectoryAnswer& answer) {
    std::lock_guard lock(m_mutex);
    if (answer.kind == DirectoryAnswer::Kind::Join && answer.url.empty() &&
        m_creating.contains(answer.room) && !m_core.holdsRoom(request.version, answer.room)) {
        m_parked[answer.room].push_back({request, answer});
        return false;
    }
    m_core.resolve(request, answer, now(), m_out);
    const bool unused =
        answer.kind == DirectoryAnswer::Kind::Create && !m_core.holdsRoom(request.version, answer.room);
    replay(request.connection);
    if (!request.createName.empty())
        created(request.createName);
    route(kNoWorker);
    return unused;
}

void RoomsHub::replay(ConnectionId connection) {
    // What the connection sent meanwhile, in order, until a message waits again.
    const auto waiting = m_waiting.find(connection);
    if (waiting == m_waiting.end())
        return;
    std::deque<ClientMessage> held = std::move(waiting->second);
    m_waiting.erase(waiting);
    while (!held.empty()) {
        const ClientMessage message = std::move(held.front());
        held.pop_front();
        if (process(connection, message)) {
            auto& again = m_waiting[connection];
            for (auto& rest : held)
                again.push_back(std::move(rest));
            return;
        }
    }
}

void RoomsHub::created(const std::string& name) {
    const auto creating = m_creating.find(name);
    if (creating == m_creating.end() || --creating->second > 0)
        return;
    m_creating.erase(creating);
    const auto parked = m_parked.find(name);
    if (parked == m_parked.end())
        return;
    std::vector<Parked> waiting = std::move(parked->second);
    m_parked.erase(parked);
    for (Parked& p : waiting) {
        const ConnectionId connection = p.request.connection;
        if (!m_sessions.contains(connection))
            continue; // it left meanwhile
        if (p.answer) {
            m_core.resolve(p.request, *p.answer, now(), m_out);
            replay(connection);
        } else if (!process(connection, p.request.message)) {
            replay(connection);
        }
    }
}
void RoomsHub::setRemoteRooms(std::map<std::string, std::vector<RemoteRoom>>&& rooms) {
    std::lock_guard lock(m_mutex);
    for (auto& [version, list] : rooms)
        m_core.setRemoteRooms(version, std::move(list), now(), m_out);
    route(kNoWorker);
}

std::vector<std::string> RoomsHub::lobbyVersions() {
    std::lock_guard lock(m_mutex);
    return m_core.lobbyVersions();
}

std::vector<PublishedRoom> RoomsHub::takePublications() {
    std::lock_guard lock(m_mutex);
    return m_core.takePublications();
}

std::vector<PublishedRoom> RoomsHub::allRooms() {
    std::lock_guard lock(m_mutex);
    return m_core.allRooms();
}

RoomsDirectory::Holdings RoomsHub::holdings() {
    std::lock_guard lock(m_mutex);
    RoomsDirectory::Holdings h{m_core.allRooms(), m_core.takePublications(), {}};
    for (const auto& [name, count] : m_creating)
        h.creating.push_back(name);
    return h;
}

void RoomsHub::route(std::size_t caller) {
    // Items are appended in the core's order while the core's lock is held, so a session's inbox
    // order is the core's order even when several workers produce for it.
    m_stats.rooms = m_core.roomCount();
    m_stats.players = m_core.connectionCount();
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
    if (m_log) {
        for (const auto& refusal : m_out.refusals)
            m_log->warn("role=rooms connection={} refused: {}", refusal.connection, refusal.reason);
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
