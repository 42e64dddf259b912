// The rooms directory on the test Redis (LUMBRIK_TEST_REDIS): random joins from several nodes at
// once give every seat once, entries of dead nodes and entries nobody valid wrote are passed over.
#include "rooms/rooms_directory.h"

#include "server/shared_backends.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

namespace lumbrik::server::rooms {
namespace {

DirectoryRequest randomJoin(const std::string& createName, int maxPlayers = 2) {
    request::JoinRandomRoom join;
    join.filterValue = "mcq";
    RoomSetup setup;
    setup.name = createName;
    setup.maxPlayers = maxPlayers;
    setup.properties = {{"CT", "mcq"}};
    setup.lobbyProperties = {"CT"};
    join.create = setup;
    DirectoryRequest r;
    r.version = "0.5";
    r.message = ClientMessage{"joinRandomRoom", std::nullopt, join};
    r.createName = createName;
    r.planned.name = createName;
    r.planned.maxPlayers = maxPlayers;
    r.planned.properties = {{"CT", "mcq"}};
    return r;
}

class RoomsDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::redisServer())
            GTEST_SKIP() << testing::kNoRedis;
        prefix = std::make_unique<testing::RedisPrefix>();
        redis = std::make_shared<RedisClient>(testing::redisServer());
    }
    RoomsDirectory node(const std::string& id) {
        RoomsDirectory d(redis, prefix->prefix(), id, "ws://" + id);
        d.heartbeat(std::chrono::seconds(30));
        return d;
    }
    std::unique_ptr<testing::RedisPrefix> prefix;
    std::shared_ptr<RedisClient> redis;
};

TEST_F(RoomsDirectoryTest, RandomJoinsFromSeveralNodesAtOnceFillEveryRoomExactly) {
    std::vector<RoomsDirectory> nodes;
    for (const char* id : {"n0", "n1", "n2", "n3"})
        nodes.push_back(node(id));
    std::mutex mutex;
    std::map<std::string, int> seats; // room -> players sent there
    std::map<std::string, std::string> creator;
    std::vector<std::string> problems;
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                RoomsDirectory& d = nodes[static_cast<std::size_t>(t) % nodes.size()];
                const std::string name = "p" + std::to_string(t) + "-" + std::to_string(i);
                const auto answer = d.lookup(randomJoin(name), 1'000'000);
                std::lock_guard lock(mutex);
                if (answer.kind == DirectoryAnswer::Kind::Create) {
                    creator[answer.room] = d.nodeId();
                    ++seats[answer.room];
                } else if (answer.kind == DirectoryAnswer::Kind::Join) {
                    ++seats[answer.room];
                } else {
                    problems.push_back(name);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(seats.size(), 20u) << "40 players make 20 rooms of two";
    for (const auto& [room, count] : seats)
        EXPECT_EQ(count, 2) << room;
}

TEST_F(RoomsDirectoryTest, DeadNodesAndBrokenEntriesArePassedOver) {
    RoomsDirectory alive = node("alive");
    RoomsDirectory dead(redis, prefix->prefix(), "dead", "ws://dead"); // no heartbeat
    PublishedRoom room;
    room.version = "0.5";
    room.name = "on-dead";
    room.maxPlayers = 2;
    room.players = 1;
    room.properties = {{"CT", "mcq"}};
    dead.publish({room});
    const std::string list = prefix->prefix() + "rooms:list:3:0.5";
    for (const auto& [name, entry] : std::vector<std::pair<std::string, std::string>>{
             {"junk", "not json"},
             {"typed", R"({"node":"alive","url":"ws://alive","open":true,"visible":true,"players":"one",)"
                       R"("maxPlayers":2,"properties":{"CT":"mcq"},"order":1})"},
             {"array", "[1,2]"}})
        prefix->admin().command({"HSET", list, name, entry});

    // The script creates rather than send a player to a dead node or a broken entry.
    const auto answer = alive.lookup(randomJoin("fresh"), 1'000'000);
    EXPECT_EQ(answer.kind, DirectoryAnswer::Kind::Create);
    EXPECT_EQ(answer.room, "fresh");
    // A name held by a dead node is free again.
    auto reuse = randomJoin("on-dead");
    reuse.message = ClientMessage{"createRoom", std::nullopt, request::CreateRoom{}};
    EXPECT_EQ(alive.lookup(reuse, 1'000'000).kind, DirectoryAnswer::Kind::Create);

    // Another node reading the list sees the live, well-formed rooms only.
    RoomsDirectory reader = node("reader");
    const auto rooms = reader.read({"0.5"});
    std::map<std::string, std::string> seen;
    for (const auto& r : rooms.at("0.5"))
        seen[r.name] = r.url;
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"fresh", "ws://alive"}, {"on-dead", "ws://alive"}}));
}

// A full rewrite (after Redis was away, or every 10 s) while a room is just made or just created.
TEST_F(RoomsDirectoryTest, AFullRewriteKeepsTheSeatsJoinsTookAndTheRoomsBeingCreated) {
    RoomsDirectory home = node("home");
    RoomsDirectory other = node("other");
    // "made": created and entered by its creator, not yet written; "coming": the directory gave
    // the name to this node, which has not heard back yet.
    ASSERT_EQ(home.lookup(randomJoin("made"), 1'000'000).kind, DirectoryAnswer::Kind::Create);
    PublishedRoom made;
    made.version = "0.5";
    made.name = "made";
    made.maxPlayers = 2;
    made.players = 1;
    made.joins = 1;
    made.properties = {{"CT", "mcq"}};
    made.createdAt = 1;
    home.resync({"0.5"}, [&] { return RoomsDirectory::Holdings{{made}, {made}, {}}; });
    // The creator's claim went with the entry that counts it: the second seat is free.
    const auto second = other.lookup(randomJoin("other-1"), 1'000'000);
    EXPECT_EQ(second.kind, DirectoryAnswer::Kind::Join);
    EXPECT_EQ(second.room, "made");

    ASSERT_EQ(home.lookup(randomJoin("coming"), 1'000'000).kind, DirectoryAnswer::Kind::Create);
    made.joins = 0;
    home.resync({"0.5"}, [&] { return RoomsDirectory::Holdings{{made}, {}, {"coming"}}; });
    const auto third = other.lookup(randomJoin("other-2"), 1'000'000);
    EXPECT_EQ(third.kind, DirectoryAnswer::Kind::Join) << "the room being created was dropped";
    EXPECT_EQ(third.room, "coming");
}

} // namespace
} // namespace lumbrik::server::rooms
