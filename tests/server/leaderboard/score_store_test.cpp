// The leaderboard stores below the service: what survives a reopen, entries the rank index has no
// slot for, the replay window's edge, entry ids and posts from many threads, on both backends; a
// table from before entry ids; then what is PostgreSQL's own: a lost connection, connect failures
// and passwords kept out of messages.

#include "common/storage_unavailable.h"
#include "leaderboard/postgres_store.h"
#include "leaderboard/sqlite_store.h"
#include "server/score_store_backends.h"
#include "support/test_app.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumbrik::server {
namespace {

using testing::Backend;
using testing::TestStorage;

constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kWindow = 600;

std::vector<std::string> ranked(ScoreStore& store, std::int64_t start = 0, int count = 100) {
    std::vector<std::string> out;
    for (const auto& row : store.page(start, count))
        out.push_back(std::to_string(row.rank) + ". " + row.entry.name);
    return out;
}

class ScoreStoreTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (!TestStorage::available(GetParam()))
            GTEST_SKIP() << testing::kNoPostgres;
        storage.emplace(GetParam());
        store = storage->open();
    }
    void reopen() {
        store.reset();
        store = storage->open();
    }
    AddResult add(const std::string& name, int score, const std::string& time, std::int64_t at = kNow) {
        return store->add({name, score, time, ""}, at, at - kWindow);
    }

    std::optional<TestStorage> storage;
    std::unique_ptr<ScoreStore> store;
};

INSTANTIATE_TEST_SUITE_P(Backends, ScoreStoreTest, ::testing::Values(Backend::sqlite, Backend::postgresql),
                         testing::backendName);

TEST_P(ScoreStoreTest, EntriesRanksAndReplaysOutliveAReopen) {
    add("b", 7, "00:40:00");
    add("a", 9, "01:00:00");
    add("c", 7, "00:40:00");
    reopen();
    EXPECT_EQ(store->size(), 3);
    // The rank index is rebuilt from the table: the new entry counts the three before it.
    EXPECT_EQ(add("d", 7, "00:30:00").rank, 2);
    EXPECT_EQ(ranked(*store), (std::vector<std::string>{"1. a", "2. d", "3. b", "3. c"}));
    // The replay window is kept in the table, not in memory.
    const auto replay = add("b", 7, "00:40:00", kNow + 10);
    EXPECT_TRUE(replay.replayed);
    EXPECT_EQ(replay.rank, 3);
    EXPECT_EQ(store->size(), 4);
}

TEST_P(ScoreStoreTest, EntriesWithoutAnIndexSlotAreRankedByCounting) {
    // Scores and times the service never lets through still rank like the rest, times as bytes
    // ("Z" before "a"), also after a reopen, which finds them while rebuilding the index.
    add("mid", 5, "00:10:00");
    add("twelve", 12, "00:00:00");
    add("lower", 5, "a");
    add("upper", 5, "Z");
    add("hours", 5, "1:00:00:00");
    const std::vector<std::string> expected{"1. twelve", "2. mid", "3. hours", "4. upper", "5. lower"};
    EXPECT_EQ(ranked(*store), expected);
    reopen();
    EXPECT_EQ(ranked(*store), expected);
    EXPECT_EQ(ranked(*store, 3), (std::vector<std::string>{"4. upper", "5. lower"}));
    EXPECT_EQ(add("late", 5, "00:20:00").rank, 3);
}

TEST_P(ScoreStoreTest, TheReplayWindowIncludesItsFirstSecond) {
    const ScoreEntry entry{"Ann", 6, "00:50:00", "Team"};
    EXPECT_FALSE(store->add(entry, kNow, kNow - kWindow).replayed);
    EXPECT_TRUE(store->add(entry, kNow + kWindow, kNow).replayed);
    EXPECT_FALSE(store->add(entry, kNow + kWindow + 1, kNow + 1).replayed);
    EXPECT_TRUE(store->add(entry, kNow + kWindow + 2, kNow + 2).replayed); // the second row now
    EXPECT_EQ(store->size(), 2);
}

