// The WebSocket transport of the rooms client: Boost.Beast on a network thread with an io_context
// of its own. The main thread and the network thread share only a mailbox under a mutex (messages to
// send, messages that arrived, the close request); the session itself is touched only by the network
// thread. One write is in flight at a time, and sends are paced below the server's rate limit, so a
// burst from the game waits a little instead of costing the connection. The thread also pings the
// server for the clock estimate and keeps the link alive when frames stop.

#include "platform/rooms_codec.h"
#include "platform/rooms_transport.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace lumbrik {

std::int64_t monotonicMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 10s;
constexpr auto kHandshakeTimeout = 10s; // the opening and the closing handshake
// Nothing heard for this long: a ping; nothing for as long again: the link is dead. Our clock pings
// keep a live link busier than that.
constexpr auto kIdleTimeout = 10s;
// A room list of thousands of rooms stays far below this; a larger message ends the connection in
// the network thread, before the game's thread parses any of it.
constexpr std::size_t kReadLimit = std::size_t{4} << 20;
constexpr int kQuickPings = 5; // the first clock samples, close together
constexpr auto kQuickPingGap = 100ms;
constexpr auto kPingGap = 2s;
constexpr auto kCloseWait = 1000ms; // how long the transport's end waits for a polite close

// What the two threads share; everything else belongs to one of them.
struct Mailbox {
    std::mutex mutex;
    std::condition_variable finishedSignal;
    std::vector<RoomsIncoming> incoming;
    std::deque<std::string> outgoing;
    std::optional<std::pair<int, int>> rateLimit;
    bool closeRequested = false;
    bool sessionOver = false; // the session has let go of the connection
    bool finished = false;    // the network thread has ended

    bool over() const { return sessionOver || finished; }
    void markOver() {
        std::lock_guard lock(mutex);
        sessionOver = true;
        finishedSignal.notify_all();
    }

    void push(RoomsIncoming in) {
        std::lock_guard lock(mutex);
        if (!closeRequested || in.kind != RoomsIncoming::Kind::Ended)
            incoming.push_back(std::move(in));
    }
};

// A token bucket a little inside the server's, so that network jitter cannot push a burst over it.
class SendBudget {
  public:
    void setLimit(int perSecond, int burst) {
        m_rate = std::max(1.0, perSecond * 0.9);
        m_capacity = std::max(1.0, burst * 0.75);
        m_tokens = std::min(m_tokens, m_capacity);
    }
    // 0 when a message may go now (and counts it), else the seconds to wait.
    double take(std::chrono::steady_clock::time_point now) {
        const double passed = std::chrono::duration<double>(now - m_last).count();
        m_last = now;
        m_tokens = std::min(m_capacity, m_tokens + passed * m_rate);
        if (m_tokens >= 1.0) {
            m_tokens -= 1.0;
            return 0.0;
        }
        return (1.0 - m_tokens) / m_rate;
    }

  private:
    double m_rate = 36, m_capacity = 60, m_tokens = 60;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

class Session {
  public:
    virtual ~Session() = default;
    virtual void start() = 0;
    // Takes what the mailbox holds for the network thread.
    virtual void pump() = 0;
};

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

template <class Ws>
class WsSession final : public Session, public std::enable_shared_from_this<WsSession<Ws>> {
    static constexpr bool kTls = std::is_same_v<Ws, TlsWs>;
    enum class Phase { Idle, Resolving, Connecting, Tls, Handshake, Open, Closing, Done };
    struct Out {
        std::string text;
        bool ping = false; // stamped with the clock when it goes out
    };

  public:
    template <class... StreamArgs>
    WsSession(net::io_context& ioc, std::shared_ptr<Mailbox> mailbox, RoomsEndpoint endpoint,
              std::string userAgent, StreamArgs&... streamArgs)
        : m_mailbox(std::move(mailbox)), m_endpoint(std::move(endpoint)), m_userAgent(std::move(userAgent)),
          m_resolver(ioc), m_ws(ioc, streamArgs...), m_pingTimer(ioc), m_sendTimer(ioc) {}

    void start() override {
        if (m_phase != Phase::Idle)
            return;
        m_phase = Phase::Resolving;
        m_resolver.async_resolve(
            m_endpoint.host, m_endpoint.port,
            [self = this->shared_from_this()](error_code ec, tcp::resolver::results_type results) {
                self->onResolve(ec, std::move(results));
            });
    }

