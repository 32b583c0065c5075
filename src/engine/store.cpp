#include "engine/store.h"

#include <sqlite3.h>

#include <climits>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "engine/log.h"

namespace fs = std::filesystem;

namespace eng {

namespace {

// Marks a file as ours, so a database of another program or another layout of
// this one is recognised before anything is read from it.
constexpr int kApplicationId = 0x47455046;  // "GEPF"
constexpr int kSchemaVersion = 1;

// Long enough to ride out another connection's commit, short enough that a flush
// blocked by a stuck process fails while the game is still responsive.
constexpr int kBusyTimeoutMs = 500;

// Companion files SQLite keeps next to the database; they belong to it and move with it.
const char* const kCompanions[] = {"-wal", "-shm", "-journal"};

// Finalises on every path out of a function.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    explicit operator bool() const { return s != nullptr; }
};

std::string errorOf(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

bool exec(sqlite3* db, const char* sql, std::string* why = nullptr) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK && why) *why = msg ? msg : sqlite3_errstr(rc);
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

// Why the open file cannot serve as a store, or "" when it can: an empty database, or
// ours with only int and text values. inUse tells a file that another process holds
// locked, which is not bad, from one that is.
std::string problemWith(sqlite3* db, bool& inUse) {
    auto sqlError = [&] {
        int code = sqlite3_errcode(db) & 0xff;
        inUse = code == SQLITE_BUSY || code == SQLITE_LOCKED;
        return errorOf(db);
    };
    std::string why;
    // The first read is where a file that is not a database shows.
    auto objects = queryInt(db, "SELECT count(*) FROM sqlite_master", why);
    if (!objects) return sqlError();
    {
        Stmt q(db, "PRAGMA quick_check");
        if (!q || sqlite3_step(q.s) != SQLITE_ROW) return sqlError();
        std::string verdict = columnText(q.s, 0);
        if (verdict != "ok") return "corrupt: " + verdict;
    }
    auto appId = queryInt(db, "PRAGMA application_id", why);
    auto version = queryInt(db, "PRAGMA user_version", why);
    if (!appId || !version) return sqlError();
    if (*appId == 0 && *version == 0 && *objects == 0) return {};  // empty: open() makes it ours
    if (*appId != kApplicationId) return "not a preference store (application_id " + std::to_string(*appId) + ")";
    if (*version != kSchemaVersion) return "unsupported store version " + std::to_string(*version);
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
        if (columns.empty()) return "no prefs table";
        if (columns != "key TEXT 1;value  0;") return "prefs table has another layout";
    }
    Stmt q(db, "SELECT key, typeof(key), typeof(value) FROM prefs "
               "WHERE typeof(key) <> 'text' OR typeof(value) NOT IN ('integer', 'text') LIMIT 1");
    if (!q) return sqlError();
    int rc = sqlite3_step(q.s);
    if (rc == SQLITE_ROW)
        return "key \"" + columnText(q.s, 0) + "\" (" + columnText(q.s, 1) + ") holds a value of type " +
               columnText(q.s, 2);
    if (rc != SQLITE_DONE) return sqlError();
    return {};
}

}  // namespace

PrefStore::PrefStore(std::string path) : path_(std::move(path)) {
    if (!open()) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

PrefStore::~PrefStore() { sqlite3_close_v2(db_); }

int PrefStore::getInt(const std::string& key, int def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    const int* v = std::get_if<int>(&it->second);
    return v ? *v : def;
}

std::string PrefStore::getString(const std::string& key, const std::string& def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    const std::string* v = std::get_if<std::string>(&it->second);
    return v ? *v : def;
}

bool PrefStore::hasKey(const std::string& key) const { return values_.count(key) != 0; }

void PrefStore::setInt(const std::string& key, int value) {
    values_[key] = value;
    pending_[key] = StoreValue(value);
}

void PrefStore::setString(const std::string& key, const std::string& value) {
    values_[key] = value;
    pending_[key] = StoreValue(value);
}

void PrefStore::eraseAll() {
    values_.clear();
    pending_.clear();
    pendingErase_ = true;
}

bool PrefStore::flush() {
    if (!pendingErase_ && pending_.empty()) return true;
    if (!db_) {
        log().error("store " + path_ + ": changes not saved: the store runs in memory only");
        return false;
    }

    // The statements live inside the lambda, so they are finalised before any rollback.
    auto write = [this]() -> std::string {
        std::string why;
        if (!exec(db_, "BEGIN IMMEDIATE", &why)) return why;
        if (pendingErase_ && !exec(db_, "DELETE FROM prefs", &why)) return why;
        Stmt put(db_, "INSERT OR REPLACE INTO prefs(key, value) VALUES(?1, ?2)");
        Stmt del(db_, "DELETE FROM prefs WHERE key = ?1");
        if (!put || !del) return errorOf(db_);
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
            if (sqlite3_step(s) != SQLITE_DONE) return errorOf(db_);
        }
        if (!exec(db_, "COMMIT", &why)) return why;
        return {};
    };
    if (std::string why = write(); !why.empty()) {
        if (!sqlite3_get_autocommit(db_)) exec(db_, "ROLLBACK");
        log().error("store " + path_ + ": flush failed, changes kept for the next flush: " + why);
        return false;
    }

    pending_.clear();
    pendingErase_ = false;
    ++flushCount_;
    return true;
}

