#include "platform/share.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumbrik {

ShareService::ShareService(spdlog::logger& log, bool headless) : m_log(log), m_headless(headless) {}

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
}

} // namespace lumbrik
