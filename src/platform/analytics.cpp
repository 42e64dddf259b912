#include "platform/analytics.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <spdlog/logger.h>
#include <unistd.h>

namespace lumbrik {

Analytics::Analytics(std::filesystem::path file, spdlog::logger& log, std::function<double()> clockSeconds)
    : m_file(std::move(file)), m_log(log), m_clock(std::move(clockSeconds)) {
    if (!m_clock)
        throw std::invalid_argument("analytics: no clock given");
}

Analytics::~Analytics() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Analytics::ensureOpen() {
    if (m_fd >= 0)
        return true;
    std::error_code ec;
    if (m_file.has_parent_path())
        std::filesystem::create_directories(m_file.parent_path(), ec);
    if (ec) {
        if (!std::exchange(m_warned, true))
            m_log.warn("analytics: cannot create folder {}: {}; events are not written",
                       m_file.parent_path().string(), ec.message());
        return false;
    }
    m_fd = ::open(m_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0 && !std::exchange(m_warned, true))
        m_log.warn("analytics: cannot open {}: {}; events are not written", m_file.string(),
                   std::strerror(errno));
    return m_fd >= 0;
}

void Analytics::customEvent(std::string_view name, const std::map<std::string, nlohmann::json>& values) {
    nlohmann::json event = {
        {"event", std::string(name)},
        {"t", m_clock()},
        {"values", nlohmann::json::object()},
    };
    for (const auto& [key, value] : values)
        event["values"][key] = value;
    // Invalid UTF-8 in a name or value is replaced rather than thrown on: analytics must not break the game.
    const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    m_recorded.push_back(std::move(event));

    if (!ensureOpen())
        return;
    // O_APPEND makes a single write of a line atomic with respect to other appenders; a short write
    // (disk full) is reported rather than retried so that a line is never split.
    const ssize_t written = ::write(m_fd, line.data(), line.size());
    if (written == static_cast<ssize_t>(line.size()))
        return;
    const std::string why = written < 0 ? std::strerror(errno) : "short write";
    if (!std::exchange(m_warned, true))
        m_log.warn("analytics: writing to {} failed: {}; further failures are not logged", m_file.string(),
                   why);
    // Reopen on the next event, in case the file was removed or the disk recovers.
    ::close(m_fd);
    m_fd = -1;
}

std::vector<nlohmann::json> Analytics::recorded() const {
    return m_recorded;
}

} // namespace lumbrik
