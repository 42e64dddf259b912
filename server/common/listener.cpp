#include "common/listener.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <spdlog/spdlog.h>

#include <stdexcept>

namespace lumbrik::server {

namespace net = boost::asio;
using tcp = net::ip::tcp;

tcp::endpoint resolveListenAddress(net::io_context& ioc, const std::string& address) {
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || colon + 1 == address.size())
        throw std::runtime_error("listen address \"" + address + "\" is not HOST:PORT");
    std::string host = address.substr(0, colon);
    const std::string port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 ||
        std::stoi(port) > 65535)
        throw std::runtime_error("listen address \"" + address + "\" has no valid port");
    if (host.empty())
        host = "0.0.0.0";
    boost::system::error_code ec;
    tcp::resolver resolver(ioc);
    const auto results =
        resolver.resolve(host, port, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || results.empty())
        throw std::runtime_error("cannot resolve listen address \"" + address + "\": " + ec.message());
    return results.begin()->endpoint();
}

Listener::Listener(net::io_context& ioc, std::shared_ptr<const SessionConfig> config,
                   std::shared_ptr<SessionTracker> tracker)
    : m_ioc(ioc), m_acceptor(net::make_strand(ioc)), m_retry(m_acceptor.get_executor()),
      m_config(std::move(config)), m_tracker(std::move(tracker)) {}

tcp::endpoint Listener::bind(const tcp::endpoint& endpoint) {
    m_acceptor.open(endpoint.protocol());
    m_acceptor.set_option(net::socket_base::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(net::socket_base::max_listen_connections);
    return m_acceptor.local_endpoint();
}

void Listener::run() {
    net::post(m_acceptor.get_executor(), [self = shared_from_this()] { self->accept(); });
}

void Listener::stop() {
    net::post(m_acceptor.get_executor(), [self = shared_from_this()] {
        boost::system::error_code ignored;
        self->m_acceptor.close(ignored);
        self->m_retry.cancel();
    });
}

void Listener::accept() {
    if (!m_acceptor.is_open())
        return;
    // Each connection gets its own strand, so that the handlers of one connection never overlap.
    m_acceptor.async_accept(net::make_strand(m_ioc),
                            [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
                                self->onAccept(ec, std::move(socket));
                            });
}

void Listener::onAccept(boost::system::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !m_acceptor.is_open())
        return;
    if (ec) {
        // Out of file descriptors and the like: wait a little instead of spinning on the error.
        if (m_config->log)
            m_config->log->warn("role={} accept failed: {}", m_config->role, ec.message());
        m_retry.expires_after(std::chrono::milliseconds(100));
        m_retry.async_wait([self = shared_from_this()](boost::system::error_code waitEc) {
            if (!waitEc)
                self->accept();
        });
        return;
    }
    startHttpSession(std::move(socket), m_config, m_tracker);
    // Short of descriptors: the oldest idle and half-sent connections make room, down to nine
    // tenths of the cap, so that new clients keep getting in.
    if (m_config->maxOpen > 0) {
        const auto open = m_tracker->size();
        if (open > m_config->maxOpen) {
            const auto keep = m_config->maxOpen - m_config->maxOpen / 10;
            if (m_config->log)
                m_config->log->warn(
                    "role={} {} connections open, over the cap of {}: closing the {} oldest idle",
                    m_config->role, open, m_config->maxOpen, open - keep);
            m_tracker->shedOldest(open - keep);
        }
    }
    accept();
}

} // namespace lumbrik::server
