#pragma once
// The leaderboard's storage backends for tests that run against each of them: SQLite in a temp
// folder, and PostgreSQL on the server that LUMBRIK_TEST_POSTGRES names (scripts/test starts a
// throwaway one). Every PostgreSQL case works in a schema of its own, so cases run in parallel.

#include "leaderboard/postgres_store.h"
#include "leaderboard/sqlite_store.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>

namespace lumbrik::testing {

enum class Backend { sqlite, postgresql };

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::sqlite ? "sqlite" : "postgresql";
}
// For gtest's messages and ctest's test names.
inline void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::sqlite ? "sqlite" : "postgresql");
}

inline constexpr const char* kNoPostgres =
    "the PostgreSQL cases need a server: run scripts/test, which starts one, or set "
    "LUMBRIK_TEST_POSTGRES=postgresql://USER:PASSWORD@HOST:PORT/DATABASE";

// The test server's URI, or null when none is set.
inline const char* postgresServer() {
    const char* uri = std::getenv("LUMBRIK_TEST_POSTGRES");
    return uri && *uri ? uri : nullptr;
}

// `uri` with more query parameters ("a=1&b=2").
inline std::string withParameters(const std::string& uri, const std::string& parameters) {
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + parameters;
}

// A schema of its own on the test server, dropped with everything in it at the end. uri() reaches
// it through the search path and names its connections after it, so a test can cut them.
class PostgresSchema {
  public:
    PostgresSchema()
        : m_name("lumbrik_t" + std::to_string(getpid()) + "_" + std::to_string(std::random_device{}())),
          m_admin(postgresServer()) {
        create();
    }
    ~PostgresSchema() {
        try {
            pqxx::nontransaction tx(m_admin);
            tx.exec0("DROP SCHEMA IF EXISTS " + m_name + " CASCADE");
        } catch (const std::exception&) {
            // The server went away first; the cluster is thrown away as a whole.
        }
    }
    PostgresSchema(const PostgresSchema&) = delete;
    PostgresSchema& operator=(const PostgresSchema&) = delete;

    std::string uri() const {
        return withParameters(postgresServer(),
                              "options=-csearch_path%3D" + m_name + "&application_name=" + m_name);
    }
    const std::string& name() const { return m_name; }

    // Drops the schema and makes it again: no table, as on a new database.
    void reset() {
        pqxx::nontransaction tx(m_admin);
        tx.exec0("DROP SCHEMA " + m_name + " CASCADE");
        tx.exec0("CREATE SCHEMA " + m_name);
    }

    // Ends the server side of the connections that uri() opened, as a restarted database or a cut
    // network would, and waits until they are gone. Answers how many there were.
    int cutConnections() {
        pqxx::nontransaction tx(m_admin);
        const auto cut = tx.exec_params("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                        "WHERE application_name = $1",
                                        m_name);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline &&
               tx.exec_params1("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = $1", m_name)[0]
                       .as<int>() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return static_cast<int>(cut.size());
    }

    pqxx::connection& admin() { return m_admin; }

  private:
    void create() {
        pqxx::nontransaction tx(m_admin);
        tx.exec0("CREATE SCHEMA " + m_name);
    }

    std::string m_name;
    pqxx::connection m_admin;
};

// The storage of one backend: open() opens a store on it (again: the entries stay), clear()
// empties it. Built only when the backend is available().
class TestStorage {
  public:
    explicit TestStorage(Backend backend) {
        if (backend == Backend::postgresql)
            m_schema.emplace();
        else
            m_dir = makeTempDir("lumbrik-store");
    }
    ~TestStorage() {
        std::error_code ec;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ec);
    }
    TestStorage(const TestStorage&) = delete;
    TestStorage& operator=(const TestStorage&) = delete;

    static bool available(Backend backend) { return backend == Backend::sqlite || postgresServer(); }

    std::unique_ptr<server::ScoreStore> open() {
        if (m_schema)
            return std::make_unique<server::PostgresStore>(m_schema->uri());
        return std::make_unique<server::SqliteStore>(m_dir / "lb.sqlite");
    }

    // Only while no store is open.
    void clear() {
        if (m_schema)
            return m_schema->reset();
        std::error_code ec;
        for (const char* file : {"lb.sqlite", "lb.sqlite-wal", "lb.sqlite-shm"})
            std::filesystem::remove(m_dir / file, ec);
    }

    PostgresSchema* postgres() { return m_schema ? &*m_schema : nullptr; }

  private:
    std::filesystem::path m_dir;
    std::optional<PostgresSchema> m_schema;
};

} // namespace lumbrik::testing
