// The locks' drawn feedback: the entry strip shows what was typed and the wrong-entry
// cue plays, while the buffer the lock tests, the sounds, the flags and the save stay
// exactly what the presses alone make them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "game/core/global.h"
#include "game/stages/stage_kit.h"
#include "platform/headless/headless_platform.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// Boots a small scene with two entry strips, a shake cue and the game's state and audio objects,
// then drives the lock helpers as a stage would. Presses go through pressToken or AnswerLock,
// which extend a buffer owned by the test and feed the strip; frames then let cues run out. The
// tests compare what is drawn with the buffer, the recorded sounds, the flags and the store.
// Sounds are read by draining the headless audio, so each reading covers what was played since the
// one before.
struct LockKit : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("ge_lockkit_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The engine is built on *platform, so the platform is made first and released last, as
    // TearDown does.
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
        // The box's answer is four one-letter tokens and fills its four tokens' worth of entry.
        // The animals' answer is five two-letter tokens, ho do be ca be, on a strip of six slots,
        // so one cell stays free when the answer is complete.
        box->setAnswer("cadb");
        animals->setAnswer("hodobecabe");
        // Drops whatever was recorded while the scene started, so that a test counts its own
        // sounds alone.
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
        // Flattened into one string so that a single comparison before and after catches a change
        // in the flags, the item statuses or the stored values, and a failure prints both sides.
        std::string s;
        for (auto& f : Global::flags()) s += std::string(f.name) + "=" + (Global::instance->*f.field ? "1 " : "0 ");
        for (auto st : Global::instance->status) s += std::string(save::statusName(st)) + ",";
        // A stored value is taken as an int or else a string; std::get would throw on a third
        // type.
        for (auto& [k, v] : engine->store().snapshot())
            s += k + ":" + (std::holds_alternative<int>(v) ? std::to_string(std::get<int>(v)) : std::get<std::string>(v)) + ";";
        return s;
    }
};

TEST_F(LockKit, TheStripShowsTheLastEntriesAndCuesAWrongFullEntry) {
    // The cue column is what playing() gives right after the last press, before a frame has run.
    struct Case {
        const char* what;
        eng::CompRef<EntryStrip>* strip;
        Strings presses;
        Strings shown;  // right after the last press
        bool cue;
    };
    // The cue goes by the length of the answer, not by the number of cells: ho do be ca ca is
    // wrong at its fifth token and sets it off with the sixth cell still empty. Two tokens, do ho,
    // already differ from the answer but are too short to be judged.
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
        // The strips are shared by the rows, so entries from the row before must go first.
        s.clear();
        frames(20);  // any cue of the last case is over
        std::string buffer;
        // For the presses a b c d c the buffer ends as "abcdc" while the strip shows just "c": the
        // fourth press starts the cue, and the fifth drops the old entries from the strip but not
        // from the buffer.
        for (auto& p : c.presses) pressToken(buffer, p, *c.strip);
        std::string typed;
        for (auto& p : c.presses) typed += p;
        EXPECT_EQ(buffer, typed) << c.what << ": the buffer is the presses, whatever the strip shows";
        EXPECT_EQ(s.entries(), c.shown) << c.what;
        EXPECT_EQ(s.playing(), c.cue) << c.what;
        // Long enough for a cue to end: the product is cut down to a whole number, and two frames
        // are added to spare.
        frames(int(CueLook::kLength * 30) + 2);
        EXPECT_FALSE(s.playing()) << c.what;
        // Entries that set off no cue stay on the strip, so a finished answer remains readable.
        EXPECT_EQ(s.entries(), c.cue ? Strings{} : c.shown) << c.what << ": a cue empties the strip as it ends";
    }
}

