#include "common/redis_client.h"

#include "common/storage_unavailable.h"

#include <hiredis/hiredis.h>

#include <charconv>
#include <stdexcept>
#include <thread>

namespace lumbrik::server {

namespace {

constexpr auto kDownFor = std::chrono::seconds(1);

timeval toTimeval(std::chrono::milliseconds ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return tv;
}

std::vector<const char*> argvOf(const std::vector<std::string>& args, std::vector<size_t>& lengths) {
    std::vector<const char*> argv;
    lengths.clear();
    for (const auto& arg : args) {
        argv.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    return argv;
}

} // namespace

void RedisReplyDeleter::operator()(redisReply* reply) const {
    freeReplyObject(reply);
}

RedisAddress parseRedisUrl(const std::string& url) {
    constexpr std::string_view scheme = "redis://";
    if (!std::string_view(url).starts_with(scheme))
        throw std::runtime_error("Redis address \"" + url + "\" does not start with redis://");
    std::string rest = url.substr(scheme.size());
    RedisAddress address;
    if (const auto slash = rest.find('/'); slash != std::string::npos) {
        const auto db = rest.substr(slash + 1);
        rest.resize(slash);
        if (!db.empty()) {
            const auto [end, ec] = std::from_chars(db.data(), db.data() + db.size(), address.database);
            if (ec != std::errc() || end != db.data() + db.size() || address.database < 0)
                throw std::runtime_error("Redis address \"" + url + "\" has no valid database number");
        }
    }
    if (rest.find('@') != std::string::npos)
        throw std::runtime_error("Redis address \"" + url +
                                 "\": passwords are not supported; keep Redis on a private address");
    std::string host = rest, port;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string::npos)
            throw std::runtime_error("Redis address \"" + url + "\" has an unclosed [");
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':')
                throw std::runtime_error("Redis address \"" + url + "\" has no valid port");
            port = rest.substr(close + 2);
        }
    } else if (const auto colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (!port.empty() || rest.ends_with(':')) {
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), address.port);
        if (port.empty() || ec != std::errc() || end != port.data() + port.size() || address.port < 1 ||
            address.port > 65535)
            throw std::runtime_error("Redis address \"" + url + "\" has no valid port");
    }
    rest = host;
    if (rest.empty())
        throw std::runtime_error("Redis address \"" + url + "\" names no host");
    address.host = rest;
    return address;
}

RedisClient::RedisClient(const std::string& url, std::chrono::milliseconds timeout,
                         std::size_t maxConnections, std::string reason)
    : m_url(url), m_reason(std::move(reason)), m_address(parseRedisUrl(url)), m_timeout(timeout),
      m_max(maxConnections) {}

RedisClient::~RedisClient() {
    for (auto* context : m_idle)
        redisFree(context);
}

void RedisClient::unavailable(const std::string& detail) {
    throw StorageUnavailable(m_reason, "Redis at " + m_url + ": " + detail);
}

redisContext* RedisClient::acquire() {
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (std::chrono::steady_clock::now() < m_downUntil)
                unavailable("down (a connect failed less than a second ago)");
            if (!m_idle.empty()) {
                auto* context = m_idle.back();
                m_idle.pop_back();
                return context;
            }
            if (m_open < m_max) {
                ++m_open;
                break;
            }
            lock.unlock();
            if (std::chrono::steady_clock::now() >= deadline)
                unavailable("every connection is busy");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            lock.lock();
        }
    }
    redisContext* context =
        redisConnectWithTimeout(m_address.host.c_str(), m_address.port, toTimeval(m_timeout));
    std::string error;
    if (!context || context->err) {
        error = context ? context->errstr : "out of memory";
    } else {
        redisSetTimeout(context, toTimeval(m_timeout));
        if (m_address.database != 0) {
            RedisReply reply(
                static_cast<redisReply*>(redisCommand(context, "SELECT %d", m_address.database)));
            if (!reply || reply->type == REDIS_REPLY_ERROR)
                error = reply ? std::string(reply->str, reply->len) : std::string(context->errstr);
        }
    }
    {
        std::lock_guard lock(m_mutex);
        if (!error.empty()) {
            --m_open;
            m_downUntil = std::chrono::steady_clock::now() + kDownFor;
            m_failed = true;
        } else if (m_failed) {
            m_failed = false;
            m_recovered = true;
        }
    }
    if (!error.empty()) {
        if (context)
            redisFree(context);
        unavailable("cannot connect: " + error);
    }
    return context;
}

void RedisClient::release(redisContext* context, bool broken) {
    std::lock_guard lock(m_mutex);
    if (broken) {
        redisFree(context);
        --m_open;
        m_failed = true;
        return;
    }
    m_idle.push_back(context);
}

RedisReply RedisClient::command(const std::vector<std::string>& args) {
    auto replies = pipeline({args});
    return std::move(replies.front());
}

std::vector<RedisReply> RedisClient::pipeline(const std::vector<std::vector<std::string>>& commands) {
    redisContext* context = acquire();
    std::vector<size_t> lengths;
    for (const auto& args : commands) {
        auto argv = argvOf(args, lengths);
        redisAppendCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data());
    }
    std::vector<RedisReply> replies;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        void* raw = nullptr;
        if (redisGetReply(context, &raw) != REDIS_OK || !raw) {
            const std::string error = context->errstr;
            release(context, true);
            unavailable(error.empty() ? "no answer" : error);
        }
        replies.emplace_back(static_cast<redisReply*>(raw));
    }
    release(context, false);
    for (const auto& reply : replies) {
        if (reply->type == REDIS_REPLY_ERROR)
            throw std::runtime_error("Redis at " + m_url + ": " + std::string(reply->str, reply->len));
    }
    return replies;
}

std::int64_t replyInteger(const redisReply& reply) {
    if (reply.type == REDIS_REPLY_INTEGER)
        return reply.integer;
    if (reply.type == REDIS_REPLY_STRING) {
        std::int64_t value = 0;
        std::from_chars(reply.str, reply.str + reply.len, value);
        return value;
    }
    throw std::runtime_error("Redis answered something other than a number");
}

std::string replyText(const redisReply& reply) {
    if (reply.type == REDIS_REPLY_STRING || reply.type == REDIS_REPLY_STATUS)
        return std::string(reply.str, reply.len);
    if (reply.type == REDIS_REPLY_INTEGER)
        return std::to_string(reply.integer);
    throw std::runtime_error("Redis answered something other than a text");
}

} // namespace lumbrik::server
