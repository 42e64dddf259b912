#pragma once
// A blocking TCP connection to 127.0.0.1:PORT from a chosen loopback source address, for tests that
// play hostile or several clients: write bytes as they are, read an answer's status, read a little
// of a large answer, or end with a reset. A small receive buffer makes a client that stops reading
// back up the server after a few KiB. Every call gives up after two seconds. Header-only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace lumbrik::testing {

class RawConnection {
  public:
    RawConnection(const std::string& source, int port, int receiveBuffer = 0) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        timeval timeout{2, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (receiveBuffer > 0)
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        m_connected = bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                      connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawConnection() {
        if (m_fd >= 0)
            close(m_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // The status of the answer; 0 when the connection closed, was reset or timed out first.
    int status() {
        std::string head;
        char buffer[512];
        while (head.find("\r\n") == std::string::npos) {
            const auto got = recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return 0;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        m_read = head;
        return head.starts_with("HTTP/1.1 ") && head.size() >= 12 ? std::stoi(head.substr(9, 3)) : -1;
    }

    // Reads until `bytes` have come (counting what status() read) or the connection ends; what
    // was read in all.
    const std::string& readAtLeast(std::size_t bytes) {
        char buffer[16 * 1024];
        while (m_read.size() < bytes) {
            const auto got = recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            m_read.append(buffer, static_cast<std::size_t>(got));
        }
        return m_read;
    }

    // Ends the connection with a reset (RST), as a client that crashed mid-answer would.
    void reset() {
        linger hard{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd = -1;
    bool m_connected = false;
    std::string m_read;
};

} // namespace lumbrik::testing
