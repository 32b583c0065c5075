// Input: taps go to the topmost visible control, press and release, backdrops that
// swallow taps, fixed handler arguments, keys.
#include "engine_fixture.h"
#include "engine/ui.h"

namespace enginetest {
namespace {

using eng::InputEvent;
using eng::Object;
using Strings = std::vector<std::string>;

// low covers 0..300 both ways and high 200..500, so they overlap in 200..300, where high, the
// later sibling, wins. zoom starts hidden; once shown, it covers the whole stage. Its item binds
// only "tap", so a hit on it leaves a lone "tap:item" with no down or up entry.
const char* kStage = R"json({
  "name": "stage", "rect": [0, 0, 720, 900],
  "children": [
    { "name": "bg", "rect": [0, 0, 720, 900], "picture": "bg.svg" },
    { "name": "low", "rect": [0, 0, 300, 300], "tap": "Probe.Tap", "down": "Probe.Down", "up": "Probe.Up",
      "components": [{ "class": "Probe" }] },
    { "name": "high", "rect": [200, 200, 300, 300], "tap": "Probe.Tap", "down": "Probe.Down", "up": "Probe.Up",
      "components": [{ "class": "Probe" }] },
    { "name": "zoom", "active": false, "rect": [0, 0, 720, 900], "picture": "backdrop.svg", "blocks_taps": true,
      "children": [{ "name": "item", "rect": [300, 500, 120, 120], "tap": "Probe.Tap",
                     "components": [{ "class": "Probe" }] }] }
  ]
})json";

class InputTest : public EngineTest {
protected:
    Object* stage = nullptr;
    // The base SetUp must run first, because it creates the engine and clears the hook that make()
    // and the probes rely on. The frame and the clear after it get the create and first-frame
    // entries out of the way, so a test starts with an empty journal.
    void SetUp() override {
        EngineTest::SetUp();
        stage = make("GameScenes/stage", kStage);
        ASSERT_TRUE(stage);
        frames();
        journal().clear();
    }
    // Reads everything since the last journal clear, so a test that checks twice without clearing
    // sees the earlier entries again.
    Strings taps() { return journalOf({"tap", "down", "up"}); }
    // Sends one half of a tap and runs one frame, so a test can move or change things between
    // press and release. tapAt() does both halves at one point.
    void press(InputEvent::Type t, float x, float y) {
        platform.pointer(t, x, y);
        frames();
    }
};

// The edge cases rest on low spanning x 0..300 with the right edge left out: 299.5 hits and 300
// misses. At y 100 high cannot catch the miss, since it starts at y 200.
TEST_F(InputTest, TheTopmostVisibleControlGetsTheTap) {
    struct Case { float x, y; Strings got; };
    const Case cases[] = {
        {50, 50, {"down:low", "up:low", "tap:low"}},
        {250, 250, {"down:high", "up:high", "tap:high"}},  // overlap: drawn later, on top
        {450, 450, {"down:high", "up:high", "tap:high"}},
        {299.5f, 100, {"down:low", "up:low", "tap:low"}},
        {300, 100, {}},                                    // right edge is outside
        {600, 800, {}},                                    // only a picture there
        {-5, 50, {}},
    };
    for (auto& c : cases) {
        journal().clear();
        tapAt(c.x, c.y);
        EXPECT_EQ(taps(), c.got) << c.x << ", " << c.y;
    }
    // hitTest answers without any event. At (600, 800) there is only bg, and a picture without a
    // handler or blocks_taps does not count as a hit.
    EXPECT_EQ(engine->hitTest(250, 250), stage->findChild("high"));
    EXPECT_EQ(engine->hitTest(600, 800), nullptr);
}

TEST_F(InputTest, ABackdropSwallowsTapsAndHiddenObjectsGetNone) {
    Object* zoom = stage->findChild("zoom");
    // (350, 550) lies inside item (300..420 by 500..620) and below high, which ends at y 500, so
    // nothing else could take this tap.
    tapAt(350, 550);
    EXPECT_EQ(taps(), Strings{}) << "the item's parent is hidden";

    // Showing zoom puts its backdrop above low and high. They get no down or up either, so the
    // whole press is swallowed, not just the tap.
    zoom->setActive(true);
    tapAt(50, 50);
    tapAt(250, 250);
    EXPECT_EQ(taps(), Strings{}) << "the backdrop covers low and high";
    tapAt(350, 550);
    EXPECT_EQ(taps(), Strings{"tap:item"});

    journal().clear();
    zoom->findChild("item")->setActive(false);
    tapAt(350, 550);
    EXPECT_EQ(taps(), Strings{}) << "the backdrop is under the hidden item";

    // With zoom hidden again its backdrop no longer blocks, and the press reaches low as before.
    zoom->setActive(false);
    tapAt(50, 50);
    EXPECT_EQ(taps(), (Strings{"down:low", "up:low", "tap:low"}));

    journal().clear();
    stage->findChild("low")->setActive(false);
    tapAt(50, 50);
    EXPECT_EQ(taps(), Strings{});
}

