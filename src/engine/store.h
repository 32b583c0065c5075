// Persistent key-value preference store: ints and strings by key.
//
// Writes and erases are held in memory and become durable only at flush(), which
// commits them as one transaction, so a process killed at any moment leaves the
// last flushed state whole. Reads see the pending writes.
//
// The game's save points do not flush: they markDirty(), and the engine calls
// commitIfDirty() once at the end of the frame, before it is presented. Everything one
// player action changed, in however many handlers, is one transaction. A commit that
// fails is retried at later frames with a growing wait, never holding a frame up for
// long (a file locked by another process fails at once), and failingFor() says for how
// long saving has failed; the game shows a notice meanwhile. Closing a store with a save
// point still pending retries for up to 3 s.
//
// The store lives in one SQLite database file. A file that cannot be used (corrupt,
// another schema - anything beside our table and its key's index, a trigger say - not
// a database) is logged, moved aside under a new name, and the
// store starts empty. A failed flush is logged, keeps the pending writes for the
// next flush, and leaves the last committed state on disk. A file found damaged by a
// flush is set aside the same way, and everything the store holds goes into a new one.
//
// Faults of the moment are not held against the file: one that cannot be opened or
// read now (an I/O error, no permission, another process holding it) is logged and
// left as it is, and the store runs in memory only, so the session cannot overwrite a
// save it could not read. A file that can be read but not written (a read-only file or
// folder, a side file that cannot be written) is found at launch and loaded; that is
// logged, and each flush fails. A read-only file is read without making side files, and
// side files left read-only beside a writable file get the file's mode back. When no file could be made
// at launch, each flush tries again; an empty file gets its layout with the first
// commit that can write it.
#pragma once
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

struct sqlite3;

namespace eng {

using StoreValue = std::variant<int, std::string>;

// What the engine and the game use of a preference store. The behaviour every
// implementation keeps is PrefStore's, described above: reads see pending writes,
// flush() makes them durable at once or not at all, readDurable() reads storage back.
class Store {
public:
    virtual ~Store() = default;
    virtual int getInt(const std::string& key, int def) const = 0;
    virtual std::string getString(const std::string& key, const std::string& def) const = 0;
    virtual bool hasKey(const std::string& key) const = 0;
    virtual void setInt(const std::string& key, int value) = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual void eraseAll() = 0;
    virtual bool flush() = 0;
    virtual std::map<std::string, StoreValue> readDurable() const = 0;
    virtual std::map<std::string, StoreValue> snapshot() const = 0;
    // Where it lives: a file path, or the name of a browser storage entry.
    virtual const std::string& path() const = 0;
    virtual int flushCount() const = 0;

    // A save point: what the game set since the last commit is committed at the end of
    // this frame, together with everything else the frame's handlers set.
    void markDirty() {
        dirty_ = true;
        savePoints_ = true;
    }
    bool dirty() const { return dirty_; }
    // The end of a frame, at `now` on the engine's clock (seconds): commits when a save
    // point asked for it. A commit that fails keeps everything pending, and the next try
    // waits longer each time (0.25 s, doubling up to 4 s), so a store that cannot be
    // written (locked, read-only, a full disk) costs the frames nothing meanwhile.
    void commitIfDirty(double now) {
        if (!dirty_ || now < retryAt_) return;
        if (flush()) return;
        if (failingSince_ < 0) failingSince_ = now;
        backoff_ = backoff_ <= 0 ? 0.25 : std::min(backoff_ * 2, 4.0);
        retryAt_ = now + backoff_;
    }
    // How long the game's saves have been failing at `now`: 0 once one lands.
    double failingFor(double now) const { return failingSince_ < 0 ? 0 : now - failingSince_; }

protected:
    // Implementations call these after each flush.
    void landed() {
        dirty_ = false;
        failingSince_ = -1;
        backoff_ = 0;
        retryAt_ = 0;
    }
    void failed() {
        // A save of the game's that failed is tried again at the end of a frame.
        if (savePoints_) dirty_ = true;
    }
    bool dirty_ = false;
    bool savePoints_ = false;  // the game marks save points: failed flushes are retried
    double failingSince_ = -1;
    double backoff_ = 0;
    double retryAt_ = 0;
};

// What the stores share: the values readers see, committed and pending, and the
// accessors over them. An implementation hears of each change to keep its own record
// of what is still to be written.
class MemoryStore : public Store {
public:
    int getInt(const std::string& key, int def) const override {
        auto it = values_.find(key);
        const int* v = it == values_.end() ? nullptr : std::get_if<int>(&it->second);
        return v ? *v : def;
    }
    std::string getString(const std::string& key, const std::string& def) const override {
        auto it = values_.find(key);
        const std::string* v = it == values_.end() ? nullptr : std::get_if<std::string>(&it->second);
        return v ? *v : def;
    }
    bool hasKey(const std::string& key) const override { return values_.count(key) != 0; }
    void setInt(const std::string& key, int value) override { put(key, StoreValue(value)); }
    void setString(const std::string& key, const std::string& value) override { put(key, StoreValue(value)); }
    // Erases every key; durable at the next flush.
    void eraseAll() override {
        values_.clear();
        erased();
    }
    // Everything visible to readers now: committed values plus pending changes.
    std::map<std::string, StoreValue> snapshot() const override { return values_; }

protected:
    virtual void changed(const std::string& key, const StoreValue& value) = 0;
    virtual void erased() = 0;
    std::map<std::string, StoreValue> values_;  // committed + pending, as readers see it

private:
    void put(const std::string& key, StoreValue value) {
        values_[key] = value;
        changed(key, values_[key]);
    }
};

// Opens the store the build keeps its saves in at `path`; never throws. The native
// build links the SQLite one (store.cpp), the browser build its own
// (src/platform/web/web_store.cpp).
std::unique_ptr<Store> openStore(const std::string& path);

class PrefStore final : public MemoryStore {
public:
    // Opens or creates the store at `path` (its folder must exist or be creatable).
    // Never throws: a store that cannot be opened at all runs in memory only and
    // logs why; flush() then reports failure.
    explicit PrefStore(std::string path);
    ~PrefStore() override;
    PrefStore(const PrefStore&) = delete;
    PrefStore& operator=(const PrefStore&) = delete;

