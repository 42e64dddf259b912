#include "rooms/rooms_cluster.h"

#include "common/storage_unavailable.h"

#include <spdlog/spdlog.h>

#include <random>

namespace lumbrik::server::rooms {

namespace {

std::string randomNodeId() {
    std::random_device device;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 16; ++i)
        id += kDigits[device() & 0xF];
    return id;
}

std::string detailOf(const std::exception& e) {
    if (const auto* away = dynamic_cast<const StorageUnavailable*>(&e))
        return away->detail();
    return e.what();
}

} // namespace

RoomsCluster::RoomsCluster(std::shared_ptr<RoomsHub> hub, std::shared_ptr<RedisClient> redis,
                           std::string prefix, std::string nodeUrl, spdlog::logger* log)
    : m_hub(std::move(hub)), m_redis(redis),
      m_directory(std::move(redis), std::move(prefix), randomNodeId(), std::move(nodeUrl)), m_log(log) {
    m_hub->useDirectory([this](DirectoryRequest request) { submit(std::move(request)); });
}

RoomsCluster::~RoomsCluster() {
    stop();
}

void RoomsCluster::start() {
    try {
        m_directory.heartbeat(kNodeTtl);
    } catch (const std::exception& e) {
        trouble("first heartbeat", e);
    }
    for (int i = 0; i < 2; ++i)
        m_threads.emplace_back([this] { lookupLoop(); });
    m_threads.emplace_back([this] { backgroundLoop(); });
}

void RoomsCluster::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
    }
    m_wake.notify_all();
    m_pause.notify_all();
    for (auto& thread : m_threads)
        thread.join();
    m_threads.clear();
    if (m_log)
        m_log->info("role=rooms node {} leaves the rooms directory", nodeId());
    try {
        m_directory.leave(m_hub->allRooms());
    } catch (const std::exception& e) {
        trouble("leaving the directory", e);
    }
}

void RoomsCluster::submit(DirectoryRequest request) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({std::move(request), Clock::now() + kAnswerWithin});
    }
    m_wake.notify_one();
}

void RoomsCluster::trouble(const std::string& what, const std::exception& e) {
    if (!m_log)
        return;
    std::lock_guard lock(m_mutex);
    if (m_reportedTrouble)
        return;
    m_reportedTrouble = true;
    m_log->warn("role=rooms the rooms directory is away ({}): {}; serving this node's rooms only", what,
                detailOf(e));
}

void RoomsCluster::lookupLoop() {
    for (;;) {
        Pending pending;
        bool stopping = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping, and nothing left to answer
            pending = std::move(m_queue.front());
            m_queue.pop_front();
            stopping = m_stopping;
        }
        DirectoryAnswer answer;
        if (stopping || Clock::now() > pending.deadline) {
            answer.detail = "no answer in time";
        } else {
            try {
                answer = m_directory.lookup(pending.request, m_hub->now());
            } catch (const std::exception& e) {
                trouble("a join", e);
                answer = DirectoryAnswer{DirectoryAnswer::Kind::Unavailable, {}, {}, detailOf(e)};
            }
        }
        if (m_hub->resolve(pending.request, answer)) {
            try {
                m_directory.forget(pending.request.version, answer.room);
            } catch (const std::exception& e) {
                trouble("freeing a name", e); // its entry goes when the next resync sees it unused
            }
        }
    }
}

void RoomsCluster::backgroundLoop() {
    bool resync = true;
    auto nextBeat = Clock::now();
    auto nextResync = Clock::now() + kResyncEvery;
    auto lastRead = Clock::now();
    bool showingRemote = false;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_pause.wait_for(lock, kPublishEvery, [&] { return m_stopping; }))
                return;
        }
        const auto now = Clock::now();
        try {
            if (resync || m_redis->takeRecovered() || now >= nextResync) {
                // Changes so far are part of the full write.
                m_directory.resync(m_hub->lobbyVersions(), [this] { return m_hub->holdings(); });
                if (resync && m_log) {
                    std::lock_guard lock(m_mutex);
                    if (m_reportedTrouble)
                        m_log->info(
                            "role=rooms the rooms directory is back; this node's rooms are listed again");
                    m_reportedTrouble = false;
                }
                resync = false;
                nextResync = now + kResyncEvery;
            } else {
                m_directory.publish(m_hub->takePublications());
            }
            if (now >= nextBeat) {
                nextBeat = now + kBeat;
                m_directory.heartbeat(kNodeTtl);
                m_hub->setRemoteRooms(m_directory.read(m_hub->lobbyVersions()));
                lastRead = now;
                showingRemote = true;
            }
        } catch (const std::exception& e) {
            trouble("keeping the directory", e);
            resync = true; // what was taken but not written is written with everything else
            nextBeat = now + kBeat;
            if (showingRemote && now - lastRead > kStaleAfter) {
                // The other nodes' rooms can no longer be vouched for.
                std::map<std::string, std::vector<RemoteRoom>> none;
                for (const auto& version : m_hub->lobbyVersions())
                    none[version];
                m_hub->setRemoteRooms(std::move(none));
                showingRemote = false;
            }
        }
    }
}

} // namespace lumbrik::server::rooms
