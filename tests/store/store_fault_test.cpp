// The store under failing storage: writes, syncs and file operations that fail one at
// a time (through the fault layer under SQLite), a full disk, a read-only save folder.
// Whatever fails, the game plays on, each failed flush logs one line, what was saved
// before stays readable, and the next flush that can writes the whole save.
#include <fcntl.h>
#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>
#include <chrono>

#include "engine/fault_vfs.h"
#include "engine/store.h"
#include "kill_round.h"
#include "store_test_util.h"

namespace fs = std::filesystem;
namespace fv = eng::faultvfs;
using eng::PrefStore;
using eng::StoreValue;
using Values = std::map<std::string, StoreValue>;
using storetest::LogCapture;
using storetest::ScratchDir;

namespace {

// The keys of one whole game save (shaped like what Global::OnSave writes), each value depending
// on the round, so a store holding any part of another round shows it.
Values save(int round) { return storetest::roundValues(round); }

void put(PrefStore& s, const Values& values) {
    for (auto& [k, v] : values) {
        if (auto* i = std::get_if<int>(&v)) s.setInt(k, *i);
        else s.setString(k, std::get<std::string>(v));
    }
}

// Runs SQL on the file through a connection of its own, behind the store's back.
void rawExec(const fs::path& p, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << sql << ": " << (msg ? msg : "");
    sqlite3_free(msg);
    sqlite3_close(db);
}

// "save 2", "nothing" or "a mix", for failure messages.
std::string which(const Values& v) {
    if (v.empty()) return "nothing";
    for (int r = 0; r < 5; ++r)
        if (v == save(r)) return "save " + std::to_string(r);
    return "a mix";
}

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> contentsOf(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::directory_iterator(folder)) out[e.path().filename().string()] = bytesOf(e.path());
    return out;
}

bool isCompanion(const fs::path& p) {
    const std::string n = p.filename().string();
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const size_t len = std::strlen(suffix);
        if (n.size() > len && n.compare(n.size() - len, len, suffix) == 0) return true;
    }
    return false;
}

const char* const kOps[] = {"write", "sync", "file operation"};
const fv::Op kOpKinds[] = {fv::Op::Write, fv::Op::Sync, fv::Op::FileOp};

class StoreFault : public ::testing::Test {
public:
    ScratchDir dir;
    fs::path path = dir.path / "save" / "prefs.db";
    LogCapture log;

    void SetUp() override {
        fv::install();
        fv::watch(dir.path.string());
        fv::reset();
    }
    void TearDown() override { fv::uninstall(); }

    // Starts from an empty save folder.
    void clearFolder() {
        fs::remove_all(path.parent_path());
        fs::create_directories(path.parent_path());
    }

    void saveAndClose(const Values& v) {
        PrefStore s(path.string());
        put(s, v);
        ASSERT_TRUE(s.flush());
    }

    // What the next launch finds (faults off).
    Values reopened() {
        PrefStore s(path.string());
        return s.snapshot();
    }

    // What a launch after the process died now would find: the files as they are, without
    // the index a live connection keeps in memory.
    Values afterCrash() {
        const fs::path copy = dir.path / "crash" / "prefs.db";
        fs::remove_all(copy.parent_path());
        fs::create_directories(copy.parent_path());
        fs::copy_file(path, copy);
        if (fs::exists(path.string() + "-wal")) fs::copy_file(path.string() + "-wal", copy.string() + "-wal");
        PrefStore s(copy.string());
        return s.snapshot();
    }

    // Leaves v durable as a killed game leaves it: the commit in the log beside the file.
    void leaveInTheLog(const Values& v) {
        const fs::path held = dir.path / "held";
        fs::create_directories(held);
        {
            PrefStore s(path.string());
            put(s, v);
            ASSERT_TRUE(s.flush());
            fs::copy_file(path, held / "db", fs::copy_options::overwrite_existing);
            fs::copy_file(path.string() + "-wal", held / "wal", fs::copy_options::overwrite_existing);
        }  // closing folds the log into the file and deletes it
        fs::copy_file(held / "db", path, fs::copy_options::overwrite_existing);
        fs::copy_file(held / "wal", path.string() + "-wal", fs::copy_options::overwrite_existing);
        ASSERT_FALSE(fs::exists(path.string() + "-shm"));
    }

