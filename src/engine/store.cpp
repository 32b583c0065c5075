#include "engine/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

#include "engine/log.h"

namespace fs = std::filesystem;

namespace eng {

namespace {

// Marks a file as ours, so a database of another program or another layout of
// this one is recognised before anything is read from it.
constexpr int kApplicationId = 0x47455046;  // "GEPF"
constexpr int kSchemaVersion = 1;

// Long enough to ride out another connection's commit, short enough that a read
// blocked by a stuck process fails while the game is still responsive.
constexpr int kBusyTimeoutMs = 500;
// The writer waits far less: a commit runs at the end of a frame, and one that finds the
// file locked is tried again at a later frame rather than holding this one up.
constexpr int kCommitBusyTimeoutMs = 20;
// At close, a save point still pending is tried this long.
constexpr double kCloseRetrySeconds = 3.0;

// Companion files SQLite keeps next to the database; they belong to it and move with it.
const char* const kCompanions[] = {"-wal", "-shm", "-journal"};

void plainRename(const std::string& from, const std::string& to, std::error_code& ec) {
    fs::rename(from, to, ec);
}
StoreRenameFn g_rename = &plainRename;

// Finalises on every path out of a function.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    explicit operator bool() const { return s != nullptr; }
};

// A full disk shows in SQLite's words as "disk I/O error" when it stops a sync or the
// shared-memory index: the player is told the cause.
std::string withCause(sqlite3* db, std::string msg) {
    if (!db) return msg;
    const int code = sqlite3_errcode(db) & 0xff;
    bool full = code == SQLITE_FULL || sqlite3_system_errno(db) == ENOSPC;
    if (!full && code == SQLITE_IOERR) {
        const char* file = sqlite3_db_filename(db, "main");
        struct statvfs disk;
        full = file && *file && ::statvfs(fs::path(file).parent_path().c_str(), &disk) == 0 && disk.f_bavail == 0;
    }
    return full ? "the disk is full (" + msg + ")" : msg;
}

std::string errorOf(sqlite3* db) { return db ? withCause(db, sqlite3_errmsg(db)) : "out of memory"; }

bool exec(sqlite3* db, const char* sql, std::string* why = nullptr) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK && why) *why = withCause(db, msg ? msg : sqlite3_errstr(rc));
    sqlite3_free(msg);
    return rc == SQLITE_OK;
}

// First column of the first row of a one-value query, or nullopt (with why) on error.
std::optional<long long> queryInt(sqlite3* db, const char* sql, std::string& why) {
    Stmt q(db, sql);
    if (!q) {
        why = errorOf(db);
        return std::nullopt;
    }
    int rc = sqlite3_step(q.s);
    if (rc == SQLITE_ROW) return sqlite3_column_int64(q.s, 0);
    if (rc == SQLITE_DONE) return 0;
    why = errorOf(db);
    return std::nullopt;
}

std::string columnText(sqlite3_stmt* s, int col) {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, col))) : std::string();
}

// Reads every row of a validated prefs table. An integer outside int range cannot be
// one of ours; it is reported through `skipped` and left out, as if absent.
template <class OnSkip>
bool readRows(sqlite3* db, std::map<std::string, StoreValue>& out, std::string& why, OnSkip skipped) {
    Stmt q(db, "SELECT key, value FROM prefs");
    if (!q) {
        why = errorOf(db);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
        std::string key = columnText(q.s, 0);
        if (sqlite3_column_type(q.s, 1) == SQLITE_INTEGER) {
            long long v = sqlite3_column_int64(q.s, 1);
            if (v < INT_MIN || v > INT_MAX) {
                skipped(key, v);
                continue;
            }
            out[key] = static_cast<int>(v);
        } else {
            out[key] = columnText(q.s, 1);
        }
    }
    if (rc != SQLITE_DONE) {
        why = errorOf(db);
        return false;
    }
    return true;
}

bool taken(const std::string& name) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(name, ec))) return true;
    for (const char* suffix : kCompanions)
        if (fs::exists(fs::symlink_status(name + suffix, ec))) return true;
    return false;
}

