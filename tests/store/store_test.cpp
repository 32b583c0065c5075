/*
 * Tests the preference store on real SQLite files in a scratch folder. The tests compare two views
 * of it: snapshot, which includes pending writes, and readDurable, which shows what the last
 * successful flush left on disk. Reopening the same path then shows what survives a close. Damage
 * and locks are made through separate SQLite connections or raw byte edits, usually after the
 * store has written a valid file and closed it. Captured error lines are counted as well, so tests
 * clear them once the setup is done.
 */
#include "engine/store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>

#include "store_test_util.h"

namespace fs = std::filesystem;
using eng::PrefStore;
using eng::StoreValue;
using Values = std::map<std::string, StoreValue>;
using storetest::LogCapture;
using storetest::ScratchDir;

namespace {

// A file that cannot be opened reads as an empty string, so a caller must know that the file
// exists or that the expected bytes are not empty.
std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the save folder if needed and replaces old content. The temporary stream closes at the end
// of its statement, so the bytes are in the file before a store opens it.
void writeBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Runs SQL on the file through a connection of its own, behind the store's back.
void rawExec(const fs::path& p, const std::string& sql) {
    fs::create_directories(p.parent_path());
    sqlite3* db = nullptr;
    // A failed ASSERT returns from this helper, not from the test that called it.
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (msg ? msg : "");
    // msg stays null when the SQL succeeds, and sqlite3_free accepts null.
    sqlite3_free(msg);
    sqlite3_close(db);
}

// Files named <name>.bad-* in the folder of p (the companions left out).
std::vector<fs::path> setAside(const fs::path& p) {
    std::vector<fs::path> out;
    // directory_iterator would throw on a folder that does not exist.
    if (!fs::exists(p.parent_path())) return out;
    std::string prefix = p.filename().string() + ".bad-";
    for (auto& e : fs::directory_iterator(p.parent_path())) {
        std::string n = e.path().filename().string();
        // The size test comes first because n.size() - s.size() is unsigned and would wrap for a
        // name shorter than the suffix.
        auto endsWith = [&](const std::string& s) {
            return n.size() >= s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0;
        };
        if (n.rfind(prefix, 0) == 0 && !endsWith("-wal") && !endsWith("-shm") && !endsWith("-journal"))
            out.push_back(e.path());
    }
    // Directory order is unspecified, so callers expecting several files must not rely on
    // positions.
    return out;
}

// Each test gets its own folder and log capture. path is built from dir, so dir has to be declared
// before it.
class Store : public ::testing::Test {
public:
    ScratchDir dir;
    // The save folder does not exist yet: the store makes it.
    fs::path path = dir.path / "save" / "prefs.db";
    LogCapture log;

