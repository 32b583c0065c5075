// The locks' drawn feedback: the entry strip shows what was typed and the wrong-entry
// cue plays, while the buffer the lock tests, the sounds, the flags and the save stay
// exactly what the presses alone make them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/engine.h"
#include "game/core/global.h"
#include "game/stages/stage_kit.h"
#include "platform/headless/headless_platform.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

struct LockKit : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("ge_lockkit_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<plat::HeadlessPlatform> platform;
    std::unique_ptr<eng::Engine> engine;
    eng::CompRef<EntryStrip> box, animals;
    eng::CompRef<ShakeCue> panel;

    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir / "assets/scenes");
        std::ofstream(dir / "assets/scenes/Lock.json") << R"({"name": "Lock", "objects": [
            {"name": "Global", "components": [{"class": "Global"}]},
            {"name": "AudioManager", "children": [
                {"name": "BGM", "components": [{"class": "AudioChannel", "fields": {"bus": "music", "loop": true}}]},
                {"name": "SE", "components": [{"class": "AudioChannel"}]}],
             "components": [{"class": "AudioManager", "fields": {"bgmSource": "AudioManager/BGM",
                 "seSource": "AudioManager/SE", "clip": ["s0.ogg", "s1.ogg"], "clip_bgm": ["m.ogg"]}}]},
            {"name": "box", "rect": [100, 100, 400, 100],
             "components": [{"class": "EntryStrip", "fields": {"tokens": ["a", "b", "c", "d"]}}]},
            {"name": "animals", "rect": [100, 300, 500, 100],
             "components": [{"class": "EntryStrip", "fields": {"tokens": ["ho", "do", "be", "ca"], "slots": 6}}]},
            {"name": "panel", "rect": [50, 500, 600, 300], "children": [{"name": "key", "rect": [10, 10, 100, 100]}]},
            {"name": "cue", "components": [{"class": "ShakeCue", "fields": {"parts": ["panel", "panel/key"]}}]}]})";
        platform = std::make_unique<plat::HeadlessPlatform>((dir / "assets").string(), "en");
        engine = std::make_unique<eng::Engine>(*platform, eng::Engine::Options{(dir / "assets").string(),
                                                                               (dir / "save.db").string()});
        ASSERT_TRUE(engine->startScene("Lock"));
        engine->frame();
        box = engine->find("box")->getComponent<EntryStrip>();
        animals = engine->find("animals")->getComponent<EntryStrip>();
        panel = engine->find("cue")->getComponent<ShakeCue>();
        ASSERT_TRUE(box && animals && panel);
        box->setAnswer("cadb");
        animals->setAnswer("hodobecabe");
        platform->headlessAudio().take();
    }
    void TearDown() override {
        engine.reset();
        platform.reset();
        fs::remove_all(dir);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine->frame();
    }
    // Everything the game's rules and saves can see.
    std::string state() {
        std::string s;
        for (auto& f : Global::flags()) s += std::string(f.name) + "=" + (Global::instance->*f.field ? "1 " : "0 ");
        for (auto& st : Global::instance->status) s += st + ",";
        for (auto& [k, v] : engine->store().snapshot())
            s += k + ":" + (std::holds_alternative<int>(v) ? std::to_string(std::get<int>(v)) : std::get<std::string>(v)) + ";";
        return s;
    }
};

TEST_F(LockKit, TheStripShowsTheLastEntriesAndCuesAWrongFullEntry) {
    struct Case {
        const char* what;
        eng::CompRef<EntryStrip>* strip;
        Strings presses;
        Strings shown;  // right after the last press
        bool cue;
    };
    const Case cases[] = {
        {"part of the answer", &box, {"c", "a"}, {"c", "a"}, false},
        {"the answer", &box, {"c", "a", "d", "b"}, {"c", "a", "d", "b"}, false},
        {"a wrong full entry", &box, {"a", "b", "c", "d"}, {"a", "b", "c", "d"}, true},
        {"a press during the cue starts afresh", &box, {"a", "b", "c", "d", "c"}, {"c"}, false},
        {"two-letter tokens, the answer", &animals, {"ho", "do", "be", "ca", "be"}, {"ho", "do", "be", "ca", "be"}, false},
        {"two-letter tokens, wrong", &animals, {"ho", "do", "be", "ca", "ca"}, {"ho", "do", "be", "ca", "ca"}, true},
        {"more cells than the answer", &animals, {"do", "ho"}, {"do", "ho"}, false},
    };
    for (auto& c : cases) {
        EntryStrip& s = *c.strip->get();
        s.clear();
        frames(20);  // any cue of the last case is over
        std::string buffer;
        for (auto& p : c.presses) pressToken(buffer, p, *c.strip);
        std::string typed;
        for (auto& p : c.presses) typed += p;
        EXPECT_EQ(buffer, typed) << c.what << ": the buffer is the presses, whatever the strip shows";
        EXPECT_EQ(s.entries(), c.shown) << c.what;
        EXPECT_EQ(s.playing(), c.cue) << c.what;
        frames(int(CueLook::kLength * 30) + 2);
        EXPECT_FALSE(s.playing()) << c.what;
        EXPECT_EQ(s.entries(), c.cue ? Strings{} : c.shown) << c.what << ": a cue empties the strip as it ends";
    }
}

TEST_F(LockKit, CuesMoveAndTintOnlyTheirPartsAndTouchNoGameState) {
    eng::Object* p = engine->find("panel");
    eng::Object* key = p->findChild("key");
    const std::string before = state();
    std::string buffer;
    for (const char* t : {"d", "d", "d", "d"}) pressToken(buffer, t, box);
    wrongCue(panel);
    ASSERT_TRUE(panel->playing() && box->playing());
    bool moved = false, red = false;
    for (int i = 0; i < 20; ++i) {
        engine->frame();
        moved = moved || (p->position.x != 50 && key->position.x != 10);
        red = red || (p->tint.g < 1 && p->tint.r == 1 && key->tint.g < 1);
    }
    EXPECT_TRUE(moved && red) << "the cue shows";
    EXPECT_FALSE(panel->playing() || box->playing());
    EXPECT_EQ(p->position.x, 50);
    EXPECT_EQ(key->position.x, 10);
    EXPECT_EQ(p->tint.g, 1);
    EXPECT_EQ(key->tint.g, 1);
    EXPECT_EQ(box->object()->position.x, 100) << "the strip shakes its cells, not its object";
    EXPECT_EQ(buffer, "dddd");
    EXPECT_EQ(state(), before) << "flags, items and the store";
    EXPECT_EQ(platform->headlessAudio().take().effects, (Strings{"s1.ogg", "s1.ogg", "s1.ogg", "s1.ogg"}))
        << "the presses' clicks, and nothing from the cues";
    EXPECT_EQ(engine->store().flushCount(), 0) << "nothing saved";
}

}  // namespace