TEST_F(LockKit, CuesMoveAndTintOnlyTheirPartsAndTouchNoGameState) {
    eng::Object* p = engine->find("panel");
    eng::Object* key = p->findChild("key");
    // Taken before the first press, so the comparison at the end covers the presses as well as the
    // two cues.
    const std::string before = state();
    std::string buffer;
    // Four tokens fill the box's entry, and "dddd" is not "cadb", so the last press starts the
    // strip's own cue. The panel has a separate cue, which wrongCue starts.
    for (const char* t : {"d", "d", "d", "d"}) pressToken(buffer, t, box);
    wrongCue(panel);
    ASSERT_TRUE(panel->playing() && box->playing());
    // Gathered over all the frames, because a shake may pass through the rest position on one of
    // them and a single sample could miss it.
    bool moved = false, red = false;
    for (int i = 0; i < 20; ++i) {
        engine->frame();
        // 50 and 10 are the x values from the scene's rects. Panel and key must be off them in the
        // same frame, which shows that a listed child moves by itself and not merely along with
        // its parent.
        moved = moved || (p->position.x != 50 && key->position.x != 10);
        // Red means that green drops below 1 while the panel's red stays at 1.
        red = red || (p->tint.g < 1 && p->tint.r == 1 && key->tint.g < 1);
    }
    EXPECT_TRUE(moved && red) << "the cue shows";
    EXPECT_FALSE(panel->playing() || box->playing());
    // Exact values, not near ones: a cue has to put back what it changed, or repeated cues would
    // make the parts drift.
    EXPECT_EQ(p->position.x, 50);
    EXPECT_EQ(key->position.x, 10);
    EXPECT_EQ(p->tint.g, 1);
    EXPECT_EQ(key->tint.g, 1);
    EXPECT_EQ(box->object()->position.x, 100) << "the strip shakes its cells, not its object";
    EXPECT_EQ(buffer, "dddd");
    EXPECT_EQ(state(), before) << "flags, items and the store";
    // The first reading since SetUp drained the audio, so a sound from either cue would appear as
    // a fifth entry.
    EXPECT_EQ(platform->headlessAudio().take().effects, (Strings{"s1.ogg", "s1.ogg", "s1.ogg", "s1.ogg"}))
        << "the presses' clicks, and nothing from the cues";
    EXPECT_EQ(engine->store().flushCount(), 0) << "nothing saved";
}

TEST_F(LockKit, StateLooksReadFlagsAndItemsAndRefuseWhatTheyCannotRead) {
    Global& g = *Global::instance;
    // Set directly on the live state. Item 6 is Got, item 2 is Used and item 27, the highest
    // number accepted, is Got; the remaining items keep their starting status.
    g.open_s4box = true;
    g.status[6] = ItemStatus::Got;
    g.status[2] = ItemStatus::Used;
    g.status[27] = ItemStatus::Got;
    struct Case { const char* when; bool holds; const char* problem; };  // "": reads; else part of the problem
    const Case cases[] = {
        {"flag:open_s4box", true, ""}, {"flag:wallbutton_ok", false, ""}, {"!flag:wallbutton_ok", true, ""},
        {"found:6", true, ""}, {"used:6", false, ""}, {"used:2", true, ""}, {"!found:6", false, ""},
        {"found:7", false, ""}, {"found:27", true, ""}, {"!used:27", true, ""},
        // What cannot be read never holds, nor does its opposite: a typo shows nothing and is named.
        {"found:28", false, "\"28\" is not an item number (0 to 27)"}, {"!found:99", false, "\"99\" is not an item"},
        {"found:x", false, "\"x\" is not an item"}, {"used:-1", false, "\"-1\" is not an item"},
        {"found:", false, "\"\" is not an item"}, {"found: 6", false, "\" 6\" is not an item"},
        {"flag:nope", false, "\"flag:nope\": no progress flag \"nope\""}, {"!flag:nope", false, "no progress flag"},
        {"flag:", false, "no progress flag \"\""}, {"fond:6", false, "\"fond\" is not flag, found or used"},
        {"!!flag:open_s4box", false, "\"!flag\" is not flag"}, {"nonsense", false, "\"nonsense\" is not flag:NAME"},
        {"", false, "\"\" is not flag:NAME"},
    };
    // The sink below holds a reference to this local, so it is removed before the test returns.
    Strings errors;
    int sink = eng::log().addSink([&](eng::LogLevel level, const std::string& line) {
        if (level == eng::LogLevel::Error) errors.push_back(line);
    });
    for (auto& c : cases) {
        errors.clear();
        // Both holds and problem are called for a row, yet one error line is expected for a bad
        // condition, so the pair must log it once between them.
        EXPECT_EQ(StateLook::holds(c.when), c.holds) << c.when;
        std::string problem = StateLook::problem(c.when);
        if (!*c.problem) {
            EXPECT_EQ(problem, "") << c.when;
            EXPECT_EQ(errors, Strings{}) << c.when;
        } else {
            // The row gives just a part of the message; the full text returned by problem is then
            // used to check the logged line exactly.
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.when << ": " << problem;
            EXPECT_EQ(errors, Strings{"StateLook.when " + problem}) << c.when << ": logged when read";
        }
    }
    eng::log().removeSink(sink);
}