TEST_F(InputTest, ATapIsAPressAndReleaseOnTheSameControl) {
    // Press on low, release on high: low is released, nobody is tapped.
    press(InputEvent::Type::PointerDown, 50, 50);
    // The release goes to the control that was pressed, not to the one under the pointer: (450,
    // 450) is on high, yet low gets the up. A tap needs both to be the same control.
    press(InputEvent::Type::PointerUp, 450, 450);
    EXPECT_EQ(taps(), (Strings{"down:low", "up:low"}));

    // Press on nothing, release on low: a release only.
    journal().clear();
    press(InputEvent::Type::PointerDown, 600, 800);
    // With no pressed control to notify, the release goes to whatever is under the pointer, but it
    // does not count as a tap.
    press(InputEvent::Type::PointerUp, 50, 50);
    EXPECT_EQ(taps(), Strings{"up:low"});

    // Press and release in the same frame still make a tap.
    journal().clear();
    platform.pointer(InputEvent::Type::PointerDown, 50, 50);
    // The two points differ but both lie on low. What matters is the control, not the distance
    // moved.
    platform.pointer(InputEvent::Type::PointerUp, 60, 60);
    frames();
    EXPECT_EQ(taps(), (Strings{"down:low", "up:low", "tap:low"}));

    // A control hidden by its own press handler is not tapped.
    journal().clear();
    // note() calls the hook after the journal entry, so "down:low" is written before low hides
    // itself. low stays hidden for the rest of the test, which is why the next part presses high.
    Probe::hook() = [](Probe& p, const std::string& what) {
        if (what == "down") p.object()->setActive(false);
    };
    tapAt(50, 50);
    EXPECT_EQ(journalOf({"tap"}), Strings{});

    // A control removed by its press handler gets neither release nor tap.
    journal().clear();
    Probe::hook() = [](Probe& p, const std::string& what) {
        if (what == "down") p.object()->destroy();
    };
    // Both events go into one frame on purpose: the release arrives while the destroyed object is
    // still held by its parent, and it must be passed over all the same.
    platform.pointer(InputEvent::Type::PointerDown, 450, 450);
    platform.pointer(InputEvent::Type::PointerUp, 450, 450);
    frames();
    EXPECT_EQ(taps(), Strings{"down:high"});
}

// The text in the parentheses becomes the type the handler takes: an int for Num, a string with
// its spaces for Say, an object for Pick. Pick's text is a path from the control, so "." is the
// control itself and "Image" its child.
TEST_F(InputTest, BindingsCarryOneFixedArgumentAndFindTheNearestComponent) {
    // The buttons start at y 1000, below the fixture's 900 high stage, so its controls cannot
    // interfere. Only inner has a Probe of its own; the other buttons have to reach the panel's,
    // labelled "owner".
    Object* panel = make("GameScenes/panel", R"json({
      "name": "panel", "rect": [0, 0, 720, 1280],
      "components": [{ "class": "Probe", "fields": { "label": "owner" } }],
      "children": [
        { "name": "seven", "rect": [0, 1000, 100, 100], "tap": "Probe.Num(7)" },
        { "name": "minus", "rect": [100, 1000, 100, 100], "tap": "Probe.Num(-12)" },
        { "name": "words", "rect": [200, 1000, 100, 100], "tap": "Probe.Say(hello there)" },
        { "name": "self", "rect": [300, 1000, 100, 100], "tap": "Probe.Pick(.)" },
        { "name": "slot", "rect": [400, 1000, 100, 100], "tap": "Probe.Pick(Image)",
          "children": [{ "name": "Image", "rect": [0, 0, 10, 10] }] },
        { "name": "inner", "rect": [500, 1000, 100, 100], "tap": "Probe.Tap",
          "components": [{ "class": "Probe", "fields": { "label": "near" } }] }
      ]
    })json");
    ASSERT_TRUE(panel) << allErrors();
    const std::pair<float, const char*> cases[] = {
        {50, "num:owner:7"},
        {150, "num:owner:-12"},
        {250, "say:owner:hello there"},
        {350, "pick:owner:stage/panel/self"},
        {450, "pick:owner:stage/panel/slot/Image"},
        {550, "tap:near"},
    };
    // Each x is the middle of a button 100 wide, and y 1050 the middle of the row.
    for (auto& [x, want] : cases) {
        journal().clear();
        tapAt(x, 1050);
        EXPECT_EQ(journalOf({"num", "say", "pick", "tap"}), Strings{want}) << x;
    }

    // Without a component on the control or its ancestors, the one on the root named
    // like the class, and no other: live Probes elsewhere are not guessed at.
    journal().clear();
    eng::Binding b;
    std::string err;
    ASSERT_TRUE(eng::Binding::parse("Probe.Num(3)", &b, &err)) << err;
    EXPECT_EQ(b.target(), "Probe.Num(3)");
    // A null control has no ancestors to search and no root is named "Probe" yet, so the call
    // fails although several Probes are alive.
    EXPECT_FALSE(engine->call(nullptr, b));
    EXPECT_EQ(journalOf({"num"}), Strings{});
    Object* manager = engine->createRoot("Probe");
    const eng::ClassInfo* info = eng::Registry::get().find("Probe");
    // The cast holds because info was looked up as "Probe". The label is set after onCreate has
    // already run, which does no harm here since only "num" entries are compared.
    static_cast<Probe*>(manager->addComponent(info->create(), info))->label = "manager";
    EXPECT_TRUE(engine->call(nullptr, b));
    EXPECT_TRUE(engine->call(panel->findChild("seven"), b)) << "the nearest one still comes first";
    EXPECT_EQ(journalOf({"num"}), (Strings{"num:manager:3", "num:owner:3"}));

    // Parsing accepts a method that Probe does not have. The mistake shows only when the binding
    // is called, as a false result and an error line naming the target.
    ASSERT_TRUE(eng::Binding::parse("Probe.Vanish", &b, &err));
    EXPECT_FALSE(engine->call(nullptr, b));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("Probe.Vanish"), std::string::npos);
}

