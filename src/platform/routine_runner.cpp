#include "platform/routine.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include <spdlog/logger.h>

namespace lumbrik {
namespace {

// Matches the tween engine: waits within this of their length count as done (120 × 1/60 s reaches 2 s).
constexpr double kEpsilon = 1e-9;

double frameTime(double t) {
    return t > 0.0 ? t : 0.0;
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace

struct RoutineRunner::Task {
    RoutineId id = 0;
    const void* owner = nullptr;
    bool alive = true;
    std::uint64_t stepStamp = 0; // m_steps when the current wait began
    std::uint64_t endStamp = 0;  // m_ends when the current wait began
    detail::RoutineContext ctx;

    Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        // Innermost first: a parent's locals may refer to what its child is doing.
        for (auto it = ctx.frames.rbegin(); it != ctx.frames.rend(); ++it) {
            it->destroy();
        }
    }
};

namespace {

// Holds the runner busy so that tasks stopped meanwhile are only marked, never destroyed under a running
// frame.
class BusyScope {
  public:
    explicit BusyScope(int& busy) : m_busy(busy) { ++m_busy; }
    ~BusyScope() { --m_busy; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    int& m_busy;
};

} // namespace

RoutineRunner::RoutineRunner(spdlog::logger& log) : m_log(log) {}

RoutineRunner::~RoutineRunner() {
    m_busy = 0;
    // A frame's destructors may start new routines; keep going until nothing is left.
    while (!m_tasks.empty()) {
        for (auto& task : m_tasks) {
            task->alive = false;
        }
        sweep();
    }
}

RoutineId RoutineRunner::start(Routine routine, const void* owner) {
    if (routine.empty()) {
        throw std::invalid_argument("RoutineRunner::start: empty routine");
    }
    auto task = std::make_unique<Task>();
    task->ctx.frames.reserve(4);
    task->id = m_nextId++;
    task->owner = owner;
    detail::RoutineHandle root = routine.release();
    task->ctx.frames.push_back(root); // reserved above, cannot throw
    root.promise().ctx = &task->ctx;
    task->ctx.suspended = root;

    Task& started = *task;
    m_tasks.push_back(std::move(task)); // on failure the Task destroys the frame
    const RoutineId id = started.id;
    resume(started);
    return id;
}

void RoutineRunner::resume(Task& task) {
    {
        BusyScope busy(m_busy);
        task.ctx.wait = detail::WaitKind::None;
        task.ctx.poll = nullptr; // releases the finished poll's captures
        std::exchange(task.ctx.suspended, {}).resume();
    }
    if (task.ctx.frames.front().done()) {
        if (std::exception_ptr error = task.ctx.frames.front().promise().error) {
            m_log.error("routine {} ended by an exception: {}", task.id, describe(error));
        }
        task.alive = false;
    } else if (task.ctx.wait == detail::WaitKind::None) {
        // Only the runner's awaitables suspend a routine, so this is a bug; don't keep a frame nobody
        // resumes.
        m_log.error("routine {} suspended without a wait and was stopped", task.id);
        task.alive = false;
    } else {
        task.stepStamp = m_steps;
        task.endStamp = m_ends;
    }
    sweep();
}

void RoutineRunner::step(double dt, double realDt) {
    if (m_iterating) {
        throw std::logic_error("RoutineRunner::step called from inside a routine");
    }
    dt = frameTime(dt);
    realDt = frameTime(realDt);
    ++m_steps;
    m_iterating = true;
    {
        BusyScope busy(m_busy);
        // Routines started meanwhile are appended; their waits carry this step's stamp and are skipped.
        for (std::size_t i = 0; i < m_tasks.size(); ++i) {
            Task& task = *m_tasks[i];
            if (!task.alive || task.stepStamp >= m_steps) {
                continue;
            }
            detail::RoutineContext& ctx = task.ctx;
            bool ready = false;
            switch (ctx.wait) {
            case detail::WaitKind::GameTime:
            case detail::WaitKind::RealTime:
                ctx.waited += ctx.wait == detail::WaitKind::GameTime ? dt : realDt;
                ready = ctx.waited >= ctx.seconds - kEpsilon;
                break;
            case detail::WaitKind::NextFrame:
                ready = true;
                break;
            case detail::WaitKind::Poll:
                try {
                    ready = ctx.poll();
                } catch (...) {
                    ctx.pollError = std::current_exception();
                    ready = true;
                }
                break;
            case detail::WaitKind::EndOfFrame:
            case detail::WaitKind::None:
                break;
            }
            if (ready && task.alive) { // polling may have stopped it
                resume(task);
            }
        }
    }
    m_iterating = false;
    sweep();
}

void RoutineRunner::endOfFrame() {
    if (m_iterating) {
        throw std::logic_error("RoutineRunner::endOfFrame called from inside a routine");
    }
    ++m_ends;
    m_iterating = true;
    {
        BusyScope busy(m_busy);
        for (std::size_t i = 0; i < m_tasks.size(); ++i) {
            Task& task = *m_tasks[i];
            if (task.alive && task.ctx.wait == detail::WaitKind::EndOfFrame && task.endStamp < m_ends) {
                resume(task);
            }
        }
    }
    m_iterating = false;
    sweep();
}

void RoutineRunner::stop(RoutineId id) {
    if (Task* task = find(id)) {
        task->alive = false;
        sweep();
    }
}

void RoutineRunner::stopOwner(const void* owner) {
    for (auto& task : m_tasks) {
        if (task->owner == owner) {
            task->alive = false;
        }
    }
    sweep();
}

void RoutineRunner::stopAll() {
    for (auto& task : m_tasks) {
        task->alive = false;
    }
    sweep();
}

void RoutineRunner::sweep() {
    if (m_busy > 0) {
        return;
    }
    for (;;) {
        std::vector<std::unique_ptr<Task>> dead;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_tasks.size(); ++i) {
            if (!m_tasks[i]->alive) {
                dead.push_back(std::move(m_tasks[i]));
            } else if (kept++ != i) {
                m_tasks[kept - 1] = std::move(m_tasks[i]);
            }
        }
        m_tasks.resize(kept);
        if (dead.empty()) {
            return;
        }
        // Destroying frames runs the routines' destructors, which may stop or start routines themselves.
        BusyScope busy(m_busy);
        dead.clear();
    }
}

RoutineRunner::Task* RoutineRunner::find(RoutineId id) const {
    // Ids grow monotonically and sweeping keeps order, so m_tasks is sorted by id.
    auto it = std::lower_bound(m_tasks.begin(), m_tasks.end(), id,
                               [](const std::unique_ptr<Task>& t, RoutineId key) { return t->id < key; });
    if (it == m_tasks.end() || (*it)->id != id || !(*it)->alive) {
        return nullptr;
    }
    return it->get();
}

std::size_t RoutineRunner::count() const {
    return static_cast<std::size_t>(
        std::count_if(m_tasks.begin(), m_tasks.end(), [](const auto& t) { return t->alive; }));
}

double RoutineRunner::nextDue(double timeScale) const {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    double due = kNever;
    for (const auto& task : m_tasks) {
        if (!task->alive)
            continue;
        const detail::RoutineContext& ctx = task->ctx;
        switch (ctx.wait) {
        case detail::WaitKind::GameTime: {
            const double left = std::max(0.0, ctx.seconds - ctx.waited);
            due = std::min(due, left <= 0.0 ? 0.0 : (timeScale > 0.0 ? left / timeScale : kNever));
            break;
        }
        case detail::WaitKind::RealTime:
            due = std::min(due, std::max(0.0, ctx.seconds - ctx.waited));
            break;
        case detail::WaitKind::NextFrame:
        case detail::WaitKind::EndOfFrame:
        case detail::WaitKind::Poll:
            return 0.0;
        case detail::WaitKind::None:
            break;
        }
    }
    return due;
}

bool RoutineRunner::running(RoutineId id) const {
    return find(id) != nullptr;
}

} // namespace lumbrik
