// Persistent key-value preference store: ints and strings by key.
//
// Writes and erases are held in memory and become durable only at flush(), which
// commits them as one transaction, so a process killed at any moment leaves the
// last flushed state whole. Reads see the pending writes.
//
// The store lives in one SQLite database file. A file that cannot be used (corrupt,
// another schema, not a database) is logged, moved aside under a new name, and the
// store starts empty. A failed flush is logged, keeps the pending writes for the
// next flush, and leaves the last committed state on disk. A file found damaged by a
// flush is set aside the same way, and everything the store holds goes into a new one.
//
// Faults of the moment are not held against the file: one that cannot be opened or
// read now (an I/O error, no permission, another process holding it) is logged and
// left as it is, and the store runs in memory only, so the session cannot overwrite a
// save it could not read. A file that can be read but not written (a read-only file or
// folder) is loaded; that is logged, and each flush fails. When no file could be made
// at launch, each flush tries again; an empty file gets its layout with the first
// commit that can write it.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

struct sqlite3;

namespace eng {

using StoreValue = std::variant<int, std::string>;

class PrefStore {
public:
    // Opens or creates the store at `path` (its folder must exist or be creatable).
    // Never throws: a store that cannot be opened at all runs in memory only and
    // logs why; flush() then reports failure.
    explicit PrefStore(std::string path);
    ~PrefStore();
    PrefStore(const PrefStore&) = delete;
    PrefStore& operator=(const PrefStore&) = delete;

    // The value under key when it holds that type, else def.
    int getInt(const std::string& key, int def) const;
    std::string getString(const std::string& key, const std::string& def) const;
    bool hasKey(const std::string& key) const;

    void setInt(const std::string& key, int value);
    void setString(const std::string& key, const std::string& value);
    // Erases every key; durable at the next flush.
    void eraseAll();

    // Commits pending changes in one transaction. Returns false (and logs one line)
    // when the commit fails; the pending changes are kept.
    bool flush();

    // What storage holds now, read back through a separate connection (for tests
    // and the play driver): committed values only.
    std::map<std::string, StoreValue> readDurable() const;

    // Everything visible to readers now: committed values plus pending changes.
    std::map<std::string, StoreValue> snapshot() const;

    const std::string& path() const { return path_; }
    // Number of successful flushes since opening (benchmarks and tests).
    int flushCount() const { return flushCount_; }

private:
    bool open();
    std::string connect(bool immutable);
    std::string create();
    bool finishOpen(bool atLaunch, bool created);
    bool validate();
    bool moveAside(const std::string& reason, const char* then);
    bool loadAll();

    std::string path_;
    sqlite3* db_ = nullptr;
    std::map<std::string, StoreValue> values_;   // committed + pending, as readers see it
    std::map<std::string, std::optional<StoreValue>> pending_;  // nullopt = delete
    bool pendingErase_ = false;
    int flushCount_ = 0;
    bool readOnly_ = false;     // the file cannot be written: flushes fail
    bool immutable_ = false;    // opened without its log (a read-only folder)
    bool needsLayout_ = false;  // an empty file: the next commit writes our layout first
    bool retryCreate_ = false;  // no file could be made at launch: a flush tries again
};

// Fault-injection seam for tests (engine/fault_vfs.h installs one): the store moves an
// unusable file and its companions aside through this function, std::filesystem::rename
// by default. nullptr restores the default. The game never sets it.
using StoreRenameFn = void (*)(const std::string& from, const std::string& to, std::error_code& ec);
void setStoreRenameHook(StoreRenameFn fn);

}  // namespace eng
