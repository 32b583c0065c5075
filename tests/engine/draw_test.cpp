// Drawing: only when something changed, only what is visible, in tree order; and the
// audio channels, which speak to the platform's device.
#include <algorithm>

#include "engine_fixture.h"
#include "engine/ui.h"

namespace enginetest {
namespace {

using eng::InputEvent;
using eng::Object;
using Strings = std::vector<std::string>;

// A small stage with one object for each way of drawing: pictures, a text, a fill, a colour with
// nothing to paint, and a hidden branch. The lamp has both an alpha and a half-transparent colour,
// to tell apart what its child inherits.
const char* kView = R"json({
  "name": "view", "rect": [0, 0, 720, 900],
  "children": [
    { "name": "bg", "rect": [0, 0, 720, 900], "picture": "bg.svg" },
    { "name": "lamp", "rect": [100, 100, 100, 200], "picture": "lamp.svg", "rotation": 30, "alpha": 0.5,
      "color": "#ffffff80", "tap": "Probe.Tap", "components": [{ "class": "Probe" }],
      "children": [{ "name": "glow", "rect": [0, 0, 50, 50], "picture": "glow.svg" }] },
    { "name": "label", "rect": [0, 800, 720, 100], "text": "Hello", "text_size": 40 },
    { "name": "shade", "rect": [0, 0, 720, 900], "fill": [0, 0, 0, 0.5] },
    { "name": "tint", "rect": [0, 0, 720, 900], "color": "#ff0000" },
    { "name": "zoom", "active": false, "rect": [0, 0, 720, 900], "picture": "zoom.svg",
      "children": [{ "name": "item", "rect": [300, 500, 120, 120], "picture": "item.svg" }] }
  ]
})json";

// SetUp runs one frame, so each test starts with the view already drawn once.
class DrawTest : public EngineTest {
protected:
    Object* view = nullptr;
    void SetUp() override {
        EngineTest::SetUp();
        view = make("GameScenes/view", kView);
        ASSERT_TRUE(view) << allErrors();
        frames();
    }
    FakeRenderer& r() { return platform.render; }
};

TEST_F(DrawTest, VisibleObjectsAreDrawnInTreeOrderWithTheirAlpha) {
    EXPECT_TRUE(engine->redrewLastFrame());
    EXPECT_EQ(r().drawn(), (Strings{"bg.svg", "lamp.svg", "glow.svg", "Hello"}));
    // One call more than the names above: the shade's fill is a draw call, but drawn() does not
    // list it.
    ASSERT_EQ(r().calls.size(), 5u);
    EXPECT_EQ(r().calls[4].kind, "fill") << "a fill colours its rectangle; a colour alone draws nothing";
    EXPECT_FLOAT_EQ(r().calls[4].color.a, 0.5f);

    const DrawCall* lamp = r().find("lamp.svg");
    EXPECT_FLOAT_EQ(lamp->rect.x, 100);
    EXPECT_FLOAT_EQ(lamp->rect.h, 200);
    EXPECT_FLOAT_EQ(lamp->degrees, 30);
    EXPECT_NEAR(lamp->color.a, 0.5f * 128 / 255.f, 1e-4);  // own alpha x colour alpha
    // The glow gets the lamp's alpha of 0.5 but not the alpha of the lamp's colour; with both it
    // would be about 0.25.
    EXPECT_FLOAT_EQ(r().find("glow.svg")->color.a, 0.5f) << "alpha passes down to children";
    EXPECT_FLOAT_EQ(r().find("glow.svg")->degrees, 0) << "rotation turns only the object's own picture";

    view->findChild("zoom")->setActive(true);
    frames();
    EXPECT_EQ(r().drawn(), (Strings{"bg.svg", "lamp.svg", "glow.svg", "Hello", "zoom.svg", "item.svg"}));
    // Hiding the lamp takes its glow off the screen too, though the glow's own flag is not
    // touched.
    view->findChild("lamp")->setActive(false);
    view->findChild("zoom/item")->setActive(false);
    frames();
    EXPECT_EQ(r().drawn(), (Strings{"bg.svg", "Hello", "zoom.svg"}));
    // The item is switched on while its parent is switched off: an object is drawn only if its
    // ancestors are active as well.
    view->findChild("zoom/item")->setActive(true);
    view->findChild("zoom")->setActive(false);
    frames();
    EXPECT_EQ(r().drawn(), (Strings{"bg.svg", "Hello"}));
}