std::map<std::string, StoreValue> PrefStore::readDurable() const {
    std::map<std::string, StoreValue> out;
    if (!db_) return out;  // nothing of this store reached storage
    sqlite3* ro = nullptr;
    std::string why;
    if (sqlite3_open_v2(path_.c_str(), &ro, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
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

std::map<std::string, StoreValue> PrefStore::snapshot() const { return values_; }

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
        log().error("store " + path_ + ": cannot create folder " + folder.string() + ": " + ec.message() +
                    "; running in memory only");
        return false;
    }

    // A file that is there may be a real save: it is checked before anything writes to it.
    bool existed = fs::exists(fs::symlink_status(path_, ec));
    auto connect = [this] {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) return errorOf(db_);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // Until the file is known to be ours, closing must not fold its log into it:
        // a file set aside keeps its bytes.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return std::string();
    };

    std::string why = connect();
    if (existed && (!why.empty() || !validate())) {
        if (!why.empty()) moveAside("cannot open: " + why);  // validate() sets aside on its own
        if (fs::exists(fs::symlink_status(path_, ec))) return false;  // in use or not movable; logged
        why = connect();
    }
    if (!why.empty()) {
        log().error("store " + path_ + ": cannot create: " + why + "; running in memory only");
        return false;
    }

    // WAL with a full sync makes each flush one durable commit; a killed process
    // leaves at most an uncommitted tail in the log, which the next open drops.
    {
        Stmt q(db_, "PRAGMA journal_mode=WAL");
        std::string mode = q && sqlite3_step(q.s) == SQLITE_ROW ? columnText(q.s, 0) : "";
        if (mode != "wal")
            log().error("store " + path_ + ": cannot use write-ahead logging (" +
                        (mode.empty() ? errorOf(db_) : "mode " + mode) + "); commits stay atomic but slower");
    }
    exec(db_, "PRAGMA synchronous=FULL");

    auto appId = queryInt(db_, "PRAGMA application_id", why);
    if (appId && *appId == 0) {
        // validate() let through only an empty database: give it our layout in one commit,
        // so a kill half-way leaves either nothing or the whole schema.
        std::string sql = "BEGIN IMMEDIATE;"
                          "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, value);"
                          "PRAGMA application_id=" + std::to_string(kApplicationId) + ";"
                          "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";"
                          "COMMIT;";
        if (!exec(db_, sql.c_str(), &why)) {
            if (!sqlite3_get_autocommit(db_)) exec(db_, "ROLLBACK");
            appId.reset();
        }
    }
    if (!appId) {
        log().error("store " + path_ + ": cannot set up the file: " + why + "; running in memory only");
        return false;
    }
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    loadAll();
    return true;
}

// Checks the file just opened. On a problem it sets the file aside (logging why),
// leaves db_ closed and returns false.
bool PrefStore::validate() {
    bool inUse = false;
    std::string problem = problemWith(db_, inUse);
    if (problem.empty()) return true;
    if (inUse) {
        log().error("store " + path_ + ": in use by another process (" + problem + "); running in memory only");
        sqlite3_close_v2(db_);
        db_ = nullptr;
    } else {
        moveAside(problem);
    }
    return false;
}

// Closes the unusable file and renames it and its companions to <path>.bad-<time>, so
// the player's old save is kept for inspection and a fresh store can take its place.
void PrefStore::moveAside(const std::string& reason) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    std::string aside = setAsideName(path_);
    std::error_code ec;
    fs::rename(path_, aside, ec);
    if (ec) {
        log().error("store " + path_ + ": unusable (" + reason + "); cannot move it aside to " + aside + ": " +
                    ec.message() + "; running in memory only");
        return;
    }
    for (const char* suffix : kCompanions) {
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(path_ + suffix, ignored)))
            fs::rename(path_ + suffix, aside + suffix, ignored);
    }
    log().error("store " + path_ + ": unusable (" + reason + "); moved aside to " + aside +
                ", starting an empty store");
}

void PrefStore::loadAll() {
    std::string why;
    values_.clear();
    bool ok = readRows(db_, values_, why, [this](const std::string& key, long long v) {
        log().error("store " + path_ + ": key \"" + key + "\" holds " + std::to_string(v) +
                    ", outside int range; ignored");
    });
    // A normal open is silent: the game's log carries only what needs attention.
    if (!ok) log().error("store " + path_ + ": cannot read: " + why);
}

}  // namespace eng
