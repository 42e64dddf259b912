#include "leaderboard/leaderboard_service.h"

#include "common/metrics.h"
#include "common/percent_decode.h"
#include "common/storage_unavailable.h"

#include "protocol/leaderboard_protocol.h"
#include "protocol/md5.h"
#include "protocol/utf8.h"

#include <openssl/crypto.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace lumbrik::server {

namespace {

constexpr std::size_t kMaxName = 15;
constexpr std::size_t kMaxAffiliation = 25;
// Pages past this start are not cached, so a crawler cannot fill the memory.
constexpr std::int64_t kMaxCachedStart = 10'000;
constexpr std::size_t kMaxCachedPages = 128;

StringResponse refuse(const Request& req, http::status status, std::string_view reason) {
    return textResponse(req, status, std::string(reason) + "\n");
}

// Decodes one application/x-www-form-urlencoded component ("+" is a blank); nullopt on a broken "%".
std::optional<std::string> formDecode(std::string_view text) {
    return percentDecode(text, true);
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Splits "a=1&b=2" into decoded pairs; nullopt when a piece cannot be decoded.
std::optional<Fields> parseForm(std::string_view body) {
    Fields fields;
    while (!body.empty()) {
        const auto amp = body.find('&');
        const std::string_view piece = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        if (piece.empty())
            continue;
        const auto eq = piece.find('=');
        auto name = formDecode(piece.substr(0, eq));
        auto value = formDecode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
        if (!name || !value)
            return std::nullopt;
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

// The fields `names` of a URL-encoded form post, each given at most once; the first `required`
// of them must be there. Holds the refusal to answer instead when the post is not such a form.
template <std::size_t N> struct FormFields {
    std::array<std::optional<std::string>, N> values;
    std::optional<StringResponse> refusal;
};

template <std::size_t N>
FormFields<N> readFormFields(const Request& req, const std::array<std::string_view, N>& names,
                             std::size_t required) {
    FormFields<N> form;
    const auto contentType = req[http::field::content_type];
    if (!contentType.empty() && !std::string_view(contentType.data(), contentType.size())
                                     .starts_with("application/x-www-form-urlencoded")) {
        form.refusal =
            refuse(req, http::status::unsupported_media_type, "the post must be a URL-encoded form");
        return form;
    }
    const auto fields = parseForm(req.body());
    if (!fields) {
        form.refusal = refuse(req, http::status::bad_request, "the form is not URL-encoded");
        return form;
    }
    for (const auto& [key, value] : *fields) {
        for (std::size_t i = 0; i < N; ++i) {
            if (key != names[i])
                continue;
            if (form.values[i]) {
                form.refusal =
                    refuse(req, http::status::bad_request, "field " + std::string(names[i]) + " given twice");
                return form;
            }
            form.values[i] = value;
        }
    }
    for (std::size_t i = 0; i < required; ++i) {
        if (!form.values[i]) {
            form.refusal = refuse(req, http::status::bad_request, "missing field " + std::string(names[i]));
            return form;
        }
    }
    return form;
}

bool twoDigits(std::string_view text, int max) {
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return false;
    return (text[0] - '0') * 10 + (text[1] - '0') <= max;
}

// "MM:SS:FF": minutes 00-59 (the game drops hours), seconds 00-59, milliseconds/17 00-58.
bool validTime(std::string_view time) {
    return time.size() == 8 && time[2] == ':' && time[5] == ':' && twoDigits(time.substr(0, 2), 59) &&
           twoDigits(time.substr(3, 2), 59) && twoDigits(time.substr(6, 2), 58);
}

// The game names each entry with 128 random bits as 32 lower-case hex digits.
bool entryIdValid(std::string_view id) {
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool hashMatches(const std::string& expected, const std::string& given) {
    if (given.size() != expected.size())
        return false;
    return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

// The query's "start" (0 when absent); nullopt when it is not a whole number.
std::optional<std::int64_t> startOf(std::string_view query) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (!piece.starts_with("start="))
            continue;
        const std::string_view digits = piece.substr(6);
        std::int64_t start = 0;
        if (digits.empty() || digits.size() > 12)
            return std::nullopt;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
        if (ec != std::errc() || end != digits.data() + digits.size() || start < 0)
            return std::nullopt;
        return start;
    }
    return 0;
}

} // namespace

LeaderboardService::LeaderboardService(std::unique_ptr<ScoreStore> store, LeaderboardOptions options,
                                       spdlog::logger& log)
    : m_store(std::move(store)), m_options(std::move(options)), m_log(log),
      m_limiter(m_options.postBurst, m_options.postsPerSecond),
      m_reportLimiter(m_options.reportBurst, m_options.reportsPerSecond) {
    if (m_options.metrics) {
        m_options.metrics->describeCounter("lumbrik_leaderboard_posts_total",
                                           "score posts by outcome (accepted, replayed, or the refusal)");
        m_options.metrics->describeCounter("lumbrik_storage_errors_total",
                                           "failed storage calls by kind (unavailable: answered 503)");
    }
}

void LeaderboardService::countPost(std::string_view outcome) {
    if (m_options.metrics)
        m_options.metrics->count("lumbrik_leaderboard_posts_total",
                                 "outcome=\"" + std::string(outcome) + "\"");
}

Response LeaderboardService::storageFailure(const Request& req, const std::exception& e,
                                            std::string_view what) {
    if (const auto* down = dynamic_cast<const StorageUnavailable*>(&e)) {
        m_log.error("leaderboard storage unavailable on {}: {}", what, down->detail());
        if (m_options.metrics)
            m_options.metrics->count("lumbrik_storage_errors_total", "kind=\"unavailable\"");
        auto res = refuse(req, http::status::service_unavailable, e.what());
        res.set(http::field::retry_after, "1");
        return res;
    }
    m_log.error("leaderboard storage failed on {}: {}", what, e.what());
    if (m_options.metrics)
        m_options.metrics->count("lumbrik_storage_errors_total", "kind=\"error\"");
    return refuse(req, http::status::internal_server_error, "storage error");
}

bool LeaderboardService::mayWait(const Request& req) const {
    const std::string_view target(req.target().data(), req.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    if (path == leaderboard::kScoreListPath)
        return !m_store->pagesInMemory();
    return path == leaderboard::kAddScorePath || path == leaderboard::kReportPath;
}

std::chrono::system_clock::time_point LeaderboardService::now() const {
    return m_options.clock ? m_options.clock() : std::chrono::system_clock::now();
}

Response LeaderboardService::handle(const Request& req, const ClientInfo& client) {
    const std::string_view target(req.target().data(), req.target().size());
    const auto mark = target.find('?');
    const std::string_view path = target.substr(0, mark);
    const std::string_view query =
        mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);

    if (path == leaderboard::kAddScorePath) {
        if (req.method() != http::verb::post) {
            auto res = refuse(req, http::status::method_not_allowed, "addscore.php takes a POST");
            res.set(http::field::allow, "POST");
            return res;
        }
        return addScore(req, client);
    }
    if (path == leaderboard::kScoreListPath) {
        if (req.method() != http::verb::get) {
            auto res = refuse(req, http::status::method_not_allowed, "getscores.php takes a GET");
            res.set(http::field::allow, "GET");
            return res;
        }
        return scoreList(req, query);
    }
    if (path == leaderboard::kReportPath) {
        if (req.method() != http::verb::post) {
            auto res = refuse(req, http::status::method_not_allowed, "report.php takes a POST");
            res.set(http::field::allow, "POST");
            return res;
        }
        return addReport(req, client);
    }
    return refuse(req, http::status::not_found, "no such script");
}

std::optional<Response> LeaderboardService::overLimit(RateLimiter& limiter, const Request& req,
                                                      const ClientInfo& client,
                                                      std::chrono::system_clock::time_point at,
                                                      std::string_view what) {
    if (!m_options.rateLimit)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(at.time_since_epoch()).count();
    double waitSeconds = 0;
    if (m_options.sharedLimits) {
        const bool posts = &limiter == &m_limiter;
        std::optional<double> wait;
        try {
            wait = m_options.sharedLimits->take(
                std::string(what), client.address, posts ? m_options.postBurst : m_options.reportBurst,
                posts ? m_options.postsPerSecond : m_options.reportsPerSecond, seconds);
        } catch (const std::exception& e) {
            return storageFailure(req, e, "a post limit");
        }
        if (!wait)
            return std::nullopt;
        waitSeconds = *wait;
    } else {
        std::lock_guard lock(m_mutex);
        if (limiter.allow(client.address, seconds))
            return std::nullopt;
        waitSeconds = limiter.waitSeconds(client.address, seconds);
    }
    auto res =
        refuse(req, http::status::too_many_requests, "too many " + std::string(what) + " from this address");
    const auto wait = std::max(1L, static_cast<long>(std::ceil(waitSeconds)));
    res.set(http::field::retry_after, std::to_string(wait));
    return res;
}

Response LeaderboardService::addScore(const Request& req, const ClientInfo& client) {
    const auto at = now();
    if (auto refused = overLimit(m_limiter, req, client, at, "posts")) {
        countPost(std::visit([](auto& msg) { return msg.result_int(); }, *refused) == 429
                      ? "refused_rate_limit"
                      : "refused_storage");
        return std::move(*refused);
    }
    auto answer = addScoreChecked(req, at);
    const auto status = std::visit([](auto& msg) { return msg.result_int(); }, answer);
    if (status >= 400)
        countPost(status == 403 ? "refused_hash" : status >= 500 ? "refused_storage" : "refused_invalid");
    return answer;
}

Response LeaderboardService::addScoreChecked(const Request& req, std::chrono::system_clock::time_point at) {
    // The five fields every post has, then the optional "entry" (the game's id for the entry).
    static constexpr std::array<std::string_view, 6> kNames{"name", "score",       "time",
                                                            "hash", "affiliation", "entry"};
    auto form = readFormFields(req, kNames, 5);
    if (form.refusal)
        return std::move(*form.refusal);
    const auto& values = form.values;
    const std::string& name = *values[0];
    const std::string& score = *values[1];
    const std::string& time = *values[2];
    const std::string& hash = *values[3];
    const std::string& affiliation = *values[4];
    const std::string entryId = values[5].value_or("");

    // Every character of the list is shown to every player: refuse what breaks the list's lines
    // and fields, reorders the line, or shows nothing at all.
    if (const auto problem = leaderboard::textProblem(name); problem != leaderboard::TextProblem::None)
        return refuse(req, http::status::bad_request, "name " + std::string(leaderboard::describe(problem)));
    const std::size_t nameLength = utf8::length(name);
    if (nameLength < 1 || nameLength > kMaxName)
        return refuse(req, http::status::bad_request,
                      "name must have 1 to " + std::to_string(kMaxName) + " characters");
    if (const auto problem = leaderboard::textProblem(affiliation); problem != leaderboard::TextProblem::None)
        return refuse(req, http::status::bad_request,
                      "affiliation " + std::string(leaderboard::describe(problem)));
    if (utf8::length(affiliation) > kMaxAffiliation)
        return refuse(req, http::status::bad_request,
                      "affiliation must have at most " + std::to_string(kMaxAffiliation) + " characters");
    // A game asks nine questions; the game writes the score as plain decimal.
    if (score.size() != 1 || score[0] < '0' || score[0] > '9')
        return refuse(req, http::status::bad_request, "score must be a whole number from 0 to 9");
    if (!validTime(time))
        return refuse(req, http::status::bad_request, "time must be MM:SS:FF");
    if (values[5] && !entryIdValid(entryId))
        return refuse(req, http::status::bad_request, "entry must be 32 lower-case hex digits");
    if (!hashMatches(md5Hex(name + score + m_options.secret), hash))
        return refuse(req, http::status::forbidden, "hash does not match");

    const ScoreEntry entry{name, score[0] - '0', time, affiliation};
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    AddResult added;
    try {
        added = m_store->add(entry, nowSeconds, nowSeconds - m_options.replayWindow.count(), entryId);
    } catch (const std::exception& e) {
        return storageFailure(req, e, "a post");
    }
    countPost(added.replayed ? "replayed" : "accepted");
    if (!added.replayed) {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_pages.clear();
    }
    return textResponse(req, http::status::ok, "ok#" + score + "#" + time + "#" + std::to_string(added.rank));
}

Response LeaderboardService::addReport(const Request& req, const ClientInfo& client) {
    const auto at = now();
    if (auto refused = overLimit(m_reportLimiter, req, client, at, "reports"))
        return std::move(*refused);

    static constexpr std::array<std::string_view, 3> kNames{"question", "reason", "hash"};
    auto form = readFormFields(req, kNames, kNames.size());
    if (form.refusal)
        return std::move(*form.refusal);
    const auto& values = form.values;
    const std::string& question = *values[0];
    const std::string& reason = *values[1];
    // The leaderboard host holds no content: a question id is known by its form, which every
    // content file's ids share.
    if (!leaderboard::questionIdValid(question))
        return refuse(req, http::status::bad_request, "unknown question id");
    if (!leaderboard::reportReasonValid(reason))
        return refuse(req, http::status::bad_request, "unknown reason");
    if (!hashMatches(leaderboard::reportHash(question, reason, m_options.secret), *values[2]))
        return refuse(req, http::status::forbidden, "hash does not match");

    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    try {
        const auto id = m_store->addReport(question, reason, nowSeconds);
        m_log.info("report {}: question {} reported as {}", id, question, reason);
    } catch (const std::exception& e) {
        return storageFailure(req, e, "a report");
    }
    return textResponse(req, http::status::ok, "ok\n");
}

Response LeaderboardService::scoreList(const Request& req, std::string_view query) {
    const auto start = startOf(query);
    if (!start)
        return refuse(req, http::status::bad_request, "start must be a whole number");
    std::uint64_t generation = 0;
    if (!m_store->sharedAcrossNodes()) {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_pages.find(*start); it != m_pages.end())
            return textResponse(req, http::status::ok, it->second);
        generation = m_generation;
    }
    std::vector<RankedEntry> rows;
    try {
        rows = m_store->page(*start, m_options.pageSize);
    } catch (const std::exception& e) {
        return storageFailure(req, e, "a list");
    }
    std::string body;
    for (const auto& row : rows) {
        body += std::to_string(row.rank);
        body += ". ";
        body += row.entry.name;
        body += '\t';
        body += std::to_string(row.entry.score);
        body += '\t';
        body += row.entry.time;
        body += '\t';
        body += row.entry.affiliation;
        body += '\n';
    }
    // A page read while a post added a row may already be out of date: keep only pages read with
    // no new row since the cache was looked at.
    // Pages of a store other nodes write to are never cached: another node's post changes them.
    if (*start <= kMaxCachedStart && !m_store->sharedAcrossNodes()) {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return textResponse(req, http::status::ok, std::move(body));
        if (m_pages.size() >= kMaxCachedPages)
            m_pages.clear();
        m_pages.emplace(*start, body);
    }
    return textResponse(req, http::status::ok, std::move(body));
}

} // namespace lumbrik::server
