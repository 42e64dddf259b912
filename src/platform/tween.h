#pragma once
// TweenEngine: frame-stepped float tweens, delayed calls and repeating calls, independent of any object
// model. Each tween is tied to a liveness guard of its target and is dropped silently once the guard has
// expired. Anything created during or between step() calls starts accumulating time at the next step().
// Callbacks may create, cancel or cancelAll() freely. An exception thrown by a callback (get, set,
// onComplete, a delayed or repeating call) leaves step() at once: the entry that threw has been removed and
// the entries not yet visited simply do not advance in that frame. The engine is single-threaded and not
// copyable.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ease.h"

namespace lumbrik {

using TweenId = std::uint64_t; // 0 = none

class TweenEngine {
  public:
    // Chainable settings for a tween or delayed call, addressed by id. Calls on an entry that has finished or
    // was cancelled do nothing. A handle must not outlive its engine.
    class Handle {
      public:
        Handle& ease(Ease e);
        Handle& delay(double seconds); // replaces the delay; no effect once the delay is over
        Handle& onComplete(std::function<void()> fn);
        Handle& realtime(bool on = true); // advance by realDt instead of dt
        Handle& from(float start);        // explicit start value instead of reading it at start
        TweenId id() const { return m_id; }

      private:
        friend class TweenEngine;
        Handle(TweenEngine* engine, TweenId id) : m_engine(engine), m_id(id) {}
        TweenEngine* m_engine;
        TweenId m_id;
    };

    TweenEngine();
    ~TweenEngine();
    TweenEngine(const TweenEngine&) = delete;
    TweenEngine& operator=(const TweenEngine&) = delete;

    // Animates a float property from its value when the tween starts (read through `get` at the end of the
    // delay) to `to` over `duration` seconds, with Ease::Default. When `guard` has expired the tween is
    // dropped without calling set or onComplete; an empty guard (no owner at all) means the target needs no
    // check. `target` is an opaque key for cancel(target) and isTweening(). Negative durations count as 0,
    // and a zero duration sets `to` on the first step.
    Handle tween(std::weak_ptr<const void> guard, const void* target, std::function<float()> get,
                 std::function<void(float)> set, float to, double duration);

    // Calls fn once after `seconds`; real time unless realtime(false) is chained (not slowed by time scale).
    Handle delayedCall(double seconds, std::function<void()> fn);

    // Calls fn after `firstDelay` and then every `interval` of game time until cancelled: call k is due at
    // firstDelay + k * interval and each step makes every call whose time it reached (at most kMaxCatchUp;
    // a larger backlog is dropped). Intervals <= 0 are clamped to kMinInterval.
    TweenId repeatingCall(double firstDelay, double interval, std::function<void()> fn);

    void cancel(TweenId id);
    void cancel(const void* target); // every tween of that target (not delayed or repeating calls)
    void cancelAll();                // ends every tween, delayed and repeating call, without callbacks

    // Advances everything by one frame. Must not be called from inside a callback.
    void step(double dt, double realDt);

    std::size_t activeCount() const;
    bool isTweening(const void* target) const;

    // Real seconds until the next step() that changes something: 0 while a tween moves, the time
    // to the first delay, delayed or repeating call that comes due otherwise, infinity when nothing
    // waits. Game-time entries run at `timeScale` (0: never due).
    double nextDue(double timeScale) const;

    static constexpr double kMinInterval = 0.001;
    static constexpr int kMaxCatchUp = 64;

  private:
    struct Entry;
    Entry* find(TweenId id);
    TweenId add(std::unique_ptr<Entry> entry);
    void advance(Entry& e, double dt, double realDt);
    void advanceTween(Entry& e, double t);
    void advanceRepeating(Entry& e, double t);
    void compact();

    // Entries live behind pointers so callbacks can append without moving the entry being processed.
    std::vector<std::unique_ptr<Entry>> m_entries;
    TweenId m_nextId = 1;
    bool m_stepping = false;
};

} // namespace lumbrik
