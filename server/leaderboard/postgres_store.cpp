#include "leaderboard/postgres_store.h"

#include "common/percent_decode.h"

#include <pqxx/pqxx>

#include <algorithm>
#include <cctype>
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

// The replay look-up and the insert are one statement: a row comes back only when one was added.
// An empty $7 is no entry id (stored as NULL).
constexpr const char* kAdd =
    "INSERT INTO entries (name, score, time, affiliation, created_at, entry_id)"
    " SELECT $1::text, $2::integer, $3::text, $4::text, $5::bigint, NULLIF($7::text, '')"
    " WHERE NOT EXISTS (SELECT 1 FROM entries WHERE name = $1::text AND score = $2::integer"
    " AND time = $3::text AND affiliation = $4::text AND created_at >= $6::bigint)"
    " AND ($7::text = '' OR NOT EXISTS (SELECT 1 FROM entries WHERE entry_id = $7::text))"
    " RETURNING id";
constexpr const char* kRank =
    "SELECT COUNT(*) FROM entries WHERE score > $1::integer OR (score = $1::integer AND time < $2::text)";
constexpr const char* kPage = "SELECT name, score, time, affiliation FROM entries"
                              " ORDER BY score DESC, time ASC, id ASC LIMIT $1::integer OFFSET $2::bigint";
constexpr const char* kCount = "SELECT COUNT(*) FROM entries";
constexpr const char* kAddReport =
    "INSERT INTO reports (question, reason, created_at) VALUES ($1::text, $2::text, $3::bigint) RETURNING id";
constexpr const char* kReports =
    "SELECT id, question, reason, created_at, COALESCE(resolved_at, 0) FROM reports ORDER BY id";
constexpr const char* kResolveReport =
    "UPDATE reports SET resolved_at = $2::bigint WHERE id = $1::bigint AND resolved_at IS NULL RETURNING id";

// A statement that runs longer is cancelled, so that a stuck database fails requests instead of
// holding the service's threads.
constexpr const char* kStatementTimeout = "SET statement_timeout = 5000";

// Settings added to the URI unless it has its own.
constexpr std::pair<const char*, const char*> kDefaults[] = {
    {"connect_timeout", "5"},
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

// Entries that rank strictly above (score, time), plus one.
std::int64_t rankOf(pqxx::transaction_base& tx, const RankIndex& index, bool indexUsable, int score,
                    const std::string& time) {
    if (indexUsable) {
        if (const auto slot = RankIndex::slot(score, time))
            return index.countBefore(*slot) + 1;
    }
    return tx.exec_prepared1("lumbrik_rank", score, time)[0].as<std::int64_t>() + 1;
}

} // namespace

std::string redactPostgresUri(std::string_view uri) {
    return splitSecrets(uri).shown;
}

PostgresStore::PostgresStore(const std::string& uri)
    : m_uri(withDefaults(uri)), m_shownUri(redactPostgresUri(uri)), m_secrets(splitSecrets(uri).secrets) {
    std::lock_guard lock(m_mutex);
    open();
}

PostgresStore::~PostgresStore() = default;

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

void PostgresStore::open() {
    std::unique_ptr<Connection> connection;
    try {
        connection = std::make_unique<Connection>(m_uri);
    } catch (const std::exception& e) {
        throw std::runtime_error(oneLine("cannot connect to PostgreSQL at " + m_shownUri + ": " + e.what()));
    }
    RankIndex index;
    bool indexUsable = true;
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
        // The rank index is rebuilt from the table at every connect: a post whose answer was lost
        // with the connection may or may not have been stored.
        pqxx::nontransaction read(db);
        for (const auto& row : read.exec("SELECT score, time, COUNT(*) FROM entries GROUP BY score, time")) {
            const auto slot =
                RankIndex::slot(row[0].as<int>(), std::string_view(row[1].c_str(), row[1].size()));
            if (!slot) {
                indexUsable = false;
                continue;
            }
            for (auto n = row[2].as<std::int64_t>(); n > 0; --n)
                index.add(*slot);
        }
        read.exec0(kStatementTimeout);
    } catch (const std::exception& e) {
        throw std::runtime_error(oneLine("cannot use PostgreSQL at " + m_shownUri + ": " + e.what()));
    }
    m_connection = std::move(connection);
    m_rankIndex = std::move(index);
    m_rankIndexUsable = indexUsable;
}

