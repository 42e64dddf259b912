#pragma once
// The server clock as this client estimates it. Each ping gives a sample: with round trip r, the
// server's time at the pong's arrival is about its `time` + r / 2. The estimate follows the sample
// of the smallest round trip among the last few (the one least skewed by queueing), smoothed so that
// it does not jump by the noise of single samples. Every other server message bounds it from below:
// the server cannot be earlier than a `time` it already sent. Times are local monotonic
// microseconds in, server milliseconds out. Single-threaded; no clock of its own (tests pass times).

#include <cstdint>
#include <deque>

namespace lumbrik {

class ServerClock {
  public:
    // A pong: the ping left at `sentMicros`, the pong carrying `serverMs` arrived at `receivedMicros`.
    void addRoundTrip(std::int64_t sentMicros, std::int64_t receivedMicros, std::int64_t serverMs);
    // Any server message: `serverMs` arrived at `receivedMicros`.
    void observe(std::int64_t receivedMicros, std::int64_t serverMs);

    bool known() const { return m_known; }   // any message came
    bool synced() const { return m_synced; } // a round trip came
    // The server time at local time `localMicros`, in ms; 0 while unknown.
    double serverMsAt(std::int64_t localMicros) const;
    // The smallest round trip of the kept samples, in microseconds (0 before any).
    std::int64_t bestRoundTripMicros() const;

    static constexpr std::size_t kSamples = 8;
    static constexpr double kSmoothing = 0.3; // share of the way to the best sample per sample
    static constexpr double kJumpMs = 500.0;  // farther off than this: take the sample at once

  private:
    struct Sample {
        std::int64_t roundTrip;
        double offsetMs; // server ms - local ms
    };
    std::deque<Sample> m_samples;
    double m_offsetMs = 0; // server ms - local ms
    bool m_known = false;
    bool m_synced = false;
};

} // namespace lumbrik
