// Timers: one-shot delayed calls and routines with timed waits, on game time, ending
// with their owner component.
#include <cmath>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using eng::Object;
using Strings = std::vector<std::string>;

class TimerTest : public EngineTest {
protected:
    Probe* a = nullptr;
    Probe* b = nullptr;
    Object* pair = nullptr;
    void SetUp() override {
        EngineTest::SetUp();
        pair = make("GameScenes/pair", R"json({
          "name": "pair",
          "components": [{ "class": "Probe", "fields": { "label": "a" } }],
          "children": [{ "name": "kid", "components": [{ "class": "Probe", "fields": { "label": "b" } }] }]
        })json");
        ASSERT_TRUE(pair);
        a = pair->getComponent<Probe>();
        b = pair->findChild("kid")->getComponent<Probe>();
        frames();  // the first frame has no frame time
    }
    // Runs frames until `seconds` of game time have passed.
    void run(double seconds) {
        double end = engine->time() + seconds;
        while (engine->time() < end - 1e-9) frames();
    }
};

TEST_F(TimerTest, GameTimeFollowsTheClockAtTheTargetRate) {
    double t0 = engine->time();
    frames(30);
    EXPECT_NEAR(engine->time() - t0, 1.0, 1e-4);
    EXPECT_NEAR(engine->deltaTime(), 1 / 30.0, 1e-6);
    engine->setTargetFrameRate(10);
    frames(2);
    EXPECT_NEAR(engine->deltaTime(), 0.1, 1e-6);
    // A stall of the clock counts as at most a tenth of a second of game time.
    platform.clock += 5;
    frames();
    EXPECT_NEAR(engine->deltaTime(), 0.1, 1e-6);
}

// A window's frames start a little off their schedule; a frame within a quarter
// period of it counts as one period, so a timer ends on the same frame as under the
// driver's exact clock (before, one that began early left it a frame late).
TEST_F(TimerTest, FramesOffTheirScheduleByALittleKeepExactGameTime) {
    const double period = 1 / 30.0;
    const double late[] = {0.0025, 0.0003, 0.0012, 0.0, 0.0029, 0.0007};  // each frame's lateness
    int k = 0;
    auto frame = [&] {
        double onTime = platform.clock;  // where the last wait left it
        platform.clock = onTime + late[k++ % 6];
        engine->frame();
        platform.clock = onTime + period;  // the next frame's slot
    };
    frame();
    int firedAt = -1, n = 0;
    double t0 = engine->time();
    engine->invoke(a, 2.0, [&] { firedAt = n; });
    while (firedAt < 0 && n < 200) frame(), ++n;
    EXPECT_EQ(firedAt, 59) << "the 60th frame after, at exactly 2 s";
    EXPECT_NEAR(engine->time() - t0, 2.0, 1e-4);
    EXPECT_NEAR(engine->deltaTime(), period, 1e-6);
    // Far off the schedule (a slow frame) it is real time again.
    platform.clock += 0.05;
    engine->frame();
    EXPECT_GT(engine->deltaTime(), period + 0.04);
}

TEST_F(TimerTest, InvokeCallsOnceAfterItsDelayUnlessItsOwnerIsGone) {
    std::vector<std::pair<std::string, double>> fired;
    double start = engine->time();
    auto at = [&](const std::string& what) { fired.push_back({what, engine->time() - start}); };
    engine->invoke(a, 1.0, [&] { at("a1"); });
    engine->invoke(a, 0.5, [&] { at("a0.5"); });
    engine->invoke(b, 0.5, [&] { at("b0.5"); });
    engine->invoke(b, 0, [&] { at("b0"); });
    run(0.25);
    b->removeSelf();  // its pending timer ends with it
    run(2);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0].first, "b0");
    EXPECT_NEAR(fired[0].second, 1 / 30.0, 1e-6) << "due at once: the next frame's timer pass";
    EXPECT_EQ(fired[1].first, "a0.5");
    EXPECT_GE(fired[1].second, 0.5 - 1e-6);
    EXPECT_LT(fired[1].second, 0.5 + 1 / 30.0);
    EXPECT_EQ(fired[2].first, "a1");
    EXPECT_GE(fired[2].second, 1.0 - 1e-6);
    EXPECT_LT(fired[2].second, 1.0 + 1 / 30.0);
}

