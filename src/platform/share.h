#pragma once
// Opening addresses in the browser and handing texts to the system's share facility.
// On the desktop an address is opened with `xdg-open` started from an argument vector (never a
// shell), and only http, https and mailto addresses are opened; in headless runs nothing is
// started and the address is only recorded. Both modes remember the last address and the last
// shared text, which the headless driver checks.

#include <string>
#include <sys/types.h>
#include <vector>

namespace spdlog {
class logger;
}

namespace lumbrik {

class ShareService {
  public:
    ShareService(spdlog::logger& log, bool headless);
    ~ShareService();
    ShareService(const ShareService&) = delete;
    ShareService& operator=(const ShareService&) = delete;

    // Returns false (and logs) for an address the game refuses to hand to the browser.
    bool openUrl(const std::string& url);
    void shareText(const std::string& text);

    const std::string& lastOpened() const { return m_lastOpened; }
    const std::string& lastShared() const { return m_lastShared; }

    static bool isOpenableAddress(const std::string& url);

  private:
    void reapChildren();

    spdlog::logger& m_log;
    bool m_headless;
    std::string m_lastOpened, m_lastShared;
    std::vector<pid_t> m_children;
};

} // namespace lumbrik
