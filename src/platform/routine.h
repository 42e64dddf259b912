#pragma once
// Routines: C++20 coroutines that a RoutineRunner advances once per frame.
// A routine suspends only on wait(), waitRealtime(), nextFrame(), endOfFrame(), until(), a child Routine
// (co_await child(), run at once and awaited to its end) or any object with `bool ready() const`, which is
// polled each step and yields its result() when it has one. Anything else does not compile.
// Every wait begins at the next step()/endOfFrame() call; co_await never resumes synchronously.
// Stopping destroys a routine's frames (children included) and it never resumes; a routine may stop itself,
// its owner or everything from its own body. An exception escaping a routine is logged and ends only that
// routine. Single-threaded. A coroutine lambda's captures must outlive the routine it returns.

#include <concepts>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <spdlog/fwd.h>

namespace lumbrik {

class Routine;

namespace detail {

struct RoutinePromise;
using RoutineHandle = std::coroutine_handle<RoutinePromise>;

enum class WaitKind : std::uint8_t { None, GameTime, RealTime, NextFrame, EndOfFrame, Poll };

// State shared by all frames of one started routine: its frame stack and what the innermost frame awaits.
struct RoutineContext {
    std::vector<RoutineHandle> frames; // root first, innermost last
    std::coroutine_handle<> suspended; // the frame to resume when the wait is over
    WaitKind wait = WaitKind::None;
    double seconds = 0.0;
    double waited = 0.0;
    std::function<bool()> poll;
    std::exception_ptr pollError; // thrown while polling; rethrown inside the routine

    void suspend(std::coroutine_handle<> h, WaitKind kind) {
        suspended = h;
        wait = kind;
    }
    void rethrowPollError() {
        if (pollError) {
            std::rethrow_exception(std::exchange(pollError, nullptr));
        }
    }
};

template <class T>
concept RoutineAwaiter = requires {
    typename T::IsRoutineAwaiter;
};

template <class T>
concept Pollable = requires(const T& t) {
    { t.ready() } -> std::convertible_to<bool>;
};

template <class T>
concept HasResult = requires(T& t) {
    t.result();
};

template <class> inline constexpr bool kAlwaysFalse = false;

struct TimeAwaiter {
    using IsRoutineAwaiter = void;
    WaitKind kind;
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(RoutineHandle h) noexcept;
    void await_resume() const noexcept {}
};

struct FrameAwaiter {
    using IsRoutineAwaiter = void;
    WaitKind kind;
    bool await_ready() const noexcept { return false; }
    void await_suspend(RoutineHandle h) noexcept;
    void await_resume() const noexcept {}
};

struct UntilAwaiter {
    using IsRoutineAwaiter = void;
    std::function<bool()> ready;
    RoutineContext* ctx = nullptr;
    bool await_ready() const noexcept { return false; }
    void await_suspend(RoutineHandle h);
    void await_resume() { ctx->rethrowPollError(); }
};

// Holds the awaited object by reference; it must outlive the co_await (a temporary operand does).
template <class T> struct PollAwaiter {
    T* object;
    RoutineContext* ctx = nullptr;
    bool await_ready() const noexcept { return false; }
    void await_suspend(RoutineHandle h);
    decltype(auto) await_resume() {
        ctx->rethrowPollError();
        if constexpr (HasResult<T>) {
            return object->result();
        }
    }
};

// Runs a child routine on the parent's context; the child's frame sits on the context's frame stack until it
// finishes, so stopping the parent destroys it too.
struct ChildAwaiter {
    RoutineHandle child;
    RoutineContext* ctx = nullptr;
    bool owned = true; // until the child is on the frame stack

    explicit ChildAwaiter(RoutineHandle h) noexcept : child(h) {}
    ChildAwaiter(const ChildAwaiter&) = delete;
    ChildAwaiter& operator=(const ChildAwaiter&) = delete;
    ~ChildAwaiter() {
        if (owned && child) {
            child.destroy();
        }
    }
    bool await_ready() const noexcept { return !child; }
    RoutineHandle await_suspend(RoutineHandle parent);
    void await_resume();
};

struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(RoutineHandle h) noexcept;
    void await_resume() const noexcept {}
};

struct RoutinePromise {
    RoutineContext* ctx = nullptr;        // set when started or awaited
    std::coroutine_handle<> continuation; // parent frame of a child routine
    std::exception_ptr error;

    Routine get_return_object() noexcept;
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }

    template <class T> decltype(auto) await_transform(T&& value);
};

} // namespace detail

// Move-only coroutine return type. Owns the coroutine frame until it is started on a RoutineRunner or
// awaited by another routine; a routine that is never started is destroyed without running.
class [[nodiscard]] Routine {
  public:
    using promise_type = detail::RoutinePromise;

