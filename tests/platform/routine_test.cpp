#include "platform/routine.h"

#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

namespace lumbrik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Trace = std::vector<std::string>;

// Records when a routine's frame is destroyed.
struct Probe {
    Trace* trace;
    std::string name;
    ~Probe() { trace->push_back(name + " destroyed"); }
};

class RoutineTest : public ::testing::Test {
  protected:
    static constexpr double kFrame = 1.0 / 60.0;

    void frames(int n, double dt = kFrame, double realDt = kFrame) {
        for (int i = 0; i < n; ++i) {
            ++frame;
            runner.step(dt, realDt);
            runner.endOfFrame();
        }
    }

    std::ostringstream logText;
    spdlog::logger log{"routines", std::make_shared<spdlog::sinks::ostream_sink_st>(logText)};
    Trace trace;
    int frame = 0;
    RoutineRunner runner{log}; // declared last: its frames refer to the members above
};

TEST_F(RoutineTest, TimeWaitResumesOnTheFrameItsTimeIsReached) {
    struct Case {
        const char* name;
        bool realtime;
        double seconds;
        double dt;
        double realDt;
        int expectedFrame;
    };
    const Case cases[] = {
        {"2 s at 60 fps", false, 2.0, kFrame, kFrame, 120},
        {"game time at half speed", false, 2.0, kFrame / 2, kFrame, 240},
        {"real time at half speed", true, 2.0, kFrame / 2, kFrame, 120},
        {"zero wait still waits for the next step", false, 0.0, kFrame, kFrame, 1},
        {"wait shorter than a frame", false, 0.01, 0.1, 0.1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame = 0;
        int resumedAt = -1;
        auto body = [](const Case& k, const int& now, int& resumed) -> Routine {
            if (k.realtime) {
                co_await waitRealtime(k.seconds);
            } else {
                co_await wait(k.seconds);
            }
            resumed = now;
        };
        runner.start(body(c, frame, resumedAt), nullptr);
        EXPECT_EQ(resumedAt, -1);
        while (resumedAt < 0 && frame < 1000) {
            frames(1, c.dt, c.realDt);
        }
        EXPECT_EQ(resumedAt, c.expectedFrame);
        EXPECT_EQ(runner.count(), 0u);
    }
}

TEST_F(RoutineTest, NextFrameAndEndOfFrameOrdering) {
    auto body = [](Trace& t) -> Routine {
        t.push_back("start");
        co_await endOfFrame();
        t.push_back("eof");
        co_await nextFrame();
        t.push_back("next");
        co_await endOfFrame();
        t.push_back("eof same frame");
        co_await endOfFrame();
        t.push_back("eof next frame");
        co_await nextFrame();
        t.push_back("done");
    };
    runner.start(body(trace), nullptr);
    for (int i = 1; i <= 4; ++i) {
        trace.push_back("step " + std::to_string(i));
        runner.step(kFrame, kFrame);
        trace.push_back("end " + std::to_string(i));
        runner.endOfFrame();
    }
    EXPECT_THAT(trace,
                ElementsAre("start", "step 1", "end 1", "eof", "step 2", "next", "end 2", "eof same frame",
                            "step 3", "end 3", "eof next frame", "step 4", "done", "end 4"));
}

TEST_F(RoutineTest, RoutineStartedDuringStepRunsAtOnceButWaitsFromNextStep) {
    auto child = [](Trace& t) -> Routine {
        t.push_back("B begins");
        co_await wait(0.0);
        t.push_back("B resumed");
    };
    auto parent = [&child](RoutineRunner& r, Trace& t) -> Routine {
        co_await nextFrame();
        t.push_back("A resumed");
        r.start(child(t), nullptr);
        t.push_back("A continues");
    };
    runner.start(parent(runner, trace), nullptr);
    frames(1);
    EXPECT_THAT(trace, ElementsAre("A resumed", "B begins", "A continues"));
    frames(1);
    EXPECT_THAT(trace, ElementsAre("A resumed", "B begins", "A continues", "B resumed"));
}

struct Request {
    bool done = false;
    int value = 0;
    mutable int polls = 0;
    bool ready() const {
        ++polls;
        return done;
    }
    int result() const { return value; }
};

struct Flag {
    bool set = false;
    bool ready() const { return set; }
};

TEST_F(RoutineTest, AwaitsPollableRequestsAndConditions) {
    Request request;
    Flag flag{true}; // already ready: must still resume at the next step, not inside co_await
    bool condition = false;
    auto body = [](Request& req, Flag& f, bool& cond, Trace& t) -> Routine {
        const int value = co_await req;
        t.push_back("result " + std::to_string(value));
        co_await f;
        t.push_back("flag");
        co_await until([&cond] { return cond; });
        t.push_back("condition");
    };
    runner.start(body(request, flag, condition, trace), nullptr);
    EXPECT_EQ(request.polls, 0);
    frames(3);
    EXPECT_EQ(request.polls, 3) << "polled once per step";
    EXPECT_THAT(trace, IsEmpty());

    request.done = true;
    request.value = 42;
    frames(1);
    EXPECT_THAT(trace, ElementsAre("result 42"));
    frames(1);
    EXPECT_THAT(trace, ElementsAre("result 42", "flag"));
    frames(2);
    EXPECT_EQ(trace.size(), 2u);
    condition = true;
    frames(1);
    EXPECT_THAT(trace, ElementsAre("result 42", "flag", "condition"));
    EXPECT_EQ(request.polls, 4);
}

Routine childWithProbe(Trace& t, int frames, bool fail) {
    Probe probe{&t, "child"};
    t.push_back("child begins");
    for (int i = 0; i < frames; ++i) {
        co_await nextFrame();
    }
    if (fail) {
        throw std::runtime_error("child failed");
    }
    t.push_back("child ends");
}

TEST_F(RoutineTest, ChildRoutineRunsAtOnceAndParentResumesWhenItEnds) {
    auto parent = [](Trace& t) -> Routine {
        t.push_back("parent begins");
        co_await childWithProbe(t, 2, false);
        t.push_back("parent after child");
        co_await nextFrame();
        t.push_back("parent ends");
    };
    runner.start(parent(trace), nullptr);
    EXPECT_THAT(trace, ElementsAre("parent begins", "child begins"));
    frames(1);
    EXPECT_EQ(trace.size(), 2u);
    frames(1);
    EXPECT_THAT(trace, ElementsAre("parent begins", "child begins", "child ends", "child destroyed",
                                   "parent after child"));
    frames(1);
    EXPECT_EQ(trace.back(), "parent ends");
    EXPECT_EQ(runner.count(), 0u);
}

TEST_F(RoutineTest, ChildExceptionReachesTheParent) {
    auto parent = [](Trace& t) -> Routine {
        try {
            co_await childWithProbe(t, 1, true);
        } catch (const std::exception& e) {
            t.push_back(std::string("caught ") + e.what());
        }
    };
    runner.start(parent(trace), nullptr);
    frames(1);
    EXPECT_THAT(trace, ElementsAre("child begins", "child destroyed", "caught child failed"));
    EXPECT_THAT(logText.str(), IsEmpty());
}

TEST_F(RoutineTest, StoppingDestroysParentAndChildFramesAtOnce) {
    auto parent = [](Trace& t) -> Routine {
        Probe probe{&t, "parent"};
        co_await childWithProbe(t, 5, false);
        t.push_back("parent resumed");
    };
    const RoutineId id = runner.start(parent(trace), nullptr);
    frames(1);
    runner.stop(id);
    EXPECT_THAT(trace, ElementsAre("child begins", "child destroyed", "parent destroyed"));
    EXPECT_FALSE(runner.running(id));
    frames(10);
    EXPECT_EQ(trace.size(), 3u);

    // Destroying the runner destroys what is still suspended.
    {
        RoutineRunner local{log};
        local.start(parent(trace), nullptr);
    }
    EXPECT_EQ(trace.back(), "parent destroyed");
}

TEST_F(RoutineTest, RoutineMayStopItselfItsOwnerOrEverything) {
    struct Case {
        const char* name;
        std::function<void(RoutineRunner&, RoutineId self, const void* owner)> stop;
        bool siblingSurvives;  // same owner, resumed later in the same step
        bool strangerSurvives; // another owner
    };
    const Case cases[] = {
        {"stop self", [](RoutineRunner& r, RoutineId self, const void*) { r.stop(self); }, true, true},
        {"stopOwner", [](RoutineRunner& r, RoutineId, const void* owner) { r.stopOwner(owner); }, false,
         true},
        {"stopAll", [](RoutineRunner& r, RoutineId, const void*) { r.stopAll(); }, false, false},
    };
    const int owner = 0;
    const int otherOwner = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trace.clear();
        RoutineId selfId = 0;
        auto stopper = [](RoutineRunner& r, const Case& k, const RoutineId& self, const void* own,
                          Trace& t) -> Routine {
            Probe probe{&t, "stopper"};
            co_await nextFrame();
            k.stop(r, self, own);
            t.push_back("stopper runs on to its next suspension");
            co_await nextFrame();
            t.push_back("stopper resumed after stop");
        };
        auto ticker = [](std::string name, Trace& t) -> Routine {
            for (;;) {
                co_await nextFrame();
                t.push_back(name);
            }
        };
        selfId = runner.start(stopper(runner, c, selfId, &owner, trace), &owner);
        runner.start(ticker("sibling", trace), &owner);
        runner.start(ticker("stranger", trace), &otherOwner);

        frames(1);
        Trace expected{"stopper runs on to its next suspension", "stopper destroyed"};
        if (c.siblingSurvives) {
            expected.push_back("sibling");
        }
        if (c.strangerSurvives) {
            expected.push_back("stranger");
        }
        // The stopper's frame goes once it has suspended; the tickers run after it in the same step.
        EXPECT_THAT(trace, ::testing::UnorderedElementsAreArray(expected));
        EXPECT_FALSE(runner.running(selfId));
        EXPECT_EQ(runner.count(), (c.siblingSurvives ? 1u : 0u) + (c.strangerSurvives ? 1u : 0u));
        frames(1);
        EXPECT_THAT(trace, ::testing::Not(::testing::Contains("stopper resumed after stop")));
        runner.stopAll();
    }
}