TEST_P(ScoreStoreTest, AnEntryIdIsKnownWhateverTimeHasPassed) {
    const ScoreEntry entry{"Ann", 6, "00:50:00", "Team"};
    const std::string id(32, 'a'), other(32, 'b');
    EXPECT_FALSE(store->add(entry, kNow, kNow - kWindow, id).replayed);
    reopen();
    // A day later, past the window: the same id is the same entry, the same fields without it a new one.
    const std::int64_t later = kNow + 86'400;
    const auto resent = store->add(entry, later, later - kWindow, id);
    EXPECT_TRUE(resent.replayed);
    EXPECT_EQ(resent.rank, 1);
    EXPECT_EQ(store->size(), 1);
    EXPECT_FALSE(store->add(entry, later, later - kWindow, other).replayed);
    EXPECT_TRUE(store->add(entry, later + 1, later + 1 - kWindow).replayed); // the window still holds
    EXPECT_EQ(store->size(), 2);
}

TEST_P(ScoreStoreTest, PostsFromManyThreadsKeepOneRowPerEntryAndExactRanks) {
    constexpr int kThreads = 8;
    constexpr int kPosts = 40;
    const ScoreEntry shared{"same", 5, "00:30:00", ""};
    std::vector<int> sharedStored(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                char time[9];
                std::snprintf(time, sizeof time, "00:%02d:%02d", i % 60, t);
                store->add({"t" + std::to_string(t) + "-" + std::to_string(i), (t * 7 + i) % 10, time, ""},
                           kNow, kNow - kWindow);
                sharedStored[t] += store->add(shared, kNow, kNow - kWindow).replayed ? 0 : 1;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    int storedOnce = 0;
    for (const int n : sharedStored)
        storedOnce += n;
    EXPECT_EQ(storedOnce, 1);
    EXPECT_EQ(store->size(), 1 + kThreads * kPosts);

    // Every listed rank is one more than the number of entries strictly better.
    std::vector<RankedEntry> rows;
    for (std::int64_t start = 0; start < store->size(); start += 100) {
        const auto page = store->page(start, 100);
        rows.insert(rows.end(), page.begin(), page.end());
    }
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(1 + kThreads * kPosts));
    for (const auto& row : rows) {
        const auto better = std::count_if(rows.begin(), rows.end(), [&](const RankedEntry& other) {
            return other.entry.score > row.entry.score ||
                   (other.entry.score == row.entry.score && other.entry.time < row.entry.time);
        });
        ASSERT_EQ(row.rank, better + 1) << row.entry.name;
    }
}

// PostgreSQL alone.
TEST(SqliteStoreTest, ATableFromBeforeEntryIdsKeepsItsRowsAndTakesIds) {
    const auto dir = testing::makeTempDir("lumbrik-old-lb");
    const auto file = dir / "lb.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(
                  db,
                  "CREATE TABLE entries (id INTEGER PRIMARY KEY, name TEXT NOT NULL, score INTEGER NOT NULL,"
                  " time TEXT NOT NULL, affiliation TEXT NOT NULL, created_at INTEGER NOT NULL);"
                  "INSERT INTO entries (name, score, time, affiliation, created_at)"
                  " VALUES ('Old', 8, '00:30:00', '', 1600000000);",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    {
        SqliteStore store(file);
        EXPECT_EQ(ranked(store), std::vector<std::string>{"1. Old"});
        const std::string id(32, 'c');
        EXPECT_FALSE(store.add({"New", 9, "00:20:00", ""}, kNow, kNow - kWindow, id).replayed);
        EXPECT_TRUE(store.add({"New", 9, "00:20:00", ""}, kNow + 86'400, kNow, id).replayed);
        EXPECT_EQ(ranked(store), (std::vector<std::string>{"1. New", "2. Old"}));
    }
    std::filesystem::remove_all(dir);
}

class PostgresStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::postgresServer())
            GTEST_SKIP() << testing::kNoPostgres;
        schema.emplace();
    }
    std::optional<testing::PostgresSchema> schema;
};

