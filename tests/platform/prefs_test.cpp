#include "platform/prefs.h"

#include <bit>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <limits>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumbrik {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs SQL against a database file directly, bypassing PrefsStore.
void rawSql(const fs::path& p, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    const std::string message = err != nullptr ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

class PrefsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir_ =
            fs::temp_directory_path() / ("lumbrik-prefs-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
        path_ = dir_ / "prefs.db";
    }
    void TearDown() override { fs::remove_all(dir_); }

    PrefsStore open() { return PrefsStore(path_, log_); }

    std::vector<std::string> messages(spdlog::level::level_enum level) {
        std::vector<std::string> out;
        for (const auto& m : sink_->last_raw())
            if (m.level == level)
                out.emplace_back(m.payload.data(), m.payload.size());
        return out;
    }

    fs::path dir_;
    fs::path path_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    spdlog::logger log_{"prefs-test", sink_};
};

TEST_F(PrefsTest, ReadWithAnotherTypeYieldsDefault) {
    struct Case {
        const char* name;
        std::function<void(PrefsStore&)> set;
        int32_t asInt;
        float asFloat;
        std::string asString;
    };
    // Defaults are 7, 7.5 and "def"; only the getter of the stored type returns the stored value.
    const Case cases[] = {
        {"int", [](PrefsStore& s) { s.setInt("k", 5); }, 5, 7.5f, "def"},
        {"float", [](PrefsStore& s) { s.setFloat("k", 5.f); }, 7, 5.f, "def"},
        {"string", [](PrefsStore& s) { s.setString("k", "5"); }, 7, 7.5f, "5"},
        {"missing", [](PrefsStore&) {}, 7, 7.5f, "def"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        const auto check = [&](const PrefsStore& store) {
            EXPECT_EQ(store.getInt("k", 7), c.asInt);
            EXPECT_EQ(store.getFloat("k", 7.5f), c.asFloat);
            EXPECT_EQ(store.getString("k", "def"), c.asString);
        };
        {
            PrefsStore store = open();
            c.set(store);
            check(store);
            ASSERT_TRUE(store.save());
        }
        check(open());
    }
}

TEST_F(PrefsTest, WritesAreVisibleAtOnceButReachDiskOnlyOnSave) {
    {
        PrefsStore store = open();
        store.setInt("volume", 3);
        store.setString("name", "Ada");
        EXPECT_EQ(store.getInt("volume"), 3);
        EXPECT_EQ(store.getString("name"), "Ada");
        EXPECT_TRUE(store.hasKey("volume"));
    }
    {
        PrefsStore store = open();
        EXPECT_FALSE(store.hasKey("volume")) << "unsaved writes must not reach disk";
        EXPECT_TRUE(store.entries().empty());
        store.setInt("volume", 4);
        store.setInt("gone", 1);
        ASSERT_TRUE(store.save());
        store.setInt("volume", 5); // after the save: lost
        store.deleteKey("gone");   // likewise
    }
    PrefsStore store = open();
    EXPECT_EQ(store.getInt("volume"), 4);
    EXPECT_TRUE(store.hasKey("gone"));
}

TEST_F(PrefsTest, AwkwardKeysAndExactValuesRoundTrip) {
    const std::string keys[] = {
        "",
        "with blank",
        "quote'\"`",
        "'; DROP TABLE prefs; --",
        "semi;colon",
        "\xc3\xa9t\xc3\xa9 \xf0\x9f\x90\x9b",
        std::string("nul\0inside", 10),
    };
    const float floats[] = {0.1f,
                            -0.f,
                            1.f / 3.f,
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::lowest(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    const int32_t ints[] = {0, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    const std::string text = std::string("multi\nline\0with nul \xe2\x9c\x93", 23);

    std::vector<std::pair<std::string, PrefValue>> expected;
    for (const std::string& key : keys)
        expected.emplace_back("s" + key, text);
    for (size_t i = 0; i < std::size(floats); ++i)
        expected.emplace_back("f" + std::to_string(i), floats[i]);
    for (size_t i = 0; i < std::size(ints); ++i)
        expected.emplace_back("i" + std::to_string(i), ints[i]);
    expected.emplace_back("nan", std::numeric_limits<float>::quiet_NaN());
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    {
        PrefsStore store = open();
        for (const auto& [key, value] : expected)
            std::visit(
                [&, k = key](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, int32_t>)
                        store.setInt(k, v);
                    else if constexpr (std::is_same_v<T, float>)
                        store.setFloat(k, v);
                    else
                        store.setString(k, v);
                },
                value);
        ASSERT_TRUE(store.save());
    }

    const PrefsStore store = open();
    const auto actual = store.entries();
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(actual[i].first, expected[i].first);
        ASSERT_EQ(actual[i].second.index(), expected[i].second.index());
        if (const auto* f = std::get_if<float>(&expected[i].second)) {
            const float got = std::get<float>(actual[i].second);
            if (std::isnan(*f))
                EXPECT_TRUE(std::isnan(got));
            else
                EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(*f)) << got << " vs " << *f;
        } else {
            EXPECT_EQ(actual[i].second, expected[i].second);
        }
    }
    EXPECT_EQ(store.getString("s'; DROP TABLE prefs; --"), text);
    EXPECT_EQ(store.get("i3"), PrefValue(std::numeric_limits<int32_t>::max()));
    EXPECT_EQ(store.get("absent"), std::nullopt);
}

TEST_F(PrefsTest, OverwriteWithAnotherTypeAndDeleteKeyPersist) {
    {
        PrefsStore store = open();
        store.setInt("a", 1);
        store.setInt("b", 2);
        ASSERT_TRUE(store.save());
        store.setString("a", "one");
        store.deleteKey("b");
        store.deleteKey("never-set");
        EXPECT_FALSE(store.hasKey("b"));
        EXPECT_EQ(store.getInt("a", -1), -1);
        ASSERT_TRUE(store.save());
    }
    const PrefsStore store = open();
    EXPECT_EQ(store.get("a"), PrefValue(std::string("one")));
    EXPECT_FALSE(store.hasKey("b"));
}

TEST_F(PrefsTest, DeleteAllRemovesEveryRowAndKeepsLaterWrites) {
    {
        PrefsStore store = open();
        store.setInt("a", 1);
        store.setInt("b", 2);
        ASSERT_TRUE(store.save());
        store.deleteAll();
        EXPECT_FALSE(store.hasKey("a"));
        EXPECT_TRUE(store.entries().empty());
    }
    {
        PrefsStore store = open();
        EXPECT_TRUE(store.hasKey("a")) << "deleteAll without save must not touch the file";
        store.setInt("early", 1);
        store.deleteAll(); // drops the pending write too
        store.setInt("c", 3);
        ASSERT_TRUE(store.save());
    }
    const PrefsStore store = open();
    const std::vector<std::pair<std::string, PrefValue>> only_c{{"c", int32_t{3}}};
    EXPECT_EQ(store.entries(), only_c);
}

TEST_F(PrefsTest, FailedSaveKeepsChangesPendingForTheNextSave) {
    PrefsStore store = open();
    store.setInt("kept", 1);
    store.deleteAll();
    store.setInt("x", 9);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(store.save()) << "another writer holds the lock";
    EXPECT_EQ(messages(spdlog::level::err).size(), 1u);
    sqlite3_exec(other, "INSERT INTO prefs VALUES('stray', 0, 5); COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(store.getInt("x"), 9);
    ASSERT_TRUE(store.save());
    const PrefsStore reopened = open();
    const std::vector<std::pair<std::string, PrefValue>> only_x{{"x", int32_t{9}}};
    EXPECT_EQ(reopened.entries(), only_x) << "the retried save must still apply deleteAll";
}

TEST_F(PrefsTest, UnreadableFileIsMovedAsideAndReplaced) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"garbage bytes",
         [](const fs::path& p) {
             std::string bytes(8192, '\0');
             std::mt19937 rng(42);
             for (char& c : bytes)
                 c = static_cast<char>(rng());
             writeFile(p, bytes);
         }},
        {"short text", [](const fs::path& p) { writeFile(p, "volume=3\n"); }},
        {"other program's database", [](const fs::path& p) { rawSql(p, "CREATE TABLE scores(x)"); }},
        {"prefs table with other columns",
         [](const fs::path& p) {
             rawSql(p, "CREATE TABLE prefs(key TEXT PRIMARY KEY, v); PRAGMA user_version=1");
         }},
        {"newer schema version",
         [](const fs::path& p) {
             rawSql(p, "CREATE TABLE prefs(key TEXT PRIMARY KEY, type INTEGER NOT NULL, value);"
                       "PRAGMA user_version=2");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        log_.sinks() = {sink_};
        writeFile(path_.string() + ".broken-1", "taken");
        c.make(path_);
        const std::string original = readFile(path_);
        const fs::path aside = path_.string() + ".broken-2";

        {
            PrefsStore store = open();
            EXPECT_TRUE(store.entries().empty());
            store.setInt("fresh", 1);
            ASSERT_TRUE(store.save());
        }
        EXPECT_TRUE(readFile(aside) == original) << "the old file must be kept unchanged";
        EXPECT_EQ(readFile(path_.string() + ".broken-1"), "taken");
        const auto warnings = messages(spdlog::level::warn);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_THAT(warnings[0], HasSubstr(path_.string()));
        EXPECT_THAT(warnings[0], HasSubstr(aside.string()));
        EXPECT_EQ(open().getInt("fresh"), 1);
        EXPECT_EQ(messages(spdlog::level::warn).size(), 1u) << "the new file must open cleanly";
    }
}

// A player's progress must not go because one row cannot be read: the readable rows all load, each
// unreadable one is logged by its key and kept in prefs_unreadable, and the file is not set aside.
TEST_F(PrefsTest, UnreadableRowsAreSetAsideAndEveryOtherRowIsKept) {
    {
        PrefsStore store = open();
        store.setInt("coins", 1200);
        store.setFloat("volume", 0.5f);
        store.setString("name", "Zoë");
        ASSERT_TRUE(store.save());
    }
    struct Bad {
        const char* insert;
        const char* key; // as the warning names it
        const char* reason;
    };
    const Bad bad[] = {
        {"INSERT INTO prefs VALUES('unknown', 9, 1)", "'unknown'", "unknown type"},
        {"INSERT INTO prefs VALUES('wide', 0, 4294967296)", "'wide'", "out of range"},
        {"INSERT INTO prefs VALUES('mismatched', 2, 17)", "'mismatched'", "mismatched value"},
        {"INSERT INTO prefs VALUES(x'00ff', 0, 1)", "(not text)", "key is not text"},
    };
    for (const auto& b : bad)
        rawSql(path_, b.insert);

    {
        PrefsStore store = open();
        EXPECT_EQ(store.getInt("coins"), 1200);
        EXPECT_FLOAT_EQ(store.getFloat("volume"), 0.5f);
        EXPECT_EQ(store.getString("name"), "Zoë");
        EXPECT_EQ(store.entries().size(), 3u);
        const auto warnings = messages(spdlog::level::warn);
        ASSERT_EQ(warnings.size(), std::size(bad));
        for (std::size_t i = 0; i < std::size(bad); ++i) {
            EXPECT_THAT(warnings[i], HasSubstr(std::string("key ") + bad[i].key));
            EXPECT_THAT(warnings[i], HasSubstr(bad[i].reason));
            EXPECT_THAT(warnings[i], HasSubstr("prefs_unreadable"));
        }
        store.setInt("coins", 1300);
        ASSERT_TRUE(store.save());
    }
    EXPECT_FALSE(fs::exists(path_.string() + ".broken-1"));

    // Set aside once: the next start reads cleanly, with the rows still there to look at.
    const auto before = messages(spdlog::level::warn).size();
    EXPECT_EQ(open().getInt("coins"), 1300);
    EXPECT_EQ(messages(spdlog::level::warn).size(), before);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM prefs_unreadable", -1, &count, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), static_cast<int>(std::size(bad)));
    sqlite3_finalize(count);
    sqlite3_close(db);
}

enum class ChildEnd { Exit, Kill };

// Ends a forked child at once, skipping destructors, so nothing gets closed or flushed.
[[noreturn]] void endChild(ChildEnd end) {
    if (end == ChildEnd::Kill)
        raise(SIGKILL);
    _exit(0);
}

// Forks a child that runs `body`, which must end with endChild(end) while its store is still open;
// returns whether the child ended that way.
bool runChild(ChildEnd end, const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            body();
        } catch (...) {
            _exit(3);
        }
        _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return end == ChildEnd::Kill ? WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL
                                 : WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(PrefsTest, SavedValueSurvivesAProcessThatDiesWithoutClosing) {
    for (const ChildEnd end : {ChildEnd::Exit, ChildEnd::Kill}) {
        SCOPED_TRACE(end == ChildEnd::Kill ? "SIGKILL" : "_exit");
        fs::remove_all(dir_);
        ASSERT_TRUE(runChild(end, [&] {
            PrefsStore store(path_, log_);
            store.setInt("saved", 42);
            if (!store.save())
                _exit(2);
            store.setInt("unsaved", 1);
            endChild(end);
        }));
        const PrefsStore store = open();
        EXPECT_EQ(store.getInt("saved"), 42);
        EXPECT_FALSE(store.hasKey("unsaved"));
    }
}

TEST_F(PrefsTest, LogOfABrokenFileIsMovedWithItAndNotReplayedIntoTheNewOne) {
    {
        PrefsStore store = open();
        store.setInt("old", 0);
        ASSERT_TRUE(store.save());
    }
    // A killed process leaves its last commit in the -wal file; it touches the table pages, not page 1.
    ASSERT_TRUE(runChild(ChildEnd::Kill, [&] {
        PrefsStore store(path_, log_);
        store.setInt("old", 1);
        if (!store.save())
            _exit(2);
        endChild(ChildEnd::Kill);
    }));
    ASSERT_TRUE(fs::exists(path_.string() + "-wal"));
    const std::string garbage(4096, 'x');
    writeFile(path_, garbage);

    {
        PrefsStore store = open();
        EXPECT_TRUE(store.entries().empty());
        store.setInt("new", 1);
        ASSERT_TRUE(store.save());
    }
    EXPECT_TRUE(readFile(path_.string() + ".broken-1") == garbage);
    EXPECT_TRUE(fs::exists(path_.string() + ".broken-1-wal"));
    const std::vector<std::pair<std::string, PrefValue>> only_new{{"new", int32_t{1}}};
    EXPECT_EQ(open().entries(), only_new);
}

TEST_F(PrefsTest, ThrowsWhenNoDatabaseCanBeCreated) {
    writeFile(dir_ / "plain-file", "x");
    fs::create_directories(dir_ / "a-folder");
    for (const fs::path& p : {dir_ / "plain-file" / "prefs.db", dir_ / "a-folder"}) {
        SCOPED_TRACE(p.string());
        try {
            PrefsStore store(p, log_);
            ADD_FAILURE() << "expected an exception";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(p.string()));
        }
    }
    EXPECT_EQ(readFile(dir_ / "plain-file"), "x");
}

} // namespace
} // namespace lumbrik