    void pump() override {
        {
            std::lock_guard lock(m_mailbox->mutex);
            for (auto& text : m_mailbox->outgoing)
                m_queue.push_back({std::move(text), false});
            m_mailbox->outgoing.clear();
            if (m_mailbox->rateLimit)
                m_budget.setLimit(m_mailbox->rateLimit->first, m_mailbox->rateLimit->second);
            m_mailbox->rateLimit.reset();
            m_closeRequested = m_mailbox->closeRequested;
        }
        if (m_closeRequested && m_phase != Phase::Open && m_phase != Phase::Closing) {
            shut(); // still connecting: nothing to say goodbye to
            return;
        }
        writeNext();
    }

  private:
    void onResolve(error_code ec, tcp::resolver::results_type results) {
        if (m_phase == Phase::Done)
            return;
        if (ec)
            return fail(RoomsCause::Resolve, "cannot find " + m_endpoint.host + ": " + ec.message());
        m_phase = Phase::Connecting;
        beast::get_lowest_layer(m_ws).expires_after(kConnectTimeout);
        beast::get_lowest_layer(m_ws).async_connect(
            results,
            [self = this->shared_from_this()](error_code e, const tcp::endpoint&) { self->onConnect(e); });
    }

    void onConnect(error_code ec) {
        if (m_phase == Phase::Done)
            return;
        if (ec == beast::error::timeout)
            return fail(RoomsCause::Timeout, "no connection to " + m_endpoint.hostHeader + " within 10 s");
        if (ec)
            return fail(RoomsCause::Connect,
                        "cannot connect to " + m_endpoint.hostHeader + ": " + ec.message());
        if constexpr (kTls) {
            m_phase = Phase::Tls;
            auto& tls = m_ws.next_layer();
            error_code notAddress;
            net::ip::make_address(m_endpoint.host, notAddress);
            // Server name indication is for names only, never for address literals.
            if (notAddress && !SSL_set_tlsext_host_name(tls.native_handle(), m_endpoint.host.c_str()))
                return fail(RoomsCause::Tls, "cannot set the TLS server name");
            tls.set_verify_mode(ssl::verify_peer);
            tls.set_verify_callback(ssl::host_name_verification(m_endpoint.host));
            tls.async_handshake(ssl::stream_base::client,
                                [self = this->shared_from_this()](error_code e) { self->onTls(e); });
        } else {
            handshake();
        }
    }

    void onTls(error_code ec) {
        if (m_phase == Phase::Done)
            return;
        if (ec == beast::error::timeout)
            return fail(RoomsCause::Timeout, "the TLS handshake took longer than 10 s");
        if (ec)
            return fail(RoomsCause::Tls, "TLS with " + m_endpoint.hostHeader + " failed: " + ec.message());
        handshake();
    }

    void handshake() {
        m_phase = Phase::Handshake;
        // From here on the WebSocket stream's own time limits apply.
        beast::get_lowest_layer(m_ws).expires_never();
        websocket::stream_base::timeout limits{};
        limits.handshake_timeout = kHandshakeTimeout;
        limits.idle_timeout = kIdleTimeout;
        limits.keep_alive_pings = true;
        m_ws.set_option(limits);
        m_ws.set_option(
            websocket::stream_base::decorator([ua = m_userAgent](websocket::request_type& request) {
                request.set(beast::http::field::user_agent, ua);
            }));
        m_ws.read_message_max(kReadLimit);
        m_ws.async_handshake(m_response, m_endpoint.hostHeader, m_endpoint.target,
                             [self = this->shared_from_this()](error_code e) { self->onHandshake(e); });
    }

    void onHandshake(error_code ec) {
        if (m_phase == Phase::Done)
            return;
        if (ec == beast::error::timeout)
            return fail(RoomsCause::Timeout, "the WebSocket handshake took longer than 10 s");
        if (ec && m_response.result_int() != 0 && m_response.result_int() != 101)
            return fail(RoomsCause::Refused, "the server refused the connection: HTTP " +
                                                 std::to_string(m_response.result_int()) + " " +
                                                 std::string(m_response.reason()));
        if (ec)
            return fail(RoomsCause::Network, "the WebSocket handshake failed: " + ec.message());
        m_phase = Phase::Open;
        m_mailbox->push({RoomsIncoming::Kind::Opened, {}, monotonicMicros(), {}});
        read();
        schedulePing(0ms);
        writeNext();
    }

