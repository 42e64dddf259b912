#include "platform/tween.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumbrik {
namespace {

using ::testing::ElementsAre;

constexpr std::array kAllEases{Ease::Linear,    Ease::Default,   Ease::InQuad,    Ease::OutQuad,
                               Ease::InOutQuad, Ease::InCubic,   Ease::OutCubic,  Ease::InOutCubic,
                               Ease::InExpo,    Ease::OutExpo,   Ease::InOutExpo, Ease::InBack,
                               Ease::OutBack,   Ease::OutBounce, Ease::OutElastic};

TEST(Ease, EveryCurveHitsItsEndsExactlyAndHasNoJumps) {
    for (Ease e : kAllEases) {
        SCOPED_TRACE(static_cast<int>(e));
        EXPECT_EQ(applyEase(e, 0.0f), 0.0f);
        EXPECT_EQ(applyEase(e, 1.0f), 1.0f);
        EXPECT_EQ(applyEase(e, -0.5f), 0.0f);
        EXPECT_EQ(applyEase(e, 1.5f), 1.0f);
        // A wrong piecewise branch or a missing end case shows up as a jump between neighbouring samples.
        constexpr int kSamples = 1000;
        for (int i = 0; i < kSamples; ++i) {
            const float a = applyEase(e, static_cast<float>(i) / kSamples);
            const float b = applyEase(e, static_cast<float>(i + 1) / kSamples);
            ASSERT_LT(std::abs(b - a), 0.05f) << "at t=" << static_cast<float>(i) / kSamples;
        }
    }
}

TEST(Ease, KnownMidValues) {
    struct Case {
        Ease ease;
        float t;
        double expected;
    };
    const Case cases[] = {
        {Ease::Linear, 0.3f, 0.3},
        {Ease::Default, 0.5f, 0.75}, // Default is OutQuad
        {Ease::InQuad, 0.5f, 0.25},
        {Ease::OutQuad, 0.5f, 0.75},
        {Ease::InOutQuad, 0.25f, 0.125},
        {Ease::InOutQuad, 0.75f, 0.875},
        {Ease::InCubic, 0.5f, 0.125},
        {Ease::OutCubic, 0.5f, 0.875},
        {Ease::InOutCubic, 0.25f, 0.0625},
        {Ease::InOutCubic, 0.75f, 0.9375},
        {Ease::InExpo, 0.5f, std::pow(2.0, -5.0)},
        {Ease::OutExpo, 0.5f, 1.0 - std::pow(2.0, -5.0)},
        {Ease::InOutExpo, 0.25f, std::pow(2.0, -6.0)},
        {Ease::InOutExpo, 0.75f, 1.0 - std::pow(2.0, -6.0)},
        {Ease::InBack, 0.5f, -0.0876975},
        {Ease::OutBack, 0.5f, 1.0876975},
        {Ease::OutBounce, 0.2f, 0.3025},
        {Ease::OutBounce, 0.5f, 0.765625},
        {Ease::OutBounce, 0.9f, 0.988125},
        {Ease::OutElastic, 0.5f, 1.015625},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(applyEase(c.ease, c.t), c.expected, 1e-5)
            << "ease " << static_cast<int>(c.ease) << " t=" << c.t;
    }
}

TEST(Ease, ParsesSceneFileNamesIgnoringCase) {
    struct Case {
        const char* name;
        std::optional<Ease> expected;
    };
    const Case cases[] = {
        {"linear", Ease::Linear},     {"default", Ease::Default},       {"inQuad", Ease::InQuad},
        {"outQuad", Ease::OutQuad},   {"inOutQuad", Ease::InOutQuad},   {"inCubic", Ease::InCubic},
        {"outCubic", Ease::OutCubic}, {"inOutCubic", Ease::InOutCubic}, {"inExpo", Ease::InExpo},
        {"outExpo", Ease::OutExpo},   {"inOutExpo", Ease::InOutExpo},   {"inBack", Ease::InBack},
        {"outBack", Ease::OutBack},   {"outBounce", Ease::OutBounce},   {"outElastic", Ease::OutElastic},
        {"OUTEXPO", Ease::OutExpo},   {"Default", Ease::Default},       {"", std::nullopt},
        {"out", std::nullopt},        {"outExpoo", std::nullopt},       {"out_expo", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(easeFromName(c.name), c.expected) << '"' << c.name << '"';
    }
}

// A tweened property with a liveness token, as a UI object would provide.
struct Prop {
    float value = 0.0f;
    int sets = 0;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

class TweenTest : public ::testing::Test {
  protected:
    static constexpr double kFrame = 1.0 / 60.0;

    TweenEngine::Handle animate(Prop& p, float to, double duration) {
        return engine.tween(
            p.alive, &p, [&p] { return p.value; },
            [&p](float v) {
                p.value = v;
                ++p.sets;
            },
            to, duration);
    }
    void frames(int n, double dt = kFrame) {
        for (int i = 0; i < n; ++i) {
            engine.step(dt, dt);
        }
    }

    TweenEngine engine;
};

TEST_F(TweenTest, HalfSecondMoveLandsExactlyOnTargetAtFrame30) {
    Prop p;
    p.value = 10.0f;
    int completed = 0;
    animate(p, 20.0f, 0.5).onComplete([&] { ++completed; });
    EXPECT_EQ(p.sets, 0) << "creating a tween must not touch the property";

    frames(15);
    EXPECT_NEAR(p.value, 10.0f + 10.0f * 0.75f, 1e-4) << "default ease is OutQuad";
    frames(14);
    EXPECT_LT(p.value, 20.0f);
    EXPECT_EQ(completed, 0);
    EXPECT_TRUE(engine.isTweening(&p));

    frames(1);
    EXPECT_EQ(p.value, 20.0f);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(p.sets, 30);
    EXPECT_FALSE(engine.isTweening(&p));
    EXPECT_EQ(engine.activeCount(), 0u);

    frames(5);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(p.sets, 30);
}

TEST_F(TweenTest, ZeroDurationSetsTargetOnFirstStep) {
    Prop p;
    int completed = 0;
    animate(p, 5.0f, 0.0).onComplete([&] { ++completed; });
    EXPECT_EQ(p.sets, 0);
    frames(1);
    EXPECT_EQ(p.value, 5.0f);
    EXPECT_EQ(p.sets, 1);
    EXPECT_EQ(completed, 1);
}

TEST_F(TweenTest, DelayPassesItsLeftoverOnAndStartIsReadWhenDelayEnds) {
    struct Case {
        const char* name;
        std::optional<float> from;
        float expected;
    };
    // Delay 0.2 s at 0.125 s frames: the second frame ends the delay with 0.05 s left, 5% of a 1 s tween.
    const Case cases[] = {
        {"reads the value moved during the delay", std::nullopt, 20.0f + 80.0f * 0.05f},
        {"explicit start", 50.0f, 50.0f + 50.0f * 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prop p;
        auto h = animate(p, 100.0f, 1.0).ease(Ease::Linear).delay(0.2);
        if (c.from) {
            h.from(*c.from);
        }
        frames(1, 0.125);
        EXPECT_EQ(p.sets, 0);
        p.value = 20.0f;
        frames(1, 0.125);
        EXPECT_NEAR(p.value, c.expected, 1e-4);
    }
}

TEST_F(TweenTest, EntriesCreatedInsideCallbacksStartOnTheNextStep) {
    Prop a;
    Prop b;
    bool delayedFired = false;
    animate(a, 1.0f, 2 * kFrame).onComplete([&] {
        animate(b, 4.0f, 4 * kFrame).ease(Ease::Linear);
        engine.delayedCall(0.0, [&] { delayedFired = true; });
    });
    frames(2);
    EXPECT_EQ(a.value, 1.0f);
    EXPECT_EQ(b.sets, 0);
    EXPECT_FALSE(delayedFired);

    frames(1);
    EXPECT_NEAR(b.value, 1.0f, 1e-5) << "exactly one frame of progress";
    EXPECT_TRUE(delayedFired);
}

TEST_F(TweenTest, ExpiredGuardDropsTweenWithoutCallbacks) {
    Prop gone;
    int callbacks = 0;
    animate(gone, 1.0f, 0.1).onComplete([&] { ++callbacks; });
    gone.alive.reset();
    EXPECT_FALSE(engine.isTweening(&gone));
    frames(10);
    EXPECT_EQ(gone.sets, 0);
    EXPECT_EQ(callbacks, 0);

    // A target destroyed by an earlier callback in the same frame is not touched afterwards.
    Prop killer;
    Prop victim;
    animate(killer, 1.0f, kFrame).onComplete([&] { victim.alive.reset(); });
    animate(victim, 1.0f, 10 * kFrame).onComplete([&] { ++callbacks; });
    frames(1);
    EXPECT_EQ(victim.sets, 0);
    frames(10);
    EXPECT_EQ(victim.sets, 0);
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(engine.activeCount(), 0u);

    // An empty guard means the target has no lifetime to check.
    float plain = 0.0f;
    engine.tween(
        {}, &plain, [&] { return plain; }, [&](float v) { plain = v; }, 3.0f, 0.0);
    frames(1);
    EXPECT_EQ(plain, 3.0f);
}

TEST_F(TweenTest, CancelByTargetLeavesOtherTargetsAndCalls) {
    Prop p;
    Prop other;
    bool called = false;
    animate(p, 1.0f, 1.0);
    animate(p, 2.0f, 1.0);
    animate(other, 1.0f, 1.0);
    engine.delayedCall(kFrame, [&] { called = true; });
    engine.cancel(&p);
    EXPECT_FALSE(engine.isTweening(&p));
    EXPECT_EQ(engine.activeCount(), 2u);
    frames(1);
    EXPECT_EQ(p.sets, 0);
    EXPECT_EQ(other.sets, 1);
    EXPECT_TRUE(called);
}

TEST_F(TweenTest, CallbacksMayCancelAnythingMidStep) {
    struct Case {
        const char* name;
        std::function<void(TweenEngine&, Prop& b, TweenId bId, TweenId selfId)> action;
        bool bSurvives;
        bool othersSurvive; // the other target's tween and a repeating call
    };
    const Case cases[] = {
        {"cancel target", [](TweenEngine& e, Prop& b, TweenId, TweenId) { e.cancel(&b); }, false, true},
        {"cancel id", [](TweenEngine& e, Prop&, TweenId bId, TweenId) { e.cancel(bId); }, false, true},
        {"cancel finished self", [](TweenEngine& e, Prop&, TweenId, TweenId self) { e.cancel(self); }, true,
         true},
        {"cancelAll", [](TweenEngine& e, Prop&, TweenId, TweenId) { e.cancelAll(); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The callback runs first in the frame, so cancelled entries would otherwise still advance in it.
        Prop a;
        Prop b;
        Prop other;
        Prop late;
        int repeats = 0;
        auto first = animate(a, 1.0f, kFrame);
        const TweenId bId = animate(b, 1.0f, 10 * kFrame).id();
        animate(other, 1.0f, 10 * kFrame);
        engine.repeatingCall(kFrame, kFrame, [&] { ++repeats; });
        first.onComplete([&, selfId = first.id()] {
            c.action(engine, b, bId, selfId);
            animate(late, 1.0f, kFrame); // created after the cancel, so it survives
        });

        frames(2);
        EXPECT_EQ(b.sets, c.bSurvives ? 2 : 0);
        EXPECT_EQ(other.sets, c.othersSurvive ? 2 : 0);
        EXPECT_EQ(repeats, c.othersSurvive ? 2 : 0);
        EXPECT_EQ(late.value, 1.0f);
        engine.cancelAll();
        EXPECT_EQ(engine.activeCount(), 0u);
    }
}

TEST_F(TweenTest, RepeatingCallFiresAfterFirstDelayThenEveryInterval) {
    std::vector<int> firedAt;
    int frame = 0;
    engine.repeatingCall(0.5, 0.25, [&] { firedAt.push_back(frame); });
    for (frame = 1; frame <= 12; ++frame) {
        engine.step(0.125, 0.125);
    }
    EXPECT_THAT(firedAt, ElementsAre(4, 6, 8, 10, 12));
}

TEST_F(TweenTest, RepeatingCallCatchesUpOncePerIntervalButStaysBounded) {
    int everyQuarter = 0;
    engine.repeatingCall(0.0, 0.25, [&] { ++everyQuarter; });
    int zeroInterval = 0;
    engine.repeatingCall(0.0, 0.0, [&] { ++zeroInterval; });
    int selfCancelling = 0;
    TweenId selfId = 0;
    selfId = engine.repeatingCall(0.0, 0.1, [&] {
        ++selfCancelling;
        engine.cancel(selfId);
    });

    engine.step(1.0, 1.0);
    EXPECT_EQ(everyQuarter, 5) << "at 0, 0.25, 0.5, 0.75 and 1.0";
    EXPECT_EQ(zeroInterval, TweenEngine::kMaxCatchUp);
    EXPECT_EQ(selfCancelling, 1);

    // The dropped backlog is not replayed later.
    zeroInterval = 0;
    engine.step(TweenEngine::kMinInterval, TweenEngine::kMinInterval);
    EXPECT_LE(zeroInterval, 2);
    EXPECT_EQ(engine.activeCount(), 2u);
}

TEST_F(TweenTest, GameTimeAndRealTimeAreKeptApart) {
    using Done = const std::function<void()>&;
    auto tweenOf = [](TweenEngine& e, Prop& p) {
        return e.tween(
            p.alive, &p, [] { return 0.0f; }, [](float) {}, 1.0f, 0.5);
    };
    struct Case {
        const char* name;
        std::function<void(TweenEngine&, Prop&, Done)> make;
        int expectedFrame;
    };
    // Game time runs at half speed: dt 0.05, realDt 0.1. Every entry lasts 0.5 s (plus 0.3 s of delay).
    const Case cases[] = {
        {"tween", [&](TweenEngine& e, Prop& p, Done done) { tweenOf(e, p).onComplete(done); }, 10},
        {"delayed tween",
         [&](TweenEngine& e, Prop& p, Done done) { tweenOf(e, p).delay(0.3).onComplete(done); }, 16},
        {"realtime tween",
         [&](TweenEngine& e, Prop& p, Done done) { tweenOf(e, p).realtime().onComplete(done); }, 5},
        {"delayed call", [](TweenEngine& e, Prop&, Done done) { e.delayedCall(0.5, done); }, 5},
        {"game-time delayed call",
         [](TweenEngine& e, Prop&, Done done) { e.delayedCall(0.5, done).realtime(false); }, 10},
        {"repeating call", [](TweenEngine& e, Prop&, Done done) { e.repeatingCall(0.5, 10.0, done); }, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TweenEngine e;
        Prop p;
        int frame = 0;
        int doneAt = 0;
        c.make(e, p, [&] { doneAt = frame; });
        for (frame = 1; frame <= 20; ++frame) {
            e.step(0.05, 0.1);
        }
        EXPECT_EQ(doneAt, c.expectedFrame);
    }
}

TEST_F(TweenTest, ThrowingCallbackLeavesTheEngineUsable) {
    Prop thrower;
    Prop bystander;
    int completed = 0;
    animate(thrower, 1.0f, kFrame).onComplete([] { throw std::runtime_error("broken callback"); });
    animate(bystander, 1.0f, 3 * kFrame).onComplete([&] { ++completed; });

    EXPECT_THROW(frames(1), std::runtime_error);
    EXPECT_EQ(engine.activeCount(), 1u) << "the tween that threw is gone";
    EXPECT_TRUE(engine.isTweening(&bystander));

    frames(3);
    EXPECT_EQ(bystander.value, 1.0f);
    EXPECT_EQ(completed, 1);
}

} // namespace
} // namespace lumbrik

namespace lumbrik {
namespace {

// What the window's idle wait reads: 0 while a tween moves, else the time to the next entry due,
// in real seconds (game time runs at the time scale).
TEST_F(TweenTest, NextDueIsZeroWhileMovingElseTheNearestDelayOrCall) {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    EXPECT_EQ(engine.nextDue(1.0), kNever);

    Prop p;
    animate(p, 1.f, 1.0).delay(2.0);
    engine.delayedCall(3.0, [] {});        // real time
    engine.repeatingCall(1.5, 4.0, [] {}); // game time
    EXPECT_DOUBLE_EQ(engine.nextDue(1.0), 1.5);
    EXPECT_DOUBLE_EQ(engine.nextDue(0.25), 3.0); // the real-time call beats the slowed ones
    EXPECT_EQ(TweenEngine().nextDue(0.0), kNever);

    frames(60); // 1 s: the repeating call is 0.5 s off, the tween's delay 1 s
    EXPECT_NEAR(engine.nextDue(1.0), 0.5, 1e-9);
    frames(45); // 1.75 s: the call fired, next at 5.5; the tween starts at 2
    EXPECT_NEAR(engine.nextDue(1.0), 0.25, 1e-9);
    frames(16);
    EXPECT_EQ(engine.nextDue(1.0), 0.0); // moving
    frames(60);
    EXPECT_EQ(p.value, 1.f);
    EXPECT_NEAR(engine.nextDue(1.0), 5.5 - 181.0 / 60.0, 1e-9); // only the repeating call is left
}

} // namespace
} // namespace lumbrik
