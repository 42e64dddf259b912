#include "platform/device.h"

#include <chrono>
#include <ctime>
#include <ifaddrs.h>
#include <net/if.h>

namespace lumbrik {

Device::Device(std::string platform, std::filesystem::path persistentData,
               std::filesystem::path streamingAssets)
    : m_platform(std::move(platform)), m_persistent(std::move(persistentData)),
      m_streaming(std::move(streamingAssets)) {}

void Device::setKey(const std::string& name, bool down) {
    if (down) {
        if (m_held.insert(name).second)
            m_pressed.insert(name);
    } else {
        m_held.erase(name);
    }
}

void Device::releaseAllKeys() {
    m_held.clear();
    m_pressed.clear();
}

std::string Device::version() const {
    return LUMBRIK_VERSION;
}

bool Device::internetReachable() const {
    if (m_reachOverride)
        return *m_reachOverride;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool reachable = false;
    for (ifaddrs* a = list; a && !reachable; a = a->ifa_next) {
        const unsigned flags = a->ifa_flags;
        reachable = a->ifa_addr && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK) &&
                    (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6);
    }
    freeifaddrs(list);
    return reachable;
}

Clock::Clock(std::optional<std::int64_t> virtualStartTicks) : m_virtualStart(virtualStartTicks) {}

void Clock::advance(double dt, double realDt) {
    m_dt = dt * m_timeScale;
    m_time += m_dt;
    m_realTime += realDt;
    ++m_frames;
}

std::int64_t Clock::localTicks() const {
    if (m_virtualStart)
        return *m_virtualStart + static_cast<std::int64_t>(m_realTime * 1e7);
    return systemLocalTicks();
}

std::int64_t Clock::systemLocalTicks() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto unixTicks = duration_cast<nanoseconds>(now.time_since_epoch()).count() / 100;
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const std::int64_t offsetTicks = static_cast<std::int64_t>(local.tm_gmtoff) * 10'000'000LL;
    constexpr std::int64_t unixEpochTicks = 621'355'968'000'000'000LL;
    return unixEpochTicks + unixTicks + offsetTicks;
}

} // namespace lumbrik