std::string setAsideName(const std::string& path) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string base = path + ".bad-" + stamp;
    std::string name = base;
    for (int n = 1; taken(name); ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

// What a check of an open file found.
enum class Verdict {
    Usable,      // an empty database, or ours with only int and text values
    Bad,         // what it holds cannot serve as a store
    InUse,       // another process holds it locked
    Unreadable,  // it cannot be read now (I/O error, no permission, read-only folder)
};

struct Check {
    Verdict verdict;
    std::string why;
};

// Faults of a commit that may pass while the player waits: another process's lock, a
// disk that is full until something else gives space back.
bool passing(int code) {
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL: return true;
    default: return false;
    }
}

// Errors of the moment (the disk, the folder, the process), not of the file's contents.
bool circumstantial(int code) {
    switch (code & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_NOMEM:
    case SQLITE_PERM:
    case SQLITE_PROTOCOL:
    case SQLITE_INTERRUPT:
    case SQLITE_AUTH: return true;
    default: return false;
    }
}

Check checkFile(sqlite3* db) {
    auto sqlError = [&]() -> Check {
        int code = sqlite3_errcode(db) & 0xff;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return {Verdict::InUse, errorOf(db)};
        return {circumstantial(code) ? Verdict::Unreadable : Verdict::Bad, errorOf(db)};
    };
    auto bad = [](std::string why) { return Check{Verdict::Bad, std::move(why)}; };
    std::string why;
    // The first read is where a file that is not a database shows.
    auto objects = queryInt(db, "SELECT count(*) FROM sqlite_master", why);
    if (!objects) return sqlError();
    {
        // The full check: damage that only a save would run into (an index entry that
        // disagrees with its row, say) passes the quick one.
        Stmt q(db, "PRAGMA integrity_check(1)");
        if (!q || sqlite3_step(q.s) != SQLITE_ROW) return sqlError();
        std::string verdict = columnText(q.s, 0);
        if (verdict != "ok") return bad("corrupt: " + verdict);
    }
    auto appId = queryInt(db, "PRAGMA application_id", why);
    auto version = queryInt(db, "PRAGMA user_version", why);
    if (!appId || !version) return sqlError();
    if (*appId == 0 && *version == 0 && *objects == 0) return {Verdict::Usable, {}};  // empty: open() makes it ours
    if (*appId != kApplicationId) return bad("not a preference store (application_id " + std::to_string(*appId) + ")");
    if (*version != kSchemaVersion) return bad("unsupported store version " + std::to_string(*version));
    {
        // Exactly the two columns we write: key TEXT PRIMARY KEY, value.
        Stmt q(db, "SELECT name, upper(type), pk FROM pragma_table_info('prefs') "
                   "WHERE (SELECT type FROM sqlite_master WHERE name = 'prefs') = 'table' ORDER BY cid");
        if (!q) return sqlError();
        std::string columns;
        int rc;
        while ((rc = sqlite3_step(q.s)) == SQLITE_ROW)
            columns += columnText(q.s, 0) + " " + columnText(q.s, 1) + " " + columnText(q.s, 2) + ";";
        if (rc != SQLITE_DONE) return sqlError();
        if (columns.empty()) return bad("no prefs table");
        if (columns != "key TEXT 1;value  0;") return bad("prefs table has another layout");
    }
    {
        // Our table and its key's index, nothing else: a trigger could undo every save,
        // a view or another table is some other program's.
        Stmt q(db, "SELECT type, name FROM sqlite_master WHERE NOT (type = 'table' AND name = 'prefs') "
                   "AND NOT (type = 'index' AND name = 'sqlite_autoindex_prefs_1' AND tbl_name = 'prefs') LIMIT 1");
        if (!q) return sqlError();
        int rc = sqlite3_step(q.s);
        if (rc == SQLITE_ROW)
            return bad("another schema: " + columnText(q.s, 0) + " \"" + columnText(q.s, 1) + "\" beside the prefs table");
        if (rc != SQLITE_DONE) return sqlError();
    }
    Stmt q(db, "SELECT key, typeof(key), typeof(value) FROM prefs "
               "WHERE typeof(key) <> 'text' OR typeof(value) NOT IN ('integer', 'text') LIMIT 1");
    if (!q) return sqlError();
    int rc = sqlite3_step(q.s);
    if (rc == SQLITE_ROW)
        return bad("key \"" + columnText(q.s, 0) + "\" (" + columnText(q.s, 1) + ") holds a value of type " +
                   columnText(q.s, 2));
    if (rc != SQLITE_DONE) return sqlError();
    return {Verdict::Usable, {}};
}

