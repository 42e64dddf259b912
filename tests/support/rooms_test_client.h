#pragma once
// A small WebSocket client of the rooms role for tests: connects to 127.0.0.1:PORT/rooms, sends
// JSON (or raw text, binary frames, bare bytes), and collects what the server sends on a read that
// is always outstanding. Nothing runs between calls, so a client that is not called neither reads
// nor answers pings — the way a frozen or vanished peer looks to the server. With `Tls` it speaks
// wss:// and accepts any server certificate. Options pick the loopback source address (so that a
// test can be several clients' addresses) and shrink the socket's receive buffer (so that a client
// that stops reading backs up the server after a few KiB, not after the kernel's megabytes).
// Header-only.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace lumbrik::testing {

struct RoomsTestClientOptions {
    std::string source;    // e.g. "127.3.0.1"; empty: the system's choice
    int receiveBuffer = 0; // SO_RCVBUF in bytes; 0: the system's
};

template <bool Tls> class BasicRoomsTestClient {
  public:
    using Json = nlohmann::json;
    using Clock = std::chrono::steady_clock;
    using Stream =
        std::conditional_t<Tls, boost::beast::ssl_stream<boost::beast::tcp_stream>, boost::beast::tcp_stream>;

    explicit BasicRoomsTestClient(const std::string& port, const std::string& path = "/rooms",
                                  const RoomsTestClientOptions& options = {}) {
        namespace net = boost::asio;
        boost::beast::error_code ec;
        auto& socket = boost::beast::get_lowest_layer(m_ws).socket();
        socket.open(net::ip::tcp::v4(), ec);
        if (options.receiveBuffer > 0)
            socket.set_option(net::socket_base::receive_buffer_size(options.receiveBuffer), ec);
        if (!options.source.empty())
            socket.bind({net::ip::make_address(options.source), 0}, ec);
        if (ec)
            return;
        socket.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port))},
                       ec);
        if (ec)
            return;
        boost::beast::get_lowest_layer(m_ws).socket().set_option(net::ip::tcp::no_delay(true), ec);
        if constexpr (Tls) {
            auto shaken = std::make_shared<std::optional<boost::beast::error_code>>();
            m_ws.next_layer().async_handshake(net::ssl::stream_base::client,
                                              [shaken](boost::beast::error_code e) { *shaken = e; });
            runUntil([&] { return shaken->has_value(); }, std::chrono::seconds(5));
            if (!shaken->has_value() || **shaken)
                return;
        }
        auto result = std::make_shared<std::optional<boost::beast::error_code>>();
        m_ws.async_handshake(m_upgrade, "127.0.0.1:" + port, path,
                             [result](boost::beast::error_code e) { *result = e; });
        runUntil([&] { return result->has_value(); }, std::chrono::seconds(5));
        if (!result->has_value() || **result)
            return;
        m_open = true;
        m_ws.read_message_max(0);
        read();
    }
    BasicRoomsTestClient(const BasicRoomsTestClient&) = delete;
    BasicRoomsTestClient& operator=(const BasicRoomsTestClient&) = delete;

    bool open() const { return m_open && !m_closed; }
    // The server's answer to the upgrade: 101, or the status of a refusal (0: none came).
    int upgradeStatus() const { return static_cast<int>(m_upgrade.result_int()); }
    const std::string& upgradeBody() const { return m_upgrade.body(); }

    void send(const Json& message) { sendText(message.dump()); }
    void sendText(std::string_view text) { write(std::string(text), false); }
    void sendBinary(std::string_view bytes) { write(std::string(bytes), true); }
    // Bytes straight onto the socket, past the WebSocket framing.
    void sendRaw(std::string_view bytes) {
        boost::beast::error_code ec;
        boost::asio::write(boost::beast::get_lowest_layer(m_ws).socket(), boost::asio::buffer(bytes), ec);
    }

    // The next message, or nothing when none came within `limit` or the connection is closed.
    std::optional<Json> receive(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        runUntil([&] { return !m_inbox.empty() || m_closed; }, limit);
        if (m_inbox.empty())
            return std::nullopt;
        Json message = Json::parse(m_inbox.front(), nullptr, false);
        m_inbox.pop_front();
        return message;
    }

    // The next message of type `type`, skipping others; an empty object when none came in time.
    Json next(std::string_view type, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            auto message =
                receive(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
            if (!message)
                break;
            if (message->is_object() && message->value("t", "") == type)
                return *message;
        }
        return Json::object();
    }

    // Says hello and returns the welcome.
    Json hello(const std::string& version = "0.5", const std::string& nickName = "Player") {
        send({{"t", "hello"}, {"version", version}, {"nickName", nickName}});
        return next("welcome");
    }

    // Lets the client read and answer pings for a while, keeping what arrives.
    void pump(std::chrono::milliseconds duration) {
        runUntil([] { return false; }, duration);
    }

    // Waits until the server has closed the connection: its close code (-1 when the TCP connection
    // ended without a close frame), or nothing when it is still open after `limit`.
    std::optional<int> waitClosed(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        runUntil([&] { return m_closed; }, limit);
        if (!m_closed)
            return std::nullopt;
        return m_closeCode.value_or(-1);
    }

    // Ends the TCP connection without a close frame, as a vanished phone would.
    void vanish() {
        boost::beast::error_code ec;
        boost::beast::get_lowest_layer(m_ws).socket().close(ec);
        m_closed = true;
    }

    void close() {
        if (!open())
            return;
        auto done = std::make_shared<bool>(false);
        m_ws.async_close(boost::beast::websocket::close_code::normal,
                         [done](boost::beast::error_code) { *done = true; });
        runUntil([&] { return *done && m_closed; }, std::chrono::seconds(2));
    }

  private:
    template <class Done> void runUntil(Done done, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return;
            if (m_ioc.stopped())
                m_ioc.restart();
            if (m_ioc.run_one_for(left) == 0 && m_ioc.stopped() && !done()) {
                // Nothing left to run: the connection is over.
                return;
            }
        }
    }

    void read() {
        m_ws.async_read(m_buffer, [this](boost::beast::error_code ec, std::size_t) {
            if (ec) {
                m_closed = true;
                if (ec == boost::beast::websocket::error::closed)
                    m_closeCode = m_ws.reason().code;
                return;
            }
            m_inbox.push_back(boost::beast::buffers_to_string(m_buffer.data()));
            m_buffer.consume(m_buffer.size());
            read();
        });
    }

    void write(std::string bytes, bool binary) {
        if (!open())
            return;
        m_ws.binary(binary);
        // The handler may outlive this call when the server stops reading; it owns what it needs.
        auto payload = std::make_shared<std::string>(std::move(bytes));
        auto done = std::make_shared<bool>(false);
        m_ws.async_write(boost::asio::buffer(*payload),
                         [payload, done](boost::beast::error_code, std::size_t) { *done = true; });
        runUntil([&] { return *done; }, std::chrono::seconds(5));
    }

    static Stream makeStream(boost::asio::io_context& ioc, boost::asio::ssl::context& tls) {
        if constexpr (Tls)
            return Stream(ioc, tls);
        else
            return Stream(ioc);
    }

    boost::asio::io_context m_ioc;
    boost::asio::ssl::context m_tls{boost::asio::ssl::context::tls_client}; // verifies nothing
    boost::beast::websocket::stream<Stream> m_ws{makeStream(m_ioc, m_tls)};
    boost::beast::flat_buffer m_buffer;
    boost::beast::websocket::response_type m_upgrade{boost::beast::http::status::unknown, 11};
    std::deque<std::string> m_inbox;
    bool m_open = false;
    bool m_closed = false;
    std::optional<int> m_closeCode;
};

using RoomsTestClient = BasicRoomsTestClient<false>;
using RoomsTlsTestClient = BasicRoomsTestClient<true>;

} // namespace lumbrik::testing
