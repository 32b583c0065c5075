// Animation: clips over a subtree, speed, events at their time, once.
#include <cmath>

#include "engine_fixture.h"
#include "engine/ui.h"

namespace enginetest {
namespace {

using eng::Object;
using Strings = std::vector<std::string>;

// The clip covers the awkward cases on purpose: the events are listed out of time order, the scale
// track ends at 0.5 and the rotation track starts there, and the path "." moves the animated
// object itself.
const char* kDoor = R"json({
  "name": "anim",
  "children": [
    { "name": "door", "rect": [100, 100, 200, 200], "picture": "door_closed.svg",
      "children": [{ "name": "knob", "rect": [10, 10, 20, 20] }] },
    { "name": "sign", "rect": [0, 0, 50, 50] }
  ],
  "components": [
    { "class": "Probe" },
    { "class": "Animator", "fields": { "autoplay": false, "clip": {
        "length": 1,
        "tracks": [
          { "path": "door", "prop": "x", "keys": [[0, 100], [1, 200]] },
          { "path": "door", "prop": "scale", "keys": [[0, [1, 1]], [0.5, [0.5, 1]]] },
          { "path": "door", "prop": "alpha", "keys": [[0, 1], [1, 0]] },
          { "path": "door", "prop": "rotation", "keys": [[0.5, 0], [1, 90]] },
          { "path": "door", "prop": "picture", "keys": [[0, "door_closed.svg"], [0.5, "door_open.svg"]] },
          { "path": "door/knob", "prop": "active", "keys": [[0, true], [0.75, false]] },
          { "path": "sign", "prop": "position", "keys": [[0, [0, 0]], [1, [40, 80]]] },
          { "path": ".", "prop": "y", "keys": [[0, 0], [1, -10]] }
        ],
        "events": [{ "time": 1, "call": "Probe.Num(2)" }, { "time": 0.5, "call": "Probe.Num(1)" }]
    } } }
  ]
})json";

// Builds the door with autoplay off, so each test decides when the clip starts, and empties the
// journal so that only the test's own events are counted.
class AnimatorTest : public EngineTest {
protected:
    Object* anim = nullptr;
    eng::Animator* player = nullptr;
    void SetUp() override {
        EngineTest::SetUp();
        anim = make("GameScenes/anim", kDoor);
        ASSERT_TRUE(anim) << allErrors();
        player = anim->getComponent<eng::Animator>();
        ASSERT_TRUE(player);
        // At 10 frames a second each frame moves the clip on by 0.1 s at speed 1.
        engine->setTargetFrameRate(10);
        frames();
        journal().clear();
    }
    Object* door() { return anim->findChild("door"); }
};

TEST_F(AnimatorTest, PosesAtTimesOfTheClip) {
    // Numbers run in a straight line between keys: at 0.25 x is 100 + 0.25 * 100 = 125, and at
    // 0.75 the rotation is halfway through its 0.5 to 1 span, so 45. Outside its keys a track
    // holds the nearest value. Picture and active switch at the key's time. The sign's x is half
    // of sy, since its track ends at [40, 80].
    struct Case { float t, x, sx, alpha, rot; const char* pic; bool knob; float sy, selfY; };
    const Case cases[] = {
        {0, 100, 1, 1, 0, "door_closed.svg", true, 0, 0},
        {0.25f, 125, 0.75f, 0.75f, 0, "door_closed.svg", true, 20, -2.5f},
        {0.5f, 150, 0.5f, 0.5f, 0, "door_open.svg", true, 40, -5},
        {0.75f, 175, 0.5f, 0.25f, 45, "door_open.svg", false, 60, -7.5f},
        {1, 200, 0.5f, 0, 90, "door_open.svg", false, 80, -10},
        {0.1f, 110, 0.9f, 0.9f, 0, "door_closed.svg", true, 8, -1},  // back again
    };
    for (auto& c : cases) {
        // The last row seeks backwards, so the pose must follow from the time alone: the first
        // picture returns and the knob is shown again.
        player->seek(c.t);
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(door()->position.x, c.x, 1e-3);
        EXPECT_NEAR(door()->scale.x, c.sx, 1e-4);
        EXPECT_NEAR(door()->scale.y, 1, 1e-4);
        EXPECT_NEAR(door()->alpha, c.alpha, 1e-4);
        EXPECT_NEAR(door()->rotation, c.rot, 1e-3);
        EXPECT_EQ(door()->getComponent<eng::Image>()->picture.path, c.pic);
        EXPECT_EQ(door()->findChild("knob")->active(), c.knob);
        EXPECT_NEAR(anim->findChild("sign")->position.x, c.sy / 2, 1e-3);
        EXPECT_NEAR(anim->findChild("sign")->position.y, c.sy, 1e-3);
        EXPECT_NEAR(anim->position.y, c.selfY, 1e-3);
    }
    EXPECT_TRUE(journalOf({"num"}).empty()) << "seeking fires no events";
}