// The creation order differs from the drawing order on purpose. The badge's root is made before
// the others yet drawn last at layer 5, and the last one made comes first at layer -1. The kept
// object comes after the scene's own pictures.
TEST_F(DrawTest, RootsAreDrawnByLayerAndKeptObjectsAfterTheScene) {
    Object* top = engine->createRoot("top");
    top->layer = 5;
    top->addChild(std::make_shared<Object>("badge"))->addComponent(
        eng::Registry::get().find("Image")->create(), eng::Registry::get().find("Image"));
    // The cast relies on the Image just added being the last component of the badge.
    static_cast<eng::Image*>(top->findChild("badge")->components().back().get())->picture.path = "badge.svg";
    Object* kept = make("GameScenes/kept", R"json({ "name": "kept", "picture": "kept.svg" })json");
    engine->keepAlive(kept->parent());
    Object* under = make("GameScenes/under", R"json({ "name": "under", "picture": "under.svg" })json");
    under->parent()->layer = -1;
    frames();
    EXPECT_EQ(r().drawn(), (Strings{"under.svg", "bg.svg", "lamp.svg", "glow.svg", "Hello", "kept.svg", "badge.svg"}));
}

// The counter of drawn frames must stand still while the engine goes on running frames.
TEST_F(DrawTest, AnIdleFrameDrawsNothing) {
    int drawn = r().frames;
    frames(3);
    EXPECT_FALSE(engine->redrewLastFrame());
    EXPECT_EQ(r().frames, drawn);

    // `settling`: frames that still redraw after the first, each for a change of its
    // own (a tap's pressed look ending); after them, nothing changes and nothing is drawn.
    struct Case { const char* what; std::function<void()> act; bool redraw; int settling = 0; };
    // Taken once for all the cases. The text pointer is of no use after the "remove" case destroys
    // the label, so cases that set the text must stay before it.
    Object* lamp = view->findChild("lamp");
    auto* text = view->findChild("label")->getComponent<eng::Text>();
    // The cases run in order on the same view, each from the state the last one left: "show again"
    // changes nothing only because "show" came first. An action that leads to no visible change
    // must not cause a redraw.
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"show", [&] { view->findChild("zoom")->setActive(true); }, true},
        {"show again", [&] { view->findChild("zoom")->setActive(true); }, false},
        {"same text", [&] { text->setText("Hello"); }, false},
        {"new text", [&] { text->setText("Bye"); }, true},
        {"new picture", [&] { lamp->getComponent<eng::Image>()->setPicture({"lamp_on.svg"}); }, true},
        {"tap on a control", [&] { view->findChild("zoom")->setActive(false); frames();
                                   platform.pointer(InputEvent::Type::PointerDown, 150, 150);
                                   frames();
                                   platform.pointer(InputEvent::Type::PointerUp, 150, 150); }, true, 1},
        {"tap on nothing", [&] { platform.pointer(InputEvent::Type::PointerDown, 600, 1200);
                                 frames();
                                 platform.pointer(InputEvent::Type::PointerUp, 600, 1200); }, false},
        {"a key", [&] { platform.key(InputEvent::Type::KeyDown, "C"); }, false},
        {"remove", [&] { view->findChild("label")->destroy(); }, true},
        {"new object", [&] { make("GameScenes/more", R"json({ "name": "more", "picture": "more.svg" })json", view); }, true},
    };
    for (auto& c : cases) {
        c.act();
        frames();
        EXPECT_EQ(engine->redrewLastFrame(), c.redraw) << c.what;
        for (int i = 0; i < c.settling; ++i) {
            frames();
            EXPECT_TRUE(engine->redrewLastFrame()) << c.what << ": settling frame " << i;
        }
        frames();
        EXPECT_FALSE(engine->redrewLastFrame()) << "the frame after " << c.what;
    }
    // The last frames were idle, so this still reads the calls of the last frame that drew. The
    // label is gone and the zoom is hidden again.
    EXPECT_EQ(r().drawn(), (Strings{"bg.svg", "lamp_on.svg", "glow.svg", "more.svg"}));
}

