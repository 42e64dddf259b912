#include "platform/tween.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace lumbrik {
namespace {

// Times within this of a deadline count as reached, so 30 frames of 1/60 s finish a 0.5 s tween.
constexpr double kEpsilon = 1e-9;

// Negative or NaN frame times would run tweens backwards; treat them as an empty frame.
double frameTime(double t) {
    return t > 0.0 ? t : 0.0;
}

bool hasOwner(const std::weak_ptr<const void>& w) {
    const std::weak_ptr<const void> empty;
    return w.owner_before(empty) || empty.owner_before(w);
}

} // namespace

struct TweenEngine::Entry {
    enum class Kind { Tween, Call, Repeat };

    Kind kind = Kind::Tween;
    TweenId id = 0;
    bool alive = true;
    bool realtime = false;

    // Tween
    bool guarded = false;
    std::weak_ptr<const void> guard;
    const void* target = nullptr;
    std::function<float()> get;
    std::function<void(float)> set;
    Ease ease = Ease::Default;
    bool hasFrom = false;
    bool started = false;
    float start = 0.0f;
    float to = 0.0f;
    double duration = 0.0;

    // Tween and delayed call: delay still to wait, then time spent animating.
    double delay = 0.0;
    double elapsed = 0.0;
    std::function<void()> onComplete;

    // Delayed and repeating call
    std::function<void()> call;
    double firstDelay = 0.0;
    double interval = 0.0;
    std::uint64_t fired = 0;

    bool expired() const { return guarded && guard.expired(); }
};

TweenEngine::Handle& TweenEngine::Handle::ease(Ease e) {
    if (Entry* entry = m_engine->find(m_id)) {
        entry->ease = e;
    }
    return *this;
}

TweenEngine::Handle& TweenEngine::Handle::delay(double seconds) {
    if (Entry* entry = m_engine->find(m_id); entry && !entry->started) {
        entry->delay = frameTime(seconds);
    }
    return *this;
}

TweenEngine::Handle& TweenEngine::Handle::onComplete(std::function<void()> fn) {
    if (Entry* entry = m_engine->find(m_id)) {
        entry->onComplete = std::move(fn);
    }
    return *this;
}

TweenEngine::Handle& TweenEngine::Handle::realtime(bool on) {
    if (Entry* entry = m_engine->find(m_id)) {
        entry->realtime = on;
    }
    return *this;
}

TweenEngine::Handle& TweenEngine::Handle::from(float start) {
    if (Entry* entry = m_engine->find(m_id)) {
        entry->hasFrom = true;
        entry->start = start;
    }
    return *this;
}

TweenEngine::TweenEngine() = default;
TweenEngine::~TweenEngine() = default;

TweenEngine::Handle TweenEngine::tween(std::weak_ptr<const void> guard, const void* target,
                                       std::function<float()> get, std::function<void(float)> set, float to,
                                       double duration) {
    auto e = std::make_unique<Entry>();
    e->kind = Entry::Kind::Tween;
    e->guarded = hasOwner(guard);
    e->guard = std::move(guard);
    e->target = target;
    e->get = std::move(get);
    e->set = std::move(set);
    e->to = to;
    e->duration = frameTime(duration);
    return {this, add(std::move(e))};
}

TweenEngine::Handle TweenEngine::delayedCall(double seconds, std::function<void()> fn) {
    auto e = std::make_unique<Entry>();
    e->kind = Entry::Kind::Call;
    e->realtime = true;
    e->delay = frameTime(seconds);
    e->call = std::move(fn);
    return {this, add(std::move(e))};
}

TweenId TweenEngine::repeatingCall(double firstDelay, double interval, std::function<void()> fn) {
    auto e = std::make_unique<Entry>();
    e->kind = Entry::Kind::Repeat;
    e->firstDelay = frameTime(firstDelay);
    e->interval = interval > kMinInterval ? interval : kMinInterval; // also catches NaN
    e->call = std::move(fn);
    return add(std::move(e));
}

TweenId TweenEngine::add(std::unique_ptr<Entry> entry) {
    entry->id = m_nextId++;
    const TweenId id = entry->id;
    m_entries.push_back(std::move(entry));
    return id;
}

TweenEngine::Entry* TweenEngine::find(TweenId id) {
    // Ids grow monotonically and compaction keeps order, so m_entries is sorted by id.
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                               [](const std::unique_ptr<Entry>& e, TweenId key) { return e->id < key; });
    if (it == m_entries.end() || (*it)->id != id || !(*it)->alive) {
        return nullptr;
    }
    return it->get();
}

void TweenEngine::cancel(TweenId id) {
    if (Entry* entry = find(id)) {
        entry->alive = false;
        if (!m_stepping) {
            compact();
        }
    }
}

void TweenEngine::cancel(const void* target) {
    bool any = false;
    for (auto& e : m_entries) {
        if (e->alive && e->kind == Entry::Kind::Tween && e->target == target) {
            e->alive = false;
            any = true;
        }
    }
    if (any && !m_stepping) {
        compact();
    }
}

