// The WebSocket transport against a bare WebSocket server on 127.0.0.1 that sends what a test says.

#include "platform/rooms_transport.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace lumbrik {
namespace {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;
using net::ip::tcp;

// Accepts one WebSocket connection, sends `message`, then reads until the client goes.
class OneMessageServer {
  public:
    explicit OneMessageServer(std::string message)
        : m_acceptor(m_ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)),
          m_message(std::move(message)) {
        m_thread = std::thread([this] {
            try {
                tcp::socket socket(m_ioc);
                m_acceptor.accept(socket);
                websocket::stream<tcp::socket> ws(std::move(socket));
                ws.accept();
                ws.text(true);
                ws.write(net::buffer(m_message));
                boost::beast::flat_buffer buffer;
                for (;;)
                    ws.read(buffer);
            } catch (const std::exception&) {
                // The client went: the test is over.
            }
        });
    }
    ~OneMessageServer() {
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        m_thread.join();
    }
    std::string port() const { return std::to_string(m_acceptor.local_endpoint().port()); }

  private:
    net::io_context m_ioc;
    tcp::acceptor m_acceptor;
    std::string m_message;
    std::thread m_thread;
};

TEST(RoomsWebSocket, AMessageOverTheCapEndsTheLinkWithItsReason) {
    struct Case {
        const char* what;
        std::size_t bytes;
        bool delivered;
    } cases[] = {
        {"under the cap", std::size_t{1} << 20, true},
        {"over the cap", (std::size_t{4} << 20) + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A JSON string of the given size; the transport does not look inside.
        std::string message = "\"" + std::string(c.bytes - 2, 'x') + "\"";
        OneMessageServer server(message);
        RoomsEndpoint endpoint{false, "127.0.0.1", server.port(), "/rooms", "127.0.0.1:" + server.port()};
        auto transport = makeWebSocketTransport(endpoint, RoomsOptions{});
        std::vector<RoomsIncoming> got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool ended = false, arrived = false;
        while (!ended && !(c.delivered && arrived) && std::chrono::steady_clock::now() < deadline) {
            for (auto& in : transport->take()) {
                ended = ended || in.kind == RoomsIncoming::Kind::Ended;
                arrived = arrived || (in.kind == RoomsIncoming::Kind::Message && in.text.size() == c.bytes);
                got.push_back(std::move(in));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(arrived, c.delivered);
        if (!c.delivered) {
            ASSERT_TRUE(ended);
            EXPECT_THAT(got.back().problem.message, ::testing::HasSubstr("larger than 4 MiB"));
        }
        transport->close();
        for (int i = 0; i < 200 && !transport->finished(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace
} // namespace lumbrik
