#include "leaderboard/postgres_store.h"

#include "common/percent_decode.h"
#include "common/redis_client.h"
#include "common/storage_unavailable.h"

#include <hiredis/hiredis.h>
#include <pqxx/pqxx>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>

namespace lumbrik::server {

struct PostgresStore::Connection {
    explicit Connection(const std::string& uri) : db(uri) {}
    pqxx::connection db;
};

namespace {

// The same table as the SQLite store. Times compare byte by byte there, so the column uses the "C"
// collation: a database created with a language's collation would otherwise order odd time texts
// differently. The rank index (score DESC, time, id) is also the page order, so a page is an
// index walk.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS entries ("
    " id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " name TEXT NOT NULL,"
    " score INTEGER NOT NULL,"
    " time TEXT COLLATE \"C\" NOT NULL,"
    " affiliation TEXT NOT NULL,"
    " created_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS entries_rank ON entries (score DESC, time ASC, id ASC)",
    "CREATE INDEX IF NOT EXISTS entries_replay ON entries (name, score, time, affiliation, created_at)",
    // Tables made before entries had ids get the column; old rows keep it NULL.
    "ALTER TABLE entries ADD COLUMN IF NOT EXISTS entry_id TEXT",
    "CREATE UNIQUE INDEX IF NOT EXISTS entries_entry ON entries (entry_id)",
    // Players' reports of questions; resolved_at stays NULL while a report is open.
    "CREATE TABLE IF NOT EXISTS reports ("
    " id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " question TEXT NOT NULL,"
    " reason TEXT NOT NULL,"
    " created_at BIGINT NOT NULL,"
    " resolved_at BIGINT)",
};

constexpr const char* kSchemaPresent = "SELECT to_regclass('entries') IS NOT NULL,"
                                       " to_regclass('entries_rank') IS NOT NULL,"
                                       " to_regclass('entries_replay') IS NOT NULL,"
                                       " to_regclass('entries_entry') IS NOT NULL,"
                                       " to_regclass('reports') IS NOT NULL";

// Two servers starting at once would race on CREATE ... IF NOT EXISTS; this lock takes turns.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7628411350113)";
// Posts hold the first lock shared and a rebuild of the shared order holds it alone, so that no row
// is added while the set is read back from the table. Identical posts on any node take turns on the
// second, so the second post sees the first's row. One statement, one round trip.
constexpr const char* kPostLocks = "SELECT pg_advisory_xact_lock_shared(7628411350114), "
                                   "pg_advisory_xact_lock(hashtextextended($1::text, 0))";
constexpr const char* kRebuildLock = "SELECT pg_advisory_xact_lock(7628411350114)";

// The replay look-up and the insert are one statement: a row comes back only when one was added.
// An empty $7 is no entry id (stored as NULL); two posts of one id at once add one row.
constexpr const char* kAdd =
    "INSERT INTO entries (name, score, time, affiliation, created_at, entry_id)"
    " SELECT $1::text, $2::integer, $3::text, $4::text, $5::bigint, NULLIF($7::text, '')"
    " WHERE NOT EXISTS (SELECT 1 FROM entries WHERE name = $1::text AND score = $2::integer"
    " AND time = $3::text AND affiliation = $4::text AND created_at >= $6::bigint)"
    " AND ($7::text = '' OR NOT EXISTS (SELECT 1 FROM entries WHERE entry_id = $7::text))"
    " ON CONFLICT (entry_id) DO NOTHING RETURNING id";
constexpr const char* kRank =
    "SELECT COUNT(*) FROM entries WHERE score > $1::integer OR (score = $1::integer AND time < $2::text)";
constexpr const char* kPage = "SELECT name, score, time, affiliation FROM entries"
                              " ORDER BY score DESC, time ASC, id ASC LIMIT $1::integer OFFSET $2::bigint";
constexpr const char* kAll = "SELECT id, name, score, time, affiliation FROM entries";
constexpr const char* kCount = "SELECT COUNT(*) FROM entries";
constexpr const char* kAddReport =
    "INSERT INTO reports (question, reason, created_at) VALUES ($1::text, $2::text, $3::bigint) RETURNING id";
constexpr const char* kReports =
    "SELECT id, question, reason, created_at, COALESCE(resolved_at, 0) FROM reports ORDER BY id";
constexpr const char* kResolveReport =
    "UPDATE reports SET resolved_at = $2::bigint WHERE id = $1::bigint AND resolved_at IS NULL RETURNING id";

// A statement that runs longer is cancelled, so that a slow database fails a request within a
// second (503) instead of holding it.
constexpr const char* kStatementTimeout = "SET statement_timeout = 800";
// After a failed connect, calls fail at once for this long instead of each waiting for a connect.
constexpr auto kDownFor = std::chrono::seconds(1);
constexpr const char* kUnreachable = "the leaderboard database is not reachable";
constexpr const char* kSlow = "the leaderboard database is too slow";
constexpr const char* kBusy = "the leaderboard database is busy";

// Settings added to the URI unless it has its own. libpq waits at least 2 s for a connect.
constexpr std::pair<const char*, const char*> kDefaults[] = {
    {"connect_timeout", "2"},
    {"application_name", "lumbrik-server"},
};

std::string text(const pqxx::field& field) {
    return std::string(field.c_str(), field.size());
}

// Where the user part of a URI ends: its last "@" (a password may hold a raw "@"), or npos.
std::size_t userEnd(std::string_view uri) {
    const auto scheme = uri.find("://");
    const auto at = uri.rfind('@');
    return scheme != std::string_view::npos && at != std::string_view::npos && at > scheme
               ? at
               : std::string_view::npos;
}

// Where the parameters of a URI start (its "?" after the user part), or npos.
std::size_t queryStart(std::string_view uri) {
    const auto from = userEnd(uri);
    const auto scheme = uri.find("://");
    return uri.find('?', from != std::string_view::npos     ? from
                         : scheme == std::string_view::npos ? 0
                                                            : scheme);
}

std::string parameterKey(std::string_view piece) {
    const auto key = piece.substr(0, piece.find('='));
    return percentDecode(key).value_or(std::string(key));
}

struct UriParts {
    std::string shown;                // without passwords
    std::vector<std::string> secrets; // the passwords as written and decoded
};

void addSecret(std::vector<std::string>& secrets, std::string_view raw) {
    if (raw.empty())
        return;
    secrets.emplace_back(raw);
    if (auto decoded = percentDecode(raw); decoded && !decoded->empty() && *decoded != raw)
        secrets.push_back(std::move(*decoded));
}

UriParts splitSecrets(std::string_view uri) {
    UriParts parts;
    std::string_view rest = uri;
    std::string head;
    if (const auto at = userEnd(uri); at != std::string_view::npos) {
        const auto userStart = uri.find("://") + 3;
        const auto user = uri.substr(userStart, at - userStart);
        if (const auto colon = user.find(':'); colon != std::string_view::npos) {
            addSecret(parts.secrets, user.substr(colon + 1));
            head = std::string(uri.substr(0, userStart + colon));
            rest = uri.substr(at);
        }
    }
    const auto query = queryStart(rest);
    head += rest.substr(0, query);
    std::string kept;
    if (query != std::string_view::npos) {
        std::string_view params = rest.substr(query + 1);
        while (!params.empty()) {
            const auto amp = params.find('&');
            const auto piece = params.substr(0, amp);
            params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
            if (parameterKey(piece) == "password") {
                const auto eq = piece.find('=');
                addSecret(parts.secrets, eq == std::string_view::npos ? "" : piece.substr(eq + 1));
                continue;
            }
            kept += kept.empty() ? "?" : "&";
            kept += piece;
        }
    }
    parts.shown = head + kept;
    // The longest first, so that no part of a longer one is left behind.
    std::sort(parts.secrets.begin(), parts.secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return parts;
}

bool hasParameter(std::string_view uri, std::string_view key) {
    const auto query = queryStart(uri);
    if (query == std::string_view::npos)
        return false;
    std::string_view params = uri.substr(query + 1);
    while (!params.empty()) {
        const auto amp = params.find('&');
        if (parameterKey(params.substr(0, amp)) == key)
            return true;
        params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
    }
    return false;
}

std::string withDefaults(std::string uri) {
    for (const auto& [key, value] : kDefaults) {
        if (hasParameter(uri, key))
            continue;
        uri += queryStart(uri) == std::string::npos ? "?" : "&";
        uri += std::string(key) + "=" + value;
    }
    return uri;
}

// A member of the shared set: the id (zero-padded, so that ties list in id order), then the fields.
std::string memberOf(std::int64_t id, const ScoreEntry& entry) {
    char number[24];
    std::snprintf(number, sizeof number, "%020lld", static_cast<long long>(id));
    return std::string(number) + '\t' + entry.name + '\t' + entry.time + '\t' + entry.affiliation;
}

std::optional<ScoreEntry> entryOfMember(std::string_view member, std::uint32_t slot) {
    const auto a = member.find('\t');
    const auto b = a == std::string_view::npos ? a : member.find('\t', a + 1);
    const auto c = b == std::string_view::npos ? b : member.find('\t', b + 1);
    if (c == std::string_view::npos)
        return std::nullopt;
    return ScoreEntry{std::string(member.substr(a + 1, b - a - 1)), RankIndex::scoreOf(slot),
                      std::string(member.substr(b + 1, c - b - 1)), std::string(member.substr(c + 1))};
}

std::uint32_t requireSlot(const ScoreEntry& entry) {
    const auto slot = RankIndex::slot(entry.score, entry.time);
    if (!slot)
        throw std::runtime_error("leaderboard database: the entry's score or time cannot be ranked");
    return *slot;
}

// A page and the count before its first row, read at one moment of the set.
constexpr const char* kPageScript =
    "local rows = redis.call('ZRANGE', KEYS[1], ARGV[1], ARGV[2], 'WITHSCORES') "
    "local before = 0 "
    "if #rows > 0 then before = redis.call('ZCOUNT', KEYS[1], '-inf', '(' .. rows[2]) end "
    "return {before, rows}";

} // namespace

std::string redactPostgresUri(std::string_view uri) {
    return splitSecrets(uri).shown;
}

// A connection taken from the pool; back into it when done unless it broke.
class PostgresStore::Lease {
  public:
    explicit Lease(PostgresStore& store) : m_store(store), m_connection(store.acquire()) {}
    ~Lease() {
        if (m_connection)
            m_store.release(std::move(m_connection));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& operator*() { return *m_connection; }
    void drop() {
        m_connection.reset();
        std::lock_guard lock(m_store.m_poolMutex);
        --m_store.m_open;
        m_store.m_poolFree.notify_one();
    }

  private:
    PostgresStore& m_store;
    std::unique_ptr<Connection> m_connection;
};

PostgresStore::PostgresStore(const std::string& uri, PostgresStoreOptions options)
    : m_uri(withDefaults(uri)), m_shownUri(redactPostgresUri(uri)), m_secrets(splitSecrets(uri).secrets),
      m_options(std::move(options)), m_orderKey(m_options.redisPrefix + "leaderboard:order"),
      m_versionKey(m_options.redisPrefix + "leaderboard:version") {
    m_options.connections = std::max<std::size_t>(m_options.connections, 1);
    try {
        Lease lease(*this);
        if (!m_options.redis)
            loadOrder(*lease);
    } catch (const StorageUnavailable& e) {
        throw std::runtime_error(e.detail());
    }
    if (m_options.redis) {
        try {
            reconcileSharedOrder();
        } catch (const StorageUnavailable& e) {
            throw std::runtime_error(e.detail());
        }
    }
}

PostgresStore::~PostgresStore() = default;

void PostgresStore::checkSharedOrder() {
    if (!m_options.redis->takeRecovered())
        return;
    {
        std::lock_guard lock(m_pagesMutex);
        m_pages.clear();
        m_pagesVersion = -1;
    }
    try {
        reconcileSharedOrder();
    } catch (...) {
        m_options.redis->markUnchecked();
        throw;
    }
}

// libpq's messages run over several lines and may quote a piece of the URI it could not read.
std::string PostgresStore::oneLine(std::string_view message) const {
    std::string out;
    for (const char c : message) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    for (const auto& secret : m_secrets) {
        for (auto at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3))
            out.replace(at, secret.size(), "***");
    }
    return out;
}

std::unique_ptr<PostgresStore::Connection> PostgresStore::connect() {
    std::unique_ptr<Connection> connection;
    try {
        connection = std::make_unique<Connection>(m_uri);
    } catch (const std::exception& e) {
        throw StorageUnavailable(kUnreachable,
                                 oneLine("cannot connect to PostgreSQL at " + m_shownUri + ": " + e.what()));
    }
    try {
        auto& db = connection->db;
        db.set_client_encoding("UTF8");
        {
            pqxx::nontransaction tx(db);
            const auto encoding = tx.exec1("SHOW server_encoding")[0].as<std::string>();
            if (encoding != "UTF8")
                throw std::runtime_error("the database's encoding is " + encoding +
                                         "; the leaderboard needs a UTF8 database");
        }
        // Only what is missing is created, so that a role with no more than SELECT and INSERT on
        // a table someone else made can run the server.
        {
            pqxx::work tx(db);
            const auto present = tx.exec1(kSchemaPresent);
            if (!present[0].as<bool>() || !present[1].as<bool>() || !present[2].as<bool>() ||
                !present[3].as<bool>() || !present[4].as<bool>()) {
                tx.exec(kSchemaLock);
                for (const char* statement : kSchema)
                    tx.exec0(statement);
            }
            tx.commit();
        }
        db.prepare("lumbrik_add", kAdd);
        db.prepare("lumbrik_rank", kRank);
        db.prepare("lumbrik_page", kPage);
        db.prepare("lumbrik_count", kCount);
        db.prepare("lumbrik_add_report", kAddReport);
        db.prepare("lumbrik_reports", kReports);
        db.prepare("lumbrik_resolve_report", kResolveReport);
        pqxx::nontransaction tx(db);
        tx.exec0(kStatementTimeout);
    } catch (const pqxx::broken_connection& e) {
        throw StorageUnavailable(kUnreachable,
                                 oneLine("cannot use PostgreSQL at " + m_shownUri + ": " + e.what()));
    } catch (const std::exception& e) {
        throw std::runtime_error(oneLine("cannot use PostgreSQL at " + m_shownUri + ": " + e.what()));
    }
    return connection;
}

std::unique_ptr<PostgresStore::Connection> PostgresStore::acquire() {
    std::unique_lock lock(m_poolMutex);
    const auto deadline = std::chrono::steady_clock::now() + m_options.waitLimit;
    for (;;) {
        if (std::chrono::steady_clock::now() < m_downUntil)
            throw StorageUnavailable(kUnreachable, m_downDetail);
        if (!m_idle.empty()) {
            auto connection = std::move(m_idle.back());
            m_idle.pop_back();
            return connection;
        }
        if (m_open < m_options.connections)
            break;
        if (m_poolFree.wait_until(lock, deadline) == std::cv_status::timeout && m_idle.empty())
            throw StorageUnavailable(kBusy, "every PostgreSQL connection of the pool stayed busy");
    }
    ++m_open;
    lock.unlock();
    try {
        return connect();
    } catch (const std::exception& e) {
        lock.lock();
        --m_open;
        m_poolFree.notify_one();
        if (const auto* down = dynamic_cast<const StorageUnavailable*>(&e)) {
            m_downUntil = std::chrono::steady_clock::now() + kDownFor;
            m_downDetail = down->detail();
        }
        throw;
    }
}

void PostgresStore::release(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(m_poolMutex);
    m_idle.push_back(std::move(connection));
    m_poolFree.notify_one();
}

template <class Work> auto PostgresStore::withConnection(const char* what, Work&& work) {
    Lease lease(*this);
    const auto lost = [&](const std::exception& e) {
        lease.drop();
        return StorageUnavailable(kUnreachable,
                                  oneLine("lost the connection to PostgreSQL at " + m_shownUri + " while " +
                                          what + ": " + e.what() + "; the next request connects again"));
    };
    try {
        return work(*lease);
    } catch (const StorageUnavailable&) {
        throw;
    } catch (const pqxx::broken_connection& e) {
        throw lost(e);
    } catch (const pqxx::sql_error& e) {
        // 57014: cancelled by the statement time-out.
        if (e.sqlstate() == "57014")
            throw StorageUnavailable(kSlow,
                                     oneLine(std::string("leaderboard database: ") + what + ": " + e.what()));
        if (!(*lease).db.is_open())
            throw lost(e);
        throw std::runtime_error(oneLine(std::string("leaderboard database: ") + what + ": " + e.what()));
    } catch (const std::exception& e) {
        if (!(*lease).db.is_open())
            throw lost(e);
        throw std::runtime_error(oneLine(std::string("leaderboard database: ") + what + ": " + e.what()));
    }
}

void PostgresStore::loadOrder(Connection& connection) {
    EntryOrder order;
    bool usable = true;
    pqxx::nontransaction read(connection.db);
    read.exec0("SET statement_timeout = 60000");
    for (const auto& row : read.exec(kAll)) {
        if (!order.add(row[0].as<std::int64_t>(),
                       ScoreEntry{text(row[1]), row[2].as<int>(), text(row[3]), text(row[4])}))
            usable = false;
    }
    read.exec0(kStatementTimeout);
    std::unique_lock lock(m_orderMutex);
    m_order = std::move(order);
    m_orderUsable = usable;
    m_orderStale = false;
}

AddResult PostgresStore::add(const ScoreEntry& entry, std::int64_t nowSeconds, std::int64_t replaySince,
                             const std::string& entryId) {
    // libpq sends text up to its first NUL; refuse rather than store a cut text.
    for (const std::string* field : {&entry.name, &entry.time, &entry.affiliation, &entryId}) {
        if (field->find('\0') != std::string::npos)
            throw std::runtime_error("leaderboard database: a text with a NUL byte cannot be stored");
    }
    return m_options.redis ? addShared(entry, nowSeconds, replaySince, entryId)
                           : addLocal(entry, nowSeconds, replaySince, entryId);
}

AddResult PostgresStore::addLocal(const ScoreEntry& entry, std::int64_t nowSeconds, std::int64_t replaySince,
                                  const std::string& entryId) {
    std::lock_guard lock(m_writeMutex);
    // Under the mutex no other post of this process runs between the look-up and the insert.
    return withConnection("adding an entry", [&](Connection& connection) {
        if (m_orderStale)
            loadOrder(connection);
        bool replayed = true;
        try {
            pqxx::nontransaction tx(connection.db);
            const auto added = tx.exec_prepared("lumbrik_add", entry.name, entry.score, entry.time,
                                                entry.affiliation, nowSeconds, replaySince, entryId);
            replayed = added.empty();
            if (!replayed) {
                std::unique_lock orderLock(m_orderMutex);
                if (!m_order.add(added[0][0].as<std::int64_t>(), entry))
                    m_orderUsable = false;
            }
            std::shared_lock orderLock(m_orderMutex);
            if (m_orderUsable) {
                if (const auto rank = m_order.rankOf(entry.score, entry.time))
                    return AddResult{*rank, replayed};
            }
            orderLock.unlock();
            return AddResult{
                tx.exec_prepared1("lumbrik_rank", entry.score, entry.time)[0].as<std::int64_t>() + 1,
                replayed};
        } catch (const pqxx::broken_connection&) {
            // The insert may or may not have been stored.
            m_orderStale = true;
            throw;
        }
    });
}

std::int64_t PostgresStore::sharedRank(std::uint32_t slot) {
    const auto reply = m_options.redis->command({"ZCOUNT", m_orderKey, "-inf", "(" + std::to_string(slot)});
    return replyInteger(*reply) + 1;
}

AddResult PostgresStore::addShared(const ScoreEntry& entry, std::int64_t nowSeconds, std::int64_t replaySince,
                                   const std::string& entryId) {
    const auto slot = requireSlot(entry);
    checkSharedOrder();
    const bool replayed = withConnection("adding an entry", [&](Connection& connection) {
        pqxx::work tx(connection.db);
        tx.exec_params(kPostLocks, entry.name + '\t' + std::to_string(entry.score) + '\t' + entry.time +
                                       '\t' + entry.affiliation);
        const auto added = tx.exec_prepared("lumbrik_add", entry.name, entry.score, entry.time,
                                            entry.affiliation, nowSeconds, replaySince, entryId);
        if (added.empty()) {
            tx.commit();
            return true;
        }
        // In the set before the commit: a failure here rolls the row back with the transaction.
        const auto member = memberOf(added[0][0].as<std::int64_t>(), entry);
        m_options.redis->command({"ZADD", m_orderKey, std::to_string(slot), member});
        try {
            tx.commit();
        } catch (...) {
            try {
                m_options.redis->pipeline({{"ZREM", m_orderKey, member}, {"INCR", m_versionKey}});
            } catch (const std::exception&) {
                // Left for the next comparison of the set with the table.
            }
            throw;
        }
        return false;
    });
    if (replayed)
        return {sharedRank(slot), true};
    // Before the answer: a page read from now on is read again, not taken from a node's copy.
    const auto replies = m_options.redis->pipeline(
        {{"INCR", m_versionKey}, {"ZCOUNT", m_orderKey, "-inf", "(" + std::to_string(slot)}});
    return {replyInteger(*replies[1]) + 1, false};
}

std::vector<RankedEntry> PostgresStore::sqlPage(Connection& connection, std::int64_t start, int count) {
    pqxx::nontransaction tx(connection.db);
    std::vector<RankedEntry> rows;
    for (const auto& row : tx.exec_prepared("lumbrik_page", std::max(count, 0), start)) {
        RankedEntry ranked;
        ranked.entry = ScoreEntry{text(row[0]), row[1].as<int>(), text(row[2]), text(row[3])};
        rows.push_back(std::move(ranked));
    }
    rankPage(rows, start, [&] {
        return tx.exec_prepared1("lumbrik_rank", rows[0].entry.score, rows[0].entry.time)[0]
                   .as<std::int64_t>() +
               1;
    });
    return rows;
}

std::vector<RankedEntry> PostgresStore::sharedPage(std::int64_t start, int count) {
    std::vector<RankedEntry> rows;
    if (count <= 0)
        return rows;
    checkSharedOrder();
    // The change count first: a page read after it holds at least the changes it counts, so it
    // may stand for that count; a post is answered only after it raised the count.
    const auto version = replyInteger(*m_options.redis->command({"INCRBY", m_versionKey, "0"}));
    {
        std::lock_guard lock(m_pagesMutex);
        if (version == m_pagesVersion) {
            if (const auto it = m_pages.find({start, count}); it != m_pages.end())
                return it->second;
        }
    }
    {
        const auto reply = m_options.redis->command(
            {"EVAL", kPageScript, "1", m_orderKey, std::to_string(start), std::to_string(start + count - 1)});
        if (reply->type != REDIS_REPLY_ARRAY || reply->elements != 2 ||
            reply->element[1]->type != REDIS_REPLY_ARRAY)
            throw std::runtime_error("Redis answered the page in an unexpected form");
        const std::int64_t before = replyInteger(*reply->element[0]);
        const auto& list = *reply->element[1];
        for (std::size_t i = 0; i + 1 < list.elements; i += 2) {
            const auto slot = static_cast<std::uint32_t>(replyInteger(*list.element[i + 1]));
            auto entry = entryOfMember(replyText(*list.element[i]), slot);
            if (!entry)
                throw std::runtime_error("Redis holds a member of the order in an unexpected form");
            rows.push_back(RankedEntry{0, std::move(*entry)});
        }
        // Entries of one slot are those with the same score and time, so ties are found by them.
        rankPage(rows, start, [&] { return before + 1; });
    }
    std::lock_guard lock(m_pagesMutex);
    if (version != m_pagesVersion || m_pages.size() >= 256) {
        m_pages.clear();
        m_pagesVersion = version;
    }
    if (version == m_pagesVersion)
        m_pages.emplace(std::make_pair(start, count), rows);
    return rows;
}

std::vector<RankedEntry> PostgresStore::page(std::int64_t start, int count) {
    if (m_options.redis)
        return sharedPage(start, count);
    {
        std::shared_lock lock(m_orderMutex);
        if (m_orderUsable && !m_orderStale)
            return m_order.page(start, count);
    }
    // Writers first, then a connection: the order posts take them in.
    std::lock_guard writeLock(m_writeMutex);
    return withConnection("reading a page", [&](Connection& connection) {
        if (m_orderStale)
            loadOrder(connection);
        {
            std::shared_lock lock(m_orderMutex);
            if (m_orderUsable)
                return m_order.page(start, count);
        }
        return sqlPage(connection, start, count);
    });
}

std::int64_t PostgresStore::size() {
    if (m_options.redis)
        return replyInteger(*m_options.redis->command({"ZCARD", m_orderKey}));
    {
        std::shared_lock lock(m_orderMutex);
        if (m_orderUsable && !m_orderStale)
            return m_order.size();
    }
    return withConnection("counting the entries", [&](Connection& connection) {
        pqxx::nontransaction tx(connection.db);
        return tx.exec_prepared1("lumbrik_count")[0].as<std::int64_t>();
    });
}

bool PostgresStore::reconcileSharedOrder() {
    auto& redis = *m_options.redis;
    return withConnection("comparing the shared order with the table", [&](Connection& connection) {
        pqxx::work tx(connection.db);
        tx.exec0("SET LOCAL statement_timeout = 60000");
        tx.exec(kRebuildLock);
        const auto stored = tx.exec_prepared1("lumbrik_count")[0].as<std::int64_t>();
        if (replyInteger(*redis.command({"ZCARD", m_orderKey})) == stored) {
            tx.commit();
            return false;
        }
        const std::string building =
            m_orderKey + ":rebuild:" + std::to_string(std::random_device{}()) + std::to_string(stored);
        std::vector<std::string> batch{"ZADD", building};
        const auto flush = [&] {
            if (batch.size() > 2)
                redis.command(batch);
            batch.resize(2);
        };
        for (const auto& row : tx.exec(kAll)) {
            const ScoreEntry entry{text(row[1]), row[2].as<int>(), text(row[3]), text(row[4])};
            const auto slot = RankIndex::slot(entry.score, entry.time);
            if (!slot)
                continue; // an old row with an odd time has no place in the shared order
            batch.push_back(std::to_string(*slot));
            batch.push_back(memberOf(row[0].as<std::int64_t>(), entry));
            if (batch.size() >= 2 + 2 * 1000)
                flush();
        }
        flush();
        if (stored == 0 || replyInteger(*redis.command({"EXISTS", building})) == 0)
            redis.command({"DEL", m_orderKey});
        else
            redis.command({"RENAME", building, m_orderKey});
        // A jump rather than a step: a Redis that restarted empty counts from 0 again, and a node
        // must not take its old pages for the new ones.
        redis.command({"INCRBY", m_versionKey, std::to_string(1 + std::random_device{}() % 1'000'000'000)});
        tx.commit();
        return true;
    });
}

std::int64_t PostgresStore::addReport(const std::string& question, const std::string& reason,
                                      std::int64_t nowSeconds) {
    for (const std::string* field : {&question, &reason}) {
        if (field->find('\0') != std::string::npos)
            throw std::runtime_error("leaderboard database: a text with a NUL byte cannot be stored");
    }
    return withConnection("adding a report", [&](Connection& connection) {
        pqxx::nontransaction tx(connection.db);
        return tx.exec_prepared1("lumbrik_add_report", question, reason, nowSeconds)[0].as<std::int64_t>();
    });
}

std::vector<QuestionReport> PostgresStore::reports() {
    return withConnection("listing the reports", [&](Connection& connection) {
        pqxx::nontransaction tx(connection.db);
        std::vector<QuestionReport> out;
        for (const auto& row : tx.exec_prepared("lumbrik_reports")) {
            out.push_back({row[0].as<std::int64_t>(), text(row[1]), text(row[2]), row[3].as<std::int64_t>(),
                           row[4].as<std::int64_t>()});
        }
        return out;
    });
}

bool PostgresStore::resolveReport(std::int64_t id, std::int64_t nowSeconds) {
    return withConnection("resolving a report", [&](Connection& connection) {
        pqxx::nontransaction tx(connection.db);
        return !tx.exec_prepared("lumbrik_resolve_report", id, nowSeconds).empty();
    });
}

} // namespace lumbrik::server