// Our layout, in statements for one transaction.
std::string layoutSql() {
    return "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, value);"
           "PRAGMA application_id=" + std::to_string(kApplicationId) + ";"
           "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
}

// Why a folder could not be made at `folder`: what stands in its way, else the error.
std::string whatIsAt(const fs::path& folder, const std::error_code& failed) {
    // The nearest part of the path that is there but is not a folder.
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        std::error_code ec;
        auto st = fs::symlink_status(p, ec);
        if (ec || !fs::exists(st)) {
            if (p == p.parent_path()) break;
            continue;
        }
        if (fs::is_symlink(st)) {
            fs::path target = fs::read_symlink(p, ec);
            if (!fs::exists(fs::status(p, ec)))
                return p.string() + " is a symbolic link to " + target.string() + ", which does not exist";
            if (!fs::is_directory(fs::status(p, ec)))
                return p.string() + " is a symbolic link to " + target.string() + ", which is not a folder";
        } else if (!fs::is_directory(st)) {
            return p.string() + (fs::is_regular_file(st) ? " is a file, not a folder" : " is not a folder");
        }
        break;
    }
    return failed.value() == ENOSPC ? "the disk is full" : failed.message();
}

// Whether a log with content lies beside the file: commits still to replay, or a
// half-made one to roll back.
bool hasLog(const std::string& path) {
    for (const char* suffix : {"-wal", "-journal"}) {
        std::error_code ec;
        auto size = fs::file_size(path + suffix, ec);
        if (!ec && size > 0) return true;
    }
    return false;
}

// A URI that opens the file read-only without its log and locks, for a read-only
// folder where SQLite cannot make them.
std::string immutableUri(const std::string& path) {
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    std::string uri = "file://";
    for (unsigned char c : (ec ? fs::path(path) : abs).string()) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + "?immutable=1";
}

}  // namespace

std::string defaultSaveFolder(const char* xdgDataHome, const char* home, const char* passwdHome, std::string* note) {
    if (xdgDataHome && *xdgDataHome == '/') return std::string(xdgDataHome) + "/garden-escape";
    if (home && *home) return std::string(home) + "/.local/share/garden-escape";
    std::string dir = passwdHome && *passwdHome == '/' ? std::string(passwdHome) + "/.local/share/garden-escape"
                                                       : std::string(".garden-escape");
    if (note) *note = "HOME and XDG_DATA_HOME are not set: saves go to " + dir;
    return dir;
}

FolderLock lockSaveFolder(const std::string& folder, std::string* why) {
    const std::string file = (fs::path(folder) / "save.lock").string();
    // Opened for reading where it cannot be written: flock does not care, and a
    // read-only folder still has one player at a time.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (why) *why = "cannot open " + file + ": " + std::strerror(errno);
        return FolderLock::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FolderLock::Taken;  // fd stays open: held for life
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return FolderLock::HeldElsewhere;
    if (why) *why = "cannot lock " + file + ": " + std::strerror(err);
    return FolderLock::Unavailable;
}

void setStoreRenameHook(StoreRenameFn fn) { g_rename = fn ? fn : &plainRename; }

std::unique_ptr<Store> openStore(const std::string& path) { return std::make_unique<PrefStore>(path); }