    // A store file holding these values, written and closed by the store itself.
    void makeStore(const Values& values) {
        // Local to the helper, so the store is closed on return and the caller can edit or reopen
        // the file.
        PrefStore s(path.string());
        for (auto& [k, v] : values) {
            if (auto* i = std::get_if<int>(&v)) s.setInt(k, *i);
            else s.setString(k, std::get<std::string>(v));
        }
        ASSERT_TRUE(s.flush());
    }
};

TEST_F(Store, ReadsGiveTheDefaultForAbsentKeysAndForTheOtherType) {
    PrefStore s(path.string());
    EXPECT_FALSE(s.hasKey("missing"));
    EXPECT_EQ(s.getInt("missing", -1), -1);
    EXPECT_EQ(s.getString("missing", "scene1"), "scene1");

    s.setString("name", "room3");
    // Zero is stored on purpose: reading it back with default 9 tells a stored 0 from an absent
    // key.
    s.setInt("count", 0);
    EXPECT_EQ(s.getInt("name", 42), 42);
    EXPECT_EQ(s.getString("count", "def"), "def");
    EXPECT_EQ(s.getString("name", ""), "room3");
    EXPECT_EQ(s.getInt("count", 9), 0);

    // A set of the other type replaces the value and its type, in memory and on disk.
    ASSERT_TRUE(s.flush());
    s.setInt("name", 7);
    s.setString("count", "many");
    ASSERT_TRUE(s.flush());
    // A second store on the same path has to get its values from the file, not from the memory of
    // s.
    PrefStore again(path.string());
    EXPECT_EQ(again.getInt("name", -1), 7);
    EXPECT_EQ(again.getString("name", "def"), "def");
    EXPECT_EQ(again.getString("count", ""), "many");
    EXPECT_EQ(again.getInt("count", -1), -1);
    EXPECT_TRUE(log.errors.empty()) << log.all();
}

TEST_F(Store, WritesBecomeDurableOnlyAtFlush) {
    PrefStore s(path.string());
    s.setInt("positions0", 3);
    s.setString("status3", "got");
    EXPECT_TRUE(s.hasKey("positions0"));
    EXPECT_EQ(s.readDurable(), Values{});

    ASSERT_TRUE(s.flush());
    EXPECT_TRUE(fs::is_regular_file(path));
    // The parentheses around Values keep the commas inside its braces from splitting the macro's
    // arguments.
    EXPECT_EQ(s.readDurable(), (Values{{"positions0", 3}, {"status3", "got"}}));
    EXPECT_EQ(s.flushCount(), 1);

    // From here until the flush the two views differ: memory has "used" while the file still has
    // "got".
    s.setString("status3", "used");
    EXPECT_EQ(s.getString("status3", ""), "used");
    EXPECT_EQ(s.readDurable(), (Values{{"positions0", 3}, {"status3", "got"}}));
    ASSERT_TRUE(s.flush());
    EXPECT_EQ(s.readDurable(), (Values{{"positions0", 3}, {"status3", "used"}}));

    // Nothing pending: no commit.
    EXPECT_TRUE(s.flush());
    // Three flush calls but a count of 2: the last one succeeds without being counted.
    EXPECT_EQ(s.flushCount(), 2);
    EXPECT_TRUE(log.errors.empty()) << log.all();
}

TEST_F(Store, EraseAllIsDurableOnlyAtFlushTogetherWithLaterWrites) {
    makeStore({{"a", 1}, {"b", "two"}, {"c", 3}});
    PrefStore s(path.string());
    s.eraseAll();
    EXPECT_FALSE(s.hasKey("a"));
    EXPECT_EQ(s.getString("b", "gone"), "gone");
    EXPECT_EQ(s.snapshot(), Values{});
    // "c" is both erased and set again. The flush has to apply the erase before the sets: the
    // other way round, 30 would be lost with the old rows.
    s.setInt("c", 30);
    s.setString("d", "new");
    EXPECT_EQ(s.snapshot(), (Values{{"c", 30}, {"d", "new"}}));
    EXPECT_EQ(s.readDurable(), (Values{{"a", 1}, {"b", "two"}, {"c", 3}}));

    ASSERT_TRUE(s.flush());
    EXPECT_EQ(s.readDurable(), (Values{{"c", 30}, {"d", "new"}}));

    // An erase with nothing after it empties the file.
    s.eraseAll();
    // The erase alone must count as pending work, or this flush would return true and leave c and
    // d in the file.
    ASSERT_TRUE(s.flush());
    EXPECT_EQ(s.readDurable(), Values{});
}

TEST_F(Store, ReopenShowsTheFlushedStateAndDropsWhatWasNotFlushed) {
    {
        PrefStore s(path.string());
        s.setInt("se", 1);
        s.setString("presentScene", "room2");
        ASSERT_TRUE(s.flush());
        // Closing does not flush: se must come back as 1, not 0, and bgm must be absent.
        s.setInt("se", 0);
        s.setInt("bgm", 1);
    }
    {
        PrefStore s(path.string());
        EXPECT_EQ(s.snapshot(), (Values{{"se", 1}, {"presentScene", "room2"}}));
        s.eraseAll();  // never flushed
    }
    PrefStore s(path.string());
    EXPECT_EQ(s.snapshot(), (Values{{"se", 1}, {"presentScene", "room2"}}));
    EXPECT_EQ(s.readDurable(), s.snapshot());
    EXPECT_TRUE(setAside(path).empty());
    EXPECT_TRUE(log.errors.empty()) << log.all();
}

TEST_F(Store, AnyKeyAndValueRoundTripsExactly) {
    // Keys and values must be bound with their lengths, not pasted into SQL or cut at a NUL. With
    // a cut, "a\0b" would collide with the separate key "a". The text "12" has to come back as a
    // string, and INT_MAX and INT_MIN must still fit.
    const Values values = {
        {"", "empty key"},
        {"'); DROP TABLE prefs; --", "quote ' and \" and ?1"},
        {"ключ 🌼", "значение 🌼"},
        {std::string("a\0b", 3), std::string("x\0y", 3)},
        {"a", ""},
        {"max", INT_MAX},
        {"min", INT_MIN},
        {"zero", 0},
        {"long", std::string(100000, 'z')},
        {"looks like a number", "12"},
    };
    makeStore(values);
    PrefStore s(path.string());
    EXPECT_EQ(s.snapshot(), values);
    EXPECT_EQ(s.readDurable(), values);
    EXPECT_TRUE(log.errors.empty()) << log.all();
}

// Files that cannot be used: each is logged, set aside with its bytes, and replaced by
// a fresh store.
struct BadFile {
    const char* name;
    // Takes the whole fixture, so a case can call makeStore first and then damage the file at
    // path.
    std::function<void(Store&)> make;
    const char* reason;  // part of the log line
};

// GoogleTest finds this by argument type and prints the case name instead of the bytes of the
// struct.
void PrintTo(const BadFile& b, std::ostream* os) { *os << b.name; }

class UnusableFile : public Store, public ::testing::WithParamInterface<BadFile> {};

// Each case must leave a regular file at path, and its reason must be part of the single line
// logged at opening. Most cases start from a valid store and change one thing, so that the reason
// can be pinned to that change.
const BadFile kBadFiles[] = {
    {"Garbage", [](Store& t) { writeBytes(t.path, std::string(5000, '\x5a') + "not a save"); },
     "not a database"},
    {"TinyGarbage", [](Store& t) { writeBytes(t.path, "SQLite format 3"); }, "not a database"},
    {"Truncated",
     [](Store& t) {
         Values v;
         // 300 values of 60 characters take over 18,000 bytes, so halving the file removes whole
         // pages while the header at its start survives.
         for (int i = 0; i < 300; ++i) v["status" + std::to_string(i)] = std::string(60, 'x');
         t.makeStore(v);
         fs::resize_file(t.path, fs::file_size(t.path) / 2);
     },
     "malformed"},
    {"DamagedKeyIndex",
     [](Store& t) {
         // Reading the rows still works; only a check of the whole file sees it.
         Values v;
         for (int i = 0; i < 300; ++i) v["status" + std::to_string(i)] = i;
         t.makeStore(v);
         sqlite3* db = nullptr;
         sqlite3_open(t.path.c_str(), &db);
         sqlite3_stmt* q = nullptr;
         // Finds where the index on the key starts and how large a page is, so the damage hits the
         // index and leaves the table's rows alone.
         sqlite3_prepare_v2(db,
                            "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                            "WHERE type = 'index' AND tbl_name = 'prefs'",
                            -1, &q, nullptr);
         ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
         const long page = sqlite3_column_int(q, 0), pageSize = sqlite3_column_int(q, 1);
         sqlite3_finalize(q);
         // Closed before the bytes are edited, so no connection has the old page cached or writes
         // it back.
         sqlite3_close(db);
         std::fstream f(t.path, std::ios::in | std::ios::out | std::ios::binary);
         // SQLite numbers pages from 1: page 3 of a file with 4096-byte pages would start at 2 *
         // 4096 = 8192.
         f.seekp((page - 1) * pageSize);
         f << std::string(pageSize, '\xa5');
     },
     "corrupt"},
    {"KeyIndexDisagreesWithTable",
     [](Store& t) {
         // Each part reads well and the quick check passes, but a save of that key
         // would add a second row for it.
         Values v;
         for (int i = 0; i < 50; ++i) v["key" + std::to_string(i)] = i;
         t.makeStore(v);
         sqlite3* db = nullptr;
         sqlite3_open(t.path.c_str(), &db);
         sqlite3_stmt* q = nullptr;
         sqlite3_prepare_v2(db,
                            "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                            "WHERE type = 'index' AND tbl_name = 'prefs'",
                            -1, &q, nullptr);
         ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
         const long page = sqlite3_column_int(q, 0), pageSize = sqlite3_column_int(q, 1);
         sqlite3_finalize(q);
         sqlite3_close(db);
         // One key in the index, spelt otherwise, in place.
         std::string b = bytesOf(t.path);
         // The search starts at the index's root page, because the same key text also stands in
         // the table's own pages.
         const size_t at = b.find("key17", size_t(page - 1) * pageSize);
         // Rejects a match beyond that page, and also npos, which is the largest size_t.
         ASSERT_LT(at, size_t(page) * pageSize);
         std::fstream f(t.path, std::ios::in | std::ios::out | std::ios::binary);
         // Offset 2 is the 'y', so "key17" becomes "kez17" in the index while the table keeps
         // "key17". The length is unchanged, so nothing else in the page has to move.
         f.seekp(static_cast<std::streamoff>(at + 2));
         f << 'z';
     },
     "corrupt"},
    {"FormatVersionForbidsWriting",
     [](Store& t) {
         // SQLite reads such a file but will not write it, so every save would fail.
         t.makeStore({{"a", 1}});
         std::fstream f(t.path, std::ios::in | std::ios::out | std::ios::binary);
         // Byte 18 of the SQLite header is the write version. The read version in the next byte
         // stays as it was, which is why the file can still be read.
         f.seekp(18);
         f << '\x03';
     },
     "forbids writing"},
    {"OtherProgramsDatabase", [](Store& t) { rawExec(t.path, "CREATE TABLE scores(player TEXT, score INT)"); },
     "not a preference store"},
    {"NewerVersion",
     [](Store& t) {
         t.makeStore({{"a", 1}});
         // The rest of the file stays valid, so the version number alone must be enough to refuse
         // it.
         rawExec(t.path, "PRAGMA user_version=2");
     },
     "version 2"},
    {"TableMissing",
     [](Store& t) {
         t.makeStore({{"a", 1}});
         rawExec(t.path, "DROP TABLE prefs");
     },
     "no prefs table"},
    {"TableIsAView",
     [](Store& t) {
         t.makeStore({{"a", 1}});
         // The view has the right name and columns and returns a row, so a check by name or by a
         // trial read would accept it.
         rawExec(t.path, "DROP TABLE prefs; CREATE VIEW prefs(key, value) AS SELECT 'a', 1");
     },
     "no prefs table"},
    {"TableOfAnotherLayout",
     [](Store& t) {
         t.makeStore({{"a", 1}});
         // key and value are both present, so it takes a look at the full column list to notice
         // the extra one.
         rawExec(t.path, "DROP TABLE prefs; CREATE TABLE prefs(key TEXT PRIMARY KEY, value, saved_at)");
     },
     "layout"},
    // Anything beside our table and its key's index.
    {"TriggerThatUndoesEverySave",
     [](Store& t) {
         t.makeStore({{"a", 1}});
         // With this trigger a save would commit without an error and leave the table empty.
         rawExec(t.path, "CREATE TRIGGER wipe AFTER INSERT ON prefs BEGIN DELETE FROM prefs; END");
     },
     "another schema: trigger \"wipe\""},
    {"ViewBeside",
     [](Store& t) {
         t.makeStore({{"a", 1}});
         rawExec(t.path, "CREATE VIEW keys AS SELECT key FROM prefs");
     },
     "another schema: view \"keys\""},
    {"AnotherTableBeside",
     [](Store& t) {
         t.makeStore({{"a", 1}});
         rawExec(t.path, "CREATE TABLE notes(text)");
     },
     "another schema: table \"notes\""},
    {"AnotherIndexOnTheTable",
     [](Store& t) {
         t.makeStore({{"a", 1}});
         rawExec(t.path, "CREATE INDEX by_value ON prefs(value)");
     },
     "another schema: index \"by_value\""},
    {"RealValue",
     [](Store& t) {
         // The second row is sound: one bad value is enough to reject the whole file.
         t.makeStore({{"a", 1}, {"b", "x"}});
         rawExec(t.path, "UPDATE prefs SET value = 0.5 WHERE key = 'a'");
     },
     "\"a\" (text) holds a value of type real"},
    {"BlobValue",
     [](Store& t) {
         t.makeStore({{"a", 1}, {"b", "x"}});
         rawExec(t.path, "UPDATE prefs SET value = x'00ff' WHERE key = 'b'");
     },
     "type blob"},
    {"NullValue",
     [](Store& t) {
         t.makeStore({{"a", 1}});
         rawExec(t.path, "INSERT INTO prefs VALUES('n', NULL)");
     },
     "type null"},
    {"BlobKey",
     [](Store& t) {
         t.makeStore({{"a", 1}});
         rawExec(t.path, "INSERT INTO prefs VALUES(x'6b', 1)");
     },
     "(blob)"},
};

TEST_P(UnusableFile, IsLoggedSetAsideWithItsBytesAndReplacedByAnEmptyStore) {
    const BadFile& bad = GetParam();
    bad.make(*this);
    // An ASSERT that fails inside a case's lambda ends just that lambda, so the test has to stop
    // here itself.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(fs::is_regular_file(path));
    // Read before the store opens, since opening moves the file away.
    const std::string oldBytes = bytesOf(path);
    // makeStore opens a store of its own, so the count must start from zero here.
    log.errors.clear();
    {
        PrefStore s(path.string());
        // ASSERT rather than EXPECT, because errors[0] is indexed right below.
        ASSERT_EQ(log.errors.size(), 1u) << log.all();
        EXPECT_NE(log.errors[0].find(path.string()), std::string::npos) << log.errors[0];
        EXPECT_NE(log.errors[0].find(bad.reason), std::string::npos) << log.errors[0];

        auto aside = setAside(path);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_NE(log.errors[0].find(aside[0].string()), std::string::npos) << log.errors[0];
        // Compared inside EXPECT_TRUE so that a mismatch does not print both binary files.
        EXPECT_TRUE(bytesOf(aside[0]) == oldBytes) << "set-aside file differs from the old one";

        EXPECT_EQ(s.snapshot(), Values{});
        EXPECT_EQ(s.readDurable(), Values{});
        s.setString("presentScene", "scene1");
        EXPECT_TRUE(s.flush());
    }
    PrefStore again(path.string());
    EXPECT_EQ(again.snapshot(), (Values{{"presentScene", "scene1"}}));
    // Still one line and one set-aside file: the replacement must itself pass the checks when it
    // is reopened.
    EXPECT_EQ(log.errors.size(), 1u) << log.all();
    EXPECT_EQ(setAside(path).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Store, UnusableFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Store, SetAsideFileTakesItsUncheckpointedLogAlong) {
    makeStore({{"a", 1}});
    {
        // A newer game left its last commit in the log beside the file.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // Without this option, closing the last connection would copy the log into the database
        // and delete it, leaving no -wal file to test.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=2", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const fs::path wal = path.string() + "-wal";
    ASSERT_GT(fs::file_size(wal), 0u);
    const std::string oldWal = bytesOf(wal), oldDb = bytesOf(path);
    log.errors.clear();
    {
        PrefStore s(path.string());
        ASSERT_EQ(log.errors.size(), 1u) << log.all();
        EXPECT_NE(log.errors[0].find("version 2"), std::string::npos) << log.errors[0];
        EXPECT_EQ(s.snapshot(), Values{});
        auto aside = setAside(path);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(bytesOf(aside[0]) == oldDb);
        // SQLite looks for the log under the database's name plus "-wal", so it has to be renamed
        // to match the set-aside file.
        EXPECT_TRUE(bytesOf(aside[0].string() + "-wal") == oldWal);
    }
    // The pair still reads as the newer file it was.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(setAside(path).at(0).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &q, nullptr);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    // The version 2 commit is in the log alone, so reading 2 proves that the moved log is found
    // and applied.
    EXPECT_EQ(sqlite3_column_int(q, 0), 2);
    sqlite3_finalize(q);
    sqlite3_close(db);
}

TEST_F(Store, FileLockedByAnotherProcessIsLeftAlone) {
    makeStore({{"a", 1}});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // BEGIN EXCLUSIVE alone still lets others read a database in WAL mode. The exclusive locking
    // mode shuts readers out too, so the store cannot even look at the file.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
              SQLITE_OK);
    log.errors.clear();
    {
        PrefStore s(path.string());
        ASSERT_EQ(log.errors.size(), 1u) << log.all();
        EXPECT_NE(log.errors[0].find("in use"), std::string::npos) << log.errors[0];
        // A busy file is not a bad one: moving it would take it away from the program using it.
        EXPECT_TRUE(setAside(path).empty());
        s.setInt("a", 2);
        EXPECT_FALSE(s.flush());
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    // The close matters as well as the rollback, because exclusive locking mode keeps the lock
    // after a transaction ends.
    sqlite3_close(other);
    PrefStore s(path.string());
    // The 2 set while the file was locked was not flushed, so the old 1 is what remains.
    EXPECT_EQ(s.snapshot(), (Values{{"a", 1}}));
}

TEST_F(Store, EachSetAsideFileGetsItsOwnName) {
    // Several in a row land in the same second, so the counter is needed.
    for (int i = 0; i < 3; ++i) {
        // The number makes the contents differ, so three distinct contents below mean that no file
        // replaced another. From the second round on, this overwrites the valid file the previous
        // store left.
        writeBytes(path, "garbage number " + std::to_string(i) + std::string(600, '#'));
        PrefStore s(path.string());
        EXPECT_TRUE(s.snapshot().empty());
    }
    auto aside = setAside(path);
    ASSERT_EQ(aside.size(), 3u);
    std::set<std::string> contents;
    for (auto& p : aside) contents.insert(bytesOf(p));
    EXPECT_EQ(contents.size(), 3u) << "a set-aside file was overwritten";
    EXPECT_EQ(log.errors.size(), 3u) << log.all();
}

TEST_F(Store, IntegerBeyondIntRangeIsIgnoredAndTheRestKept) {
    makeStore({{"big", 1}, {"small", 2}, {"ok", 3}, {"s", "x"}});
    // One past each end of int: INT_MAX is 2147483647 and INT_MIN is -2147483648. Plain narrowing
    // would turn the first into INT_MIN and the second into INT_MAX.
    rawExec(path, "UPDATE prefs SET value = 2147483648 WHERE key = 'big';"
                  "UPDATE prefs SET value = -2147483649 WHERE key = 'small'");
    log.errors.clear();
    PrefStore s(path.string());
    ASSERT_EQ(log.errors.size(), 2u) << log.all();
    EXPECT_NE(log.errors[0].find("\"big\""), std::string::npos) << log.errors[0];
    EXPECT_NE(log.errors[1].find("\"small\""), std::string::npos) << log.errors[1];
    // Unlike a real or blob value, an integer out of range costs its own key and not the whole
    // file.
    EXPECT_TRUE(setAside(path).empty());
    EXPECT_FALSE(s.hasKey("big"));
    EXPECT_EQ(s.getInt("big", -7), -7);
    EXPECT_EQ(s.snapshot(), (Values{{"ok", 3}, {"s", "x"}}));
    EXPECT_EQ(s.readDurable(), s.snapshot());

    s.setInt("big", 5);
    ASSERT_TRUE(s.flush());
    // Setting "big" replaces its unusable row, while "small" is still left out of the durable
    // view.
    EXPECT_EQ(s.readDurable(), (Values{{"big", 5}, {"ok", 3}, {"s", "x"}}));
}

TEST_F(Store, EmptyFileIsTakenAsANewStore) {
    // What a kill right after the file was created leaves behind.
    writeBytes(path, "");
    PrefStore s(path.string());
    EXPECT_TRUE(log.errors.empty()) << log.all();
    EXPECT_TRUE(setAside(path).empty());
    s.setInt("x", 1);
    ASSERT_TRUE(s.flush());
    EXPECT_EQ(s.readDurable(), (Values{{"x", 1}}));
}

TEST_F(Store, FolderInThePlaceOfTheFileIsSetAside) {
    // Makes path itself a folder, with something in it to show that the whole tree is moved.
    fs::create_directories(path / "inside");
    PrefStore s(path.string());
    ASSERT_EQ(log.errors.size(), 1u) << log.all();
    auto aside = setAside(path);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::is_directory(aside[0] / "inside"));
    s.setInt("x", 1);
    EXPECT_TRUE(s.flush());
    EXPECT_EQ(s.readDurable(), (Values{{"x", 1}}));
}

TEST_F(Store, WithoutAUsableFolderItRunsInMemoryAndFlushFails) {
    // A file where the save folder should be; this stops root as well.
    writeBytes(dir.path / "save", "a file, not a folder");
    PrefStore s(path.string());
    ASSERT_EQ(log.errors.size(), 1u) << log.all();
    EXPECT_NE(log.errors[0].find("memory only"), std::string::npos) << log.errors[0];

    s.setInt("se", 0);
    EXPECT_EQ(s.getInt("se", 1), 0);
    EXPECT_FALSE(s.flush());
    // Opening logged the first line, and the failed flush adds a second that names the save path.
    EXPECT_EQ(log.errors.size(), 2u) << log.all();
    EXPECT_NE(log.errors[1].find(path.string()), std::string::npos) << log.errors[1];
    EXPECT_EQ(s.getInt("se", 1), 0);
    // With no file behind the store, the durable view is empty rather than an error.
    EXPECT_EQ(s.readDurable(), Values{});
    EXPECT_EQ(bytesOf(dir.path / "save"), "a file, not a folder");
}

TEST_F(Store, BadFileThatCannotBeMovedLeavesItUntouchedAndRunsInMemory) {
    if (geteuid() == 0) GTEST_SKIP() << "root renames inside a read-only folder, so the move cannot be made to fail";
    writeBytes(path, std::string(2000, 'g'));
    // Without write permission on the folder its files can still be read, but renaming one fails.
    fs::permissions(path.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    PrefStore s(path.string());
    // Restored before the first ASSERT can return: ScratchDir resets permissions on its top folder
    // alone, and could not empty a read-only subfolder.
    fs::permissions(path.parent_path(), fs::perms::owner_all);
    ASSERT_EQ(log.errors.size(), 1u) << log.all();
    EXPECT_NE(log.errors[0].find("memory only"), std::string::npos) << log.errors[0];
    EXPECT_EQ(bytesOf(path), std::string(2000, 'g'));
    s.setInt("x", 1);
    EXPECT_EQ(s.getInt("x", 0), 1);
    // The folder is writable again by now, yet the store stays in memory for as long as it is
    // open.
    EXPECT_FALSE(s.flush());
}

// Ways to make a commit fail after the store opened. Each returns the undo.
struct Blocker {
    const char* name;
    // Applies the obstacle to the store file at the given path and returns a function that lifts
    // it.
    std::function<std::function<void()>(const fs::path&)> block;
};

void PrintTo(const Blocker& b, std::ostream* os) { *os << b.name; }

class FailedFlush : public Store, public ::testing::WithParamInterface<Blocker> {};

const Blocker kBlockers[] = {
    {"AnotherWriterHoldsTheLock",
     [](const fs::path& p) -> std::function<void()> {
         sqlite3* other = nullptr;
         sqlite3_open(p.c_str(), &other);
         // Takes the write lock while leaving readers free, so the failure falls on the commit.
         // EXPECT is used because ASSERT cannot return from a function that has a result.
         EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
         return [other] {
             sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
             sqlite3_close(other);
         };
     }},
    {"WritesToTheDiskFail",
     [](const fs::path&) -> std::function<void()> {
         // A file size limit of zero makes every write to a file fail with EFBIG, for root too.
         rlimit old{};
         getrlimit(RLIMIT_FSIZE, &old);
         // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that
         // the store can report.
         auto oldHandler = signal(SIGXFSZ, SIG_IGN);
         rlimit none = old;
         // Lowers the soft limit and keeps the hard one, so an ordinary user may raise it again in
         // the undo.
         none.rlim_cur = 0;
         EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
         // Captured by value, because the locals are gone by the time the undo runs.
         return [old, oldHandler] {
             setrlimit(RLIMIT_FSIZE, &old);
             signal(SIGXFSZ, oldHandler);
         };
     }},
};

TEST_P(FailedFlush, KeepsEverythingPendingLogsAndLeavesTheFileAsItWas) {
    makeStore({{"a", 1}, {"b", "old"}});
    PrefStore s(path.string());
    // The pending work mixes an erase and sets: b has to go, a changes from 1 to 2, and c is new.
    // A half-applied commit would show in the file.
    s.eraseAll();
    s.setInt("a", 2);
    s.setString("c", "new");
    const Values pending = {{"a", 2}, {"c", "new"}};

    auto undo = GetParam().block(path);
    log.errors.clear();
    bool ok = s.flush();
    // Undone before any check, so that an early return cannot leave the lock or the limit in
    // place, and a failure message can be written to a file.
    undo();
    EXPECT_FALSE(ok);
    ASSERT_EQ(log.errors.size(), 1u) << log.all();
    EXPECT_NE(log.errors[0].find(path.string()), std::string::npos) << log.errors[0];
    EXPECT_NE(log.errors[0].find("flush failed"), std::string::npos) << log.errors[0];
    EXPECT_EQ(s.flushCount(), 0);
    EXPECT_EQ(s.snapshot(), pending);
    // The old rows are all there, so neither the erase nor a set reached the file.
    EXPECT_EQ(s.readDurable(), (Values{{"a", 1}, {"b", "old"}}));

    // The next flush writes the erase and the sets again.
    ASSERT_TRUE(s.flush()) << log.all();
    EXPECT_EQ(s.readDurable(), pending);
    PrefStore again(path.string());
    EXPECT_EQ(again.snapshot(), pending);
    // The successful retry and the reopening add no error line to the one from the failed flush.
    EXPECT_EQ(log.errors.size(), 1u) << log.all();
}

INSTANTIATE_TEST_SUITE_P(Store, FailedFlush, ::testing::ValuesIn(kBlockers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
