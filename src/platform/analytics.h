// Analytics: records game events, one JSON object per line appended to a local file:
//   {"event":<name>,"t":<seconds from the clock given>,"values":{...}}
// Each line goes out in a single append, so two instances writing the same file never interleave.
// A failing write is logged once and never throws; events are still kept in memory for recorded().
// Nothing is sent anywhere.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/fwd.h>

namespace lumbrik {

class Analytics {
  public:
    // The file and its parent folders are created on the first event. Throws std::invalid_argument if
    // `clockSeconds` is empty.
    Analytics(std::filesystem::path file, spdlog::logger& log, std::function<double()> clockSeconds);
    ~Analytics();
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    void customEvent(std::string_view name, const std::map<std::string, nlohmann::json>& values = {});

    // The events of this instance, oldest first, whether or not they reached the file.
    std::vector<nlohmann::json> recorded() const;

  private:
    bool ensureOpen();

    std::filesystem::path m_file;
    spdlog::logger& m_log;
    std::function<double()> m_clock;
    std::vector<nlohmann::json> m_recorded;
    int m_fd = -1;
    bool m_warned = false;
};

} // namespace lumbrik