PrefStore::PrefStore(std::string path) : path_(std::move(path)) {
    if (!open()) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

PrefStore::~PrefStore() {
    // A save point of the last frame, or of quitting, that nothing committed yet: a lock
    // or a full disk may pass in a moment, so it is tried a while. A store that cannot
    // be written at all is not waited for.
    if (dirty_ && !flush()) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kCloseRetrySeconds);
        double wait = 0.05;
        while (passing(lastCode_) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            if (flush()) break;
            wait = std::min(wait * 2, 0.5);
        }
    }
    sqlite3_close_v2(db_);
}

bool PrefStore::flush() {
    bool ok = commit();
    if (ok) landed();
    else failed();
    return ok;
}

bool PrefStore::commit() {
    lastCode_ = SQLITE_OK;
    if (!pendingErase_ && pending_.empty()) return true;
    if (!db_ && retryCreate_) {
        // No file could be made at launch, so there is no save to overwrite.
        std::string why = create();
        if (why.empty() && !finishOpen(/*atLaunch=*/false, /*created=*/true)) {
            why = errorOf(db_);
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
        if (!why.empty()) {
            log().error("store " + path_ + ": flush failed, changes kept for the next flush: cannot create the file: " +
                        why);
            return false;
        }
        retryCreate_ = false;
    }
    if (!db_) {
        log().error("store " + path_ + ": changes not saved: the store runs in memory only");
        return false;
    }

    // The statements live inside the lambda, so they are finalised before any rollback.
    int code = SQLITE_OK;  // of the step that failed, taken before the statements go
    auto write = [this, &code]() -> std::string {
        auto fail = [&](std::string why) {
            code = sqlite3_errcode(db_) & 0xff;
            return why;
        };
        std::string why;
        if (!exec(db_, "BEGIN IMMEDIATE", &why)) return fail(why);
        if (needsLayout_) {
            // Only a file that is still empty gets our layout, with the first values.
            auto objects = queryInt(db_, "SELECT count(*) FROM sqlite_master", why);
            auto appId = queryInt(db_, "PRAGMA application_id", why);
            if (!objects || !appId) return fail(why);
            if (*objects != 0 || *appId != 0) return fail("the file was changed by someone else since launch");
            if (!exec(db_, layoutSql().c_str(), &why)) return fail(why);
        }
        if (pendingErase_ && !exec(db_, "DELETE FROM prefs", &why)) return fail(why);
        Stmt put(db_, "INSERT OR REPLACE INTO prefs(key, value) VALUES(?1, ?2)");
        Stmt del(db_, "DELETE FROM prefs WHERE key = ?1");
        if (!put || !del) return fail(errorOf(db_));
        for (const auto& [key, value] : pending_) {
            sqlite3_stmt* s = value ? put.s : del.s;
            sqlite3_reset(s);
            sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            if (value) {
                if (const int* i = std::get_if<int>(&*value)) {
                    sqlite3_bind_int(s, 2, *i);
                } else {
                    const std::string& str = std::get<std::string>(*value);
                    sqlite3_bind_text(s, 2, str.data(), static_cast<int>(str.size()), SQLITE_STATIC);
                }
            }
            if (sqlite3_step(s) != SQLITE_DONE) return fail(errorOf(db_));
        }
        if (!exec(db_, "COMMIT", &why)) return fail(why);
        return {};
    };
    std::string why = write();
    lastCode_ = code;
    if (!why.empty()) {
        if (!sqlite3_get_autocommit(db_)) exec(db_, "ROLLBACK");
        if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) {
            log().error("store " + path_ + ": flush failed, changes kept for the next flush: " + why);
            return false;
        }
        // Damage the checks at launch could not see: the file goes aside like one found
        // bad then, and everything the game holds goes into a new one.
        if (!moveAside("damaged, found while saving: " + why, "saving everything into a new file")) return false;
        std::string cannot = create();
        if (cannot.empty() && !finishOpen(/*atLaunch=*/false, /*created=*/true)) cannot = errorOf(db_);
        if (!cannot.empty()) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
            retryCreate_ = true;
        } else {
            pending_.clear();
            for (auto& [key, value] : values_) pending_[key] = value;
            pendingErase_ = false;
            cannot = write();
            if (!cannot.empty() && !sqlite3_get_autocommit(db_)) exec(db_, "ROLLBACK");
        }
        if (!cannot.empty()) {
            log().error("store " + path_ + ": flush failed, changes kept for the next flush: " + cannot);
            return false;
        }
    }

    pending_.clear();
    pendingErase_ = false;
    needsLayout_ = false;
    ++flushCount_;
    return true;
}

