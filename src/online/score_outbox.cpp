#include "online/score_outbox.h"

#include "app/app.h"
#include "protocol/leaderboard_protocol.h"
#include "shell/scene_map.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <string_view>

namespace lumbrik {

namespace {

constexpr std::string_view kRowPrefix = "outbox/";
constexpr std::size_t kRowDigits = 10;
constexpr std::size_t kLoggedValue = 200; // characters of an unreadable row written to the log

struct OutboxHolder {
    std::unique_ptr<ScoreOutbox> outbox;
};

bool isRowKey(std::string_view key) {
    return key.starts_with(kRowPrefix);
}

// The row's number; nullopt when the key's tail is not exactly ten digits.
std::optional<std::uint64_t> rowNumber(std::string_view key) {
    const std::string_view digits = key.substr(kRowPrefix.size());
    if (digits.size() != kRowDigits)
        return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

std::string rowKey(std::uint64_t n) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(n));
    return std::string(kRowPrefix) + digits;
}

// The entry a row holds; nullopt (and `why`) when it is not a readable entry.
std::optional<ScoreOutbox::Entry> readRow(std::string_view key, const PrefValue& value, std::string& why) {
    if (!rowNumber(key)) {
        why = "its key is not outbox/ and ten digits";
        return std::nullopt;
    }
    const auto* text = std::get_if<std::string>(&value);
    if (!text) {
        why = "it is not a text";
        return std::nullopt;
    }
    const auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        why = "it is not a JSON object";
        return std::nullopt;
    }
    const auto name = doc.find("name"), score = doc.find("score"), time = doc.find("time"),
               affiliation = doc.find("affiliation");
    if (name == doc.end() || !name->is_string() || score == doc.end() || !score->is_number_integer() ||
        time == doc.end() || !time->is_string() || affiliation == doc.end() || !affiliation->is_string()) {
        why = "it lacks name, score, time or affiliation";
        return std::nullopt;
    }
    const auto id = doc.find("entry");
    if (id != doc.end() && !id->is_string()) {
        why = "its entry id is not a text";
        return std::nullopt;
    }
    const auto points = score->get<std::int64_t>();
    if (points < 0 || points > 1'000'000) {
        why = "its score is out of range";
        return std::nullopt;
    }
    return ScoreOutbox::Entry{name->get<std::string>(), static_cast<int>(points), time->get<std::string>(),
                              affiliation->get<std::string>(), id == doc.end() ? "" : id->get<std::string>()};
}

// 128 bits from the system's random source as 32 lower-case hex digits: unique across devices
// (the App's own generator is seeded from the clock, and the same way in every headless run).
std::string newEntryId() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {}; // sent without an id: the service's replay window still covers quick resends
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (const unsigned char b : bytes) {
        id += kHex[b >> 4];
        id += kHex[b & 0x0F];
    }
    return id;
}

std::string valueText(const PrefValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        return text->substr(0, kLoggedValue);
    if (const auto* i = std::get_if<std::int32_t>(&value))
        return std::to_string(*i);
    return std::to_string(std::get<float>(value));
}

// A refusal the service will repeat for the same entry: resending cannot help. A time-out (408)
// and a rate limit (429) pass.
bool finalRefusal(const HttpResponse& r) {
    return r.httpError && r.status >= 400 && r.status < 500 && r.status != 408 && r.status != 429;
}

} // namespace

ScoreOutbox& ScoreOutbox::of(App& app) {
    OutboxHolder& holder = app.shared<OutboxHolder>();
    if (!holder.outbox) {
        holder.outbox = std::make_unique<ScoreOutbox>(app);
        ScoreOutbox* outbox = holder.outbox.get();
        app.addNetworkPoll([outbox] { outbox->poll(); });
    }
    return *holder.outbox;
}

ScoreOutbox::ScoreOutbox(App& app) : m_app(app) {}