// A state picture swaps its object's picture through setLook, as controllers do.
TEST_F(LockKit, StateLooksSwapThePictureAndTurnTheirObjectOnlyWhenTheyHold) {
    // On before the stage is built: the conditions on open_s4box hold, while the lid's negated one
    // does not.
    Global::instance->open_s4box = true;
    fs::create_directories(dir / "assets/GameScenes");
    std::ofstream(dir / "assets/GameScenes/looks.json") << R"({"name": "looks", "children": [
        {"name": "box", "picture": "box.svg",
         "components": [{"class": "StateLook", "fields": {"when": "flag:open_s4box", "picture": "box_open.svg", "rotation": -8}}]},
        {"name": "tilt", "picture": "tilt.svg",
         "components": [{"class": "StateLook", "fields": {"when": "flag:open_s4box", "rotation": 5}}]},
        {"name": "lid", "picture": "lid.svg",
         "components": [{"class": "StateLook", "fields": {"when": "!flag:open_s4box", "picture": "lid_open.svg", "rotation": 5}}]},
        {"name": "typo", "picture": "typo.svg",
         "components": [{"class": "StateLook", "fields": {"when": "!flag:open_s4bx", "picture": "typo_open.svg"}}]},
        {"name": "bare", "rect": [0, 0, 10, 10],
         "components": [{"class": "StateLook", "fields": {"when": "flag:open_s4box", "picture": "bare.svg"}}]}]})";
    std::string err;
    auto t = engine->loadTemplate("GameScenes/looks", &err);
    // Stops here on a bad template, since t is dereferenced on the next line.
    ASSERT_TRUE(t) << err;
    eng::Object* looks = engine->instantiate(*t, engine->createRoot("stage"));
    ASSERT_TRUE(looks);
    Strings errors;
    int sink = eng::log().addSink([&](eng::LogLevel level, const std::string& line) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (level == eng::LogLevel::Error && line.rfind("picture ", 0) != 0) errors.push_back(line);  // no art here
    });
    // The looks are applied by the end of this frame, and the sink stays in place until then so
    // that their complaints are caught.
    engine->frame();
    eng::log().removeSink(sink);
    auto shown = [&](const char* name) {
        auto* img = looks->findChild(name)->getComponent<eng::Image>();
        // Joins path and whole-number rotation, as in "box_open.svg -8", so one comparison covers
        // both. An object without an Image gives an empty path.
        return std::string(img ? img->picture.path : "") + " " + std::to_string(int(looks->findChild(name)->rotation));
    };
    EXPECT_EQ(shown("box"), "box_open.svg -8");
    EXPECT_EQ(shown("tilt"), "tilt.svg 5") << "no picture given: the picture stays";
    EXPECT_EQ(shown("lid"), "lid.svg 0") << "does not hold: as built";
    EXPECT_EQ(shown("typo"), "typo.svg 0") << "cannot be read: as built";
    // Two errors from five objects, in the order of the template: the misspelt flag, then the
    // object with nothing to swap. A condition that merely does not hold, like the lid's, logs
    // nothing.
    EXPECT_EQ(errors, (Strings{"StateLook.when \"!flag:open_s4bx\": no progress flag \"open_s4bx\"",
                               "look bare.svg: bare shows no picture to swap"}));
}

