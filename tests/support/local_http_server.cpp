#include "support/local_http_server.h"

#include "app/app.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace lumbrik::testing {

namespace {

constexpr int kPollMs = 20;

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

int boundSocket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("local http server: no socket");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("local http server: cannot bind 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

} // namespace

LocalHttpServer::LocalHttpServer() : m_handler([](const RecordedRequest&) { return ScriptedResponse{}; }) {
    m_listen = boundSocket(m_port);
    if (::listen(m_listen, 16) != 0) {
        ::close(m_listen);
        throw std::runtime_error("local http server: cannot listen");
    }
    m_thread = std::thread([this] { run(); });
}

LocalHttpServer::~LocalHttpServer() {
    {
        // Under the lock, so that a hanging answer cannot miss the wake-up.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
    ::close(m_listen);
}

void LocalHttpServer::respond(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

std::string LocalHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::vector<RecordedRequest> LocalHttpServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool LocalHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void LocalHttpServer::run() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serve(fd);
        ::close(fd);
    }
}

void LocalHttpServer::serve(int fd) {
    // Read up to the end of the headers, then the body that Content-Length announces.
    std::string data;
    std::size_t headerEnd = std::string::npos;
    std::size_t bodyLength = 0;
    RecordedRequest request;
    char buf[16384];
    for (;;) {
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + bodyLength)
            break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (m_stop)
            return;
        if (ready <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return; // the client gave up before the request was complete
        data.append(buf, static_cast<std::size_t>(n));
        if (headerEnd != std::string::npos || (headerEnd = data.find("\r\n\r\n")) == std::string::npos)
            continue;
        std::string_view head(data.data(), headerEnd);
        const auto lineEnd = head.find("\r\n");
        const std::string_view requestLine = head.substr(0, lineEnd);
        const auto sp1 = requestLine.find(' ');
        const auto sp2 = requestLine.find(' ', sp1 + 1);
        request.method = std::string(requestLine.substr(0, sp1));
        request.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
        head.remove_prefix(lineEnd == std::string_view::npos ? head.size() : lineEnd + 2);
        while (!head.empty()) {
            const auto end = head.find("\r\n");
            const std::string_view line = head.substr(0, end);
            if (const auto colon = line.find(':'); colon != std::string_view::npos)
                request.headers[lowerCase(std::string(trim(line.substr(0, colon))))] =
                    std::string(trim(line.substr(colon + 1)));
            head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
        }
        if (auto it = request.headers.find("content-length"); it != request.headers.end())
            bodyLength = std::stoul(it->second);
    }
    request.body = data.substr(headerEnd + 4, bodyLength);

    // Recorded before the handler runs, so a test can see the request while its answer is held back.
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_handler;
        m_requests.push_back(request);
    }
    m_changed.notify_all();
    const ScriptedResponse response = handler(request);

    if (response.hang) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stop.load(); });
        return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!sendAll(fd, out))
        return;
    if (request.method != "HEAD")
        sendAll(fd, response.body);
}

int closedPort() {
    int port = 0;
    ::close(boundSocket(port));
    return port;
}

bool pumpUntil(App& app, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (app.http().activeCount() > 0)
            app.http().poll(std::chrono::milliseconds(5));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        app.frame(1.0 / 60.0);
    }
    return true;
}

} // namespace lumbrik::testing