// A platform that can wait on input gets an idle wait, never frames at the frame rate,
// once a frame draws nothing; the wait ends at the first timer or routine due (a
// second at most), and the timer then fires on time.
TEST_F(TimerTest, IdleFramesWaitForInputUntilTheNextTimer) {
    platform.waitsForInput = true;
    struct Case {
        const char* what;
        double timer;  // seconds ahead; negative: none
        double wait;   // the idle wait the engine asks for, from the frame after
    } cases[] = {
        {"nothing due: a second", -1, 1.0},
        {"a timer in 0.4 s", 0.4, 0.4 - 1 / 30.0},
        {"a timer in 5 s: a second", 5, 1.0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine->markDirty();
        frames();  // a drawing frame, which keeps the rate
        double firedAt = -1, t0 = engine->time();
        if (c.timer >= 0) engine->invoke(a, c.timer, [&] { firedAt = engine->time() - t0; });
        platform.inputWaits.clear();
        frames();
        ASSERT_EQ(platform.inputWaits.size(), 1u);
        EXPECT_NEAR(platform.inputWaits[0], c.wait, 1e-6);
        if (c.timer < 0) continue;
        int n = 0;
        while (firedAt < 0 && n < 1000) frames(), ++n;
        EXPECT_GE(firedAt, c.timer - 1e-6);
        EXPECT_LT(firedAt, c.timer + 1 / 30.0) << "fired late after the idle waits";
        EXPECT_LE(n, std::ceil(c.timer) + 1) << "frames were run while nothing was due";
    }
}

// While something changes on screen, and in the frame that handles input, frames keep
// the rate; the frame after an idle wait steps what it starts by one frame at most.
TEST_F(TimerTest, ADrawingFrameOrInputKeepsTheFrameRate) {
    platform.waitsForInput = true;
    frames(3);
    platform.inputWaits.clear();
    for (int i = 0; i < 10; ++i) {
        engine->markDirty();
        frames();
    }
    EXPECT_TRUE(platform.inputWaits.empty());
    frames();
    ASSERT_EQ(platform.inputWaits.size(), 1u);
    platform.key(eng::InputEvent::Type::KeyDown, "A");
    frames();
    EXPECT_EQ(platform.inputWaits.size(), 1u) << "the frame that handled input waited for more";
    EXPECT_LE(engine->deltaTime(), 1 / 30.0 + 1e-6) << "a second's step after the idle wait";
}

TEST_F(TimerTest, TimersEndWhenTheOwnersObjectIsRemoved) {
    int calls = 0;
    engine->invoke(b, 0.5, [&] { ++calls; });
    engine->startRoutine(b, [&] { ++calls; return 0.2; });
    frames();
    EXPECT_EQ(calls, 1);
    pair->findChild("kid")->destroy();
    run(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(engine->routineCount(), 0u);
}

TEST_F(TimerTest, RoutinesWaitBetweenStepsAndEndOnANegativeWait) {
    std::vector<double> steps;
    double start = engine->time();
    int n = 0;
    engine->startRoutine(a, [&] {
        steps.push_back(engine->time() - start);
        ++n;
        return n < 3 ? 0.5 : -1.0;
    });
    EXPECT_EQ(engine->routineCount(), 1u);
    run(3);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_NEAR(steps[0], 1 / 30.0, 1e-6);  // the first step runs in the next frame's pass
    EXPECT_GE(steps[1] - steps[0], 0.5 - 1e-6);
    EXPECT_LT(steps[1] - steps[0], 0.5 + 1 / 30.0);
    EXPECT_GE(steps[2] - steps[1], 0.5 - 1e-6);
    EXPECT_LT(steps[2] - steps[1], 0.5 + 1 / 30.0);
    EXPECT_EQ(engine->routineCount(), 0u);

    // A routine whose owner removes itself during a step ends there.
    int m = 0;
    engine->startRoutine(b, [&] {
        if (++m == 2) b->removeSelf();
        return 0.0;
    });
    frames(5);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(engine->routineCount(), 0u);
}

TEST_F(TimerTest, TimersStartedByTimersWaitForALaterFrame) {
    Strings order;
    engine->invoke(a, 0, [&] {
        order.push_back("outer " + std::to_string(engine->frameCount()));
        engine->invoke(a, 0, [&] { order.push_back("inner " + std::to_string(engine->frameCount())); });
        engine->startRoutine(a, [&] {
            order.push_back("routine " + std::to_string(engine->frameCount()));
            return -1.0;
        });
    });
    uint64_t f = engine->frameCount();
    frames(3);
    EXPECT_EQ(order, (Strings{"outer " + std::to_string(f + 1), "routine " + std::to_string(f + 1),
                              "inner " + std::to_string(f + 2)}));
}

}  // namespace
}  // namespace enginetest