TEST_F(AnimatorTest, EventsFireOnceAtTheirTimeAndPlaybackEnds) {
    std::vector<float> at;
    // Reads the player's clock while the event is being handled, not after the frame.
    Probe::hook() = [&](Probe&, const std::string& what) {
        if (what == "num") at.push_back(player->time());
    };
    player->play();
    EXPECT_TRUE(player->playing());
    // Three seconds for a clip of one, so an event that fired again after the end would show up.
    frames(30);
    EXPECT_EQ(journalOf({"num"}), (Strings{"num:anim:1", "num:anim:2"}));
    ASSERT_EQ(at.size(), 2u);
    // An event fires in the first frame that reaches its time, and added steps of 0.1 may fall
    // just short of 0.5, hence a window one frame wide.
    EXPECT_GE(at[0], 0.5f);
    EXPECT_LT(at[0], 0.6f);
    EXPECT_FLOAT_EQ(at[1], 1);
    EXPECT_FALSE(player->playing());
    // The clock stops at the clip's length and the last pose stays.
    EXPECT_FLOAT_EQ(player->time(), 1);
    EXPECT_NEAR(door()->position.x, 200, 1e-3);
}

TEST_F(AnimatorTest, SpeedZeroHoldsThePoseAndAnythingElseScalesTime) {
    player->play();
    frames(3);  // 0.3 s
    float held = player->time();
    EXPECT_NEAR(held, 0.3f, 1e-4);
    player->speed = 0;
    frames(20);
    EXPECT_FLOAT_EQ(player->time(), held);
    EXPECT_TRUE(player->playing());
    EXPECT_TRUE(journalOf({"num"}).empty());
    EXPECT_FALSE(engine->redrewLastFrame()) << "a held animation is an idle frame";
    player->speed = 2;
    // Two frames of 0.1 s at speed 2 add 0.4 to the held 0.3. That passes 0.5 but not 1, so only
    // the first event fires.
    frames(2);  // 0.4 s of clip
    EXPECT_NEAR(player->time(), 0.7f, 1e-4);
    EXPECT_EQ(journalOf({"num"}), Strings{"num:anim:1"});
}

// Steps of exactly a quarter: the loop lands on its start every fourth frame.
TEST_F(AnimatorTest, ALoopFiresEachEventOncePerTurn) {
    // At speed 2.5 a frame of 0.1 s is 0.25 s of clip. Eight frames cover two turns, and the start
    // event fires at 0, 1 and 2 s, with the middle one at 0.5 and 1.5 s between them.
    Object* o = make("GameScenes/loop", R"json({
      "name": "loop",
      "components": [
        { "class": "Probe" },
        { "class": "Animator", "fields": { "speed": 2.5, "clip": { "length": 1, "loop": true,
            "events": [{ "time": 0, "call": "Probe.Num(0)" }, { "time": 0.5, "call": "Probe.Num(5)" }] } } }]
    })json");
    ASSERT_TRUE(o) << allErrors();
    frames(8);  // 2 s of clip, from its first frame on
    EXPECT_EQ(journalOf({"num"}),
              (Strings{"num:loop:0", "num:loop:5", "num:loop:0", "num:loop:5", "num:loop:0"}));
    EXPECT_TRUE(o->getComponent<eng::Animator>()->playing());
}

TEST_F(AnimatorTest, AnEventMayRestartItsOwnClip) {
    int restarts = 0;
    Probe::hook() = [&](Probe&, const std::string& what) {
        // The probe writes its journal entry before it calls the hook, so the back of the journal
        // is the event in hand. The counter allows one restart; without it the clip would start
        // over at each end.
        if (what == "num" && journal().back() == "num:anim:2" && restarts++ == 0) player->play();
    };
    player->play();
    frames(30);
    EXPECT_EQ(journalOf({"num"}), (Strings{"num:anim:1", "num:anim:2", "num:anim:1", "num:anim:2"}));
    EXPECT_FALSE(player->playing());
}

// The clip has no autoplay field here, so this also shows that starting at creation is the
// default.
TEST_F(AnimatorTest, AutoplayStartsAtCreationAndRemovingThePlayerStopsIt) {
    Object* o = make("GameScenes/auto", R"json({
      "name": "auto", "children": [{ "name": "box", "rect": [0, 0, 10, 10] }],
      "components": [{ "class": "Probe" },
        { "class": "Animator", "fields": { "clip": { "length": 2,
            "tracks": [{ "path": "box", "prop": "x", "keys": [[0, 0], [2, 20]] }],
            "events": [{ "time": 1, "call": "Probe.Tap" }] } } }]
    })json");
    ASSERT_TRUE(o);
    auto* p = o->getComponent<eng::Animator>();
    EXPECT_TRUE(p->playing());
    frames(5);  // 0.5 s
    // The box moves 20 units in 2 s, so after 0.5 s it is at 5.
    EXPECT_NEAR(o->findChild("box")->position.x, 5, 1e-3);
    p->removeSelf();
    // Two more seconds would carry a running clip past its event at 1 s and move the box on to 20.
    frames(20);
    EXPECT_NEAR(o->findChild("box")->position.x, 5, 1e-3);
    EXPECT_TRUE(journalOf({"tap"}).empty());
}

}  // namespace
}  // namespace enginetest