std::map<std::string, StoreValue> PrefStore::readDurable() const {
    std::map<std::string, StoreValue> out;
    if (!db_ || needsLayout_) return out;  // nothing of this store reached storage
    sqlite3* ro = nullptr;
    std::string why;
    const std::string name = immutable_ ? immutableUri(path_) : path_;
    if (sqlite3_open_v2(name.c_str(), &ro, SQLITE_OPEN_READONLY | (immutable_ ? SQLITE_OPEN_URI : 0), nullptr) !=
        SQLITE_OK) {
        why = errorOf(ro);
    } else {
        sqlite3_busy_timeout(ro, kBusyTimeoutMs);
        // The reader at start-up logs skipped keys already.
        readRows(ro, out, why, [](const std::string&, long long) {});
    }
    sqlite3_close_v2(ro);
    if (!why.empty()) log().error("store " + path_ + ": cannot read back: " + why);
    return out;
}

// Opens the file at path_, setting an unusable one aside for a fresh one. Returns
// false when no file can be used at all: the store then lives in memory.
bool PrefStore::open() {
    if (path_.empty()) {
        log().error("store: no file given, running in memory only");
        return false;
    }
    std::error_code ec;
    fs::path folder = fs::path(path_).parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
    if (ec) {
        log().error("store " + path_ + ": cannot create folder " + folder.string() + ": " + whatIsAt(folder, ec) +
                    "; running in memory only");
        return false;
    }

    // A file that is there may be a real save: it is checked before anything writes to it.
    if (fs::exists(fs::symlink_status(path_, ec))) {
        repairCompanions();
        std::string why = connect(false);
        // A file we may not write is read without its log and index when it has no log
        // to replay: a read-only launch then leaves no side files, which would have the
        // file's read-only mode and stop every save of a later launch.
        if (why.empty() && readOnly_ && !hasLog(path_)) why = connect(true);
        if (why.empty()) {
            if (validate()) return finishOpen(/*atLaunch=*/true, /*created=*/false);
        } else if (fs::is_regular_file(path_, ec)) {
            // Not being able to open a file (no permission, out of handles, a failing disk)
            // says nothing about what it holds: it may be the player's save.
            log().error("store " + path_ + ": cannot open (" + why + "); left as it is, running in memory only");
            return false;
        } else {
            moveAside("cannot open: " + why, "starting an empty store");
        }
        if (taken(path_)) return false;  // left alone or not (wholly) movable; logged
    }

    if (std::string why = create(); !why.empty()) {
        // There is no save to protect, so each flush may try again.
        log().error("store " + path_ + ": cannot create: " + why + "; running in memory only until a flush can");
        retryCreate_ = true;
        return false;
    }
    return finishOpen(/*atLaunch=*/true, /*created=*/true);
}

// Side files left read-only beside a file that may be written (by a read-only launch of
// an earlier version) would fail every save: they get the file's own mode back.
void PrefStore::repairCompanions() {
    if (::access(path_.c_str(), W_OK) != 0) return;
    std::error_code ec;
    const fs::perms mode = fs::status(path_, ec).permissions();
    if (ec) return;
    for (const char* suffix : kCompanions) {
        const std::string side = path_ + suffix;
        if (!fs::is_regular_file(fs::symlink_status(side, ec)) || ::access(side.c_str(), W_OK) == 0) continue;
        fs::permissions(side, mode, ec);
        if (ec || ::access(side.c_str(), W_OK) != 0)
            log().error("store " + side + ": cannot be written" + (ec ? " (" + ec.message() + ")" : std::string()) +
                        "; saves will fail until it can");
        else
            log().info("store " + side + ": could not be written; given the mode of " + path_);
    }
}

