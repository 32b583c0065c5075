// One save point per player action, on the whole game: a combination uses two items
// and gets a third in one tap. A power cut at any write or sync of that tap leaves the
// save as it was before the tap or as it is after it, never the parts used and the new
// item not got.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "driver/headless_host.h"
#include "engine/engine.h"
#include "engine/fault_vfs.h"
#include "engine/store.h"
#include "platform/headless/headless_platform.h"

namespace fs = std::filesystem;
namespace fv = eng::faultvfs;
using Values = std::map<std::string, eng::StoreValue>;

namespace {

const char* const kBefore[] = {
    "wait 4.1",         "tap TitleManager.PushStartButton", "call Item.OnGet(1)", "call Item.OnGet(3)",
    "tap About.OnClose", "tap About.OnClose",               "tap slot 0",         "tap slot 0",
    "tap slot 1",
};
const char* const kCombine = "tap Item1Manager.Useitem3";

// The game up to the combination, with the save folder under the fault layer.
struct Play {
    plat::HeadlessPlatform platform{GE_ASSET_DIR, "en"};
    driver::HeadlessHost host{platform};
    driver::Session session{host, [](const std::string&) {}};
    std::unique_ptr<eng::Engine> engine;

    explicit Play(const fs::path& db) {
        engine = std::make_unique<eng::Engine>(platform, eng::Engine::Options{GE_ASSET_DIR, db.string()});
        engine->setDrawEachFrame(false);
        session.attach(engine.get(), engine->startScene("Splash"));
        for (const char* line : kBefore) run(line);
    }
    ~Play() {
        session.attach(nullptr, false);
        engine.reset();
    }
    void run(const std::string& line) {
        std::ostringstream out;
        try {
            session.execute(line, out);
        } catch (const driver::CommandError& e) {
            ADD_FAILURE() << line << ": " << e.reason;
        }
    }
};

Values reopen(const fs::path& db) { return eng::PrefStore(db.string()).snapshot(); }

std::string itemsOf(const Values& v) {
    std::string out;
    for (const char* k : {"status1", "status3", "status4"}) {
        auto it = v.find(k);
        out += std::string(k) + "=" + (it == v.end() ? "?" : std::get<std::string>(it->second)) + " ";
    }
    return out;
}

TEST(StoreAction, PowerCutDuringACombinationFindsTheSaveBeforeOrAfterIt) {
    const fs::path dir = fs::temp_directory_path() / ("ge_action_" + std::to_string(::getpid()));
    const fs::path db = dir / "save.db";
    fv::install();
    fv::watch(dir.string());

    // The tap without a cut: the states either side, and how many writes and syncs it takes.
    Values before, after;
    int ops = 0;
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fv::reset();
        Play play(db);
        before = play.engine->store().readDurable();
        fv::failNth(fv::Op::Write, 0);  // counts from here
        play.run(kCombine);
        ops = fv::count(fv::Op::Write) + fv::count(fv::Op::Sync);
        after = play.engine->store().readDurable();
    }
    ASSERT_EQ(before.at("status4"), eng::StoreValue(std::string()));
    ASSERT_EQ(after.at("status4"), eng::StoreValue(std::string("got")));
    ASSERT_GT(ops, 0);
    std::cout << "StoreAction: the combination takes " << ops << " writes and syncs" << std::endl;

    for (int cut = 1; cut <= ops; ++cut) {
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE("cut at write or sync " + std::to_string(cut) + " of " + std::to_string(ops) + ", seed " +
                         std::to_string(seed));
            fs::remove_all(dir);
            fs::create_directories(dir);
            fv::reset();
            fv::simulatePowerLoss(true);
            {
                Play play(db);
                fv::cutPowerAt(cut);
                play.run(kCombine);
                ASSERT_TRUE(fv::powerIsOff());
            }
            fv::restorePower(seed);
            fv::simulatePowerLoss(false);
            Values found = reopen(db);
            EXPECT_TRUE(found == before || found == after) << "a mix: " << itemsOf(found);
        }
    }
    fv::uninstall();
    fs::remove_all(dir);
}

// While another program holds the save locked, the game plays on; after a few seconds a
// notice says progress can't be saved, and once the lock goes the save lands and the
// notice goes with it.
TEST(StoreAction, ANoticeShowsWhileSavesFailAndGoesWhenOneLands) {
    const fs::path dir = fs::temp_directory_path() / ("ge_notice_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path db = dir / "save.db";
    Play play(db);
    auto shown = [&] {
        eng::Object* notice = play.engine->find("SaveNotice");
        eng::Object* panel = notice ? notice->findChild("panel") : nullptr;
        EXPECT_NE(panel, nullptr);
        return panel && panel->activeInHierarchy();
    };
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    play.run("call Item.OnGet(5)");
    play.run("wait 1");
    EXPECT_FALSE(shown()) << "a moment's failure is not worth a notice";
    play.run("wait 4");
    EXPECT_TRUE(shown());
    if (const char* shot = std::getenv("GE_NOTICE_SHOT")) play.run(std::string("screenshot ") + shot);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    play.run("wait 5");
    EXPECT_FALSE(shown());
    EXPECT_EQ(play.engine->store().readDurable()["status5"], eng::StoreValue(std::string("got")));
    fs::remove_all(dir);
}

}  // namespace
