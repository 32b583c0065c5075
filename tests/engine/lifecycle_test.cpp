// Component callbacks, creation inside handlers, deferred removal, scenes and
// objects kept alive across them.
#include "engine_fixture.h"

namespace enginetest {
namespace {

using eng::InputEvent;
using eng::Object;
using eng::ObjRef;
using Strings = std::vector<std::string>;

using LifecycleTest = EngineTest;

// The labels a and b tell parent and child apart in the journal, so the tests can check that the
// parent comes first.
const char* kPair = R"json({
  "name": "pair",
  "components": [{ "class": "Probe", "fields": { "label": "a" } }],
  "children": [{ "name": "kid", "components": [{ "class": "Probe", "fields": { "label": "b" } }] }]
})json";

// Each step runs for both components before the next step begins, parent before child: first
// frames, then every-frame callbacks, then due timers, then gui.
TEST_F(LifecycleTest, CallbacksRunInFrameOrder) {
    ASSERT_TRUE(make("GameScenes/pair", kPair));
    EXPECT_EQ(journal(), (Strings{"create:a", "create:b"}));  // at once, before any frame

    journal().clear();
    // A delay of 0 does not run the function at once. It waits for the next frame and fires
    // between the frame and gui callbacks.
    engine->invoke(engine->findComponent<Probe>(), 0, [] { journal().push_back("timer"); });
    frames();
    EXPECT_EQ(journal(), (Strings{"first:a", "first:b", "frame:a", "frame:b", "timer", "gui:a", "gui:b"}));

    journal().clear();
    frames();
    EXPECT_EQ(journal(), (Strings{"frame:a", "frame:b", "gui:a", "gui:b"}));

    journal().clear();
    platform.event(InputEvent::Type::Pause);
    // Events are only queued by the platform; the frame delivers them. Pause and resume reach the
    // same callback with true and then false, noted as 1 and 0.
    frames();
    platform.event(InputEvent::Type::Resume);
    frames();
    EXPECT_EQ(journalOf({"pause"}), (Strings{"pause:a:1", "pause:b:1", "pause:a:0", "pause:b:0"}));

    journal().clear();
    EXPECT_FALSE(engine->quitRequested());
    // A Quit event only raises quitRequested(). The onQuit callbacks wait until the caller runs
    // quit().
    platform.event(InputEvent::Type::Quit);
    frames();
    EXPECT_TRUE(engine->quitRequested());
    EXPECT_EQ(journalOf({"quit"}), Strings{}) << "the caller decides when to quit";
    engine->quit();
    EXPECT_EQ(journalOf({"quit"}), (Strings{"quit:a", "quit:b"}));
}

// The label is empty, so the entry "create:coded" needs object()->name. The component must
// therefore be attached to its object before onCreate runs.
TEST_F(LifecycleTest, AComponentAddedByCodeRunsLikeOneFromATemplate) {
    Object* o = engine->createRoot("coded");
    auto* info = eng::Registry::get().find("Probe");
    ASSERT_TRUE(info);
    auto* p = static_cast<Probe*>(o->addComponent(info->create(), info));
    EXPECT_EQ(p->object(), o);
    EXPECT_EQ(o->getComponent("Probe"), p);
    EXPECT_EQ(journal(), Strings{"create:coded"}) << "created at once";
    frames();
    EXPECT_EQ(journalOf({"first", "frame"}), (Strings{"first:coded", "frame:coded"}));
}