// Connects db_ to path_ (closing what it held): read-write, creating the file, or
// read-only ignoring any log beside it (a file in a read-only folder).
std::string PrefStore::connect(bool immutable) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    immutable_ = false;
    int rc = immutable ? sqlite3_open_v2(immutableUri(path_).c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                         nullptr)
                       : sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return errorOf(db_);
    immutable_ = immutable;
    // Before the first read this tells only whether the file itself could be opened for
    // writing; afterwards it also says whether the file's format lets it be written.
    readOnly_ = sqlite3_db_readonly(db_, "main") == 1;
    sqlite3_busy_timeout(db_, kCommitBusyTimeoutMs);
    // Until the file is known to be ours, closing must not fold its log into it:
    // a file set aside keeps its bytes.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return {};
}

// Connects to a new file at path_, where there is none. Returns why not, db_ closed.
std::string PrefStore::create() {
    std::error_code ec;
    if (retryCreate_ && fs::exists(fs::symlink_status(path_, ec))) {
        // Someone else made one since launch: it is theirs to keep.
        retryCreate_ = false;
        return "a file appeared there since launch";
    }
    if (std::string why = connect(false); !why.empty()) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return why;
    }
    return {};
}

// The file is connected and checked (or created just now): makes each commit durable,
// gives an empty file our layout and reads what it holds. At launch this logs what it
// cannot do; in a retry the flush that follows reports.
bool PrefStore::finishOpen(bool atLaunch, bool created) {
    readOnly_ = sqlite3_db_readonly(db_, "main") == 1;
    if (!readOnly_) {
        // WAL with a full sync makes each flush one durable commit; a killed process
        // leaves at most an uncommitted tail in the log, which the next open drops.
        Stmt q(db_, "PRAGMA journal_mode=WAL");
        std::string mode = q && sqlite3_step(q.s) == SQLITE_ROW ? columnText(q.s, 0) : "";
        if (mode != "wal" && atLaunch)
            log().error("store " + path_ + ": cannot use write-ahead logging (" +
                        (mode.empty() ? errorOf(db_) : "mode " + mode) + "); commits stay atomic but slower");
        // FULL syncs the log at every commit: after a power cut the last commit that
        // returned is there. NORMAL and OFF lose it (the power-cut test shows both).
        exec(db_, "PRAGMA synchronous=FULL");
    }

    std::string why;
    auto appId = queryInt(db_, "PRAGMA application_id", why);
    if (!appId && created) {
        // Ours and empty: the flush that can writes the layout.
        needsLayout_ = true;
        if (atLaunch) log().error("store " + path_ + ": cannot set up the file: " + why + "; the next flush tries again");
    } else if (!appId) {
        if (atLaunch) log().error("store " + path_ + ": cannot set up the file: " + why + "; running in memory only");
        return false;
    } else if (*appId == 0) {
        // validate() let through only an empty database: give it our layout in one commit,
        // so a kill half-way leaves either nothing or the whole schema. When that fails
        // (a full disk, say), the first flush that can writes it together with the values.
        needsLayout_ = true;
        if (atLaunch && !readOnly_) {
            std::string sql = "BEGIN IMMEDIATE;" + layoutSql() + "COMMIT;";
            if (exec(db_, sql.c_str(), &why)) {
                needsLayout_ = false;
            } else {
                if (!sqlite3_get_autocommit(db_)) exec(db_, "ROLLBACK");
                log().error("store " + path_ + ": cannot set up the file: " + why + "; the next flush tries again");
            }
        }
    }
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    if (atLaunch && !needsLayout_ && !loadAll()) return false;
    if (!readOnly_ && atLaunch && !needsLayout_) {
        // A file that opens for writing can still refuse writes (a side file that cannot
        // be written, a store opened read-only by SQLite itself): found now, not at the
        // first save.
        std::string probe;
        if (!exec(db_, "BEGIN IMMEDIATE; ROLLBACK;", &probe)) {
            if (!sqlite3_get_autocommit(db_)) exec(db_, "ROLLBACK");
            if ((sqlite3_errcode(db_) & 0xff) == SQLITE_READONLY) readOnly_ = true;
        }
    }
    if (readOnly_ && atLaunch)
        log().error("store " + path_ + ": read-only (the file or its folder cannot be written): what it holds "
                    "is loaded, changes will not be saved");
    return true;
}