void ScoreOutbox::add(const Entry& entry) {
    PrefsStore& prefs = m_app.prefs();
    std::uint64_t next = 1;
    for (const auto& [key, value] : prefs.entries()) {
        if (!isRowKey(key))
            continue;
        if (const auto n = rowNumber(key); n && *n >= next)
            next = *n + 1;
    }
    nlohmann::json row{{"name", entry.name},
                       {"score", entry.score},
                       {"time", entry.time},
                       {"affiliation", entry.affiliation}};
    const std::string id = entry.id.empty() ? newEntryId() : entry.id;
    if (!id.empty())
        row["entry"] = id;
    prefs.setString(rowKey(next), row.dump());
    if (!prefs.save())
        m_app.log().error("leaderboard outbox: the entry could not be saved yet; it is kept in memory");
    send();
}

std::size_t ScoreOutbox::pending() const {
    std::size_t count = 0;
    std::string why;
    for (const auto& [key, value] : m_app.prefs().entries()) {
        if (isRowKey(key) && readRow(key, value, why))
            ++count;
    }
    return count;
}

std::optional<ScoreOutbox::Row> ScoreOutbox::oldest() {
    PrefsStore& prefs = m_app.prefs();
    bool dropped = false;
    std::optional<Row> found;
    // entries() is sorted by key, and the ten digits make that the order the entries came in.
    for (const auto& [key, value] : prefs.entries()) {
        if (!isRowKey(key))
            continue;
        std::string why;
        if (auto entry = readRow(key, value, why)) {
            found = Row{key, std::move(*entry)};
            break;
        }
        m_app.log().error("leaderboard outbox: row '{}' is left out and deleted: {} ('{}')", key, why,
                          valueText(value));
        prefs.deleteKey(key);
        dropped = true;
    }
    if (dropped)
        prefs.save();
    return found;
}

void ScoreOutbox::send() {
    if (sending())
        return;
    m_lastFailure.clear();
    if (auto row = oldest())
        startPost(std::move(*row));
}

void ScoreOutbox::startPost(Row row) {
    const Entry& e = row.entry;
    const std::string hash =
        leaderboard::addScoreHash(e.name, e.score, m_app.settings().secrets.leaderboardSecret);
    m_request =
        m_app.http().postForm(leaderboard::addScoreUrl(m_app.settings().hosts.leaderboard),
                              leaderboard::addScoreFields(e.name, e.score, e.time, hash, e.affiliation, e.id),
                              leaderboard::kAddScoreAnswerMaxBytes);
    m_inFlight = std::move(row);
}

void ScoreOutbox::poll() {
    if (!m_request || !m_request->ready())
        return;
    const HttpResponse response = m_request->result();
    m_request.reset();
    const Row row = std::move(*m_inFlight);
    m_inFlight.reset();
    PrefsStore& prefs = m_app.prefs();

    if (response.ok()) {
        const auto rank = leaderboard::parseAddScoreAnswer(response.body);
        if (!rank) {
            m_app.log().error(
                "leaderboard: the answer to the post holds no rank ({} bytes); the entry is kept",
                response.body.size());
            m_lastFailure = "the answer held no rank";
            return;
        }
        prefs.setString(key::Rank, *rank);
        prefs.setString(key::lastScore, std::to_string(row.entry.score));
        prefs.setString(key::lastTime, row.entry.time);
        prefs.deleteKey(row.key);
        prefs.save();
        m_app.log().info("leaderboard: entry sent, rank {}", *rank);
        send(); // the next one, if any
        return;
    }
    if (finalRefusal(response)) {
        std::string reason = response.body.substr(0, kLoggedValue);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
            reason.pop_back();
        m_app.log().error("leaderboard: the service refused the entry ({}: {}); it is dropped",
                          response.error, reason);
        prefs.deleteKey(row.key);
        prefs.save();
        send();
        return;
    }
    m_app.log().info("leaderboard: posting failed ({}); the entry is kept and sent later", response.error);
    m_lastFailure = response.error;
}

} // namespace lumbrik
