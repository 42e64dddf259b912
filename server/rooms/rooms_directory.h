#pragma once
// The rooms directory that several nodes share in Redis (rooms.redis): which rooms exist on which
// node, what the lobby shows of them, and which seats are promised to players on their way to a
// node. Every call is one round trip (a pipeline or a script) on the shared RedisClient and throws
// StorageUnavailable when Redis is away or slow; the caller decides what that means.
//
// Keys, under PREFIX = cluster.redis_prefix + "rooms:":
//   PREFIX node:ID                   the node's address while it lives (a heartbeat with a TTL)
//   PREFIX list:N:VERSION            hash: room name -> the room's entry (JSON: node, url, open,
//                                    visible, players, maxPlayers, properties, order)
//   PREFIX claims:N:VERSION:ROOM     sorted set of seats promised by random joins, by expiry (ms)
// (N is the version's length, so that no version and room name make another one's key.)
// A room's entry is written by its node only; random joins and named creates run in one Lua script,
// so two nodes never give the same seat or the same name away. A room whose node has no heartbeat
// is treated as gone, and whoever reads it removes it.

#include "common/redis_client.h"
#include "rooms/rooms_core.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumbrik::server::rooms {

class RoomsDirectory {
  public:
    // `nodeUrl`: the ws:// or wss:// base address clients reach this node at.
    RoomsDirectory(std::shared_ptr<RedisClient> redis, std::string prefix, std::string nodeId,
                   std::string nodeUrl);

    const std::string& nodeId() const { return m_nodeId; }
    const std::string& nodeUrl() const { return m_nodeUrl; }

    // This node lives for `ttl` more.
    void heartbeat(std::chrono::milliseconds ttl);
    // Writes the changes of this node's rooms; each join uses up one claimed seat of its room.
    void publish(const std::vector<PublishedRoom>& changes);
    // What this node holds, taken at one moment: every room, the changes not yet written (their
    // joins used up claimed seats) and the names whose create the directory may have done while
    // this node has not heard back.
    struct Holdings {
        std::vector<PublishedRoom> rooms;
        std::vector<PublishedRoom> changes;
        std::vector<std::string> creating;
    };
    // Writes every room of this node and removes the entries of this node that are not among them
    // (after Redis was away, or lost its data). `versions`: the lobbies to look at. `holdings` is
    // asked after the directory was read, so that an entry a create has just written is known.
    void resync(const std::vector<std::string>& versions, const std::function<Holdings()>& holdings);
    // The rooms of the other live nodes for each version asked for.
    std::map<std::string, std::vector<RemoteRoom>> read(const std::vector<std::string>& versions);
    // A random join (with its create) or a named create, in one step across every node.
    DirectoryAnswer lookup(const DirectoryRequest& request, std::int64_t now);
    // A name this node was given but did not use.
    void forget(const std::string& version, const std::string& name);
    // The node stops: its heartbeat and rooms go at once rather than after the TTL.
    void leave(const std::vector<PublishedRoom>& rooms);

    static constexpr std::int64_t kClaimMs = 10'000; // a promised seat waits this long for its player

  private:
    std::string listKey(const std::string& version) const;
    std::string claimsPrefix(const std::string& version) const;
    std::string entryOf(const PublishedRoom& room) const;

    std::shared_ptr<RedisClient> m_redis;
    std::string m_prefix;
    std::string m_nodeId;
    std::string m_nodeUrl;
};

} // namespace lumbrik::server::rooms