    // Saves v, then grows the log to one frame short of the size at which a commit folds
    // it into the file, so that the next save does that as well.
    std::unique_ptr<PrefStore> openWithAFullLog(const Values& v) {
        saveAndClose(v);
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        auto pragma = [db](const char* sql) {
            sqlite3_stmt* q = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
            int v = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -1;
            sqlite3_finalize(q);
            return v;
        };
        const int limit = pragma("PRAGMA wal_autocheckpoint"), page = pragma("PRAGMA page_size");
        EXPECT_GT(limit, 0);
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        auto frames = [&] {
            std::error_code ec;
            auto size = fs::file_size(path.string() + "-wal", ec);
            return ec || size < 32 ? 0 : static_cast<int>((size - 32) / (page + 24));
        };
        // Each commit adds a frame; pairs leave the values as they were.
        for (int i = 0; frames() < limit - 1 || i % 2; ++i)
            EXPECT_EQ(sqlite3_exec(db,
                                   i % 2 ? "UPDATE prefs SET value = value - 1 WHERE key = 'round'"
                                         : "UPDATE prefs SET value = value + 1 WHERE key = 'round'",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
        sqlite3_close(db);
        return std::make_unique<PrefStore>(path.string());
    }

    std::vector<fs::path> setAside() const {
        std::vector<fs::path> out;
        for (auto& e : fs::directory_iterator(path.parent_path()))
            if (e.path().filename().string().find(".bad-") != std::string::npos) out.push_back(e.path());
        return out;
    }

    std::vector<std::string> linesSince(size_t n) const {
        return {log.errors.begin() + static_cast<long>(std::min(n, log.errors.size())), log.errors.end()};
    }
};

TEST_F(StoreFault, EveryKeyOfTheSaveChangesFromOneRoundToTheNext) {
    // The sweeps below tell a save written whole from one written in part by this.
    const Values one = save(1), two = save(2);
    ASSERT_EQ(one.size(), two.size());
    for (auto& [k, v] : two) EXPECT_NE(one.at(k), v) << k;
}

// ---- one save, every operation of it failing in turn -----------------------------------

struct SaveCase {
    const char* name;
    // Leaves save 1 durable and returns the store the game saves save 2 with.
    std::function<std::unique_ptr<PrefStore>(StoreFault&)> open;
    bool foldsTheLog;  // the save also folds the log into the file (its size limit is reached)
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

const SaveCase kSaves[] = {
    {"IntoTheOpenLog",
     [](StoreFault& t) {
         auto s = std::make_unique<PrefStore>(t.path.string());
         put(*s, save(1));
         EXPECT_TRUE(s->flush());
         return s;
     },
     false},
    {"FirstAfterLaunch",
     [](StoreFault& t) {
         t.saveAndClose(save(1));
         return std::make_unique<PrefStore>(t.path.string());
     },
     false},
    {"FoldingTheLogIntoTheFile", [](StoreFault& t) { return t.openWithAFullLog(save(1)); }, true},
};

class SaveFault : public StoreFault, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveFault, EachFailureKeepsTheLastGoodSaveAndTheNextFlushWritesItWhole) {
    Values next = save(2);
    next["presentScene"] = "room6";  // the one change the game makes before its next save

    for (int k = 0; k < 3; ++k) {
        const fv::Op op = kOpKinds[k];
        int faults = 0, failedFlushes = 0;
        for (int n = 1; !HasFatalFailure(); ++n) {
            SCOPED_TRACE(std::string(kOps[k]) + " #" + std::to_string(n));
            clearFolder();
            auto s = GetParam().open(*this);
            ASSERT_EQ(s->readDurable(), save(1));
            const size_t before = log.errors.size();

            fv::failNth(op, n);
            put(*s, save(2));
            const bool ok = s->flush();
            const bool fired = fv::fired() > 0;
            const std::string fault = fv::lastFault();
            fv::reset();
            const auto lines = linesSince(before);
            if (!fired) {
                // Past the save's last operation of this kind: a clean save.
                EXPECT_TRUE(ok);
                EXPECT_TRUE(lines.empty()) << lines.front();
                EXPECT_EQ(s->readDurable(), save(2));
                break;
            }
            SCOPED_TRACE("failed: " + fault);
            ++faults;
            EXPECT_EQ(s->snapshot(), save(2)) << "the game lost what it set";

            if (!ok) {
                ++failedFlushes;
                ASSERT_EQ(lines.size(), 1u) << log.all();
                EXPECT_NE(lines[0].find(path.string()), std::string::npos) << lines[0];
                EXPECT_NE(lines[0].find("flush failed"), std::string::npos) << lines[0];
                EXPECT_EQ(s->readDurable(), save(1)) << which(s->readDurable());
                EXPECT_EQ(reopened(), save(1)) << which(reopened());
                // Dying now leaves one whole save: the old one, or, when only the final sync
                // failed, possibly the new one whose log reached the disk after all.
                const Values crashed = afterCrash();
                if (op == fv::Op::Write) {
                    EXPECT_EQ(crashed, save(1)) << which(crashed);
                } else {
                    EXPECT_TRUE(crashed == save(1) || crashed == save(2)) << which(crashed);
                }
            } else {
                // A failure after the commit, in folding the log into the file, costs nothing:
                // the log still holds the save, and the next fold takes it.
                EXPECT_TRUE(lines.empty()) << lines.front();
                EXPECT_EQ(s->readDurable(), save(2)) << which(s->readDurable());
                EXPECT_EQ(afterCrash(), save(2)) << which(afterCrash());
            }

            // The game plays on; its next save writes every key, not just its last change.
            s->setString("presentScene", "room6");
            ASSERT_TRUE(s->flush()) << log.all();
            EXPECT_EQ(s->readDurable(), next);
            s.reset();
            EXPECT_EQ(reopened(), next);
            EXPECT_TRUE(setAside().empty());
            EXPECT_EQ(log.errors.size(), before + (ok ? 0 : 1)) << log.all();
        }
        std::cout << GetParam().name << ": " << faults << " failing " << kOps[k] << "s, " << failedFlushes
                  << " of them failed the flush" << std::endl;
        if (op != fv::Op::FileOp) { EXPECT_GT(failedFlushes, 0) << "a save without a " << kOps[k] << "?"; }
        if (op == fv::Op::FileOp && GetParam().foldsTheLog) { EXPECT_GT(faults, 0) << "the save did not fold the log"; }
    }
}

INSTANTIATE_TEST_SUITE_P(Store, SaveFault, ::testing::ValuesIn(kSaves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreFault, FailuresWhileClosingLoseNothing) {
    // Quitting folds the log into the file and deletes it.
    for (int k = 0; k < 3; ++k) {
        for (int n = 1; !HasFatalFailure(); ++n) {
            SCOPED_TRACE(std::string(kOps[k]) + " #" + std::to_string(n));
            clearFolder();
            saveAndClose(save(1));
            auto s = std::make_unique<PrefStore>(path.string());
            put(*s, save(2));
            ASSERT_TRUE(s->flush());
            fv::failNth(kOpKinds[k], n);
            s.reset();
            const bool fired = fv::fired() > 0;
            fv::reset();
            EXPECT_EQ(reopened(), save(2)) << which(reopened());
            EXPECT_TRUE(setAside().empty());
            EXPECT_TRUE(log.errors.empty()) << log.all();
            if (!fired) {
                EXPECT_GT(n, 1) << "closing did no " << kOps[k];
                break;
            }
        }
    }
}

// ---- launch --------------------------------------------------------------------------

struct LaunchCase {
    const char* name;
    std::function<void(StoreFault&)> prepare;
    bool hasSave;  // save 1 is there
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

const LaunchCase kLaunches[] = {
    {"FirstLaunch", [](StoreFault&) {}, false},
    {"AfterAQuit", [](StoreFault& t) { t.saveAndClose(save(1)); }, true},
    {"AfterAKill", [](StoreFault& t) { t.leaveInTheLog(save(1)); }, true},
};

class LaunchFault : public StoreFault, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchFault, NeverCostsTheSaveAndAFreshFileIsMadeByTheNextFlush) {
    const LaunchCase& c = GetParam();
    const Values saved = c.hasSave ? save(1) : Values{};
    for (int k = 0; k < 3; ++k) {
        for (int n = 1; !HasFatalFailure(); ++n) {
            SCOPED_TRACE(std::string(kOps[k]) + " #" + std::to_string(n));
            clearFolder();
            c.prepare(*this);
            ASSERT_FALSE(HasFatalFailure());
            const size_t before = log.errors.size();
            fv::failNth(kOpKinds[k], n);
            auto s = std::make_unique<PrefStore>(path.string());
            const bool fired = fv::fired() > 0;
            const std::string fault = fv::lastFault();
            fv::reset();
            SCOPED_TRACE("failed: " + fault);
            const auto launchLines = linesSince(before);
            if (!fired) {
                EXPECT_TRUE(launchLines.empty()) << launchLines.front();
                EXPECT_EQ(s->snapshot(), saved);
                break;
            }
            // The save is loaded whole, or not at all and then left as it is.
            const bool loaded = s->snapshot() == saved;
            EXPECT_TRUE(loaded || s->snapshot().empty()) << which(s->snapshot());
            EXPECT_LE(launchLines.size(), 1u) << log.all();
            if (!loaded) {
                ASSERT_EQ(launchLines.size(), 1u);
                EXPECT_NE(launchLines[0].find("left as it is"), std::string::npos) << launchLines[0];
            }

            const size_t beforeSave = log.errors.size();
            put(*s, save(2));
            const bool ok = s->flush();
            EXPECT_EQ(log.errors.size(), beforeSave + (ok ? 0 : 1)) << log.all();
            // With no save to overwrite, the flush makes the file the launch could not.
            if (!c.hasSave) { EXPECT_TRUE(ok) << log.all(); }
            if (loaded) { EXPECT_TRUE(ok) << log.all(); }
            s.reset();
            EXPECT_TRUE(setAside().empty()) << "a good file was set aside";
            const Values after = reopened();
            EXPECT_EQ(after, ok ? save(2) : saved) << which(after);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Store, LaunchFault, ::testing::ValuesIn(kLaunches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreFault, BadFileIsSetAsideWithItsLogOrLeftWhole) {
    // The file and its log move aside together or not at all: a log left behind would be
    // dropped by the new store and lost to the file set aside.
    for (int n = 1; !HasFatalFailure(); ++n) {
        SCOPED_TRACE("file operation #" + std::to_string(n));
        clearFolder();
        saveAndClose({{"a", 1}});
        {
            // A newer game left its last commit in the log beside the file.
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=2", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        const std::string db = bytesOf(path), wal = bytesOf(path.string() + "-wal");
        ASSERT_FALSE(wal.empty());
        log.errors.clear();

        fv::failNth(fv::Op::FileOp, n);
        auto s = std::make_unique<PrefStore>(path.string());
        const bool fired = fv::fired() > 0;
        SCOPED_TRACE("failed: " + fv::lastFault());
        fv::reset();
        ASSERT_FALSE(log.errors.empty());
        const auto aside = setAside();
        if (aside.empty()) {
            // Left whole, and the game plays on in memory.
            ASSERT_TRUE(fired) << "a clean open left the file where it was";
            ASSERT_EQ(log.errors.size(), 1u) << log.all();
            EXPECT_NE(log.errors[0].find("memory only"), std::string::npos) << log.errors[0];
            EXPECT_TRUE(bytesOf(path) == db);
            EXPECT_TRUE(bytesOf(path.string() + "-wal") == wal);
            s->setInt("a", 5);
            EXPECT_EQ(s->getInt("a", 0), 5);
            EXPECT_FALSE(s->flush());
        } else {
            // Set aside whole: the file with its log.
            std::vector<fs::path> mains;
            for (auto& p : aside)
                if (!isCompanion(p)) mains.push_back(p);
            ASSERT_EQ(mains.size(), 1u) << ::testing::PrintToString(aside);
            EXPECT_TRUE(bytesOf(mains[0]) == db);
            EXPECT_TRUE(bytesOf(mains[0].string() + "-wal") == wal) << "the log did not go with the file";
            EXPECT_NE(log.errors[0].find("moved aside"), std::string::npos) << log.errors[0];
            // A failure in making the new file after that is made good by the first save.
            EXPECT_LE(log.errors.size(), 2u) << log.all();
            put(*s, save(1));
            EXPECT_TRUE(s->flush()) << log.all();
            EXPECT_EQ(s->readDurable(), save(1));
        }
        s.reset();
        if (!fired) break;
    }
}

TEST_F(StoreFault, DamageFoundWhileSavingSetsTheFileAsideAndSavesEverythingAnew) {
    // A save that frees pages leaves them on the file's free list, which a later save
    // takes pages from; the list is damaged behind the store's back, after the launch
    // checks passed.
    {
        PrefStore s(path.string());
        for (int i = 0; i < 300; ++i) s.setString("filler" + std::to_string(i), std::string(60, 'f'));
        ASSERT_TRUE(s.flush());
        s.eraseAll();
        put(s, save(1));
        ASSERT_TRUE(s.flush());
    }
    auto be32 = [](const std::string& b, size_t at) {
        return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
               (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
    };
    const std::string file = bytesOf(path);
    const uint32_t pageSize = (uint32_t(uint8_t(file[16])) << 8) | uint8_t(file[17]), trunk = be32(file, 32);
    ASSERT_GT(trunk, 1u) << "no free list";

    PrefStore s(path.string());
    ASSERT_EQ(s.snapshot(), save(1));
    ASSERT_TRUE(log.errors.empty()) << log.all();
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(trunk - 1) * pageSize);
        f << std::string(pageSize, '\xff');
    }
    // Another writer's commit makes the store drop the pages it read at launch.
    rawExec(path, "UPDATE prefs SET value = value + 1 WHERE key = 'round'");
    put(s, save(2));
    s.setString("journal", std::string(20000, 'j'));  // needs new pages
    Values want = save(2);
    want["journal"] = std::string(20000, 'j');

    ASSERT_TRUE(s.flush()) << log.all();
    ASSERT_EQ(log.errors.size(), 1u) << log.all();
    EXPECT_NE(log.errors[0].find("damaged"), std::string::npos) << log.errors[0];
    EXPECT_NE(log.errors[0].find("new file"), std::string::npos) << log.errors[0];
    ASSERT_EQ(setAside().size(), 1u);
    EXPECT_EQ(s.readDurable(), want);
    // The new file is whole: it passes the launch checks and holds all, not just the change.
    EXPECT_EQ(reopened(), want);
    EXPECT_EQ(log.errors.size(), 1u) << log.all();
    s.setInt("round", 3);
    EXPECT_TRUE(s.flush());
}

// ---- a full disk ---------------------------------------------------------------------

TEST_F(StoreFault, FullDiskFailsTheSaveCleanlyAndTheSaveLandsWhenSpaceReturns) {
    // How much room a save takes, measured: the sweep then runs from none to just enough.
    long long need = 0;
    {
        clearFolder();
        auto s = kSaves[0].open(*this);
        fv::setFreeBytes(1 << 30);
        put(*s, save(2));
        ASSERT_TRUE(s->flush());
        need = (1 << 30) - fv::freeBytes();
        fv::reset();
        ASSERT_GT(need, 0);
    }
    Values next = save(2);
    next["presentScene"] = "room6";
    for (long long room : {0LL, 1LL, need / 3, need / 2, need - 1, need}) {
        SCOPED_TRACE(std::to_string(room) + " of " + std::to_string(need) + " bytes free");
        clearFolder();
        auto s = kSaves[0].open(*this);
        log.errors.clear();
        fv::setFreeBytes(room);
        put(*s, save(2));
        const bool ok = s->flush();
        if (room >= need) {
            EXPECT_TRUE(ok) << log.all();
            EXPECT_EQ(s->readDurable(), save(2));
            continue;
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(log.errors.size(), 1u) << log.all();
        EXPECT_NE(log.errors[0].find("full"), std::string::npos) << log.errors[0];
        EXPECT_EQ(s->readDurable(), save(1));
        EXPECT_EQ(afterCrash(), save(1));
        // Still full: the game keeps saving, and each save fails alone.
        s->setString("presentScene", "room6");
        EXPECT_FALSE(s->flush());
        EXPECT_EQ(log.errors.size(), 2u) << log.all();
        EXPECT_EQ(s->readDurable(), save(1));

        fv::setFreeBytes(-1);
        s->setInt("round", 2);  // a save writes its keys again; nothing new here
        ASSERT_TRUE(s->flush()) << log.all();
        EXPECT_EQ(s->readDurable(), next);
        s.reset();
        EXPECT_EQ(reopened(), next);
        EXPECT_EQ(log.errors.size(), 2u) << log.all();
    }
}

TEST_F(StoreFault, FullDiskAtFirstLaunchIsMadeGoodByTheFirstSaveWithRoom) {
    fv::setFreeBytes(0);
    PrefStore s(path.string());
    ASSERT_FALSE(log.errors.empty());
    EXPECT_LE(log.errors.size(), 2u) << log.all();
    EXPECT_NE(log.errors.back().find("next flush tries again"), std::string::npos) << log.all();
    put(s, save(1));
    EXPECT_FALSE(s.flush());
    EXPECT_EQ(s.readDurable(), Values{});
    const size_t before = log.errors.size();
    fv::setFreeBytes(-1);
    put(s, save(2));
    ASSERT_TRUE(s.flush()) << log.all();
    EXPECT_EQ(log.errors.size(), before);
    EXPECT_EQ(s.readDurable(), save(2));
    EXPECT_EQ(reopened(), save(2));
}

// ---- a read-only save folder ---------------------------------------------------------

// What a game session in the save folder saw: its launch, two saves, a read-back.
struct Session {
    Values atLaunch;
    std::vector<std::string> launchLog, saveLog;
    std::vector<int> flushed;  // flush results
    bool readsOwnWrites = true;
    Values durable;
    std::string cannotRun;  // why the session could not run where it was meant to

    std::string serialise() const {
        std::ostringstream out;
        auto values = [&](char tag, const Values& v) {
            for (auto& [k, x] : v)
                out << tag << '\t' << k << '\t'
                    << (std::holds_alternative<int>(x) ? "i\t" + std::to_string(std::get<int>(x))
                                                       : "s\t" + std::get<std::string>(x))
                    << '\n';
        };
        values('A', atLaunch);
        values('D', durable);
        for (auto& l : launchLog) out << "L\t" << l << '\n';
        for (auto& l : saveLog) out << "S\t" << l << '\n';
        for (int f : flushed) out << "F\t" << f << '\n';
        out << "R\t" << readsOwnWrites << '\n';
        return out.str();
    }
    static Session parse(const std::string& text) {
        Session s;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const std::string rest = line.size() > 2 ? line.substr(2) : "";
            switch (line[0]) {
            case 'A':
            case 'D': {
                auto t1 = rest.find('\t');
                std::string key = rest.substr(0, t1), kind = rest.substr(t1 + 1, 1), v = rest.substr(t1 + 3);
                (line[0] == 'A' ? s.atLaunch : s.durable)[key] =
                    kind == "i" ? StoreValue(std::stoi(v)) : StoreValue(v);
                break;
            }
            case 'L': s.launchLog.push_back(rest); break;
            case 'S': s.saveLog.push_back(rest); break;
            case 'F': s.flushed.push_back(std::stoi(rest)); break;
            case 'R': s.readsOwnWrites = rest == "1"; break;
            case 'E': s.launchLog.push_back("child failed: " + rest); break;
            case 'X': s.cannotRun = rest; break;
            }
        }
        return s;
    }
};

Session play(const fs::path& path) {
    Session out;
    std::vector<std::string> lines;
    int sink = eng::log().addSink([&](eng::LogLevel level, const std::string& line) {
        if (level == eng::LogLevel::Error) lines.push_back(line);
    });
    {
        PrefStore s(path.string());
        out.atLaunch = s.snapshot();
        out.launchLog.swap(lines);
        for (int r : {2, 3}) {
            put(s, save(r));
            out.flushed.push_back(s.flush());
            out.readsOwnWrites = out.readsOwnWrites && s.snapshot() == save(r);
        }
        out.durable = s.readDurable();
        out.saveLog.swap(lines);
    }
    eng::log().removeSink(sink);
    return out;
}

// Runs fn in a child process as the unprivileged user nobody, for whom permission bits
// hold; returns fn's text, or an "E" line saying how the child failed.
std::string asNobody(const std::function<std::string()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return "E\tpipe\n";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string text = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 && geteuid() != 0
                               ? fn()
                               : "E\tcannot become nobody\n";
        for (size_t done = 0; done < text.size();) {
            ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "E\tchild ended with status " + std::to_string(status) + "\n";
    return text;
}

struct ReadOnlyCase {
    const char* name;
    bool throughTheLayer;  // else as an unprivileged process (or by permission bits when not root)
    bool afterAKill;       // the last save is still in the log beside the file
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

const ReadOnlyCase kReadOnly[] = {
    {"FaultLayerAfterAQuit", true, false},
    {"FaultLayerAfterAKill", true, true},
    {"UnprivilegedAfterAQuit", false, false},
    {"UnprivilegedAfterAKill", false, true},
};

class ReadOnlyFolder : public StoreFault, public ::testing::WithParamInterface<ReadOnlyCase> {};

// The layer's read-only mode is checked against the real thing: the same session as a
// process that the folder's permission bits stop (root is not stopped by them).
TEST_P(ReadOnlyFolder, GamePlaysOnTheLogSaysSoAndNothingSavedIsLost) {
    const ReadOnlyCase& c = GetParam();
    if (c.afterAKill) leaveInTheLog(save(1));
    else saveAndClose(save(1));
    ASSERT_FALSE(HasFatalFailure());
    const auto files = contentsOf(path.parent_path());
    log.errors.clear();

    Session session;
    if (c.throughTheLayer) {
        fv::setReadOnly(true);
        session = play(path);
        fv::reset();
    } else if (geteuid() == 0) {
        fs::permissions(dir.path, fs::perms(0755));  // the scratch folder is private to root
        session = Session::parse(asNobody([&] {
            // The test's temporary folder may lie under one that only root may enter.
            return access(path.c_str(), R_OK) == 0 ? play(path).serialise()
                                                   : "X\t" + path.string() + " is out of reach for nobody\n";
        }));
        if (!session.cannotRun.empty()) GTEST_SKIP() << session.cannotRun;
    } else {
        fs::permissions(path.parent_path(), fs::perms(0555));
        session = play(path);
        fs::permissions(path.parent_path(), fs::perms(0755));
    }

    ASSERT_EQ(session.launchLog.size(), 1u) << ::testing::PrintToString(session.launchLog);
    const std::string& launch = session.launchLog[0];
    EXPECT_NE(launch.find(path.string()), std::string::npos) << launch;
    EXPECT_NE(launch.find("read-only"), std::string::npos) << launch;
    if (!c.afterAKill) {
        // The file alone holds the save: it is loaded, read-only.
        EXPECT_EQ(session.atLaunch, save(1)) << which(session.atLaunch);
        EXPECT_EQ(session.durable, save(1)) << which(session.durable);
    } else {
        // Its last commit is in the log, which cannot be read without writing beside it:
        // the game starts from defaults and leaves the files alone.
        EXPECT_NE(launch.find("left as it is"), std::string::npos) << launch;
        EXPECT_EQ(session.atLaunch, Values{}) << which(session.atLaunch);
        EXPECT_EQ(session.durable, Values{});
    }
    // The game plays on: reads see its writes, and each save fails with one line.
    EXPECT_TRUE(session.readsOwnWrites);
    EXPECT_EQ(session.flushed, (std::vector<int>{0, 0}));
    ASSERT_EQ(session.saveLog.size(), 2u) << ::testing::PrintToString(session.saveLog);
    for (auto& line : session.saveLog) EXPECT_NE(line.find("changes"), std::string::npos) << line;

    // Nothing in the folder changed, and with the folder writable again the save is there.
    EXPECT_EQ(contentsOf(path.parent_path()), files);
    log.errors.clear();  // the session's own lines, when it ran in this process
    PrefStore s(path.string());
    EXPECT_EQ(s.snapshot(), save(1)) << which(s.snapshot());
    EXPECT_TRUE(log.errors.empty()) << log.all();
    put(s, save(2));
    EXPECT_TRUE(s.flush());
    EXPECT_EQ(s.readDurable(), save(2));
}

INSTANTIATE_TEST_SUITE_P(Store, ReadOnlyFolder, ::testing::ValuesIn(kReadOnly),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreFault, BadFileInAReadOnlyFolderIsLeftAndTheGamePlaysInMemory) {
    // What the skipped permission test checks, made to happen for root as well.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(2000, 'g');
    fv::setReadOnly(true);
    PrefStore s(path.string());
    fv::reset();
    ASSERT_EQ(log.errors.size(), 1u) << log.all();
    EXPECT_NE(log.errors[0].find("not a database"), std::string::npos) << log.errors[0];
    EXPECT_NE(log.errors[0].find("memory only"), std::string::npos) << log.errors[0];
    EXPECT_EQ(bytesOf(path), std::string(2000, 'g'));
    EXPECT_TRUE(setAside().empty());
    s.setInt("x", 1);
    EXPECT_EQ(s.getInt("x", 0), 1);
    EXPECT_FALSE(s.flush());
}

}  // namespace

namespace {

// ---- a read-only launch, then a writable one -------------------------------------------

struct LaterLaunchCase {
    const char* name;
    bool staleSideFiles;  // read-only -wal and -shm already lie there, as an earlier version left them
};

void PrintTo(const LaterLaunchCase& c, std::ostream* os) { *os << c.name; }

const LaterLaunchCase kLaterLaunches[] = {
    {"AfterAReadOnlyLaunch", false},
    {"WithSideFilesAReadOnlyLaunchLeft", true},
};

class LaterLaunch : public StoreFault, public ::testing::WithParamInterface<LaterLaunchCase> {};

// As an unprivileged process, for whom a file's mode holds: the save made read-only, a
// launch, the mode given back, and a launch that must save.
TEST_P(LaterLaunch, ReadOnlyFileIsSaidAtLaunchAndALaterWritableLaunchSaves) {
    fs::create_directories(path.parent_path());
    fs::permissions(dir.path, fs::perms::all);
    fs::permissions(path.parent_path(), fs::perms::all);
    const std::string p = path.string();
    const bool stale = GetParam().staleSideFiles;
    std::string text = asNobody([&] {
        std::string out;
        {
            PrefStore s(p);
            put(s, save(1));
            if (!s.flush()) return std::string("X\tfirst save failed\n");
        }
        ::chmod(p.c_str(), 0444);
        if (stale)
            for (const char* suffix : {"-wal", "-shm"}) {
                int fd = ::open((p + suffix).c_str(), O_CREAT | O_WRONLY, 0444);
                if (fd >= 0) ::close(fd);
            }
        std::vector<std::string> lines;
        int sink = eng::log().addSink([&](eng::LogLevel level, const std::string& line) {
            if (level == eng::LogLevel::Error) lines.push_back(line);
        });
        {
            PrefStore s(p);
            out += std::string("L\t") + (s.snapshot() == save(1) ? "loaded" : "not loaded") + "\n";
        }
        for (auto& l : lines) out += "S\t" + l + "\n";
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            if (!stale && ::access((p + suffix).c_str(), F_OK) == 0) out += std::string("S\tleft ") + suffix + "\n";
        lines.clear();
        ::chmod(p.c_str(), 0644);
        {
            PrefStore s(p);
            put(s, save(2));
            out += std::string("F\t") + (s.flush() ? "1" : "0") + "\n";
        }
        eng::log().removeSink(sink);
        out += std::string("R\t") + (PrefStore(p).readDurable() == save(2) ? "1" : "0") + "\n";
        return out;
    });
    if (text.find("E\tcannot become nobody") != std::string::npos) GTEST_SKIP() << "cannot run as nobody here";
    Session s = Session::parse(text);
    ASSERT_TRUE(s.cannotRun.empty()) << s.cannotRun;
    ASSERT_EQ(s.launchLog, std::vector<std::string>{"loaded"}) << text;
    // The read-only launch said so, and left no side files of its own.
    ASSERT_EQ(s.saveLog.size(), 1u) << text;
    EXPECT_NE(s.saveLog[0].find("read-only"), std::string::npos) << s.saveLog[0];
    EXPECT_EQ(s.flushed, std::vector<int>{1}) << text;
    EXPECT_TRUE(s.readsOwnWrites) << "the writable launch's save did not land:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Store, LaterLaunch, ::testing::ValuesIn(kLaterLaunches),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- saves that fail while the game plays ----------------------------------------------

// Another connection holding the write lock, as another process's BEGIN EXCLUSIVE does.
struct Locker {
    sqlite3* db = nullptr;
    explicit Locker(const fs::path& p) {
        sqlite3_open(p.c_str(), &db);
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    }
    void release() {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        db = nullptr;
    }
    ~Locker() {
        if (db) release();
    }
};

struct FailingCase {
    const char* name;
    bool locked, fullDisk, readOnly;
    bool canRecover;  // the fault goes away while the game plays on
};

void PrintTo(const FailingCase& c, std::ostream* os) { *os << c.name; }

const FailingCase kFailing[] = {
    {"Locked", true, false, false, true},
    {"FullDisk", false, true, false, true},
    {"ReadOnly", false, false, true, false},
};

class FailingSaves : public StoreFault, public ::testing::WithParamInterface<FailingCase> {};

// Frames at 30 a second on a virtual clock: no frame waits on the store, saving is
// said to fail after a few seconds, and the first save that can lands everything.
TEST_P(FailingSaves, AreRetriedOffTheFrameAndLandOnceTheyCan) {
    const FailingCase& c = GetParam();
    saveAndClose(save(1));
    if (c.readOnly) fv::setReadOnly(true);
    PrefStore s(path.string());
    std::unique_ptr<Locker> lock;
    if (c.locked) lock = std::make_unique<Locker>(path);
    if (c.fullDisk) fv::setFreeBytes(0);

    put(s, save(2));
    s.markDirty();
    double t = 0, slowest = 0;
    auto frames = [&](double seconds) {
        for (double end = t + seconds; t < end; t += 1.0 / 30) {
            auto t0 = std::chrono::steady_clock::now();
            s.commitIfDirty(t);
            slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
    };
    frames(5);
    EXPECT_LT(slowest, 0.1) << "a frame waited on the store";
    EXPECT_GT(s.failingFor(t), 3.0);
    EXPECT_TRUE(s.dirty());
    EXPECT_EQ(s.snapshot(), save(2));
    EXPECT_LT(log.errors.size(), 10u) << "retries back off:\n" << log.all();
    if (!c.canRecover) return;

    lock.reset();
    fv::setFreeBytes(-1);
    frames(5);
    EXPECT_FALSE(s.dirty());
    EXPECT_EQ(s.failingFor(t), 0.0);
    EXPECT_EQ(s.readDurable(), save(2));
}

INSTANTIATE_TEST_SUITE_P(Store, FailingSaves, ::testing::ValuesIn(kFailing),
                         [](const auto& info) { return std::string(info.param.name); });

// Quitting while another process holds the file a moment longer: the close waits for it.
TEST_F(StoreFault, CloseRetriesASavePointWhileTheLockPasses) {
    saveAndClose(save(1));
    Locker lock(path);
    std::thread releaser;
    {
        PrefStore s(path.string());
        put(s, save(2));
        s.markDirty();
        EXPECT_FALSE(s.flush());
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            lock.release();
        });
    }  // closes while the lock is held
    releaser.join();
    EXPECT_EQ(PrefStore(path.string()).snapshot(), save(2));
}

}  // namespace

namespace {

// ---- what the log says at launch --------------------------------------------------------

struct LaunchSays {
    const char* name;
    std::function<void(const fs::path& folder)> make;
    std::vector<const char*> said;  // parts of every error line
    const char* notSaid;
};

void PrintTo(const LaunchSays& c, std::ostream* os) { *os << c.name; }

const LaunchSays kLaunchSays[] = {
    {"DanglingSymlinkAsTheFolder",
     [](const fs::path& folder) { fs::create_directory_symlink(folder.parent_path() / "gone", folder); },
     {"is a symbolic link to", "gone, which does not exist", "memory only"}, "File exists"},
    {"FileAsTheFolder", [](const fs::path& folder) { std::ofstream(folder) << "x"; },
     {"is a file, not a folder", "memory only"}, "File exists"},
    {"FullDisk",
     [](const fs::path& folder) {
         fs::create_directories(folder);
         fv::setFreeBytes(0);
     },
     {"the disk is full"}, nullptr},
};

class LaunchMessage : public StoreFault, public ::testing::WithParamInterface<LaunchSays> {};

TEST_P(LaunchMessage, SaysWhatIsWrong) {
    const LaunchSays& c = GetParam();
    c.make(path.parent_path());
    PrefStore s(path.string());
    const std::string fault = fv::lastFault();
    fv::reset();
    ASSERT_FALSE(log.errors.empty()) << fault;
    for (const std::string& line : log.errors) {
        for (const char* part : c.said) EXPECT_NE(line.find(part), std::string::npos) << line;
        if (c.notSaid) {
            EXPECT_EQ(line.find(c.notSaid), std::string::npos) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Store, LaunchMessage, ::testing::ValuesIn(kLaunchSays),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveFolder, FallsBackToTheUserDatabasesHomeAndSaysWhere) {
    const struct {
        const char *xdg, *home, *passwd, *want;
        bool said;
    } cases[] = {
        {"/x", "/h", "/p", "/x/garden-escape", false},
        {"relative", "/h", "/p", "/h/.local/share/garden-escape", false},
        {nullptr, "/h", "/p", "/h/.local/share/garden-escape", false},
        {nullptr, nullptr, "/p", "/p/.local/share/garden-escape", true},
        {"", "", "/p", "/p/.local/share/garden-escape", true},
        {nullptr, nullptr, nullptr, ".garden-escape", true},
    };
    for (const auto& c : cases) {
        std::string note;
        EXPECT_EQ(eng::defaultSaveFolder(c.xdg, c.home, c.passwd, &note), c.want);
        EXPECT_EQ(!note.empty(), c.said) << c.want;
        if (c.said) {
            EXPECT_NE(note.find(c.want), std::string::npos) << note;
        }
    }
}

}  // namespace