TEST_F(PostgresStoreTest, ALostConnectionFailsOneCallAndTheNextConnectsAgain) {
    PostgresStore store(schema->uri());
    store.add({"a", 5, "00:10:00", ""}, kNow, kNow - kWindow);
    ASSERT_EQ(schema->cutConnections(), 1);
    try {
        store.add({"b", 4, "00:10:00", ""}, kNow, kNow - kWindow);
        FAIL() << "an add on a cut connection succeeded";
    } catch (const server::StorageUnavailable& e) {
        // The client is told the database is away (a 503); the log gets the one-line detail.
        EXPECT_STREQ(e.what(), "the leaderboard database is not reachable");
        const std::string& message = e.detail();
        EXPECT_NE(message.find("lost the connection to PostgreSQL"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    // Someone else wrote while the store was away: the reconnect reads the table afresh.
    {
        pqxx::nontransaction tx(schema->admin());
        tx.exec0("INSERT INTO " + schema->name() +
                 ".entries (name, score, time, affiliation, created_at) VALUES ('x', 9, '00:00:01', '', 0)");
    }
    EXPECT_EQ(store.add({"b", 4, "00:10:00", ""}, kNow, kNow - kWindow).rank, 3);
    EXPECT_EQ(ranked(store), (std::vector<std::string>{"1. x", "2. a", "3. b"}));
}

TEST_F(PostgresStoreTest, AWrongPasswordIsRefusedWithoutShowingIt) {
    const std::string uri = schema->uri();
    const auto scheme = uri.find("://") + 3;
    const auto at = uri.find('@', scheme);
    const auto colon = uri.find(':', scheme);
    if (at == std::string::npos || colon > at)
        GTEST_SKIP() << "the test server's URI has no password";
    const std::string wrong = uri.substr(0, colon + 1) + "Wr0ngPassw0rd" + uri.substr(at);
    try {
        PostgresStore store(wrong);
        FAIL() << "connected with a wrong password";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("password authentication failed"), std::string::npos) << message;
        EXPECT_EQ(message.find("Wr0ngPassw0rd"), std::string::npos) << message;
    }
}

TEST(PostgresConnectTest, FailuresAreOneLineWithoutThePassword) {
    // Nothing listens on port 1; libpq quotes a broken escape back, password included.
    struct Case {
        const char* uri;
        const char* shown;
    };
    for (const auto& c : std::vector<Case>{
             {"postgresql://lumbrik:Pa55word@127.0.0.1:1/lb", "postgresql://lumbrik@127.0.0.1:1/lb"},
             {"postgresql://lumbrik:Pa55%zzword@127.0.0.1:1/lb", "postgresql://lumbrik@127.0.0.1:1/lb"},
             {"postgresql://lumbrik@127.0.0.1:1/lb?password=Pa55%zzword",
              "postgresql://lumbrik@127.0.0.1:1/lb"},
             {"postgresql://lumbrik:Pa55word@127.0.0.1:1/lb?nonsense=1",
              "postgresql://lumbrik@127.0.0.1:1/lb?nonsense=1"},
         }) {
        try {
            PostgresStore store(c.uri);
            ADD_FAILURE() << c.uri << " connected";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with(std::string("cannot connect to PostgreSQL at ") + c.shown + ": "))
                << message;
            EXPECT_EQ(message.find("Pa55"), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST(PostgresUriTest, TheShownUriHasNoPassword) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"postgresql://u:secret@db.example.org:5432/lb", "postgresql://u@db.example.org:5432/lb"},
        {"postgresql://u@db/lb", "postgresql://u@db/lb"},
        {"postgresql://db/lb?sslmode=require", "postgresql://db/lb?sslmode=require"},
        {"postgresql:///lb?host=%2Fvar%2Frun%2Fpostgresql",
         "postgresql:///lb?host=%2Fvar%2Frun%2Fpostgresql"},
        {"postgresql://u:se%40cret@db/lb", "postgresql://u@db/lb"},
        {"postgresql://u:p@ss?w/rd@db/lb?sslmode=require", "postgresql://u@db/lb?sslmode=require"},
        {"postgresql://:secret@db/lb", "postgresql://@db/lb"},
        {"postgres://u:secret@[::1]:5432/lb", "postgres://u@[::1]:5432/lb"},
        {"postgresql://u@db/lb?sslmode=require&password=secret&connect_timeout=3",
         "postgresql://u@db/lb?sslmode=require&connect_timeout=3"},
        {"postgresql://u@db/lb?password=secret", "postgresql://u@db/lb"},
        {"postgresql://u@db/lb?pass%77ord=secret", "postgresql://u@db/lb"},
    };
    for (const auto& [uri, shown] : cases)
        EXPECT_EQ(redactPostgresUri(uri), shown) << uri;
}

} // namespace
} // namespace lumbrik::server
