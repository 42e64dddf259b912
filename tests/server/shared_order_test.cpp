// Two leaderboard nodes on one PostgreSQL table and one Redis order: concurrent posts to both give
// the same pages and ranks on both, the replay rule and the entry id hold across them, and a Redis
// or PostgreSQL that goes away is a quick StorageUnavailable with nothing half-written, healed when
// it returns (the order rebuilt from the table when Redis lost it).

#include "common/redis_client.h"
#include "common/storage_unavailable.h"
#include "leaderboard/postgres_store.h"
#include "leaderboard/shared_post_limits.h"
#include "server/score_store_backends.h"
#include "server/shared_backends.h"
#include "support/tcp_proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace lumbrik {
namespace {

using namespace std::chrono_literals;
using server::PostgresStore;
using server::PostgresStoreOptions;
using server::RedisClient;
using server::ScoreEntry;

class SharedOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::postgresServer() || !testing::redisServer())
            GTEST_SKIP() << testing::kNoRedis;
        schema.emplace();
        redis.emplace();
    }

    std::unique_ptr<PostgresStore> node(const std::string& redisUrl, const std::string& pgUri = {}) {
        PostgresStoreOptions options;
        options.redis = std::make_shared<RedisClient>(redisUrl);
        options.redisPrefix = redis->prefix();
        return std::make_unique<PostgresStore>(pgUri.empty() ? schema->uri() : pgUri, options);
    }
    std::int64_t rows() {
        pqxx::nontransaction tx(schema->admin());
        return tx.exec1("SELECT COUNT(*) FROM " + schema->name() + ".entries")[0].as<std::int64_t>();
    }
    std::int64_t members() {
        return server::replyInteger(
            *redis->admin().command({"ZCARD", redis->prefix() + "leaderboard:order"}));
    }

    std::optional<testing::PostgresSchema> schema;
    std::optional<testing::RedisPrefix> redis;
};

ScoreEntry entryNumber(int i) {
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", i % 7, (i * 13) % 60, i % 5);
    return {"p" + std::to_string(i), i % 10, time, ""};
}

TEST_F(SharedOrderTest, ConcurrentPostsOnTwoNodesGiveOnePageAndRankEverywhere) {
    auto a = node(testing::redisServer());
    auto b = node(testing::redisServer());
    // Each thread posts its own entries to both nodes in turn, then an entry every thread posts
    // (the replay rule) and one with an entry id every thread posts.
    std::vector<std::thread> threads;
    threads.reserve(4);
    std::atomic<int> added{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                auto& store = (i + t) % 2 ? *a : *b;
                if (!store.add(entryNumber(t * 1000 + i), 1000, 400).replayed)
                    ++added;
            }
            for (auto* store : {a.get(), b.get()}) {
                if (!store->add({"Same", 7, "00:10:00", "x"}, 1000, 400).replayed)
                    ++added;
                if (!store
                         ->add({"Id" + std::to_string(t), 3, "00:20:00", ""}, 1000, 400,
                               "0123456789abcdef0123456789abcdef")
                         .replayed)
                    ++added;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(added.load(), 4 * 60 + 2);
    EXPECT_EQ(rows(), 4 * 60 + 2);
    EXPECT_EQ(members(), rows());
    for (const std::int64_t start : {0, 100, 200, 241, 300})
        EXPECT_EQ(a->page(start, 100), b->page(start, 100)) << start;

    // The shared order is the table's order: a node on its own reads the same pages from memory.
    PostgresStore alone(schema->uri());
    for (const std::int64_t start : {0, 100, 200})
        EXPECT_EQ(a->page(start, 100), alone.page(start, 100)) << start;
    const auto next = a->add({"Late", 9, "00:00:01", ""}, 1000, 400);
    EXPECT_EQ(next.rank, 1);
    EXPECT_EQ(b->add({"Later", 9, "00:00:02", ""}, 1000, 400).rank, 2);
    EXPECT_EQ(a->page(0, 2), b->page(0, 2));
}

TEST_F(SharedOrderTest, ALostRedisFailsFastWritesNothingAndTheOrderIsRebuiltWhenItReturns) {
    testing::TcpProxy proxy(static_cast<std::uint16_t>(testing::portOf(testing::redisServer())));
    auto store = node("redis://127.0.0.1:" + std::to_string(proxy.port()));
    ASSERT_FALSE(store->add({"Ann", 5, "01:00:00", ""}, 1000, 400).replayed);

    proxy.cut(true);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(store->add({"Bo", 6, "01:00:00", ""}, 1001, 401), server::StorageUnavailable);
        EXPECT_THROW(store->page(0, 100), server::StorageUnavailable);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    }
    EXPECT_EQ(rows(), 1); // the failed posts were rolled back
    // Redis loses the order meanwhile (a restart without persistence).
    redis->admin().command({"DEL", redis->prefix() + "leaderboard:order"});
    proxy.restore();
    std::this_thread::sleep_for(1100ms); // past the second in which a failed connect is not retried
    const auto bo = store->add({"Bo", 6, "01:00:00", ""}, 1001, 401);
    EXPECT_FALSE(bo.replayed);
    EXPECT_EQ(bo.rank, 1);
    const auto page = store->page(0, 100);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[1].entry.name, "Ann");
    EXPECT_EQ(members(), 2);
}

TEST_F(SharedOrderTest, ALostDatabaseFailsFastAndAddsNothingToTheOrder) {
    const std::string direct = schema->uri();
    testing::TcpProxy proxy(static_cast<std::uint16_t>(testing::portOf(direct)));
    auto store = node(testing::redisServer(), testing::withPort(direct, proxy.port()));
    ASSERT_FALSE(store->add({"Ann", 5, "01:00:00", ""}, 1000, 400).replayed);
    proxy.cut(true);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(store->add({"Bo", 6, "01:00:00", ""}, 1001, 401), server::StorageUnavailable);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    }
    EXPECT_EQ(store->page(0, 100).size(), 1u); // pages come from Redis meanwhile
    EXPECT_EQ(members(), 1);
    proxy.restore();
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(store->add({"Bo", 6, "01:00:00", ""}, 1001, 401).rank, 1);
    EXPECT_EQ(rows(), 2);
}

// One address's posts count once across nodes: a burst of 3 spent on two nodes, then a refusal
// with the wait; another address and the other kind have buckets of their own; time refills.
TEST_F(SharedOrderTest, PostLimitsAreSharedByEveryNode) {
    server::SharedPostLimits a(std::make_shared<RedisClient>(testing::redisServer()), redis->prefix());
    server::SharedPostLimits b(std::make_shared<RedisClient>(testing::redisServer()), redis->prefix());
    const double now = 1'800'000'000;
    EXPECT_FALSE(a.take("posts", "192.0.2.1", 3, 0.5, now));
    EXPECT_FALSE(b.take("posts", "192.0.2.1", 3, 0.5, now));
    EXPECT_FALSE(a.take("posts", "192.0.2.1", 3, 0.5, now));
    const auto wait = b.take("posts", "192.0.2.1", 3, 0.5, now);
    ASSERT_TRUE(wait);
    EXPECT_NEAR(*wait, 2.0, 0.01);
    EXPECT_FALSE(b.take("posts", "192.0.2.2", 3, 0.5, now));
    EXPECT_FALSE(b.take("reports", "192.0.2.1", 3, 0.5, now));
    EXPECT_TRUE(a.take("posts", "192.0.2.1", 3, 0.5, now + 1));
    EXPECT_FALSE(a.take("posts", "192.0.2.1", 3, 0.5, now + 2));
}

} // namespace
} // namespace lumbrik