TEST_F(RoutineTest, ExceptionIsLoggedAndOtherRoutinesContinue) {
    auto failing = [](bool beforeFirstWait) -> Routine {
        if (!beforeFirstWait) {
            co_await nextFrame();
        }
        throw std::runtime_error("question pack missing");
    };
    auto counter = [](int& ticks) -> Routine {
        for (;;) {
            co_await nextFrame();
            ++ticks;
        }
    };
    int ticks = 0;
    runner.start(counter(ticks), nullptr);

    const RoutineId early = runner.start(failing(true), nullptr);
    EXPECT_FALSE(runner.running(early));
    EXPECT_THAT(logText.str(), HasSubstr("question pack missing"));

    logText.str("");
    const RoutineId late = runner.start(failing(false), nullptr);
    EXPECT_TRUE(runner.running(late));
    frames(2);
    EXPECT_FALSE(runner.running(late));
    EXPECT_THAT(logText.str(), HasSubstr("question pack missing"));
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(runner.count(), 1u);
}

} // namespace
} // namespace lumbrik

namespace lumbrik {
namespace {

// What the window's idle wait reads: the shortest time wait left, 0 for a routine that needs every
// frame (nextFrame, endOfFrame, until), infinity with nothing waiting.
TEST_F(RoutineTest, NextDueIsTheShortestWaitLeftOrZeroForFrameWaits) {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    EXPECT_EQ(runner.nextDue(1.0), kNever);
    auto waitGame = [](double s) -> Routine { co_await wait(s); };
    auto waitReal = [](double s) -> Routine { co_await waitRealtime(s); };
    runner.start(waitGame(2.0), nullptr);
    runner.start(waitReal(3.0), nullptr);
    EXPECT_DOUBLE_EQ(runner.nextDue(1.0), 2.0);
    EXPECT_DOUBLE_EQ(runner.nextDue(0.5), 3.0); // game time at half speed: 4 s of real time
    EXPECT_DOUBLE_EQ(runner.nextDue(0.0), 3.0);
    frames(30);
    EXPECT_NEAR(runner.nextDue(1.0), 1.5, 1e-9);

    bool go = false;
    auto polling = [](bool& flag) -> Routine { co_await until([&flag] { return flag; }); };
    auto perFrame = [](int n) -> Routine {
        for (int i = 0; i < n; ++i)
            co_await nextFrame();
    };
    const RoutineId poll = runner.start(polling(go), nullptr);
    EXPECT_EQ(runner.nextDue(1.0), 0.0);
    runner.stop(poll);
    frames(1);
    EXPECT_GT(runner.nextDue(1.0), 0.0);
    runner.start(perFrame(2), nullptr);
    EXPECT_EQ(runner.nextDue(1.0), 0.0);
    frames(2);
    EXPECT_NEAR(runner.nextDue(1.0), 2.0 - 33.0 / 60.0, 1e-9);
}

} // namespace
} // namespace lumbrik