TEST_F(LifecycleTest, HiddenObjectsGetNoFramesAndTheirFirstFrameWaitsUntilShown) {
    Object* pair = make("GameScenes/pair", kPair);
    ASSERT_TRUE(pair);
    // Hidden before its first frame but after its creation: kid has had onCreate, while
    // onFirstFrame is still owed.
    pair->findChild("kid")->setActive(false);
    frames(2);
    EXPECT_EQ(journalOf({"first", "frame"}), (Strings{"first:a", "frame:a", "frame:a"}));

    journal().clear();
    pair->findChild("kid")->setActive(true);
    frames();
    // first:b comes ahead of frame:a even though a is the parent, because pending first frames run
    // before the every-frame callbacks begin.
    EXPECT_EQ(journalOf({"first", "frame"}), (Strings{"first:b", "frame:a", "frame:b"}));

    // Hiding the parent stops the child too; showing it again runs no second first frame.
    journal().clear();
    // The hidden frame adds nothing, so the single pair of entries comes from the frame after the
    // parent is shown again.
    pair->setActive(false);
    frames();
    pair->setActive(true);
    frames();
    EXPECT_EQ(journalOf({"first", "frame"}), (Strings{"frame:a", "frame:b"}));
}

// A popup made by a tap handler: its creation steps run inside instantiate, its first
// frame before the next frame's input and before its own first every-frame step.
TEST_F(LifecycleTest, ObjectsMadeInAHandlerAreCreatedAtOnceAndStartNextFrame) {
    // Only the file is written here; the handler loads it. The popup covers y 0..900 and the
    // button sits at y 1000, so the two never compete for a tap.
    write("GameScenes/popup", R"json({
      "name": "popup", "rect": [0, 0, 720, 900],
      "tap": "Probe.Tap",
      "components": [{ "class": "Probe" }]
    })json");
    Object* opener = make("GameScenes/opener", R"json({
      "name": "opener",
      "children": [{ "name": "button", "rect": [0, 1000, 100, 100], "tap": "Probe.Tap",
                     "components": [{ "class": "Probe" }] }]
    })json");
    ASSERT_TRUE(opener);
    Object* made = nullptr;
    Strings seenInsideHandler;
    Probe::hook() = [&](Probe& p, const std::string& what) {
        // The test for "button" keeps the popup's own tap from making another popup through the
        // same hook.
        if (what == "tap" && p.who() == "button") {
            auto t = engine->loadTemplate("GameScenes/popup");
            ASSERT_TRUE(t);
            made = engine->instantiate(*t, opener);
            // Taken before the handler returns, this copy shows that onCreate ran inside
            // instantiate and not at some later point in the frame.
            seenInsideHandler = journalOf({"create:popup"});
            journal().push_back("handler end");
        }
    };
    frames();
    journal().clear();
    // The tap is handled in the second of the two frames that tapAt() runs. The journal then
    // covers the rest of that frame, in which the popup must take no first, frame or gui step.
    tapAt(50, 1050);
    ASSERT_TRUE(made);
    EXPECT_EQ(seenInsideHandler, Strings{"create:popup"});
    EXPECT_EQ(journalOf({"first:popup", "frame:popup", "gui:popup"}), Strings{})
        << "the popup ran steps in the frame it was made";

    // Next frame: a tap lands on the popup; its first frame comes first.
    journal().clear();
    platform.pointer(InputEvent::Type::PointerDown, 300, 300);
    platform.pointer(InputEvent::Type::PointerUp, 300, 300);
    frames();
    EXPECT_EQ(journalOf({"first:popup", "tap:popup", "frame:popup"}),
              (Strings{"first:popup", "tap:popup", "frame:popup"}));
}