// A lid-and-answer box: shut and deaf to its lid until its buttons enter the answer,
// then open for good with dead buttons; every step with its sound and save.
TEST_F(LockKit, AnAnswerLockOpensOnceOnTheAnswerAndThenTakesNoPresses) {
    fs::create_directories(dir / "assets/GameScenes");
    std::ofstream(dir / "assets/GameScenes/chest.json") << R"({"name": "chest", "children": [
        {"name": "closed", "picture": "closed.svg"}, {"name": "open", "picture": "open.svg"},
        {"name": "panel", "rect": [0, 0, 10, 10]}]})";
    std::string err;
    auto t = engine->loadTemplate("GameScenes/chest", &err);
    ASSERT_TRUE(t) << err;
    eng::Object* chest = engine->instantiate(*t, engine->createRoot("stage"));
    ASSERT_TRUE(chest);
    // These references turn false once their object is gone, which the later check on panel relies
    // on.
    eng::ObjRef closed(chest->findChild("closed")), open(chest->findChild("open")), panel(chest->findChild("panel"));
    bool isClosed = false;
    std::string buffer;
    eng::Picture unlocked{"closed_unlocked.svg"};
    // The lock keeps pointers to the locals above and owns none of them, so they have to outlive
    // it. The member pointer names the flag that marks it solved, and "cadb" is looked for inside
    // the buffer.
    const AnswerLock lock{{&closed, &open, &isClosed}, &buffer, &box, &unlocked, &Global::open_ybox, "cadb"};
    auto picture = [&] { return closed->getComponent<eng::Image>()->picture.path; };
    // Each call empties the recording, so it returns the sounds since the previous call.
    auto effects = [&] { return platform->headlessAudio().take().effects; };
    Global& g = *Global::instance;

    lock.restore();
    engine->frame();
    EXPECT_TRUE(isClosed);
    EXPECT_FALSE(open->active());
    EXPECT_EQ(picture(), "closed.svg");
    lock.tapClosed();
    EXPECT_FALSE(open->active()) << "locked: the lid stays shut";
    // The buffer becomes "dcad", without the answer. press returns whether the press was taken,
    // not whether the lock is now solved.
    for (const char* k : {"d", "c", "a", "d"}) EXPECT_TRUE(lock.press(k));
    EXPECT_FALSE(lock.holds());
    EXPECT_TRUE(lock.press("b"));
    // The fifth press makes the buffer "dcadb", which contains "cadb" from its second character,
    // so a stray first press does not spoil the entry.
    EXPECT_TRUE(lock.holds()) << "the answer anywhere in the buffer";
    // Five clicks for five presses. The earlier restore and the tap on the locked lid fall in the
    // same reading, so both must have been silent.
    EXPECT_EQ(effects(), Strings(5, "s1.ogg"));
    // Read just before solving, so the later check counts the saves made by solve alone.
    int flushes = engine->store().flushCount();

    // The caller takes this step once holds is true; the presses brought clicks but no success
    // sound. The objects in the list are removed along with the unlocking.
    lock.solve({panel});
    engine->frame();
    EXPECT_EQ(effects(), Strings{"s0.ogg"}) << "the success sound alone";
    EXPECT_TRUE(g.open_ybox);
    EXPECT_EQ(engine->store().getInt("open_ybox", 0), 1);
    EXPECT_EQ(engine->store().flushCount(), flushes + 1);
    EXPECT_FALSE(isClosed);
    EXPECT_TRUE(open->active());
    EXPECT_FALSE(closed->active());
    EXPECT_FALSE(panel) << "removed";
    EXPECT_EQ(picture(), "closed_unlocked.svg");

    EXPECT_FALSE(lock.press("c")) << "solved: the buttons are dead";
    // The refused "c" is not appended, and it makes no click either.
    EXPECT_EQ(buffer, "dcadb");
    EXPECT_EQ(effects(), Strings{});
    lock.lid.shut();
    lock.tapClosed();
    EXPECT_TRUE(open->active()) << "unlocked: the lid opens";
    // Two clicks in all from shutting the lid and tapping it open again.
    EXPECT_EQ(effects(), (Strings{"s1.ogg", "s1.ogg"}));

    // The next visit finds it shut, in its unlocked look.
    closed->getComponent<eng::Image>()->setPicture(eng::Picture{"closed.svg"});
    // The flag is now set and the picture was put back to the locked one, so the unlocked look has
    // to come from restore itself. The lid is also open at this point and must end up shut.
    lock.restore();
    EXPECT_TRUE(isClosed);
    EXPECT_FALSE(open->active());
    EXPECT_EQ(picture(), "closed_unlocked.svg");
    EXPECT_EQ(effects(), Strings{}) << "silently";
}

}  // namespace
