#include "common/http_session.h"

#include "common/metrics.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdint>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>
#include <type_traits>

namespace lumbrik::server {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

std::uint64_t SessionTracker::add(std::weak_ptr<Session> session) {
    std::lock_guard lock(m_mutex);
    const auto id = m_next++;
    m_sessions.emplace(id, std::move(session));
    return id;
}

void SessionTracker::remove(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    m_sessions.erase(id);
}

void SessionTracker::stopAll() {
    m_stopping = true;
    std::vector<std::shared_ptr<Session>> open;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, weak] : m_sessions) {
            if (auto session = weak.lock())
                open.push_back(std::move(session));
        }
    }
    for (const auto& session : open)
        session->stop();
}

void SessionTracker::shedOldest(std::size_t count) {
    std::vector<std::shared_ptr<Session>> oldest;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_sessions.begin(); it != m_sessions.end() && oldest.size() < count; ++it) {
            if (auto session = it->second.lock())
                oldest.push_back(std::move(session));
        }
    }
    m_shed += oldest.size();
    for (const auto& session : oldest)
        session->shed();
}

std::size_t SessionTracker::size() const {
    std::lock_guard lock(m_mutex);
    return m_sessions.size();
}

namespace {

constexpr std::uint32_t kHeaderLimit = 8 * 1024;
// How long a connection over its address's cap may take to send the request it is refused.
constexpr std::chrono::seconds kRefusalTimeout{5};

// The request path for a log line: no query, printable ASCII only, bounded.
std::string loggablePath(beast::string_view target) {
    const auto mark = target.find('?');
    const auto path = target.substr(0, mark);
    std::string out;
    for (char c : path.substr(0, 200))
        out += (c > 0x20 && c < 0x7F) ? c : '?';
    if (path.size() > 200)
        out += "...";
    return out.empty() ? "-" : out;
}

template <class Stream>
class HttpSession final : public Session, public std::enable_shared_from_this<HttpSession<Stream>> {
  public:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    HttpSession(Stream stream, std::shared_ptr<const SessionConfig> config,
                std::shared_ptr<SessionTracker> tracker, std::string client, AddressSlot slot, bool overCap)
        : m_stream(std::move(stream)), m_config(std::move(config)),
          m_tracker(std::move(tracker)), m_client{std::move(client)}, m_slot(std::move(slot)),
          m_overCap(overCap) {}

    ~HttpSession() override { m_tracker->remove(m_id); }

    void start() {
        m_id = m_tracker->add(this->weak_from_this());
        net::dispatch(m_stream.get_executor(), [self = this->shared_from_this()] { self->begin(); });
    }

    void stop() override {
        net::post(m_stream.get_executor(), [self = this->shared_from_this()] {
            if (!self->m_busy)
                self->closeNow();
        });
    }

    void shed() override { stop(); }

  private:
    void begin() {
        if (m_tracker->stopping())
            return closeNow();
        if constexpr (kTls) {
            beast::get_lowest_layer(m_stream).expires_after(m_config->timeout);
            m_stream.async_handshake(net::ssl::stream_base::server,
                                     [self = this->shared_from_this()](beast::error_code ec) {
                                         if (ec)
                                             return self->closeNow();
                                         self->readRequest();
                                     });
        } else {
            readRequest();
        }
    }

