// Game state loading from stores the game did not write itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/engine.h"
#include "engine/log.h"
#include "game/core/global.h"
#include "game/sound/audio_manager.h"
#include "platform/headless/headless_platform.h"

namespace fs = std::filesystem;

namespace {

// Seeds a save database on disk, boots an engine on it and checks what the game state and the
// audio manager made of the stored values. A test calls seed to write raw values through a
// PrefStore of its own, which goes out of scope before launch opens the same save.db in a fresh
// engine. The platform and engine are locals of launch, so checks on live objects belong inside
// its callback. Log lines gather in a shared list across the launches of one test until that test
// clears it.
struct Fixture : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("ge_global_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::vector<std::string> lines;
    int sink = 0;

    void SetUp() override {
        // A run that died before TearDown can leave its folder behind, and process ids come round
        // again; an old save.db would then mix its values into this test.
        fs::remove_all(dir);
        fs::create_directories(dir / "assets/scenes");
        std::ofstream(dir / "assets/scenes/Boot.json") << R"({"name": "Boot", "objects": [
            {"name": "Global", "components": [{"class": "Global"}]},
            {"name": "AudioManager", "children": [
                {"name": "BGM", "components": [{"class": "AudioChannel", "fields": {"bus": "music", "loop": true}}]},
                {"name": "SE", "components": [{"class": "AudioChannel"}]}],
             "components": [{"class": "AudioManager", "fields": {"bgmSource": "AudioManager/BGM",
                 "seSource": "AudioManager/SE", "clip": ["a.ogg"], "clip_bgm": ["m.ogg"]}}]}]})";
        // The sink captures this, so TearDown has to remove it before the fixture is destroyed.
        sink = eng::log().addSink([this](eng::LogLevel, const std::string& l) { lines.push_back(l); });
    }
    void TearDown() override {
        eng::log().removeSink(sink);
        fs::remove_all(dir);
    }

    // Writes values the way a foreign or damaged save could hold them.
    void seed(const std::function<void(eng::PrefStore&)>& fill) {
        eng::PrefStore s((dir / "save.db").string());
        fill(s);
        // The values must be on disk before launch opens the file. A failed ASSERT here leaves
        // seed alone; the calling test still runs on.
        ASSERT_TRUE(s.flush());
    }

    template <class F>
    void launch(F check) {
        // Declared before the engine that is built on it, so it is destroyed after it.
        plat::HeadlessPlatform p((dir / "assets").string(), "en");
        eng::Engine e(p, {(dir / "assets").string(), (dir / "save.db").string()});
        ASSERT_TRUE(e.startScene("Boot"));
        // A failed ASSERT returns from launch, so check is never handed a null instance.
        ASSERT_NE(Global::instance, nullptr);
        check(*Global::instance);
    }
};

TEST_F(Fixture, ValuesOutsideTheFormatFallBackToTheirDefaultsAndAreLogged) {
    seed([](eng::PrefStore& s) {
        s.setString("status3", "lost");     // not a status
        s.setInt("status4", 1);             // another type
        s.setString("status5", "used");     // fine
        s.setInt("positions2", 99);         // not an item number
        s.setInt("positions3", -2);
        s.setString("positions4", "7");     // another type
        s.setInt("positions5", 29);         // fine
        s.setString("presentScene", "../../etc/passwd");
        s.setInt("wallbutton_ok", 5);       // any non-zero reads as true
    });
    launch([&](Global& g) {
        EXPECT_EQ(g.status[3], ItemStatus::None);
        EXPECT_EQ(g.status[4], ItemStatus::None);
        EXPECT_EQ(g.status[5], ItemStatus::Used);
        EXPECT_EQ(g.positions[2], -1);
        EXPECT_EQ(g.positions[3], -1);
        EXPECT_EQ(g.positions[4], -1);
        EXPECT_EQ(g.positions[5], 29);
        EXPECT_EQ(g.presentScene, "scene1");
        EXPECT_TRUE(g.wallbutton_ok);
    });
    int logged = 0;
    for (auto& l : lines)
        if (l.find("save data:") == 0) ++logged;
    // The six are status3, status4, positions2, positions3, positions4 and presentScene. The 5 in
    // wallbutton_ok is accepted as true and adds no line.
    EXPECT_EQ(logged, 6) << "one line per bad value";
}

// A saved stage the game could not play in would open a view with no way out, and
// offer Continue into it.
TEST_F(Fixture, ASavedStageThatIsNotPlayableIsABadValue) {
    const struct {
        const char* stored;
        const char* current;   // what the play scene opens
        const char* continueAt;  // what the title reads ("" hides Continue)
    } cases[] = {
        {"room3_box", "room3_box", "room3_box"},
        {"room99", "scene1", ""},
        {"ending", "scene1", ""},
        {"Title", "scene1", ""},
        {"GameScene", "scene1", ""},
    };
    for (const auto& c : cases) {
        seed([&](eng::PrefStore& s) { s.setString("presentScene", c.stored); });
        // Without this, a line logged for an earlier row would count for this one.
        lines.clear();
        launch([&](Global& g) {
            EXPECT_EQ(g.presentScene, c.current) << c.stored;
            // The same stored value is read with an empty default here: "ending" gives "scene1" to
            // the play scene but "" to the title.
            EXPECT_EQ(save::readStageName("presentScene", ""), c.continueAt) << c.stored;
        });
        bool logged = false;
        for (auto& l : lines) logged |= l.find("save data: presentScene") == 0;
        // A line is due exactly when the stored name was replaced: "room3_box" stays and logs
        // nothing, "room99" becomes "scene1" and is logged.
        EXPECT_EQ(logged, std::string(c.stored) != c.current) << c.stored;
    }
}

TEST_F(Fixture, OnlyAStoredZeroSwitchesASoundOff) {
    for (int v : {0, 1, 7, -1}) {
        seed([v](eng::PrefStore& s) {
            s.setInt("se", v);
            s.setString("bgm", "0");  // another type reads as absent: on
        });
        launch([&](Global&) {
            ASSERT_NE(AudioManager::instance, nullptr);
            EXPECT_EQ(AudioManager::instance->se, v != 0) << "se = " << v;
            EXPECT_TRUE(AudioManager::instance->bgm);
        });
    }
}

TEST_F(Fixture, ASecondGameStateRemovesItselfAndTheFirstKeepsItsState) {
    launch([&](Global& g) {
        // Set in memory and not in the store, so a second state taking over would show up as a
        // lost Got.
        g.status[7] = ItemStatus::Got;
        Global* first = &g;
        eng::engine().loadScene("Boot");
        eng::engine().frame();  // loads the scene; the copy asks to be removed
        eng::engine().frame();  // and is gone
        EXPECT_EQ(Global::instance, first);
        EXPECT_EQ(Global::instance->status[7], ItemStatus::Got);
        // Counting the components catches a copy that lingers even though instance still points at
        // the first.
        int globals = 0;
        eng::engine().forEachObject([&](eng::Object& o) {
            if (o.getComponent<Global>()) ++globals;
        });
        EXPECT_EQ(globals, 1);
    });
}

}  // namespace