// The pressed look: drawn only, from the frame of the press until the release and
// for two frames at the least; a driver tap (down, frame, up, frame, frame) ends unpressed.
const char* kPad = R"json({
  "name": "pad", "rect": [0, 0, 720, 900],
  "children": [
    { "name": "backdrop", "rect": [0, 0, 720, 900], "picture": "backdrop.svg", "blocks_taps": true },
    { "name": "btn", "rect": [100, 100, 200, 100], "picture": "btn.svg", "tap": "Probe.Tap",
      "components": [{ "class": "Probe" }],
      "children": [{ "name": "label", "rect": [0, 0, 200, 100], "text": "OK", "text_color": "#806040" }] },
    { "name": "row", "rect": [400, 100, 200, 200], "children": [
      { "name": "s0", "rect": [0, 0, 200, 200], "picture": "s0.svg", "down": "Probe.Down", "components": [{ "class": "Probe" }] },
      { "name": "s1", "rect": [0, 0, 200, 200], "picture": "s1.svg", "down": "Probe.Down", "active": false,
        "components": [{ "class": "Probe" }] } ] },
    { "name": "flash", "rect": [0, 600, 100, 100], "picture": "flash.svg",
      "children": [{ "name": "inner", "rect": [0, 0, 50, 50], "fill": [1, 1, 1, 1] }] }
  ]
})json";

// Loads a pad with a tap button over a backdrop that blocks taps, a pair of stacked parts of which
// one is shown, and a picture with a filled child, then draws it once.
class PressTest : public EngineTest {
protected:
    Object* pad = nullptr;
    void SetUp() override {
        EngineTest::SetUp();
        pad = make("GameScenes/pad", kPad);
        ASSERT_TRUE(pad) << allErrors();
        frames();
    }
    FakeRenderer& r() { return platform.render; }
    // Gives a blank call when nothing was drawn under that name, so that a test fails on its
    // values and does not follow a null pointer. Read the result before the next frame that draws,
    // since that replaces the recorded calls.
    const DrawCall& drawnOf(const std::string& what) {
        static DrawCall none{"none", "", {}, {}};
        const DrawCall* c = r().find(what);
        return c ? *c : none;
    }
    void down(float x, float y) { platform.pointer(InputEvent::Type::PointerDown, x, y); }
    void up(float x, float y) { platform.pointer(InputEvent::Type::PointerUp, x, y); }
};

TEST_F(PressTest, AHeldPressDrawsTheControlPressedInUntilTheRelease) {
    Object* btn = pad->findChild("btn");
    const float k = eng::Engine::kPressShade, depth = eng::Engine::kPressDepth;
    // Inside the button, which spans 100 to 300 across and 100 to 200 down.
    down(150, 150);
    frames();
    EXPECT_EQ(engine->pressedLook(), btn) << "from the frame of the press itself";
    EXPECT_TRUE(engine->redrewLastFrame());
    const DrawCall& pressed = drawnOf("btn.svg");
    EXPECT_FLOAT_EQ(pressed.rect.y, 100 + depth);
    EXPECT_FLOAT_EQ(pressed.rect.h, 100);
    EXPECT_FLOAT_EQ(pressed.color.r, k);
    EXPECT_FLOAT_EQ(pressed.color.a, 1);
    // Its children sink and darken with it; the rest of the stage does not.
    EXPECT_FLOAT_EQ(drawnOf("OK").rect.y, 100 + depth);
    // The shade multiplies into the text's own colour: 0x80 / 255 is about 0.5, so the red drawn
    // is about half of k.
    EXPECT_NEAR(drawnOf("OK").color.r, k * 0x80 / 255.f, 1e-4);
    EXPECT_FLOAT_EQ(drawnOf("s0.svg").color.r, 1);
    EXPECT_FLOAT_EQ(drawnOf("backdrop.svg").rect.y, 0);
    frames(5);
    EXPECT_FALSE(engine->redrewLastFrame()) << "held without change: idle frames";
    EXPECT_EQ(engine->pressedLook(), btn) << "held past the least time";
    // The press has already outlasted the least time, so the look ends in the very frame that
    // handles the release, unlike after a quick tap.
    up(150, 150);
    frames();
    EXPECT_EQ(journalOf({"tap"}), (Strings{"tap:btn"})) << "the tap itself is untouched";
    EXPECT_EQ(engine->pressedLook(), nullptr);
    EXPECT_TRUE(engine->redrewLastFrame());
    EXPECT_FLOAT_EQ(drawnOf("btn.svg").rect.y, 100);
    EXPECT_FLOAT_EQ(drawnOf("btn.svg").color.r, 1);
    frames();
    EXPECT_FALSE(engine->redrewLastFrame());
}