    Routine() = default;
    Routine(Routine&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    bool empty() const noexcept { return !m_handle; }

  private:
    friend struct detail::RoutinePromise;
    friend class RoutineRunner;

    explicit Routine(detail::RoutineHandle h) noexcept : m_handle(h) {}
    detail::RoutineHandle release() noexcept { return std::exchange(m_handle, {}); }
    void reset() noexcept {
        if (m_handle) {
            std::exchange(m_handle, {}).destroy();
        }
    }

    detail::RoutineHandle m_handle;
};

// Resumes once `seconds` of game time have passed (a non-positive wait resumes at the next step).
inline detail::TimeAwaiter wait(double seconds) {
    return {detail::WaitKind::GameTime, seconds};
}
// Like wait(), but counts unscaled real time.
inline detail::TimeAwaiter waitRealtime(double seconds) {
    return {detail::WaitKind::RealTime, seconds};
}
// Resumes at the next step().
inline detail::FrameAwaiter nextFrame() {
    return {detail::WaitKind::NextFrame};
}
// Resumes at the next endOfFrame() call, which is later in the same frame when awaited during step().
inline detail::FrameAwaiter endOfFrame() {
    return {detail::WaitKind::EndOfFrame};
}
// Resumes at the first step() where ready() returns true; polled once per step.
inline detail::UntilAwaiter until(std::function<bool()> ready) {
    return {std::move(ready)};
}

using RoutineId = std::uint64_t; // 0 = none

// Owns started routines and resumes them as their waits complete. Routines resume in the order they were
// started. Destroying the runner destroys every frame; it must not be destroyed from inside a routine.
class RoutineRunner {
  public:
    explicit RoutineRunner(spdlog::logger& log);
    ~RoutineRunner();
    RoutineRunner(const RoutineRunner&) = delete;
    RoutineRunner& operator=(const RoutineRunner&) = delete;

    // Runs the routine at once up to its first suspension. Throws std::invalid_argument for an empty routine.
    // The returned id is no longer running() if the routine finished before suspending.
    RoutineId start(Routine routine, const void* owner);

    // Stopped routines never resume. Their frames are destroyed at once, or, when called from inside a
    // routine, as soon as no routine is running (after the current step()/endOfFrame() pass).
    void stop(RoutineId id);
    void stopOwner(const void* owner);
    void stopAll();

    // Resumes routines whose time, nextFrame, until or pollable waits are over. Not reentrant.
    void step(double dt, double realDt);
    // Resumes routines waiting on endOfFrame(). Not reentrant.
    void endOfFrame();

    std::size_t count() const;
    bool running(RoutineId id) const;

    // Real seconds until a routine is due to resume: 0 when one waits on a frame or polls, the
    // shortest time wait left otherwise (game time runs at `timeScale`, 0: never), infinity when
    // none waits.
    double nextDue(double timeScale) const;

  private:
    struct Task;
    Task* find(RoutineId id) const;
    void resume(Task& task);
    void sweep();

    spdlog::logger& m_log;
    std::vector<std::unique_ptr<Task>> m_tasks; // behind pointers: routines may start others mid-iteration
    RoutineId m_nextId = 1;
    std::uint64_t m_steps = 0; // step() calls so far; waits registered before the current one may complete
    std::uint64_t m_ends = 0;  // endOfFrame() calls so far
    int m_busy = 0;            // > 0 while frames are running or being iterated; dead tasks are swept after
    bool m_iterating = false;
};

// ---- implementation details of the awaitables ----

namespace detail {

inline Routine RoutinePromise::get_return_object() noexcept {
    return Routine{RoutineHandle::from_promise(*this)};
}

template <class T> decltype(auto) RoutinePromise::await_transform(T&& value) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, Routine>) {
        static_assert(!std::is_lvalue_reference_v<T>, "await a child routine as co_await std::move(routine)");
        return ChildAwaiter{value.release()};
    } else if constexpr (RoutineAwaiter<U>) {
        return std::forward<T>(value);
    } else if constexpr (Pollable<std::remove_reference_t<T>>) {
        return PollAwaiter<std::remove_reference_t<T>>{&value};
    } else {
        static_assert(kAlwaysFalse<T>, "a routine can only await wait(), nextFrame(), endOfFrame(), until(), "
                                       "a Routine or an object with bool ready() const");
    }
}

inline void TimeAwaiter::await_suspend(RoutineHandle h) noexcept {
    RoutineContext& ctx = *h.promise().ctx;
    ctx.seconds = seconds;
    ctx.waited = 0.0;
    ctx.suspend(h, kind);
}

inline void FrameAwaiter::await_suspend(RoutineHandle h) noexcept {
    h.promise().ctx->suspend(h, kind);
}

inline void UntilAwaiter::await_suspend(RoutineHandle h) {
    ctx = h.promise().ctx;
    ctx->poll = std::move(ready);
    ctx->suspend(h, WaitKind::Poll);
}

template <class T> void PollAwaiter<T>::await_suspend(RoutineHandle h) {
    ctx = h.promise().ctx;
    ctx->poll = [obj = object] { return static_cast<bool>(obj->ready()); };
    ctx->suspend(h, WaitKind::Poll);
}

inline RoutineHandle ChildAwaiter::await_suspend(RoutineHandle parent) {
    ctx = parent.promise().ctx;
    child.promise().ctx = ctx;
    child.promise().continuation = parent;
    ctx->frames.push_back(child);
    owned = false;
    return child; // runs the child now, on this stack
}

inline void ChildAwaiter::await_resume() {
    if (!child) {
        return;
    }
    // The child is at its final suspension and is the innermost frame.
    ctx->frames.pop_back();
    std::exception_ptr error = std::exchange(child.promise().error, nullptr);
    std::exchange(child, {}).destroy();
    if (error) {
        std::rethrow_exception(error);
    }
}

inline std::coroutine_handle<> FinalAwaiter::await_suspend(RoutineHandle h) noexcept {
    if (std::coroutine_handle<> parent = h.promise().continuation) {
        return parent;
    }
    return std::noop_coroutine();
}

} // namespace detail

} // namespace lumbrik