TEST_F(InputTest, ControlsUnderAScaledParentAreHitWhereTheyAreDrawn) {
    // Shrunk to half about its centre (360, 450): low now covers 180..330 x 225..375.
    stage->scale = {0.5f, 0.5f};
    // high is hidden so that only low can answer. Undoing the scale, (200, 250) becomes (360 - 160
    // * 2, 450 - 200 * 2) = (40, 50), inside low, while (50, 50) becomes (-260, -350), outside it.
    stage->findChild("high")->setActive(false);
    tapAt(50, 50);
    EXPECT_EQ(taps(), Strings{});
    tapAt(200, 250);
    EXPECT_EQ(taps(), (Strings{"down:low", "up:low", "tap:low"}));
}

// The change binding calls Probe.Tap, so each "tap:volume" here stands for one reported change and
// not for a tap.
TEST_F(InputTest, SliderFollowsThePointerAndReportsChanges) {
    Object* bar = make("GameScenes/bar", R"json({
      "name": "bar",
      "children": [{ "name": "volume", "rect": [100, 1100, 400, 50],
                     "components": [{ "class": "Slider", "fields": { "value": 0.25 } }, { "class": "Probe" }],
                     "change": "Probe.Tap" }]
    })json");
    ASSERT_TRUE(bar) << allErrors();
    auto* s = bar->findChild("volume")->getComponent<eng::Slider>();
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(s->value, 0.25f);
    // The track runs from x 100 to 500, so x 400 gives (400 - 100) / 400 = 0.75.
    press(InputEvent::Type::PointerDown, 400, 1120);
    EXPECT_FLOAT_EQ(s->value, 0.75f);
    // The pointer has left the bar in both directions, yet the pressed slider still follows it.
    press(InputEvent::Type::PointerMove, 0, 1300);  // dragging past the end clamps
    EXPECT_FLOAT_EQ(s->value, 0);
    press(InputEvent::Type::PointerUp, 0, 1300);
    press(InputEvent::Type::PointerMove, 300, 1120);  // not pressed: no change
    EXPECT_FLOAT_EQ(s->value, 0);
    // One report for 0.25 to 0.75 and one for 0.75 to 0. The release and the later move leave the
    // value alone and add none.
    EXPECT_EQ(journalOf({"tap"}), (Strings{"tap:volume", "tap:volume"}));
    // Values set by code are held to 0..1 too, so 2 becomes 1.
    s->setValue(2);
    EXPECT_FLOAT_EQ(s->value, 1);
    EXPECT_EQ(journalOf({"tap"}).size(), 2u) << "setValue does not report";
}

// The hook samples the key state inside low's onFrame. The filter on who() matters, as high gets
// the same callback and would double the samples.
TEST_F(InputTest, KeysAreHeldAndPressedForOneFrame) {
    Strings seen;
    Probe::hook() = [&](Probe& p, const std::string& what) {
        if (what != "frame" || p.who() != "low") return;
        seen.push_back(std::string(engine->keyHeld("C") ? "held" : "-") + (engine->keyPressed("C") ? "+pressed" : ""));
    };
    platform.key(InputEvent::Type::KeyDown, "LeftShift");
    platform.key(InputEvent::Type::KeyDown, "C");
    frames();
    EXPECT_TRUE(engine->keyHeld("LeftShift"));
    platform.key(InputEvent::Type::KeyDown, "C");  // a repeat is not a new press
    frames();
    platform.key(InputEvent::Type::KeyUp, "C");
    frames();
    platform.key(InputEvent::Type::KeyDown, "C");
    // Down and up in one frame: the key is no longer held when onFrame runs, but the press is
    // still seen, giving "-+pressed". A short press is therefore not lost between frames.
    platform.key(InputEvent::Type::KeyUp, "C");
    frames();
    frames();
    EXPECT_EQ(seen, (Strings{"held+pressed", "held", "-", "-+pressed", "-"}));
    // LeftShift got no KeyUp, so it is still held, but its press counted only in the first of
    // these frames.
    EXPECT_TRUE(engine->keyHeld("LeftShift"));
    EXPECT_FALSE(engine->keyPressed("LeftShift"));
}

}  // namespace
}  // namespace enginetest