// A quick tap shows the look for a moment all the same: drawn pressed in the frame of
// the press and the next, unpressed again (one redraw) in the third, then idle.
TEST_F(PressTest, AQuickTapShowsTheLookForTwoFrames) {
    const float in = 100 + eng::Engine::kPressDepth;
    struct Case {
        const char* what;
        // With 0 both events reach the engine in the same frame. The second frame then has nothing
        // new to draw, and its y is the one recorded in the first. With 1 the release redraws the
        // second frame, still pressed in.
        int upAfter;                    // frames between the down and the up
        std::vector<float> y;           // the button's top, drawn in each frame from the press
        std::vector<bool> redrew;
    };
    const Case cases[] = {
        {"down and up in one frame", 0, {in, in, 100, 100}, {true, false, true, false}},
        {"up in the next frame, as a driver tap", 1, {in, in, 100, 100}, {true, true, true, false}},
    };
    for (auto& c : cases) {
        // Emptied for each case, so the check for exactly one tap does not count the taps of
        // earlier cases.
        journal().clear();
        std::vector<float> y;
        std::vector<bool> redrew;
        down(150, 150);
        for (int f = 0; f < 4; ++f) {
            // The release is queued before the frame runs, so it belongs to frame f itself.
            if (f == c.upAfter) up(150, 150);
            frames();
            y.push_back(drawnOf("btn.svg").rect.y);
            redrew.push_back(engine->redrewLastFrame());
        }
        EXPECT_EQ(y, c.y) << c.what;
        EXPECT_EQ(redrew, c.redrew) << c.what;
        EXPECT_EQ(engine->pressedLook(), nullptr) << c.what;
        EXPECT_EQ(journalOf({"tap"}), (Strings{"tap:btn"})) << c.what << ": one tap, as without the look";
    }
}

TEST_F(PressTest, ADriverTapOrAPressDraggedOffEndsUnpressed) {
    tapAt(150, 150);
    frames();  // the driver's tap runs one frame more than tapAt
    EXPECT_EQ(engine->pressedLook(), nullptr);
    EXPECT_FLOAT_EQ(drawnOf("btn.svg").rect.y, 100) << "the driver's last frame of a tap draws it unpressed";
    frames();
    EXPECT_FALSE(engine->redrewLastFrame());
    down(150, 150);
    // Held for three frames, longer than the least time of two, so the look can end in the same
    // frame as the release.
    frames(3);
    EXPECT_EQ(engine->pressedLook(), pad->findChild("btn"));
    // This point is over the backdrop, away from the button: the look ends, but the journal keeps
    // only the tap made at the start.
    up(650, 850);
    frames();
    EXPECT_EQ(engine->pressedLook(), nullptr);
    EXPECT_EQ(journalOf({"tap"}), (Strings{"tap:btn"})) << "released elsewhere: no second tap";
}

// The two parts share one rectangle. The handler of the press hides s0 and shows s1 at the same
// spot, so the look must move to the part now under the pointer, or nothing would be seen pressed.
TEST_F(PressTest, APartThatShowsItsNextStateOnThePressHandsTheLookOn) {
    Probe::hook() = [&](Probe& p, const std::string& what) {
        if (what != "down" || p.who() != "s0") return;
        pad->findChild("row/s0")->setActive(false);
        pad->findChild("row/s1")->setActive(true);
    };
    down(500, 200);
    frames(2);
    EXPECT_EQ(engine->pressedLook(), pad->findChild("row/s1"));
    // The part lies at 0 within a row at 100, so pressed in it is drawn at 100 plus the depth.
    EXPECT_FLOAT_EQ(drawnOf("s1.svg").rect.y, 100 + eng::Engine::kPressDepth);
    up(500, 200);
    frames();
    EXPECT_EQ(engine->pressedLook(), nullptr);
}

