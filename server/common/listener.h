#pragma once
// Accepts connections on one address and starts an HttpSession for each, on its own strand.
// bind() opens the socket so that the caller can print the real port (port 0 picks a free one);
// run() starts accepting; stop() closes the acceptor, leaving open connections to the tracker.

#include "common/http_session.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <string>

namespace lumbrik::server {

// "host:port" or "[v6]:port" as an endpoint; the host may be a name. Throws std::runtime_error.
boost::asio::ip::tcp::endpoint resolveListenAddress(boost::asio::io_context& ioc, const std::string& address);

class Listener : public std::enable_shared_from_this<Listener> {
  public:
    Listener(boost::asio::io_context& ioc, std::shared_ptr<const SessionConfig> config,
             std::shared_ptr<SessionTracker> tracker);

    // Opens, binds and listens; returns the bound address. Throws boost::system::system_error.
    boost::asio::ip::tcp::endpoint bind(const boost::asio::ip::tcp::endpoint& endpoint);
    void run();
    void stop();

  private:
    void accept();
    void onAccept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);

    boost::asio::io_context& m_ioc;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_retry;
    std::shared_ptr<const SessionConfig> m_config;
    std::shared_ptr<SessionTracker> m_tracker;
};

} // namespace lumbrik::server
