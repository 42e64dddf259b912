#include "rooms/rooms_session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <optional>
#include <type_traits>
#include <utility>

namespace lumbrik::server::rooms {

namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

constexpr auto kUpgradeTimeout = std::chrono::seconds(10);
constexpr auto kCloseTimeout = std::chrono::seconds(2);
constexpr std::uint32_t kHeaderLimit = 8 * 1024;

// Streams on the concrete executor of a worker's io_context, so that no operation goes through a
// type-erased executor.
using PlainStream = beast::basic_stream<tcp, RoomsHub::Executor, beast::unlimited_rate_policy>;
using TlsStream = beast::ssl_stream<PlainStream>;

template <class Stream>
class RoomsSession final : public Session,
                           public RoomsConnection,
                           public std::enable_shared_from_this<RoomsSession<Stream>> {
  public:
    static constexpr bool kTls = !std::is_same_v<Stream, PlainStream>;
    using Clock = std::chrono::steady_clock;

    RoomsSession(Stream stream, std::size_t worker, std::shared_ptr<RoomsHub> hub,
                 std::shared_ptr<SessionTracker> tracker, net::ip::address address)
        : m_ws(std::move(stream)), m_address(address), m_idleTimer(m_ws.get_executor()),
          m_closeDeadline(m_ws.get_executor()), m_worker(worker), m_hub(std::move(hub)),
          m_tracker(std::move(tracker)), m_maxMessage(m_hub->limits().maxMessageBytes),
          m_idleLimit(std::chrono::seconds(m_hub->limits().idleTimeoutSeconds)) {}

    ~RoomsSession() override {
        m_tracker->remove(m_trackerId);
        // The last owner may be on another thread (the tracker at a stop).
        if (m_attached && !m_detached)
            m_hub->forget(m_id);
        if (m_reserved)
            m_hub->releaseConnection();
    }

    void start() {
        m_trackerId = m_tracker->add(this->weak_from_this());
        net::dispatch(m_ws.get_executor(), [self = this->shared_from_this()] { self->begin(); });
    }

    // From the tracker, on another thread.
    void stop() override {
        net::post(m_ws.get_executor(), [self = this->shared_from_this()] {
            if (self->m_attached)
                self->closeWhenSent(websocket::close_code::going_away, "server_stopping");
            else
                self->closeNow();
        });
    }

    // The hub calls these on the session's own worker thread.
    void deliver(SharedText text) override { queue(std::move(text)); }
    void closeAfterSending(std::uint16_t code, std::string reason) override { closeWhenSent(code, reason); }

  private:
    auto& lowest() { return beast::get_lowest_layer(m_ws); }

    void begin() {
        if (m_tracker->stopping())
            return closeNow();
        lowest().expires_after(kUpgradeTimeout);
        if constexpr (kTls) {
            m_ws.next_layer().async_handshake(net::ssl::stream_base::server,
                                              [self = this->shared_from_this()](beast::error_code ec) {
                                                  if (ec)
                                                      return self->closeNow();
                                                  self->readUpgrade();
                                              });
        } else {
            readUpgrade();
        }
    }

    void readUpgrade() {
        m_parser.emplace();
        m_parser->header_limit(kHeaderLimit);
        m_parser->body_limit(1024);
        http::async_read(m_ws.next_layer(), m_buffer, *m_parser,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec)
                                 return self->closeNow();
                             self->route();
                         });
    }

    void route() {
        auto request = m_parser->release();
        m_parser.reset();
        const beast::string_view target = request.target();
        const beast::string_view path = target.substr(0, target.find('?'));
        if (path == "/health")
            return answer(request, http::status::ok, "ok\n");
        if (path != kRoomsPath)
            return answer(request, http::status::not_found, "not found\n");
        if (!websocket::is_upgrade(request))
            return answer(request, http::status::upgrade_required, "this is a WebSocket endpoint\n");
        switch (m_hub->reserveConnection(m_address, m_addressSlot)) {
        case RoomsHub::Admission::ServerFull:
            return answer(request, http::status::service_unavailable, "too many connections\n");
        case RoomsHub::Admission::AddressFull:
            return answer(request, http::status::too_many_requests,
                          "too many connections from this address\n");
        case RoomsHub::Admission::Admitted:
            break;
        }
        m_reserved = true;

        lowest().expires_never();
        // Beast's idle time-out re-arms a timer on every read; the session's own coarse watch
        // (watchIdle) costs a timer event every few seconds instead.
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = kUpgradeTimeout;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        m_ws.set_option(timeouts);
        m_ws.control_callback([this](websocket::frame_type, beast::string_view) { m_heard = Clock::now(); });
        m_ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "lumbrik-server"); }));
        // Beast's own cap would close a big message before the core could say why; the read loop
        // enforces max_message_bytes itself.
        m_ws.read_message_max(0);
        m_ws.text(true);
        m_ws.auto_fragment(false); // one frame per message
        m_ws.async_accept(request, [self = this->shared_from_this()](beast::error_code ec) {
            if (ec)
                return self->closeNow();
            self->m_id = self->m_hub->attach(self->weak_from_this(), self->m_worker, self->m_address);
            self->m_attached = true;
            self->m_heard = Clock::now();
            self->watchIdle();
            self->read();
        });
    }

    void answer(const http::request<http::string_body>& request, http::status status, const char* body) {
        auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
        response->set(http::field::server, "lumbrik-server");
        response->set(http::field::content_type, "text/plain; charset=utf-8");
        response->keep_alive(false);
        response->body() = body;
        response->prepare_payload();
        http::async_write(m_ws.next_layer(), *response,
                          [self = this->shared_from_this(), response](beast::error_code, std::size_t) {
                              self->closeNow();
                          });
    }

    void read() {
        const std::size_t room = m_maxMessage + 1 - std::min(m_buffer.size(), m_maxMessage);
        m_ws.async_read_some(
            m_buffer, room,
            [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        if (ec)
            return finish(ec == websocket::error::closed); // closed: the client's close frame
        m_heard = Clock::now();
        if (m_discarding) {
            // The rest of a message that was too big, read only to reach the close.
            m_buffer.clear();
            return read();
        }
        if (m_buffer.size() > m_maxMessage) {
            // The core answers with the error and the close; until then the rest is read and
            // thrown away, so the outstanding read keeps the session alive for that answer.
            m_buffer.clear();
            m_discarding = true;
            m_hub->receive(m_id,
                           invalidMessage(ErrorCode::MessageTooBig, "the message is over max_message_bytes"),
                           m_worker);
            return read();
        }
        if (!m_ws.is_message_done())
            return read();
        if (m_ws.got_binary()) {
            m_hub->receive(
                m_id, invalidMessage(ErrorCode::BadMessage, "binary frames are not part of the protocol"),
                m_worker);
        } else {
            const auto data = m_buffer.cdata();
            m_hub->receive(
                m_id,
                decodeClientMessage(std::string_view(static_cast<const char*>(data.data()), data.size())),
                m_worker);
        }
        m_buffer.consume(m_buffer.size());
        read();
    }

    // Every quarter of the idle time-out: a connection silent for half of it gets a ping (any live
    // WebSocket peer answers), one silent for all of it is gone without a word and is dropped.
    void watchIdle() {
        m_idleTimer.expires_after(std::max<Clock::duration>(m_idleLimit / 4, std::chrono::milliseconds(100)));
        m_idleTimer.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            if (ec || self->m_dead)
                return;
            const auto silent = Clock::now() - self->m_heard;
            if (silent >= self->m_idleLimit)
                return self->finish();
            if (silent >= self->m_idleLimit / 2) {
                self->m_pingWanted = true;
                self->pump();
            }
            self->watchIdle();
        });
    }

    // The connection has ended (closed by either side, failed or timed out).
    void finish(bool closedByClient = false) {
        if (m_attached && !m_detached) {
            m_detached = true;
            m_hub->detach(m_id, m_worker, closedByClient);
        }
        closeNow();
    }

    void queue(SharedText text) {
        // After a close is decided nothing more is queued: the close follows the last message.
        if (m_dead || m_closing || m_closeReason)
            return;
        m_queuedBytes += text->size();
        m_queue.push_back(std::move(text));
        if (m_queuedBytes > m_hub->limits().maxSendQueueBytes)
            return overflow();
        pump();
    }

    // The peer reads too slowly for its queue. What waits is dropped, except a message being
    // written: the write in flight reads its buffer until it completes. The player leaves at once,
    // as on a disconnect; `send_queue_full` and the close go out after that message, and a peer
    // that does not take them within kCloseTimeout loses the connection.
    void overflow() {
        const std::size_t inFlight = m_writing == Writing::Message ? 1 : 0;
        m_queue.resize(inFlight);
        m_queuedBytes = inFlight ? m_queue.front()->size() : 0;
        auto error = std::make_shared<const std::string>(encodeError(
            m_hub->now(), std::nullopt, ErrorCode::SendQueueFull, "the client reads too slowly", ""));
        m_queuedBytes += error->size();
        m_queue.push_back(std::move(error));
        if (m_attached && !m_detached) {
            m_detached = true;
            m_hub->detach(m_id, m_worker, false, errorCodeName(ErrorCode::SendQueueFull));
        }
        m_closeDeadline.expires_after(kCloseTimeout);
        m_closeDeadline.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            if (!ec)
                self->finish();
        });
        closeWhenSent(closeCodeFor(ErrorCode::SendQueueFull),
                      std::string(errorCodeName(ErrorCode::SendQueueFull)));
    }

    // Starts the next write when none is in flight: a wanted ping, the next message, or the close
    // once everything is sent.
    void pump() {
        if (m_writing != Writing::Nothing || m_dead || m_closing)
            return;
        if (m_pingWanted) {
            m_pingWanted = false;
            m_writing = Writing::Ping;
            m_ws.async_ping({},
                            [self = this->shared_from_this()](beast::error_code ec) { self->onWrite(ec); });
        } else if (!m_queue.empty()) {
            m_writing = Writing::Message;
            m_ws.async_write(
                net::buffer(*m_queue.front()),
                [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
        } else if (m_closeReason) {
            startClose();
        }
    }

    void onWrite(beast::error_code ec) {
        const Writing done = std::exchange(m_writing, Writing::Nothing);
        if (ec) {
            m_dead = true;
            m_queue.clear();
            return finish();
        }
        if (done == Writing::Message) {
            m_queuedBytes -= m_queue.front()->size();
            m_queue.pop_front();
        }
        pump();
    }

    void closeWhenSent(std::uint16_t code, const std::string& reason) {
        if (m_dead || m_closeReason)
            return;
        m_closeReason.emplace();
        m_closeReason->code = code;
        m_closeReason->reason = reason;
        pump();
    }

    void startClose() {
        m_closing = true;
        m_idleTimer.cancel();
        // A client that does not answer the close (or is still sending a huge frame, which the
        // close handshake would read to its end) loses the connection after a short wait.
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = kCloseTimeout;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        m_ws.set_option(timeouts);
        m_ws.async_close(*m_closeReason,
                         [self = this->shared_from_this()](beast::error_code) { self->finish(); });
    }

    void closeNow() {
        m_dead = true;
        m_idleTimer.cancel();
        m_closeDeadline.cancel();
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().socket().close(ignored);
    }

    websocket::stream<Stream> m_ws;
    net::ip::address m_address; // the peer's
    AddressSlot m_addressSlot;  // its place under max_connections_per_address
    net::basic_waitable_timer<Clock, net::wait_traits<Clock>, RoomsHub::Executor> m_idleTimer;
    net::basic_waitable_timer<Clock, net::wait_traits<Clock>, RoomsHub::Executor> m_closeDeadline;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::size_t m_worker; // the hub's number of this session's io_context
    std::shared_ptr<RoomsHub> m_hub;
    std::shared_ptr<SessionTracker> m_tracker;
    std::size_t m_maxMessage;
    Clock::duration m_idleLimit;
    Clock::time_point m_heard; // the last frame from the peer, data or control
    bool m_pingWanted = false;
    std::uint64_t m_trackerId = 0;
    ConnectionId m_id = 0;
    bool m_reserved = false; // counted against max_connections
    bool m_attached = false; // known to the hub
    bool m_detached = false;
    // What the one write in flight is; the front of m_queue belongs to a message write until it
    // completes.
    enum class Writing { Nothing, Ping, Message };
    std::deque<SharedText> m_queue;
    std::size_t m_queuedBytes = 0;
    Writing m_writing = Writing::Nothing;
    std::optional<websocket::close_reason> m_closeReason; // close once the queue is sent
    bool m_closing = false;
    bool m_dead = false;       // the socket is closed or broken; nothing more is written
    bool m_discarding = false; // a message was too big: what follows is not read into messages
};

} // namespace

void startRoomsSession(RoomsSocket socket, std::size_t worker, const std::shared_ptr<RoomsHub>& hub,
                       const std::shared_ptr<net::ssl::context>& tls,
                       const std::shared_ptr<SessionTracker>& tracker) {
    beast::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    if (ec)
        return; // gone before it could be served
    if (tls) {
        std::make_shared<RoomsSession<TlsStream>>(TlsStream(PlainStream(std::move(socket)), *tls), worker,
                                                  hub, tracker, remote.address())
            ->start();
    } else {
        std::make_shared<RoomsSession<PlainStream>>(PlainStream(std::move(socket)), worker, hub, tracker,
                                                    remote.address())
            ->start();
    }
}

} // namespace lumbrik::server::rooms