TEST_F(PressTest, NoLookForWhatOnlyBlocksTapsNorForARemovedControl) {
    // Only the backdrop lies here; it stops taps but has no handler of its own.
    down(650, 850);
    frames(2);
    EXPECT_EQ(engine->pressedLook(), nullptr);
    up(650, 850);
    frames();
    // The button destroys itself in its own tap, while its pressed look may still be due. The
    // second press at the same point then finds only the backdrop, and neither a look nor the
    // picture may remain.
    Probe::hook() = [&](Probe& p, const std::string& what) {
        if (what == "tap") p.object()->destroy();
    };
    tapAt(150, 150);
    down(150, 150);
    frames(2);
    EXPECT_EQ(engine->pressedLook(), nullptr);
    EXPECT_EQ(r().find("btn.svg"), nullptr);
}

TEST_F(PressTest, AnObjectTintMultipliesIntoItsSubtree) {
    pad->findChild("flash")->tint = eng::Color{1, 0.5f, 0.5f, 0.8f};
    // The tint is written straight into the field, so the engine has to be told that the picture
    // changed.
    engine->markDirty();
    frames();
    // The pad holds a single fill, the white child of the flash, so the colour found is the
    // parent's tint itself: 1 * 0.5 for green and 1 * 0.8 for alpha.
    auto fill = std::find_if(r().calls.begin(), r().calls.end(), [](const DrawCall& c) { return c.kind == "fill"; });
    ASSERT_NE(fill, r().calls.end());
    EXPECT_FLOAT_EQ(fill->color.g, 0.5f);
    EXPECT_FLOAT_EQ(fill->color.a, 0.8f);
    EXPECT_FLOAT_EQ(drawnOf("flash.svg").color.b, 0.5f);
    EXPECT_FLOAT_EQ(drawnOf("flash.svg").rect.y, 600);
    EXPECT_FLOAT_EQ(drawnOf("btn.svg").color.g, 1);
}

// Uses its own fake platform and engine instead of the fixture, and reads the device's log for
// what the channels passed on.
TEST(AudioChannelTest, ChannelsDriveTheDevice) {
    FakePlatform platform;
    std::string dir = testing::TempDir();
    eng::Engine engine(platform, {dir, dir + "ge-engine-audio.db"});
    Object* root = engine.createRoot("sound");
    auto* info = eng::Registry::get().find("AudioChannel");
    ASSERT_TRUE(info);
    auto* music = static_cast<eng::AudioChannel*>(root->addComponent(info->create(), info));
    music->bus = eng::AudioBus::Music;
    music->clip = "sounds/bgm.ogg";
    music->loop = true;
    music->play();
    EXPECT_TRUE(music->isPlaying());
    // Volumes are held to the range 0 to 1: 1.5 reaches the device as 1, and -1 is stored as 0.
    music->setVolume(1.5f);
    EXPECT_FLOAT_EQ(platform.sound.volume[int(eng::AudioBus::Music)], 1);
    music->setVolume(-1);
    EXPECT_FLOAT_EQ(music->volume, 0);
    music->stop();
    EXPECT_FALSE(music->isPlaying());
    // No bus is set on this channel; the log shows that it plays on the effects bus.
    auto* effects = static_cast<eng::AudioChannel*>(root->addComponent(info->create(), info));
    effects->playOneShot("sounds/se0.ogg");
    // An empty name plays nothing and leaves no line in the log.
    effects->playOneShot("");
    effects->play();  // no clip held: nothing
    // The volume changes leave no line here either, so three entries are the whole log.
    EXPECT_EQ(platform.sound.log,
              (Strings{"play music sounds/bgm.ogg loop", "stop music", "oneshot effects sounds/se0.ogg"}));
    std::filesystem::remove(dir + "ge-engine-audio.db");
}

}  // namespace
}  // namespace enginetest
