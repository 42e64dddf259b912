#pragma once
// Opening addresses in the browser and handing texts and images to the system's share facility.
// On the desktop an address is opened with `xdg-open` started from an argument vector (never a
// shell), and only http, https and mailto addresses are opened; in headless runs nothing is
// started and the address is only recorded. A shared text goes to the clipboard while a window is
// up (headless runs only record it); a shared image is saved as a PNG under the data folder's
// "screenshots". Both modes remember the last address, the last shared text and the last saved
// image, which the headless driver and the tests check. Telling the player is the caller's job.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace spdlog {
class logger;
}

namespace lumbrik {

struct RgbImage;

class ShareService {
  public:
    // Images go to `dataDir`/screenshots, named after the local time from `localTicks` (100-ns ticks
    // since 0001-01-01; unset: the system's local time); without a data folder images cannot be shared.
    ShareService(spdlog::logger& log, bool headless, std::filesystem::path dataDir = {},
                 std::function<std::int64_t()> localTicks = {});
    ~ShareService();
    ShareService(const ShareService&) = delete;
    ShareService& operator=(const ShareService&) = delete;

    // Returns false (and logs) for an address the game refuses to hand to the browser.
    bool openUrl(const std::string& url);
    void shareText(const std::string& text);
    // Saves the image as "<data dir>/screenshots/lumbrik-YYYYMMDD-HHMMSS-mmm.png" (a "-2", "-3" ...
    // suffix when that name is taken) and returns where; nullopt (logged) when it cannot be saved.
    std::optional<std::filesystem::path> shareImage(const RgbImage& image);

    const std::string& lastOpened() const { return m_lastOpened; }
    const std::string& lastShared() const { return m_lastShared; }
    const std::filesystem::path& lastSharedImage() const { return m_lastSharedImage; }

    static bool isOpenableAddress(const std::string& url);

  private:
    void reapChildren();

    spdlog::logger& m_log;
    bool m_headless;
    std::filesystem::path m_dataDir;
    std::function<std::int64_t()> m_localTicks;
    std::string m_lastOpened, m_lastShared;
    std::filesystem::path m_lastSharedImage;
    std::vector<pid_t> m_children;
};

} // namespace lumbrik