    // Commits pending changes in one transaction. Returns false (and logs one line)
    // when the commit fails; the pending changes are kept.
    bool flush() override;

    // What storage holds now, read back through a separate connection (for tests
    // and the play driver): committed values only.
    std::map<std::string, StoreValue> readDurable() const override;

    const std::string& path() const override { return path_; }
    // Number of successful flushes since opening (benchmarks and tests).
    int flushCount() const override { return flushCount_; }

private:
    void changed(const std::string& key, const StoreValue& value) override { pending_[key] = value; }
    void erased() override {
        pending_.clear();
        pendingErase_ = true;
    }
    bool commit();
    bool open();
    void repairCompanions();
    std::string connect(bool immutable);
    std::string create();
    bool finishOpen(bool atLaunch, bool created);
    bool validate();
    bool moveAside(const std::string& reason, const char* then);
    bool loadAll();

    std::string path_;
    sqlite3* db_ = nullptr;
    std::map<std::string, std::optional<StoreValue>> pending_;  // nullopt = delete
    bool pendingErase_ = false;
    int flushCount_ = 0;
    bool readOnly_ = false;     // the file cannot be written: flushes fail
    bool immutable_ = false;    // opened without its log (a read-only folder)
    bool needsLayout_ = false;  // an empty file: the next commit writes our layout first
    bool retryCreate_ = false;  // no file could be made at launch: a flush tries again
    int lastCode_ = 0;          // SQLite's code for the last commit that failed in writing
};

// Where saves go without --save-dir: $XDG_DATA_HOME/garden-escape, else
// $HOME/.local/share/garden-escape, else the same under the home the user database
// gives (passwdHome), else ./.garden-escape. Without HOME or XDG_DATA_HOME, *note says
// where, for the player.
std::string defaultSaveFolder(const char* xdgDataHome, const char* home, const char* passwdHome, std::string* note);

// One writer per save folder: an advisory lock (flock) on save.lock in the folder,
// held until the process ends; the kernel frees it when a process dies, however.
enum class FolderLock {
    Taken,          // this process is the folder's writer
    HeldElsewhere,  // another process plays with this folder
    Unavailable,    // no lock could be taken (no lock file can be made there): why says
};
FolderLock lockSaveFolder(const std::string& folder, std::string* why = nullptr);

// Fault-injection seam for tests (engine/fault_vfs.h installs one): the store moves an
// unusable file and its companions aside through this function, std::filesystem::rename
// by default. nullptr restores the default. The game never sets it.
using StoreRenameFn = void (*)(const std::string& from, const std::string& to, std::error_code& ec);
void setStoreRenameHook(StoreRenameFn fn);

}  // namespace eng