void TweenEngine::cancelAll() {
    for (auto& e : m_entries) {
        e->alive = false;
    }
    if (!m_stepping) {
        compact();
    }
}

void TweenEngine::step(double dt, double realDt) {
    if (m_stepping) {
        throw std::logic_error("TweenEngine::step called from inside a tween callback");
    }
    dt = frameTime(dt);
    realDt = frameTime(realDt);
    m_stepping = true;
    // Entries appended by callbacks sit past `count`, so they start on the next step.
    const std::size_t count = m_entries.size();
    try {
        for (std::size_t i = 0; i < count; ++i) {
            Entry& e = *m_entries[i];
            if (!e.alive) {
                continue;
            }
            try {
                advance(e, dt, realDt);
            } catch (...) {
                e.alive = false;
                throw;
            }
        }
    } catch (...) {
        m_stepping = false;
        compact();
        throw;
    }
    m_stepping = false;
    compact();
}

void TweenEngine::advance(Entry& e, double dt, double realDt) {
    const double t = e.realtime ? realDt : dt;
    switch (e.kind) {
    case Entry::Kind::Tween:
        advanceTween(e, t);
        break;
    case Entry::Kind::Call:
        if (e.delay - t > kEpsilon) {
            e.delay -= t;
            break;
        }
        e.alive = false;
        if (e.call) {
            e.call();
        }
        if (e.onComplete) {
            e.onComplete();
        }
        break;
    case Entry::Kind::Repeat:
        advanceRepeating(e, t);
        break;
    }
}

void TweenEngine::advanceTween(Entry& e, double t) {
    if (e.expired()) {
        e.alive = false;
        return;
    }
    if (!e.started) {
        if (e.delay - t > kEpsilon) {
            e.delay -= t;
            return;
        }
        t = std::max(0.0, t - e.delay); // the rest of this frame already counts as progress
        e.delay = 0.0;
        e.started = true;
        if (!e.hasFrom && e.get) {
            e.start = e.get();
        }
    }
    e.elapsed += t;
    const bool done = e.elapsed >= e.duration - kEpsilon;
    const float value =
        done ? e.to
             : e.start + (e.to - e.start) * applyEase(e.ease, static_cast<float>(e.elapsed / e.duration));
    // get() or an earlier callback this frame may have destroyed the target or cancelled us.
    if (!e.alive || e.expired()) {
        e.alive = false;
        return;
    }
    if (e.set) {
        e.set(value);
    }
    if (done && e.alive) {
        e.alive = false;
        if (e.onComplete) {
            e.onComplete();
        }
    }
}

void TweenEngine::advanceRepeating(Entry& e, double t) {
    e.elapsed += t;
    for (int calls = 0; e.alive; ++calls) {
        const double next = e.firstDelay + static_cast<double>(e.fired) * e.interval;
        if (e.elapsed < next - kEpsilon) {
            break;
        }
        if (calls == kMaxCatchUp) {
            // Drop the backlog of a very long frame instead of stalling it.
            e.fired = static_cast<std::uint64_t>(std::floor((e.elapsed - e.firstDelay) / e.interval)) + 1;
            break;
        }
        ++e.fired;
        if (e.call) {
            e.call();
        }
    }
}

void TweenEngine::compact() {
    // Dead entries are destroyed only after m_entries is consistent again: their callbacks' captures may
    // call back into the engine from their destructors.
    std::vector<std::unique_ptr<Entry>> dead;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i]->alive) {
            dead.push_back(std::move(m_entries[i]));
        } else if (kept++ != i) {
            m_entries[kept - 1] = std::move(m_entries[i]);
        }
    }
    m_entries.resize(kept);
}

std::size_t TweenEngine::activeCount() const {
    return static_cast<std::size_t>(std::count_if(m_entries.begin(), m_entries.end(),
                                                  [](const auto& e) { return e->alive && !e->expired(); }));
}

double TweenEngine::nextDue(double timeScale) const {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    double due = kNever;
    for (const auto& e : m_entries) {
        if (!e->alive || e->expired())
            continue;
        double left = 0.0;
        switch (e->kind) {
        case Entry::Kind::Tween:
            left = e->started ? 0.0 : e->delay;
            break;
        case Entry::Kind::Call:
            left = e->delay;
            break;
        case Entry::Kind::Repeat:
            left = e->firstDelay + static_cast<double>(e->fired) * e->interval - e->elapsed;
            break;
        }
        left = std::max(0.0, left);
        if (!e->realtime && left > 0.0)
            left = timeScale > 0.0 ? left / timeScale : kNever;
        due = std::min(due, left);
    }
    return due;
}

bool TweenEngine::isTweening(const void* target) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [target](const auto& e) {
        return e->alive && e->kind == Entry::Kind::Tween && e->target == target && !e->expired();
    });
}

} // namespace lumbrik