TEST_F(LifecycleTest, RemovalWaitsForTheEndOfTheFrame) {
    Object* room = make("GameScenes/room", R"json({
      "name": "room",
      "children": [
        { "name": "door", "rect": [0, 0, 200, 200], "tap": "Probe.Tap", "picture": "door.svg",
          "components": [{ "class": "Probe" }],
          "children": [{ "name": "knob", "rect": [10, 10, 20, 20] }] },
        { "name": "wall", "components": [{ "class": "Probe" }] }
      ]
    })json");
    ASSERT_TRUE(room);
    // The ObjRef turns false once its object is freed. A plain pointer kept across the frame could
    // not tell.
    ObjRef door(room->findChild("door"));
    Strings after;
    Probe::hook() = [&](Probe& p, const std::string& what) {
        if (what != "tap") return;
        Object* self = p.object();
        // destroy() only marks the object. The handler is still running on one of its components,
        // so freeing it here would pull the object from under the code that called it.
        self->destroy();
        // The rest of the handler still works on the object and its children.
        after.push_back(self->name);
        after.push_back(self->findChild("knob") ? "knob" : "no knob");
        after.push_back(p.object() == self ? "same" : "moved");
        after.push_back(door ? "ref live" : "ref dead");
        after.push_back(self->getComponent<Probe>() == &p ? "component" : "no component");
    };
    frames();
    // Two taps in one frame: the first removes the door, the second finds nothing there.
    platform.pointer(InputEvent::Type::PointerDown, 50, 50);
    platform.pointer(InputEvent::Type::PointerUp, 50, 50);
    platform.pointer(InputEvent::Type::PointerDown, 50, 50);
    platform.pointer(InputEvent::Type::PointerUp, 50, 50);
    // Clearing after the events were queued loses nothing, since they are not handled until
    // frames() runs.
    journal().clear();
    frames();
    EXPECT_EQ(after, (Strings{"door", "knob", "same", "ref live", "component"}));
    EXPECT_EQ(journalOf({"tap"}), Strings{"tap:door"});
    // The reference was live inside the handler and is dead after the same frame, so the removal
    // happened between the two.
    EXPECT_FALSE(door) << "freed at the end of the frame";
    EXPECT_EQ(room->findChild("door"), nullptr);
    EXPECT_EQ(room->children().size(), 1u);
    // The picture is gone after that very frame too; the removed door does not linger on screen
    // for one more.
    EXPECT_EQ(platform.render.find("door.svg"), nullptr);
}

TEST_F(LifecycleTest, RemovedComponentGoesAtTheEndOfTheFrameAndItsObjectStays) {
    Object* pair = make("GameScenes/pair", kPair);
    ASSERT_TRUE(pair);
    frames();
    auto* a = pair->getComponent<Probe>();
    a->removeSelf();
    // The list and the lookup differ until the frame ends: components() still holds the removed
    // component, while getComponent already passes over it.
    EXPECT_EQ(pair->components().size(), 1u) << "still held until the end of the frame";
    EXPECT_EQ(pair->getComponent<Probe>(), nullptr);
    journal().clear();
    frames();
    // No frame:a or gui:a appears, so a removed component stops getting callbacks at once. After
    // this frame pair no longer holds it, and the pointer a must not be used.
    EXPECT_EQ(journal(), (Strings{"frame:b", "gui:b"}));
    EXPECT_TRUE(pair->components().empty());
    EXPECT_EQ(pair->findChild("kid")->getComponent<Probe>()->label, "b");
}

// Two roots, each with a child, let the test keep a whole root in one case and a child without its
// parent in the other.
const char* kSceneOne = R"json({
  "name": "One",
  "objects": [
    { "name": "keeper", "components": [{ "class": "Probe" }],
      "children": [{ "name": "badge", "components": [{ "class": "Probe" }] }] },
    { "name": "stage", "components": [{ "class": "Probe" }],
      "children": [{ "name": "pocket", "components": [{ "class": "Probe" }] }] }
  ]
})json";
// The picture lets the test see whether the new scene was drawn, not merely created.
const char* kSceneTwo = R"json({
  "name": "Two",
  "objects": [{ "name": "newcomer", "picture": "two.svg", "components": [{ "class": "Probe" }] }]
})json";

