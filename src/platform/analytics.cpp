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
    : file_(std::move(file)), log_(log), clock_(std::move(clockSeconds)) {
    if (!clock_)
        throw std::invalid_argument("analytics: no clock given");
}

Analytics::~Analytics() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool Analytics::ensureOpen() {
    if (fd_ >= 0)
        return true;
    std::error_code ec;
    if (file_.has_parent_path())
        std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) {
        if (!std::exchange(warned_, true))
            log_.warn("analytics: cannot create folder {}: {}; events are not written",
                      file_.parent_path().string(), ec.message());
        return false;
    }
    fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0 && !std::exchange(warned_, true))
        log_.warn("analytics: cannot open {}: {}; events are not written", file_.string(),
                  std::strerror(errno));
    return fd_ >= 0;
}

void Analytics::customEvent(std::string_view name, const std::map<std::string, nlohmann::json>& values) {
    nlohmann::json event = {
        {"event", std::string(name)},
        {"t", clock_()},
        {"values", nlohmann::json::object()},
    };
    for (const auto& [key, value] : values)
        event["values"][key] = value;
    // Invalid UTF-8 in a name or value is replaced rather than thrown on: analytics must not break the game.
    const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    recorded_.push_back(std::move(event));

    if (!ensureOpen())
        return;
    // O_APPEND makes a single write of a line atomic with respect to other appenders; a short write
    // (disk full) is reported rather than retried so that a line is never split.
    const ssize_t written = ::write(fd_, line.data(), line.size());
    if (written == static_cast<ssize_t>(line.size()))
        return;
    const std::string why = written < 0 ? std::strerror(errno) : "short write";
    if (!std::exchange(warned_, true))
        log_.warn("analytics: writing to {} failed: {}; further failures are not logged", file_.string(),
                  why);
    // Reopen on the next event, in case the file was removed or the disk recovers.
    ::close(fd_);
    fd_ = -1;
}

std::vector<nlohmann::json> Analytics::recorded() const {
    return recorded_;
}

} // namespace lumbrik
