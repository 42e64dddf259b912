#pragma once
// Joins the WebSocket sessions to the RoomsCore across a few worker threads (one io_context each;
// every session lives on one of them). A session hands its decoded message to the hub on its own
// thread; the hub runs the core under one lock and puts what must be sent into the inbox of each
// receiver's worker, still under that lock, so every session gets its messages in the core's
// order. Each worker then writes out its inbox: the calling worker at once, the others after one
// wake-up per batch rather than one per message. On 2 cores with 5,000 clients this costs far less
// than a strand for the core with a hand-over per message (bench/rooms_load.sh has the figures).
// The hub also keeps the server clock (ms since the Unix epoch, advanced by a monotonic clock) and
// the connection counts for max_connections and max_connections_per_address. Thread-safe.

#include "common/address_limits.h"
#include "rooms/rooms_core.h"
#include "rooms/rooms_directory.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <spdlog/fwd.h>

namespace lumbrik::server::rooms {

// What the hub needs of a session; called on the session's own worker thread.
class RoomsConnection {
  public:
    virtual ~RoomsConnection() = default;
    virtual void deliver(SharedText text) = 0;
    // Sends what is queued, then closes with this WebSocket close code and reason.
    virtual void closeAfterSending(std::uint16_t code, std::string reason) = 0;
};

class RoomsHub : public std::enable_shared_from_this<RoomsHub> {
  public:
    using Executor = boost::asio::io_context::executor_type;

    // `exemptions`: addresses the per-address caps (connections, rooms) do not apply to.
    RoomsHub(RoomsLimits limits, std::vector<Executor> workers, spdlog::logger* log,
             AddressExemptions exemptions = {});

    const RoomsLimits& limits() const { return m_limits; }
    // Live figures for the metrics, updated under the core's lock; read from any thread.
    struct Stats {
        std::atomic<std::size_t> rooms{0}, players{0};
        std::atomic<std::uint64_t> messages{0};
    };
    const Stats& stats() const { return m_stats; }
    // Server time in ms (Unix epoch origin, monotonic).
    std::int64_t now() const;

    enum class Admission { Admitted, ServerFull, AddressFull };
    // Counts a connection from `address` against max_connections and, in `slot`, against
    // max_connections_per_address; logs a refusal for the address.
    Admission reserveConnection(const boost::asio::ip::address& address, AddressSlot& slot);
    void releaseConnection();

    // Called on the thread of `worker`, the session's. attach() returns the session's id.
    // `address` counts its rooms against max_rooms_per_address unless it is exempt.
    ConnectionId attach(std::weak_ptr<RoomsConnection> connection, std::size_t worker,
                        const boost::asio::ip::address& address);
    void receive(ConnectionId connection, const ClientMessage& message, std::size_t worker);
    // `closedByClient`: the client sent a close frame (a goodbye, not a dropped link).
    // `dropped`: the reason the session ended the connection itself, for the log.
    void detach(ConnectionId connection, std::size_t worker, bool closedByClient = false,
                std::string_view dropped = {});
    // detach() from any thread (a session's destructor): nothing is written out on the caller's
    // thread, every worker concerned is woken instead.
    void forget(ConnectionId connection);
    // The hello time-out; once a second, on the thread of `worker`.
    void tick(std::size_t worker);
    // The workers have stopped: from now on nothing is handed to a session (sessions that end as
    // their io_context goes away still detach, but tell nobody).
    void shutdown();

    // ---- several nodes (rooms_cluster.h calls these from its own threads) ----
    // Requests for the directory go to `submit`, which must only queue them (it is called under
    // the core's lock). Set before the workers run.
    void useDirectory(std::function<void(DirectoryRequest)> submit);
    // The directory's answer; the connection's messages that waited for it are handled next.
    // True when the answer gave this node a room name it did not use (the caller frees it).
    // A seat in a room of this node whose create the directory has done but this node has not
    // heard back yet (answers come back on two threads, and a redirected player may be quick)
    // waits for that create's answer, so the seat the directory promised is taken.
    bool resolve(const DirectoryRequest& request, const DirectoryAnswer& answer);
    void setRemoteRooms(std::map<std::string, std::vector<RemoteRoom>>&& rooms);
    std::vector<std::string> lobbyVersions();
    std::vector<PublishedRoom> takePublications();
    std::vector<PublishedRoom> allRooms();
    // The rooms, the changes not yet written (taken) and the names being created, at one moment.
    RoomsDirectory::Holdings holdings();
    // A connection's messages that wait for a directory answer, at most (more is a flood).
    static constexpr std::size_t kMaxWaiting = 256;

  private:
    struct Item {
        std::shared_ptr<RoomsConnection> session;
        SharedText text; // null: close
        std::uint16_t closeCode = 0;
        std::string reason;
    };
    struct Inbox {
        std::mutex mutex;
        std::vector<Item> items;
        bool draining = false; // on the worker's thread only
    };
    struct Entry {
        std::weak_ptr<RoomsConnection> session;
        std::size_t worker = 0;
    };

    // Under m_mutex: hands the core's output to the workers' inboxes and wakes the workers other
    // than `caller` (kNoWorker: all) that had nothing to do.
    static constexpr std::size_t kNoWorker = static_cast<std::size_t>(-1);
    void route(std::size_t caller);
    void drain(std::size_t worker);
    // Under m_mutex: hands the core's lookups to the directory and makes their connections wait.
    void handOver();
    void handleOrHold(ConnectionId connection, const ClientMessage& message);
    // Under m_mutex: handles a message, or parks a join of a room still being created here; true
    // when the connection now waits (for the directory, or for that create).
    bool process(ConnectionId connection, const ClientMessage& message);
    // Under m_mutex: the messages that waited behind the connection's lookup or parked join.
    void replay(ConnectionId connection);
    // Under m_mutex: a create of `name` was answered; what waited for it goes on.
    void created(const std::string& name);

    RoomsLimits m_limits;
    spdlog::logger* m_log;
    AddressExemptions m_exemptions;
    std::shared_ptr<AddressCounter> m_perAddress; // open connections per address
    std::chrono::steady_clock::time_point m_steadyStart;
    std::int64_t m_epochStartMs;
    std::atomic<std::size_t> m_reserved{0};
    std::atomic<bool> m_shutdown{false};
    Stats m_stats;
    std::vector<Executor> m_workers;
    std::vector<std::unique_ptr<Inbox>> m_inboxes; // one per worker

    std::mutex m_mutex; // guards everything below
    ConnectionId m_nextId = 1;
    RoomsCore m_core;
    Outbox m_out;
    std::unordered_map<ConnectionId, Entry> m_sessions;
    std::function<void(DirectoryRequest)> m_submit;
    std::unordered_map<ConnectionId, std::deque<ClientMessage>> m_waiting; // behind a lookup
    struct Parked {
        DirectoryRequest request;
        std::optional<DirectoryAnswer> answer; // none: request.message is a joinRoom not yet handled
    };
    std::unordered_map<std::string, int> m_creating;               // room name -> lookups under way
    std::unordered_map<std::string, std::vector<Parked>> m_parked; // by the name being created
};

} // namespace lumbrik::server::rooms