template <class Work> auto PostgresStore::withConnection(const char* what, Work&& work) {
    if (!m_connection)
        open();
    const auto lost = [&](const std::exception& e) {
        m_connection.reset();
        return std::runtime_error(oneLine("lost the connection to PostgreSQL at " + m_shownUri + " while " +
                                          what + ": " + e.what() + "; the next request connects again"));
    };
    try {
        return work(*m_connection);
    } catch (const pqxx::broken_connection& e) {
        throw lost(e);
    } catch (const std::exception& e) {
        if (!m_connection->db.is_open())
            throw lost(e);
        throw std::runtime_error(oneLine(std::string("leaderboard database: ") + what + ": " + e.what()));
    }
}

AddResult PostgresStore::add(const ScoreEntry& entry, std::int64_t nowSeconds, std::int64_t replaySince,
                             const std::string& entryId) {
    // libpq sends text up to its first NUL; refuse rather than store a cut text.
    for (const std::string* field : {&entry.name, &entry.time, &entry.affiliation, &entryId}) {
        if (field->find('\0') != std::string::npos)
            throw std::runtime_error("leaderboard database: a text with a NUL byte cannot be stored");
    }
    std::lock_guard lock(m_mutex);
    // Under the mutex no other post of this process runs between the look-up and the insert.
    return withConnection("adding an entry", [&](Connection& connection) {
        pqxx::nontransaction tx(connection.db);
        const auto added = tx.exec_prepared("lumbrik_add", entry.name, entry.score, entry.time,
                                            entry.affiliation, nowSeconds, replaySince, entryId);
        const bool replayed = added.empty();
        if (!replayed) {
            if (const auto slot = RankIndex::slot(entry.score, entry.time))
                m_rankIndex.add(*slot);
            else
                m_rankIndexUsable = false;
        }
        return AddResult{rankOf(tx, m_rankIndex, m_rankIndexUsable, entry.score, entry.time), replayed};
    });
}

std::vector<RankedEntry> PostgresStore::page(std::int64_t start, int count) {
    std::lock_guard lock(m_mutex);
    return withConnection("reading a page", [&](Connection& connection) {
        pqxx::nontransaction tx(connection.db);
        std::vector<RankedEntry> rows;
        for (const auto& row : tx.exec_prepared("lumbrik_page", std::max(count, 0), start)) {
            RankedEntry ranked;
            ranked.entry.name = text(row[0]);
            ranked.entry.score = row[1].as<int>();
            ranked.entry.time = text(row[2]);
            ranked.entry.affiliation = text(row[3]);
            rows.push_back(std::move(ranked));
        }
        // As in the SQLite store: ties share the rank of the row before, any other row's rank is its
        // position, and only the first row needs a count.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto position = start + static_cast<std::int64_t>(i) + 1;
            if (i == 0)
                rows[i].rank = start == 0 ? 1
                                          : rankOf(tx, m_rankIndex, m_rankIndexUsable, rows[i].entry.score,
                                                   rows[i].entry.time);
            else if (rows[i].entry.score == rows[i - 1].entry.score &&
                     rows[i].entry.time == rows[i - 1].entry.time)
                rows[i].rank = rows[i - 1].rank;
            else
                rows[i].rank = position;
        }
        return rows;
    });
}

std::int64_t PostgresStore::size() {
    std::lock_guard lock(m_mutex);
    return withConnection("counting the entries", [&](Connection& connection) {
        pqxx::nontransaction tx(connection.db);
        return tx.exec_prepared1("lumbrik_count")[0].as<std::int64_t>();
    });
}

std::int64_t PostgresStore::addReport(const std::string& question, const std::string& reason,
                                      std::int64_t nowSeconds) {
    for (const std::string* field : {&question, &reason}) {
        if (field->find('\0') != std::string::npos)
            throw std::runtime_error("leaderboard database: a text with a NUL byte cannot be stored");
    }
    std::lock_guard lock(m_mutex);
    return withConnection("adding a report", [&](Connection& connection) {
        pqxx::nontransaction tx(connection.db);
        return tx.exec_prepared1("lumbrik_add_report", question, reason, nowSeconds)[0].as<std::int64_t>();
    });
}

std::vector<QuestionReport> PostgresStore::reports() {
    std::lock_guard lock(m_mutex);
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
    std::lock_guard lock(m_mutex);
    return withConnection("resolving a report", [&](Connection& connection) {
        pqxx::nontransaction tx(connection.db);
        return !tx.exec_prepared("lumbrik_resolve_report", id, nowSeconds).empty();
    });
}

} // namespace lumbrik::server