// Checks the file just opened. On a problem it logs, leaves db_ closed and returns
// false; a file whose contents are at fault is set aside, any other is left as it is.
bool PrefStore::validate() {
    Check check = checkFile(db_);
    if (check.verdict == Verdict::Unreadable && readOnly_ && !hasLog(path_)) {
        // A read-only folder: SQLite cannot make the files it reads a logged database
        // with. With no log to replay, the file alone holds the last commit.
        if (connect(true).empty()) check = checkFile(db_);
    }
    // A file that could be opened for writing but that SQLite will only read (made in a
    // newer format) would fail every save.
    if (check.verdict == Verdict::Usable && !readOnly_ && sqlite3_db_readonly(db_, "main") == 1)
        check = {Verdict::Bad, "its format version forbids writing to it"};
    switch (check.verdict) {
    case Verdict::Usable: return true;
    case Verdict::Bad: moveAside(check.why, "starting an empty store"); return false;
    case Verdict::InUse:
        log().error("store " + path_ + ": in use by another process (" + check.why + "); running in memory only");
        break;
    case Verdict::Unreadable:
        log().error("store " + path_ + ": cannot read it now (" + check.why +
                    (readOnly_ ? ", read-only" : "") +
                    "); left as it is, running in memory only");
        break;
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return false;
}

// Closes the unusable file and renames it and its companions to <path>.bad-<time>, so
// the player's old save is kept for inspection and a fresh store can take its place.
// They move together or not at all: a log left behind would be lost to the file set
// aside, and the new store would drop it.
bool PrefStore::moveAside(const std::string& reason, const char* then) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    const std::string aside = setAsideName(path_);
    std::vector<std::string> moved;  // suffixes
    std::error_code ec;
    std::string failed;
    std::vector<std::string> suffixes{""};
    suffixes.insert(suffixes.end(), std::begin(kCompanions), std::end(kCompanions));
    for (const std::string& suffix : suffixes) {
        std::error_code ignored;
        if (!suffix.empty() && !fs::exists(fs::symlink_status(path_ + suffix, ignored))) continue;
        g_rename(path_ + suffix, aside + suffix, ec);
        if (ec) {
            failed = suffix;
            break;
        }
        moved.push_back(suffix);
    }
    if (ec) {
        std::string undo;
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            std::error_code back;
            g_rename(aside + *it, path_ + *it, back);
            if (back) undo += "; cannot move " + aside + *it + " back: " + back.message();
        }
        log().error("store " + path_ + ": unusable (" + reason + "); cannot move " +
                    (failed.empty() ? "it" : path_ + failed) + " aside to " + aside + failed + ": " + ec.message() +
                    undo + "; running in memory only");
        return false;
    }
    log().error("store " + path_ + ": unusable (" + reason + "); moved aside to " + aside + ", " + then);
    return true;
}

bool PrefStore::loadAll() {
    std::string why;
    values_.clear();
    bool ok = readRows(db_, values_, why, [this](const std::string& key, long long v) {
        log().error("store " + path_ + ": key \"" + key + "\" holds " + std::to_string(v) +
                    ", outside int range; ignored");
    });
    // A normal open is silent: the game's log carries only what needs attention.
    if (ok) return true;
    // Playing on from a part of the save would overwrite the rest at the next flush.
    values_.clear();
    log().error("store " + path_ + ": cannot read it now (" + why + "); left as it is, running in memory only");
    return false;
}

}  // namespace eng
