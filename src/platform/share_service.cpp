#include "platform/share.h"

#include "platform/capture.h"
#include "platform/device.h"

#include <SDL.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumbrik {

namespace {

// "YYYYMMDD-HHMMSS-mmm" of a local time given as 100-ns ticks since 0001-01-01.
std::string timestampText(std::int64_t ticks) {
    using namespace std::chrono;
    constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000LL;
    const milliseconds sinceEpoch{(ticks - kUnixEpochTicks) / 10'000};
    const sys_days day = floor<days>(sys_time<milliseconds>(sinceEpoch));
    const year_month_day date{day};
    const hh_mm_ss clock{sys_time<milliseconds>(sinceEpoch) - day};
    char buf[48];
    std::snprintf(
        buf, sizeof buf, "%04d%02u%02u-%02lld%02lld%02lld-%03lld", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<long long>(clock.hours().count()), static_cast<long long>(clock.minutes().count()),
        static_cast<long long>(clock.seconds().count()), static_cast<long long>(clock.subseconds().count()));
    return buf;
}

} // namespace

ShareService::ShareService(spdlog::logger& log, bool headless, std::filesystem::path dataDir,
                           std::function<std::int64_t()> localTicks)
    : m_log(log), m_headless(headless), m_dataDir(std::move(dataDir)), m_localTicks(std::move(localTicks)) {}

bool ShareService::isOpenableAddress(const std::string& url) {
    auto lower = url.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const bool schemeOk =
        lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("mailto:");
    const bool clean =
        std::none_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    return schemeOk && clean && url.size() > 8;
}

bool ShareService::openUrl(const std::string& url) {
    if (!isOpenableAddress(url)) {
        m_log.warn("not opening '{}': only http, https and mailto addresses are opened", url);
        return false;
    }
    m_lastOpened = url;
    if (m_headless) {
        m_log.info("open address {}", url);
        return true;
    }
    reapChildren();
    std::string program = "xdg-open";
    std::string address = url;
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    if (int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ); rc != 0) {
        m_log.error("cannot open '{}': xdg-open could not be started ({})", url, std::strerror(rc));
        return false;
    }
    m_children.push_back(pid);
    m_log.info("opened {} in the browser", url);
    return true;
}

ShareService::~ShareService() {
    reapChildren();
}

void ShareService::reapChildren() {
    // The browser launcher exits on its own; collect it without ever waiting for it.
    std::erase_if(m_children, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

void ShareService::shareText(const std::string& text) {
    m_lastShared = text;
    m_log.info("share text: {}", text);
    // The desktop has no share sheet; the clipboard lets the player paste the text anywhere.
    if (m_headless || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    if (SDL_SetClipboardText(text.c_str()) != 0)
        m_log.error("cannot copy the shared text to the clipboard: {}", SDL_GetError());
}

std::optional<std::filesystem::path> ShareService::shareImage(const RgbImage& image) {
    if (m_dataDir.empty()) {
        m_log.error("cannot share the image: no data folder");
        return std::nullopt;
    }
    const auto folder = m_dataDir / "screenshots";
    const std::int64_t ticks = m_localTicks ? m_localTicks() : Clock::systemLocalTicks();
    const std::string stem = "lumbrik-" + timestampText(ticks);
    auto file = folder / (stem + ".png");
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(file, ec); ++n)
        file = folder / (stem + "-" + std::to_string(n) + ".png");
    if (const Result<void> saved = savePng(image, file); !saved) {
        m_log.error("cannot share the image: {}", saved.error());
        return std::nullopt;
    }
    m_lastSharedImage = file;
    m_log.info("shared image saved to {}", file.string());
    return file;
}

} // namespace lumbrik
