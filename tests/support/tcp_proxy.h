#pragma once
// A TCP forwarder on 127.0.0.1 for end-to-end tests of dropped links: a client connects to the
// proxy, which connects on to the real service and copies bytes both ways. cut() ends every
// forwarded connection at once, as a lost network does (the sockets close; neither side sends a
// WebSocket close), and while refusing it closes new connections as soon as they arrive. Runs its
// own thread; thread-safe.

#include <boost/asio.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumbrik::testing {

class TcpProxy {
  public:
    using Clock = std::chrono::steady_clock;

    explicit TcpProxy(std::uint16_t upstreamPort)
        : m_acceptor(m_io, {boost::asio::ip::make_address("127.0.0.1"), 0}),
          m_upstream(boost::asio::ip::make_address("127.0.0.1"), upstreamPort) {
        accept();
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~TcpProxy() {
        boost::asio::post(m_io, [this] {
            boost::system::error_code ignored;
            m_acceptor.close(ignored);
            closeAll();
        });
        m_work.reset(); // run() returns once the closed sockets' handlers have run
        m_thread.join();
    }
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }

    // Ends every connection now; with `refuseNew`, later ones too until restore().
    void cut(bool refuseNew) {
        m_refusing = refuseNew;
        std::promise<void> done;
        boost::asio::post(m_io, [&] {
            closeAll();
            done.set_value();
        });
        done.get_future().wait();
    }
    void restore() { m_refusing = false; }

    // When the last connection was accepted and forwarded (not refused).
    Clock::time_point lastForwarded() const {
        std::lock_guard lock(m_mutex);
        return m_lastForwarded;
    }
    int forwarded() const { return m_forwarded; }

  private:
    struct Pipe {
        explicit Pipe(boost::asio::io_context& io) : client(io), server(io) {}
        boost::asio::ip::tcp::socket client, server;
        std::array<char, 16384> up{}, down{};
        void close() {
            boost::system::error_code ignored;
            client.close(ignored);
            server.close(ignored);
        }
    };

    void accept() {
        auto pipe = std::make_shared<Pipe>(m_io);
        m_acceptor.async_accept(pipe->client, [this, pipe](boost::system::error_code ec) {
            if (ec)
                return;
            accept();
            if (m_refusing) {
                pipe->close();
                return;
            }
            pipe->server.async_connect(m_upstream, [this, pipe](boost::system::error_code connected) {
                if (connected || m_refusing)
                    return pipe->close();
                {
                    std::lock_guard lock(m_mutex);
                    m_lastForwarded = Clock::now();
                }
                ++m_forwarded;
                m_pipes.push_back(pipe);
                copy(pipe, pipe->client, pipe->server, pipe->up);
                copy(pipe, pipe->server, pipe->client, pipe->down);
            });
        });
    }

    void copy(const std::shared_ptr<Pipe>& pipe, boost::asio::ip::tcp::socket& from,
              boost::asio::ip::tcp::socket& to, std::array<char, 16384>& buffer) {
        from.async_read_some(boost::asio::buffer(buffer), [this, pipe, &from, &to, &buffer](
                                                              boost::system::error_code ec, std::size_t n) {
            if (ec)
                return pipe->close();
            boost::asio::async_write(
                to, boost::asio::buffer(buffer.data(), n),
                [this, pipe, &from, &to, &buffer](boost::system::error_code written, std::size_t) {
                    if (written)
                        return pipe->close();
                    copy(pipe, from, to, buffer);
                });
        });
    }

    void closeAll() {
        for (auto& pipe : m_pipes)
            pipe->close();
        m_pipes.clear();
    }

    boost::asio::io_context m_io;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_work{
        boost::asio::make_work_guard(m_io)};
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::ip::tcp::endpoint m_upstream;
    std::thread m_thread;
    std::vector<std::shared_ptr<Pipe>> m_pipes; // on the proxy's thread only
    std::atomic<bool> m_refusing{false};
    std::atomic<int> m_forwarded{0};
    mutable std::mutex m_mutex;
    Clock::time_point m_lastForwarded{};
};

} // namespace lumbrik::testing
