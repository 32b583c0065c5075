// Prefetch: what the engine asks the renderer to get ready, at which sizes, and when.
#include "engine_fixture.h"

namespace enginetest {
namespace {

using Strings = std::vector<std::string>;

const char* kStage = R"json({
  "name": "stage", "rect": [0, 0, 720, 900],
  "children": [
    { "name": "bg", "rect": [0, 0, 720, 900], "picture": "bg.svg" },
    { "name": "lamp", "rect": [100, 100, 100, 200], "picture": "lamp.svg",
      "children": [{ "name": "glow", "rect": [0, 0, 50, 50], "picture": "glow.svg" }] },
    { "name": "big", "template": "Pieces/knob", "rect": [0, 0, 30, 40], "scale": 2 },
    { "name": "zoom", "active": false, "rect": [0, 0, 720, 900], "picture": "zoom.svg",
      "children": [{ "name": "item", "rect": [300, 500, 120, 120], "picture": "item.svg" }] }
  ]
})json";
const char* kKnob = R"json({ "name": "knob", "rect": [0, 0, 10, 10], "picture": "knob.svg" })json";

class PrefetchTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        write("Pieces/knob", kKnob);
        write("GameScenes/stage", kStage);
    }
    FakeRenderer& r() { return platform.render; }
    // "path WxH" for every prefetch so far.
    Strings asked() const {
        Strings out;
        for (auto& c : platform.render.prefetched)
            out.push_back(c.what + " " + std::to_string(int(c.rect.w)) + "x" + std::to_string(int(c.rect.h)));
        return out;
    }
};

TEST_F(PrefetchTest, TemplateGivesItsShownPicturesAtTheirBuiltSizes) {
    frames(3);  // nothing changes from here: idle frames
    r().prefetched.clear();
    engine->prefetchTemplate("GameScenes/stage", nullptr);
    frames(1);
    // A nested template takes the outer placement; the hidden zoom view waits.
    EXPECT_EQ(asked(), (Strings{"bg.svg 720x900", "lamp.svg 100x200", "glow.svg 50x50", "knob.svg 60x80"}));
    EXPECT_EQ(engine->prefetchQueued(), 0u);
}

TEST_F(PrefetchTest, LiveObjectGivesItsHiddenPartsToo) {
    eng::Object* stage = make("GameScenes/stage2", kStage);
    ASSERT_TRUE(stage) << allErrors();
    frames(3);
    r().prefetched.clear();
    engine->prefetchObject(stage);
    frames(1);
    Strings got = asked();
    for (const char* want : {"zoom.svg 720x900", "item.svg 120x120", "knob.svg 60x80"})
        EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << want;
}

// The store's fill takes hidden parts and the pictures components swap in, and a
// list handed over again (after every move, in that stage's order) walks no
// template twice at the same placement.
TEST_F(PrefetchTest, FillTakesEverythingAStageCanShowAndEachTemplateOnce) {
    write("GameScenes/look", R"json({ "name": "look", "rect": [0, 0, 720, 900], "picture": "plain.svg",
      "components": [{ "class": "Probe", "fields": { "label": "other.svg" } }] })json");
    frames(3);
    engine->fillTemplates({"GameScenes/stage", "GameScenes/look"}, {720, 900}, {1, 1});
    frames(2);
    Strings got = r().filled;
    for (const char* want : {"bg.svg 720x900", "zoom.svg 720x900", "item.svg 120x120", "knob.svg 60x80",
                             "plain.svg 720x900", "other.svg 720x900"})
        EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << want;
    r().filled.clear();
    engine->fillTemplates({"GameScenes/look", "GameScenes/stage"}, {720, 900}, {1, 1});
    frames(2);
    EXPECT_TRUE(r().filled.empty()) << r().filled.size() << " pictures handed over again";
    engine->fillTemplates({"GameScenes/look"}, {720, 900}, {0.5f, 0.5f});
    frames(1);
    EXPECT_EQ(r().filled, (Strings{"plain.svg 360x450", "other.svg 360x450"})) << "another placement is new";
}

TEST_F(PrefetchTest, FrameThatAnswersAChangeIsNotDelayedByPrefetch) {
    frames(3);
    engine->prefetchTemplate("GameScenes/stage", nullptr);
    r().prefetched.clear();
    engine->markDirty();  // a tap: this frame redraws, the queue waits
    frames(1);
    EXPECT_TRUE(engine->redrewLastFrame());
    EXPECT_EQ(engine->prefetchQueued(), 1u);
    frames(1);  // idle again
    EXPECT_EQ(engine->prefetchQueued(), 0u);
}

TEST_F(PrefetchTest, DrawnFrameAsksForItsOwnPicturesFirstAndNothingWhenNotDrawing) {
    eng::Object* stage = make("GameScenes/stage2", kStage);
    ASSERT_TRUE(stage) << allErrors();
    r().prefetched.clear();
    engine->markDirty();
    frames(1);
    EXPECT_EQ(asked(), (Strings{"bg.svg 720x900", "lamp.svg 100x200", "glow.svg 50x50", "knob.svg 60x80"}));

    engine->setDrawEachFrame(false);
    engine->prefetchTemplate("GameScenes/stage", nullptr);
    engine->prefetchObject(stage);
    EXPECT_EQ(engine->prefetchQueued(), 0u);
}

}  // namespace
}  // namespace enginetest
