#include "online/time_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace lumbrik {

namespace {

std::string format(float seconds, bool padMinutes) {
    std::int64_t ms = 0;
    if (std::isfinite(seconds) && seconds > 0.f)
        ms = static_cast<std::int64_t>(std::llround(static_cast<double>(seconds) * 1000.0));
    const std::int64_t minutes = ms / 60000;
    const std::int64_t secs = (ms / 1000) % 60;
    const std::int64_t part = (ms % 1000) / 17;
    char buf[48];
    std::snprintf(buf, sizeof buf, padMinutes ? "%02lld:%02lld:%02lld" : "%lld:%02lld:%02lld",
                  static_cast<long long>(minutes), static_cast<long long>(secs),
                  static_cast<long long>(part));
    return buf;
}

} // namespace

std::string panelTimeText(float seconds) {
    return format(seconds, false);
}

std::string leaderboardTimeText(float seconds) {
    return format(seconds, true);
}

} // namespace lumbrik