    void readRequest() {
        if (m_tracker->stopping())
            return closeNow();
        m_parser.emplace();
        m_parser->header_limit(kHeaderLimit);
        m_parser->body_limit(m_config->bodyLimit);
        beast::get_lowest_layer(m_stream).expires_after(
            m_overCap ? std::min(m_config->timeout, kRefusalTimeout) : m_config->timeout);
        http::async_read(
            m_stream, m_buffer, *m_parser,
            [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == net::error::operation_aborted ||
            ec == beast::error::timeout)
            return closeNow();
        if (ec == http::error::body_limit)
            return refuse(http::status::payload_too_large, "the request body is too large");
        if (ec == http::error::header_limit)
            return refuse(http::status::request_header_fields_too_large, "the request header is too large");
        if (ec) {
            // A broken request before anything arrived is just a closed connection.
            if (!m_parser->got_some())
                return closeNow();
            return refuse(http::status::bad_request, "malformed request");
        }
        if (m_overCap)
            return refuse(http::status::too_many_requests, "too many connections from this address");

        m_busy = true;
        m_started = std::chrono::steady_clock::now();
        m_request = m_parser->release();
        if (m_config->storagePool && m_config->mayWait && m_config->mayWait(m_request)) {
            net::post(*m_config->storagePool, [self = this->shared_from_this()] {
                auto response = self->runHandler();
                net::post(self->m_stream.get_executor(), [self, response = std::move(response)]() mutable {
                    self->answer(std::move(response));
                });
            });
            return;
        }
        answer(runHandler());
    }

    Response runHandler() {
        try {
            return m_config->handler(m_request, m_client);
        } catch (const std::exception& e) {
            if (m_config->log)
                m_config->log->error("role={} handler failed: {}", m_config->role, e.what());
            return textResponse(m_request, http::status::internal_server_error, "internal error\n");
        }
    }

    void answer(Response response) {
        if (m_tracker->stopping())
            std::visit([](auto& msg) { msg.keep_alive(false); }, response);
        const auto status = std::visit([](auto& msg) { return msg.result_int(); }, response);
        logRequest(m_request.method_string(), m_request.target(), status, m_started);
        m_request = {};
        send(std::move(response));
    }

    // Answers a request that could not be read and closes the connection after the answer.
    void refuse(http::status status, const char* reason) {
        m_busy = true;
        const auto started = std::chrono::steady_clock::now();
        Request request;
        request.version(11);
        request.keep_alive(false);
        const auto& header = m_parser->get();
        logRequest(header.method_string(), header.target(), static_cast<unsigned>(status), started);
        auto response = textResponse(request, status, std::string(reason) + "\n");
        response.keep_alive(false);
        send(std::move(response));
    }

    void logRequest(beast::string_view method, beast::string_view target, unsigned status,
                    std::chrono::steady_clock::time_point started) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (m_config->metrics) {
            const auto path = target.substr(0, target.find('?'));
            const std::string route =
                m_config->routeOf ? m_config->routeOf(std::string_view(path.data(), path.size())) : "other";
            const std::string labels = "role=\"" + m_config->role + "\",route=\"" + route + "\"";
            m_config->metrics->count("lumbrik_http_requests_total",
                                     labels + ",status=\"" + std::to_string(status) + "\"");
            m_config->metrics->observe("lumbrik_http_request_seconds", labels, ms / 1000.0);
        }
        if (!m_config->log)
            return;
        m_config->log->info("request role={} client={} method={} path={} status={} ms={:.2f}", m_config->role,
                            m_client.address, method.empty() ? "-" : std::string(method),
                            loggablePath(target), status, ms);
    }

    void send(Response response) {
        m_response.emplace(std::move(response));
        beast::get_lowest_layer(m_stream).expires_after(m_config->timeout);
        std::visit(
            [this](auto& msg) {
                http::async_write(m_stream, msg,
                                  [self = this->shared_from_this(), keepAlive = msg.keep_alive()](
                                      beast::error_code ec, std::size_t) { self->onWrite(ec, keepAlive); });
            },
            *m_response);
    }

    void onWrite(beast::error_code ec, bool keepAlive) {
        m_busy = false;
        m_response.reset();
        if (ec || !keepAlive || m_tracker->stopping())
            return closeGracefully();
        readRequest();
    }

    void closeNow() {
        beast::error_code ignored;
        beast::get_lowest_layer(m_stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(m_stream).close();
    }

    void closeGracefully() {
        if constexpr (kTls) {
            beast::get_lowest_layer(m_stream).expires_after(std::chrono::seconds(5));
            m_stream.async_shutdown(
                [self = this->shared_from_this()](beast::error_code) { self->closeNow(); });
        } else {
            beast::error_code ignored;
            m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        }
    }

    Stream m_stream;
    beast::flat_buffer m_buffer;
    std::shared_ptr<const SessionConfig> m_config;
    std::shared_ptr<SessionTracker> m_tracker;
    ClientInfo m_client;
    AddressSlot m_slot; // this connection's place under max_connections_per_address
    bool m_overCap;     // the address held its cap already: the first request is refused
    std::uint64_t m_id = 0;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::optional<Response> m_response;
    Request m_request; // while it is answered
    std::chrono::steady_clock::time_point m_started;
    bool m_busy = false; // between a request read in full and its answer written
};

} // namespace

void startHttpSession(tcp::socket socket, const std::shared_ptr<const SessionConfig>& config,
                      const std::shared_ptr<SessionTracker>& tracker) {
    beast::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    std::string client = ec ? std::string("unknown") : remote.address().to_string();
    AddressSlot slot;
    const bool overCap =
        !ec && config->addresses.admit(remote.address(), slot) == AddressPolicy::Outcome::OverCap;
    if (overCap && config->log)
        config->log->warn("role={} client={} refused: the address holds max_connections_per_address ({})",
                          config->role, client, config->addresses.connections->cap());
    if (config->tls) {
        using TlsStream = beast::ssl_stream<beast::tcp_stream>;
        auto session =
            std::make_shared<HttpSession<TlsStream>>(TlsStream(std::move(socket), *config->tls), config,
                                                     tracker, std::move(client), std::move(slot), overCap);
        session->start();
    } else {
        auto session = std::make_shared<HttpSession<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)),
                                                                        config, tracker, std::move(client),
                                                                        std::move(slot), overCap);
        session->start();
    }
}

} // namespace lumbrik::server
