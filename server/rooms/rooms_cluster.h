#pragma once
// A rooms node among several (rooms.redis): joins the hub to the shared directory in Redis
// (rooms_directory.h) on threads of its own, so that a slow or absent Redis never holds up the
// sockets or the rooms of this node.
//  - Two lookup threads answer the random joins and named creates the hub hands over. An answer
//    comes within about a second whatever Redis does: a request that waited longer than that for
//    a thread is answered "unavailable" without asking.
//  - One background thread writes this node's room changes every 100 ms, renews the node's
//    heartbeat (a key that lives kNodeTtl) every second and reads the other nodes' rooms for the
//    lobbies. After Redis was away it writes all of this node's rooms again; while it cannot read
//    the directory for longer than kStaleAfter, the lobbies show the local rooms only.
// stop() ends the threads and takes the node out of the directory at once.

#include "common/redis_client.h"
#include "rooms/rooms_directory.h"
#include "rooms/rooms_hub.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <spdlog/fwd.h>

namespace lumbrik::server::rooms {

class RoomsCluster {
  public:
    RoomsCluster(std::shared_ptr<RoomsHub> hub, std::shared_ptr<RedisClient> redis, std::string prefix,
                 std::string nodeUrl, spdlog::logger* log);
    ~RoomsCluster();
    RoomsCluster(const RoomsCluster&) = delete;
    RoomsCluster& operator=(const RoomsCluster&) = delete;

    void start();
    void stop();
    const std::string& nodeId() const { return m_directory.nodeId(); }

    static constexpr auto kNodeTtl = std::chrono::milliseconds(3000);
    static constexpr auto kBeat = std::chrono::milliseconds(1000);
    static constexpr auto kPublishEvery = std::chrono::milliseconds(100);
    static constexpr auto kStaleAfter = std::chrono::milliseconds(3000);
    static constexpr auto kResyncEvery = std::chrono::seconds(10);
    static constexpr auto kAnswerWithin = std::chrono::milliseconds(700); // waiting for a thread

  private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        DirectoryRequest request;
        Clock::time_point deadline;
    };

    void submit(DirectoryRequest request);
    void lookupLoop();
    void backgroundLoop();
    void trouble(const std::string& what, const std::exception& e);

    std::shared_ptr<RoomsHub> m_hub;
    std::shared_ptr<RedisClient> m_redis;
    RoomsDirectory m_directory;
    spdlog::logger* m_log;

    std::mutex m_mutex;
    std::condition_variable m_wake;  // lookups queued, or stopping
    std::condition_variable m_pause; // the background thread's sleep, cut short by stop()
    std::deque<Pending> m_queue;
    bool m_stopping = false;
    bool m_reportedTrouble = false;
    std::vector<std::thread> m_threads;
};

} // namespace lumbrik::server::rooms
