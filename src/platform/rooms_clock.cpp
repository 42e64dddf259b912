#include "platform/rooms_clock.h"

#include <algorithm>
#include <cmath>

namespace lumbrik {

namespace {

double millis(std::int64_t micros) {
    return static_cast<double>(micros) / 1000.0;
}

} // namespace

void ServerClock::addRoundTrip(std::int64_t sentMicros, std::int64_t receivedMicros, std::int64_t serverMs) {
    if (receivedMicros < sentMicros)
        return; // not a pong of ours
    const std::int64_t roundTrip = receivedMicros - sentMicros;
    const double offset = static_cast<double>(serverMs) + millis(roundTrip) / 2.0 - millis(receivedMicros);
    // Far off the estimate: the older samples belong to another clock (a jump, a long stall).
    if (m_synced && std::abs(offset - m_offsetMs) > kJumpMs)
        m_samples.clear();
    m_samples.push_back({roundTrip, offset});
    if (m_samples.size() > kSamples)
        m_samples.pop_front();
    const auto best =
        std::min_element(m_samples.begin(), m_samples.end(),
                         [](const Sample& a, const Sample& b) { return a.roundTrip < b.roundTrip; });
    if (!m_synced || std::abs(best->offsetMs - m_offsetMs) > kJumpMs)
        m_offsetMs = best->offsetMs;
    else
        m_offsetMs += (best->offsetMs - m_offsetMs) * kSmoothing;
    m_known = m_synced = true;
    // The pong itself is a message: the estimate cannot be earlier than its time.
    observe(receivedMicros, serverMs);
}

void ServerClock::observe(std::int64_t receivedMicros, std::int64_t serverMs) {
    const double bound = static_cast<double>(serverMs) - millis(receivedMicros);
    if (!m_known || m_offsetMs < bound)
        m_offsetMs = bound;
    m_known = true;
}

double ServerClock::serverMsAt(std::int64_t localMicros) const {
    return m_known ? millis(localMicros) + m_offsetMs : 0.0;
}

std::int64_t ServerClock::bestRoundTripMicros() const {
    std::int64_t best = 0;
    for (const auto& s : m_samples)
        if (best == 0 || s.roundTrip < best)
            best = s.roundTrip;
    return best;
}

} // namespace lumbrik