    void read() {
        m_ws.async_read(m_buffer,
                        [self = this->shared_from_this()](error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(error_code ec) {
        const std::int64_t now = monotonicMicros();
        if (m_phase == Phase::Done)
            return;
        if (ec) {
            if (m_phase == Phase::Closing)
                return shut();
            if (ec == websocket::error::closed) {
                const auto& why = m_ws.reason();
                RoomsProblem p{
                    RoomsCause::ClosedByServer,
                    "the server closed the connection (" + std::to_string(why.code) +
                        (why.reason.empty() ? "" : " " + std::string(why.reason.data(), why.reason.size())) +
                        ")",
                    static_cast<int>(why.code), std::string(why.reason.data(), why.reason.size())};
                return fail(std::move(p));
            }
            if (ec == beast::error::timeout)
                return fail(RoomsCause::Timeout, "nothing came from the server for 20 s");
            if (ec == websocket::error::message_too_big)
                return fail(RoomsCause::Network, "a message from the server is larger than " +
                                                     std::to_string(kReadLimit >> 20) + " MiB");
            return fail(RoomsCause::Network, "the connection broke: " + ec.message());
        }
        // The server sends text only; anything else is skipped.
        if (m_ws.got_text())
            m_mailbox->push(
                {RoomsIncoming::Kind::Message, beast::buffers_to_string(m_buffer.data()), now, {}});
        m_buffer.consume(m_buffer.size());
        read();
    }

    void schedulePing(std::chrono::milliseconds after) {
        m_pingTimer.expires_after(after);
        m_pingTimer.async_wait([self = this->shared_from_this()](error_code ec) {
            if (ec || self->m_phase != Phase::Open || self->m_closeRequested)
                return;
            self->m_queue.push_back({{}, true});
            ++self->m_pings;
            self->writeNext();
            self->schedulePing(self->m_pings < kQuickPings ? kQuickPingGap : kPingGap);
        });
    }

    void writeNext() {
        if (m_writing || m_phase != Phase::Open)
            return;
        if (m_queue.empty()) {
            if (m_closeRequested)
                closePolitely();
            return;
        }
        // On the way out the rest goes at once: a rate error then costs nothing.
        if (!m_closeRequested) {
            const double wait = m_budget.take(std::chrono::steady_clock::now());
            if (wait > 0) {
                if (!m_sendTimerSet) {
                    m_sendTimerSet = true;
                    m_sendTimer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(wait)));
                    m_sendTimer.async_wait([self = this->shared_from_this()](error_code ec) {
                        self->m_sendTimerSet = false;
                        if (!ec)
                            self->writeNext();
                    });
                }
                return;
            }
        }
        Out& front = m_queue.front();
        if (front.ping)
            front.text = rooms::encodePing(monotonicMicros());
        m_writing = true;
        m_ws.text(true);
        m_ws.async_write(net::buffer(front.text), [self = this->shared_from_this()](
                                                      error_code ec, std::size_t) { self->onWrite(ec); });
    }

    void onWrite(error_code ec) {
        m_writing = false;
        if (m_phase == Phase::Done)
            return;
        if (ec)
            return fail(RoomsCause::Network, "sending failed: " + ec.message());
        m_queue.pop_front();
        writeNext();
    }

    void closePolitely() {
        m_phase = Phase::Closing;
        m_pingTimer.cancel();
        m_sendTimer.cancel();
        m_ws.async_close(websocket::close_code::normal, [self = this->shared_from_this()](error_code) {
            // The pending read ends now too; whatever is left is closed here.
            self->shut();
        });
    }

    void fail(RoomsCause cause, std::string message) { fail(RoomsProblem{cause, std::move(message), 0, {}}); }
    void fail(RoomsProblem problem) {
        if (m_ended)
            return;
        m_mailbox->push({RoomsIncoming::Kind::Ended, {}, monotonicMicros(), std::move(problem)});
        shut();
    }

    // Ends everything at once; the handlers still pending complete with errors and return. (Beast's
    // own timers may linger, so the transport does not wait for the io_context to run dry.)
    void shut() {
        if (m_phase != Phase::Done)
            m_mailbox->markOver();
        m_ended = true;
        m_phase = Phase::Done;
        m_resolver.cancel();
        m_pingTimer.cancel();
        m_sendTimer.cancel();
        error_code ignored;
        beast::get_lowest_layer(m_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(m_ws).socket().close(ignored);
    }

    std::shared_ptr<Mailbox> m_mailbox;
    RoomsEndpoint m_endpoint;
    std::string m_userAgent;
    tcp::resolver m_resolver;
    Ws m_ws;
    beast::flat_buffer m_buffer;
    websocket::response_type m_response;
    net::steady_timer m_pingTimer;
    net::steady_timer m_sendTimer;
    std::deque<Out> m_queue;
    SendBudget m_budget;
    Phase m_phase = Phase::Idle;
    int m_pings = 0;
    bool m_writing = false;
    bool m_sendTimerSet = false;
    bool m_closeRequested = false;
    bool m_ended = false;
};

class WebSocketTransport final : public RoomsTransport {
  public:
    WebSocketTransport(const RoomsEndpoint& endpoint, const RoomsOptions& options)
        : m_mailbox(std::make_shared<Mailbox>()) {
        const std::string userAgent = options.userAgent;
        if (endpoint.tls) {
            m_tls.emplace(ssl::context::tls_client);
            error_code ec;
            m_tls->set_default_verify_paths(ec);
            if (!ec && !options.caFile.empty())
                m_tls->load_verify_file(options.caFile, ec);
            if (ec) {
                m_mailbox->push(
                    {RoomsIncoming::Kind::Ended,
                     {},
                     monotonicMicros(),
                     {RoomsCause::Tls,
                      "cannot load the trusted certificates (" +
                          (options.caFile.empty() ? "system store" : options.caFile) + "): " + ec.message(),
                      0,
                      {}}});
                m_mailbox->finished = true;
                return;
            }
            m_session = std::make_shared<WsSession<TlsWs>>(m_ioc, m_mailbox, endpoint, userAgent, *m_tls);
        } else {
            m_session = std::make_shared<WsSession<PlainWs>>(m_ioc, m_mailbox, endpoint, userAgent);
        }
        net::post(m_ioc, [session = m_session] { session->start(); });
        m_thread = std::thread([this] { run(); });
    }

    ~WebSocketTransport() override {
        close();
        {
            std::unique_lock lock(m_mailbox->mutex);
            m_mailbox->finishedSignal.wait_for(lock, kCloseWait, [&] { return m_mailbox->over(); });
        }
        m_ioc.stop();
        if (m_thread.joinable())
            m_thread.join();
        m_session.reset();
    }

    void send(std::string text) override {
        {
            std::lock_guard lock(m_mailbox->mutex);
            if (m_mailbox->closeRequested || m_mailbox->finished)
                return;
            m_mailbox->outgoing.push_back(std::move(text));
        }
        wake();
    }

    std::vector<RoomsIncoming> take() override {
        std::lock_guard lock(m_mailbox->mutex);
        return std::exchange(m_mailbox->incoming, {});
    }

    void close() override {
        {
            std::lock_guard lock(m_mailbox->mutex);
            if (m_mailbox->closeRequested)
                return;
            m_mailbox->closeRequested = true;
        }
        wake();
    }

    bool finished() const override {
        std::lock_guard lock(m_mailbox->mutex);
        return m_mailbox->over();
    }

    void setRateLimit(int messagesPerSecond, int burst) override {
        {
            std::lock_guard lock(m_mailbox->mutex);
            m_mailbox->rateLimit = {messagesPerSecond, burst};
        }
        wake();
    }

  private:
    void wake() {
        if (m_session)
            net::post(m_ioc, [session = m_session] { session->pump(); });
    }

    void run() {
        try {
            m_ioc.run();
        } catch (const std::exception& e) {
            m_mailbox->push(
                {RoomsIncoming::Kind::Ended,
                 {},
                 monotonicMicros(),
                 {RoomsCause::Network, std::string("network thread failed: ") + e.what(), 0, {}}});
        }
        std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->finished = true;
        m_mailbox->finishedSignal.notify_all();
    }

    std::shared_ptr<Mailbox> m_mailbox;
    net::io_context m_ioc{1};
    std::optional<ssl::context> m_tls; // outlives the session that uses it
    std::shared_ptr<Session> m_session;
    std::thread m_thread;
};

} // namespace

std::optional<RoomsEndpoint> parseRoomsUrl(const std::string& url) {
    RoomsEndpoint e;
    std::string_view rest = url;
    if (rest.starts_with("wss://")) {
        e.tls = true;
        rest.remove_prefix(6);
    } else if (rest.starts_with("ws://")) {
        rest.remove_prefix(5);
    } else {
        return std::nullopt;
    }
    const auto pathAt = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, pathAt);
    std::string_view path = pathAt == std::string_view::npos ? std::string_view{} : rest.substr(pathAt);
    if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
        path = path.substr(0, cut);
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt; // no user information in a rooms address
    std::string_view host = authority, port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = after.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty())
        return std::nullopt;
    if (!port.empty()) {
        if (port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(std::string(port)) < 1 || std::stoi(std::string(port)) > 65535)
            return std::nullopt;
    }
    const std::string_view defaultPort = e.tls ? "443" : "80";
    e.host = std::string(host);
    e.port = std::string(port.empty() ? defaultPort : port);
    const std::string bracketed = host.find(':') != std::string_view::npos ? "[" + e.host + "]" : e.host;
    e.hostHeader = port.empty() || port == defaultPort ? bracketed : bracketed + ":" + e.port;
    while (path.ends_with('/'))
        path.remove_suffix(1);
    e.target = std::string(path) + "/rooms";
    return e;
}

std::unique_ptr<RoomsTransport> makeWebSocketTransport(const RoomsEndpoint& endpoint,
                                                       const RoomsOptions& options) {
    return std::make_unique<WebSocketTransport>(endpoint, options);
}

} // namespace lumbrik