TEST_F(LifecycleTest, SceneLoadTakesEffectAtTheEndOfTheFrameAndKeepsKeptObjects) {
    write("scenes/One", kSceneOne);
    write("scenes/Two", kSceneTwo);
    // startScene switches at once, with no frame needed, and creates the objects in file order,
    // each parent before its child. loadScene, used below, waits for the end of the frame.
    ASSERT_TRUE(engine->startScene("One")) << allErrors();
    EXPECT_EQ(engine->activeSceneName(), "One");
    EXPECT_EQ(journalOf({"create"}), (Strings{"create:keeper", "create:badge", "create:stage", "create:pocket"}));
    frames();

    // Keeping a root keeps what is under it: badge survives without a call of its own.
    engine->keepAlive(engine->find("keeper"));
    engine->keepAlive(engine->find("pocket"));  // a child: kept on its own
    ObjRef stage(engine->find("stage"));
    Strings inHandler;
    Probe::hook() = [&](Probe& p, const std::string& what) {
        // The frame() call above was the first and this is the second, so the count of 2 makes the
        // hook ask for the new scene just once. Inside the handler the old scene must still be
        // whole.
        if (what == "frame" && p.who() == "keeper" && engine->frameCount() == 2) {
            engine->loadScene("Two");
            inHandler.push_back(engine->activeSceneName());
            inHandler.push_back(engine->find("stage") ? "stage" : "no stage");
        }
    };
    journal().clear();
    frames();
    EXPECT_EQ(inHandler, (Strings{"One", "stage"}));
    EXPECT_EQ(engine->activeSceneName(), "Two");
    EXPECT_FALSE(stage);
    EXPECT_EQ(engine->find("stage"), nullptr);
    ASSERT_TRUE(engine->find("keeper"));
    ASSERT_TRUE(engine->find("badge"));
    ASSERT_TRUE(engine->find("pocket"));
    ASSERT_TRUE(engine->find("newcomer"));
    // The new scene was created, not the kept objects again, and drawn in that frame.
    EXPECT_EQ(journalOf({"create"}), Strings{"create:newcomer"});
    EXPECT_TRUE(engine->redrewLastFrame());
    EXPECT_TRUE(platform.render.find("two.svg"));

    journal().clear();
    Probe::hook() = nullptr;
    frames();
    // Objects of the new scene run ahead of the kept ones. Only newcomer has a first frame, as the
    // others had theirs in the old scene.
    EXPECT_EQ(journalOf({"first", "frame"}),
              (Strings{"first:newcomer", "frame:newcomer", "frame:keeper", "frame:badge", "frame:pocket"}));

    // Loading the same scene again rebuilds it; kept objects stay single.
    engine->loadScene("Two");
    frames();
    // An old newcomer left behind, or a second copy of a kept object, would push the count above
    // four.
    EXPECT_EQ(engine->findWithTag("").size(), 4u);  // newcomer, keeper, badge, pocket

    // A kept object can still be removed.
    engine->find("pocket")->destroy();
    frames();
    EXPECT_EQ(engine->find("pocket"), nullptr);
    // pocket had become a root when its parent went away with the old scene, so removing it takes
    // the roots from three to two.
    EXPECT_EQ(engine->roots().size(), 2u);  // newcomer, keeper
}

TEST_F(LifecycleTest, ABadSceneIsRefusedAndTheCurrentOneStays) {
    write("scenes/One", kSceneOne);
    // The file parses but names an unknown class, so this load fails later than that of "Missing",
    // which is never written at all.
    write("scenes/Broken", R"json({ "name": "Broken", "objects": [{ "name": "x", "components": [{ "class": "Nope" }] }] })json");
    ASSERT_TRUE(engine->startScene("One"));
    EXPECT_FALSE(engine->startScene("Missing"));
    EXPECT_EQ(engine->activeSceneName(), "One");
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("Missing"), std::string::npos) << allErrors();

    errors.clear();
    // loadScene returns no result to check here: the failure shows only after the frame, in the
    // log. The old scene must not be torn down before the new one is known to load.
    engine->loadScene("Broken");
    frames();
    EXPECT_EQ(engine->activeSceneName(), "One");
    EXPECT_TRUE(engine->find("stage"));
    ASSERT_FALSE(errors.empty());
    // The line has to name both the scene file and the class, so that a content author can find
    // the mistake.
    EXPECT_NE(errors.back().find("scenes/Broken"), std::string::npos) << allErrors();
    EXPECT_NE(errors.back().find("Nope"), std::string::npos) << allErrors();
}

}  // namespace
}  // namespace enginetest
