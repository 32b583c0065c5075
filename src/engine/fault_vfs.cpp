/*
 * Wraps SQLite's default VFS so that chosen operations on files under a path prefix can fail, run
 * out of space or be undone as after a power loss. xOpen pairs SQLite's file with the wrapped one,
 * and the write, truncate and sync methods then ask helpers such as tick() and cutsPower() whether
 * to fail before they forward the call. The functions at the end set those rules, and both sides
 * meet in one State guarded by its mutex. Connections opened after install() pass through here by
 * default; restorePower() works on the files directly by path, not through SQLite.
 */
#include "engine/fault_vfs.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "engine/store.h"

namespace eng::faultvfs {

namespace {

// What the test side sets and what the file methods count, shared by all connections. The mutex is
// not recursive, so a function that holds it must not call another that locks it.
struct State {
    std::mutex mutex;
    std::string prefix;
    // Indexed by the value of Op, so the enum has to stay zero-based and this size has to follow
    // it.
    int counts[3] = {0, 0, 0};
    bool armed = false;
    Op op = Op::Write;
    int nth = 0;
    int rc = 0;
    int sysErrno = 0;
    int lastErrno = 0;  // of the last fault, for xGetLastError
    // Negative means unlimited; 0 is a full disk on which overwriting in place still works.
    long long freeBytes = -1;
    bool readOnly = false;
    // Goes up for an armed fault, for a refused growth and for the power cut itself, but not for
    // read-only refusals or for the failures that follow a cut.
    int fired = 0;
    std::string lastFault;
    // Power loss.
    struct Unsynced {
        // Taken at the first change after a sync, when the file still has the size that sync left.
        long long syncedSize = 0;                // the file's size at its last sync
        std::map<long long, std::string> was;   // sector -> its bytes at the last sync
    };
    bool powerLoss = false;
    bool powerOff = false;
    int cutAt = 0;  // 0: no cut armed
    int cutCount = 0;
    std::map<std::string, Unsynced> unsynced;  // by path
};

State& state() {
    static State s;
    return s;
}

// Set by the first install() and kept after uninstall(), because files opened through the layer
// still forward to it.
sqlite3_vfs* g_real = nullptr;  // the VFS the layer wraps
sqlite3_vfs g_vfs;              // the layer
bool g_registered = false;

// The code used when failNth() was given none. The text in what selects among the file operations,
// so it must match the literals that the callers pass to tick(); "open" and "rename" both end at
// SQLITE_CANTOPEN.
int naturalCode(Op op, const char* what) {
    switch (op) {
    case Op::Write: return SQLITE_IOERR_WRITE;
    case Op::Sync: return SQLITE_IOERR_FSYNC;
    case Op::FileOp:
        if (!std::strcmp(what, "truncate")) return SQLITE_IOERR_TRUNCATE;
        if (!std::strcmp(what, "delete")) return SQLITE_IOERR_DELETE;
        return SQLITE_CANTOPEN;  // open
    }
    return SQLITE_IOERR;
}

// A plain text comparison: the prefix "/tmp/save" also matches "/tmp/save2/x". A null path, which
// temporary files have, never matches. The caller must hold the mutex.
bool watched(const State& s, const char* path) {
    return path && std::strncmp(path, s.prefix.c_str(), s.prefix.size()) == 0;
}

// Counts an operation on path; returns the error code to fail it with, or SQLITE_OK.
int tick(Op op, const char* what, const char* path) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!watched(s, path)) return SQLITE_OK;
    int n = ++s.counts[static_cast<int>(op)];
    // Equality with the count picks out one operation: after failNth(Op::Sync, 2) the first sync
    // passes with n = 1, the second fails with n = 2.
    if (!s.armed || s.op != op || s.nth != n) return SQLITE_OK;
    // Disarming first makes the fault a single shot, so a retry of the same operation goes
    // through.
    s.armed = false;
    ++s.fired;
    s.lastFault = std::string(what) + " #" + std::to_string(n) + " of " + path;
    // Stored even when it is 0, so a fault without an errno does not report the one of an earlier
    // fault.
    s.lastErrno = s.sysErrno;
    return s.rc ? s.rc : naturalCode(op, what);
}

bool readOnlyFor(const char* path) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.readOnly && watched(s, path);
}

bool exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

long long sizeOf(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// Space accounting of the simulated disk: false when the growth does not fit.
bool takeSpace(const char* path, long long grow, std::string what) {
    // Overwriting inside the file gives a zero or negative growth and costs nothing.
    if (grow <= 0) return true;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.freeBytes < 0 || !watched(s, path)) return true;
    // An exact fit is allowed: with 100 bytes free, growing by 100 leaves 0, and the next growth
    // by 1 is refused. A refusal leaves freeBytes as it was.
    if (grow > s.freeBytes) {
        ++s.fired;
        s.lastFault = what + " of " + std::to_string(grow) + " bytes to " + path + " with " +
                      std::to_string(s.freeBytes) + " free";
        return false;
    }
    s.freeBytes -= grow;
    return true;
}

void giveSpace(const char* path, long long bytes) {
    if (bytes <= 0) return;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An unlimited disk stays at -1; adding to it would turn it into a limited one.
    if (s.freeBytes >= 0 && watched(s, path)) s.freeBytes += bytes;
}

// ---- power loss --------------------------------------------------------------------

// Counts a write or sync for the power cut; true when the power is (now) off for path.
bool cutsPower(const char* what, const char* path) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.powerLoss || !watched(s, path)) return false;
    if (s.powerOff) return true;
    // The count moves only while a cut is armed, and it stops at the cut because later calls
    // return at the powerOff test above. cutPowerAt(7) lets six writes and syncs through and fails
    // the seventh.
    if (s.cutAt > 0 && ++s.cutCount == s.cutAt) {
        s.powerOff = true;
        ++s.fired;
        s.lastFault = std::string("power cut at ") + what + " #" + std::to_string(s.cutCount) + " of " + path;
        return true;
    }
    return false;
}

// Whether operations that change files fail because the power is off.
bool powerOffFor(const char* path) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.powerLoss && s.powerOff && watched(s, path);
}

bool tracking(const char* path) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.powerLoss && watched(s, path);
}

// Before [off, end) of the file changes: remembers what its sectors held at the last sync.
void remember(sqlite3_file* r, const char* path, long long off, long long end) {
    if (end <= off) return;
    sqlite3_int64 size = 0;
    if (r->pMethods->xFileSize(r, &size) != SQLITE_OK) size = 0;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto [it, fresh] = s.unsynced.try_emplace(path);
    State::Unsynced& u = it->second;
    if (fresh) u.syncedSize = size;
    // Rounds outward to whole sectors: a write of 100 bytes at offset 1000 covers [1000, 1100) and
    // touches sectors 1 and 2.
    for (long long sec = off / kSectorBytes; sec * kSectorBytes < end; ++sec) {
        // The first change since the sync wins; a later write to the same sector would only offer
        // bytes that were never synced.
        if (u.was.count(sec)) continue;
        std::string bytes;
        long long at = sec * kSectorBytes;
        // Bytes past the synced end were not on the disk. With a synced size of 1000, sector 1
        // keeps 488 bytes and sector 2 gives a negative length and is stored as an empty string,
        // which still marks it as changed.
        long long len = std::min<long long>(kSectorBytes, u.syncedSize - at);
        if (len > 0) {
            bytes.resize(static_cast<size_t>(len));
            // The wrapped read zero-fills past the end and reports it; either way the
            // bytes are what the disk holds.
            r->pMethods->xRead(r, bytes.data(), static_cast<int>(len), at);
        }
        u.was[sec] = std::move(bytes);
    }
}

void synced(const char* path) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // With no entry left, the next change starts a new one and takes its size and bytes from the
    // file as it is then.
    s.unsynced.erase(path);
}

// Puts a file's unsynced sectors the way the cut leaves them.
std::string settle(const std::string& path, const State::Unsynced& u, std::mt19937& rng) {
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return path + ": gone\n";
    struct stat st;
    long long cur = ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    // One draw per file picks the mode, and further draws happen only when torn. Files and sectors
    // come from ordered maps, so the same seed over the same records and files gives the same
    // outcome.
    const int mode = static_cast<int>(rng() % 3);  // 0 dropped, 1 kept, 2 torn
    // Starts at the synced size and grows only as far as a kept sector needs.
    long long size = u.syncedSize;
    std::vector<long long> zero;
    std::string what = path + ": " + (mode == 0 ? "dropped" : mode == 1 ? "kept" : "torn") + " ";
    for (const auto& [sec, was] : u.was) {
        bool keep = mode == 1 || (mode == 2 && rng() % 2);
        what += keep ? 'k' : 'd';
        long long at = sec * kSectorBytes;
        if (keep) {
            // A kept sector brings the file's end with it, but no further than the data written:
            // the last sector of a 1300-byte file gives 1300, not 1536.
            if (at < cur) size = std::max(size, std::min(cur, at + kSectorBytes));
            continue;
        }
        if (!was.empty() && ::pwrite(fd, was.data(), was.size(), at) != static_cast<ssize_t>(was.size()))
            what += "(write failed)";
        // Zeroing waits until the loop is over, because a later kept sector can still raise size.
        // Example: synced 1000, now 2048, sectors 1 and 2 dropped, 3 kept. Size becomes 2048, and
        // the second loop zeroes [1000, 1024) and [1024, 1536).
        if (at + kSectorBytes > u.syncedSize) zero.push_back(sec);
    }
    // A dropped sector past the synced end reads as zeros when a kept one lies beyond it.
    static const char zeros[kSectorBytes] = {};
    for (long long sec : zero) {
        long long from = std::max(sec * kSectorBytes, u.syncedSize), to = std::min(size, (sec + 1) * kSectorBytes);
        if (to > from && ::pwrite(fd, zeros, static_cast<size_t>(to - from), from) != to - from) what += "(zero failed)";
    }
    // Cuts off dropped growth, or brings a file that was shortened since its sync back to its
    // synced length.
    if (::ftruncate(fd, size) != 0) what += "(truncate failed)";
    ::close(fd);
    return what + " size " + std::to_string(cur) + " -> " + std::to_string(size) + "\n";
}

// ---- files ------------------------------------------------------------------------

struct File {
    // Has to be the first member: SQLite hands back a sqlite3_file pointer, and the methods cast
    // it to File.
    sqlite3_file base;
    sqlite3_file* real;  // the wrapped VFS's file, allocated right after this struct
    // A raw pointer because SQLite supplies the memory for this struct and runs no constructor or
    // destructor. xOpen allocates the string and xClose frees it.
    std::string* path;   // null for temporary files
};

sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
const char* pathOf(sqlite3_file* f) {
    auto* p = reinterpret_cast<File*>(f)->path;
    return p ? p->c_str() : nullptr;
}

int xClose(sqlite3_file* f) {
    File* file = reinterpret_cast<File*>(f);
    int rc = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
    delete file->path;
    file->path = nullptr;
    return rc;
}

int xRead(sqlite3_file* f, void* buf, int amt, sqlite3_int64 off) {
    return realOf(f)->pMethods->xRead(realOf(f), buf, amt, off);
}

int xWrite(sqlite3_file* f, const void* buf, int amt, sqlite3_int64 off) {
    sqlite3_file* r = realOf(f);
    const char* path = pathOf(f);
    // The order matters: a write failed by the armed fault returns before cutsPower() and does not
    // count towards the power cut, and no check that fails lets data reach the file.
    if (int rc = tick(Op::Write, "write", path)) return rc;
    if (cutsPower("write", path)) return SQLITE_IOERR_WRITE;
    sqlite3_int64 size = 0;
    if (r->pMethods->xFileSize(r, &size) != SQLITE_OK) size = 0;
    // Only the part past the end costs space: 512 bytes at offset 768 of a 1000-byte file take 768
    // + 512 - 1000 = 280.
    if (!takeSpace(path, off + amt - size, "write")) return SQLITE_FULL;
    if (tracking(path)) remember(r, path, off, off + amt);
    return r->pMethods->xWrite(r, buf, amt, off);
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    sqlite3_file* r = realOf(f);
    const char* path = pathOf(f);
    if (int rc = tick(Op::FileOp, "truncate", path)) return rc;
    if (powerOffFor(path)) return SQLITE_IOERR_TRUNCATE;
    sqlite3_int64 before = 0;
    if (r->pMethods->xFileSize(r, &before) != SQLITE_OK) before = 0;
    // Shrinking loses the bytes between the new and the old end, and growing adds sectors there,
    // so the range runs from the smaller size to the larger one. It has to be saved before the
    // wrapped truncate.
    if (tracking(path)) remember(r, path, std::min<long long>(size, before), std::max<long long>(size, before));
    // Growing by truncate takes space like a write does.
    if (!takeSpace(path, size - before, "truncate")) return SQLITE_FULL;
    int rc = r->pMethods->xTruncate(r, size);
    // Does nothing after a growth, where the difference is negative; that space was already taken
    // above.
    if (rc == SQLITE_OK) giveSpace(path, before - size);
    return rc;
}

int xSync(sqlite3_file* f, int flags) {
    const char* path = pathOf(f);
    if (int rc = tick(Op::Sync, "sync", path)) return rc;
    if (cutsPower("sync", path)) return SQLITE_IOERR_FSYNC;
    if (tracking(path)) {
        // The simulated disk: durable now, and the real disk is not waited for.
        synced(path);
        return SQLITE_OK;
    }
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}

int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); }
int xLock(sqlite3_file* f, int level) { return realOf(f)->pMethods->xLock(realOf(f), level); }
int xUnlock(sqlite3_file* f, int level) { return realOf(f)->pMethods->xUnlock(realOf(f), level); }
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}

int xFileControl(sqlite3_file* f, int op, void* arg) {
    // SQLite asks the top VFS for its name through this; the answer is the wrapped one's.
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}

int xSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }

int xShmMap(sqlite3_file* f, int page, int pageSize, int extend, void volatile** out) {
    File* file = reinterpret_cast<File*>(f);
    // The default VFS opens the index file by itself, not through xOpen: in a read-only
    // folder it cannot create one that is not there.
    if (file->path && readOnlyFor(file->path->c_str()) && !exists((*file->path + "-shm").c_str())) {
        *out = nullptr;
        return SQLITE_CANTOPEN;
    }
    return file->real->pMethods->xShmMap(file->real, page, pageSize, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); }
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
    File* file = reinterpret_cast<File*>(f);
    // Deleting the index is a file operation like any other.
    if (deleteFlag && file->path && readOnlyFor(file->path->c_str())) deleteFlag = 0;
    // Still called when the flag was cleared, so the mapping is released and only the deletion is
    // left out.
    return file->real->pMethods->xShmUnmap(file->real, deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 off, int amt, void** out) {
    return realOf(f)->pMethods->xFetch(realOf(f), off, amt, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p) { return realOf(f)->pMethods->xUnfetch(realOf(f), off, p); }

// One table per version, so the layer never offers what the wrapped file lacks.
sqlite3_io_methods makeMethods(int version) {
    sqlite3_io_methods m{};
    m.iVersion = version;
    m.xClose = xClose;
    m.xRead = xRead;
    m.xWrite = xWrite;
    m.xTruncate = xTruncate;
    m.xSync = xSync;
    m.xFileSize = xFileSize;
    m.xLock = xLock;
    m.xUnlock = xUnlock;
    m.xCheckReservedLock = xCheckReservedLock;
    m.xFileControl = xFileControl;
    m.xSectorSize = xSectorSize;
    m.xDeviceCharacteristics = xDeviceCharacteristics;
    if (version >= 2) {
        m.xShmMap = xShmMap;
        m.xShmLock = xShmLock;
        m.xShmBarrier = xShmBarrier;
        m.xShmUnmap = xShmUnmap;
    }
    if (version >= 3) {
        m.xFetch = xFetch;
        m.xUnfetch = xUnfetch;
    }
    return m;
}

// The tables are static because each open file keeps a pointer to one until it closes. Versions
// above 3 get the table for 3, as the layer knows no later methods.
const sqlite3_io_methods* methodsFor(int version) {
    static const sqlite3_io_methods v1 = makeMethods(1), v2 = makeMethods(2), v3 = makeMethods(3);
    return version >= 3 ? &v3 : version == 2 ? &v2 : &v1;
}

// ---- the VFS ----------------------------------------------------------------------

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    File* file = reinterpret_cast<File*>(f);
    // The wrapped file lives in the bytes after this struct, which szOsFile reserves in install().
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->real->pMethods = nullptr;
    file->path = nullptr;
    // Stays null on the early returns below, which tells SQLite that there is nothing to close.
    f->pMethods = nullptr;

    const bool writable = (flags & SQLITE_OPEN_READWRITE) != 0;
    // Opens for reading only, and files without a name, are neither counted nor refused.
    if (name && writable) {
        if (int rc = tick(Op::FileOp, "open", name)) return rc;
        // Opening an existing file changes nothing on the disk, so it still works after the cut;
        // only creating one fails.
        if (powerOffFor(name) && !exists(name)) return SQLITE_CANTOPEN;
        if (readOnlyFor(name)) {
            if (!exists(name)) {
                // What the default VFS reports when a log cannot be made in the folder.
                bool log = (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
                return log ? SQLITE_READONLY_DIRECTORY : SQLITE_CANTOPEN;
            }
            // Create goes together with read-write, so both are dropped. The wrapped VFS then
            // reports the flags it really used through out, and SQLite learns that the file is
            // read-only.
            flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
        }
    }
    int out = 0;
    int rc = g_real->xOpen(g_real, name, file->real, flags, &out);
    if (outFlags) *outFlags = out;
    if (file->real->pMethods) {
        // Even a failed open is closed through the methods when it set them.
        f->pMethods = methodsFor(file->real->pMethods->iVersion);
        if (name) file->path = new std::string(name);
    }
    return rc;
}

int xDelete(sqlite3_vfs*, const char* name, int syncDir) {
    if (int rc = tick(Op::FileOp, "delete", name)) return rc;
    if (powerOffFor(name)) return SQLITE_IOERR_DELETE;
    // Deleting nothing fails the same way in any folder.
    if (readOnlyFor(name) && exists(name)) return SQLITE_IOERR_DELETE;
    // Has to be read before the delete; afterwards there is no size left to give back. A missing
    // file counts as 0.
    long long size = sizeOf(name);
    int rc = g_real->xDelete(g_real, name, syncDir);
    if (rc == SQLITE_OK) {
        giveSpace(name, size);
        synced(name);  // nothing of it is left to lose
    }
    return rc;
}

int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    int rc = g_real->xAccess(g_real, name, flags, out);
    // Only the question about writing is answered differently; whether a file exists is still the
    // wrapped VFS's answer.
    if (rc == SQLITE_OK && flags == SQLITE_ACCESS_READWRITE && readOnlyFor(name)) *out = 0;
    return rc;
}

int xFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return g_real->xFullPathname(g_real, name, n, out);
}
void* xDlOpen(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void xDlError(sqlite3_vfs*, int n, char* msg) { g_real->xDlError(g_real, n, msg); }
void (*xDlSym(sqlite3_vfs*, void* h, const char* sym))(void) { return g_real->xDlSym(g_real, h, sym); }
void xDlClose(sqlite3_vfs*, void* h) { g_real->xDlClose(g_real, h); }
int xRandomness(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int xSleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int xCurrentTime(sqlite3_vfs*, double* t) { return g_real->xCurrentTime(g_real, t); }
int xGetLastError(sqlite3_vfs*, int n, char* msg) {
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.lastErrno) return s.lastErrno;  // asked again for each error report of the fault
    }
    return g_real->xGetLastError ? g_real->xGetLastError(g_real, n, msg) : 0;
}
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t) { return g_real->xCurrentTimeInt64(g_real, t); }
int xSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr p) {
    return g_real->xSetSystemCall(g_real, name, p);
}
sqlite3_syscall_ptr xGetSystemCall(sqlite3_vfs*, const char* name) { return g_real->xGetSystemCall(g_real, name); }
const char* xNextSystemCall(sqlite3_vfs*, const char* name) { return g_real->xNextSystemCall(g_real, name); }

// The store's renames, through the same counter and read-only mode.
void rename(const std::string& from, const std::string& to, std::error_code& ec) {
    // Only success or failure of tick() matters here, since the error goes out through ec. The
    // source path alone decides whether the rename is watched.
    if (tick(Op::FileOp, "rename", from.c_str()) || powerOffFor(from.c_str())) {
        ec = std::make_error_code(std::errc::io_error);
        return;
    }
    if (readOnlyFor(from.c_str())) {
        ec = std::make_error_code(std::errc::read_only_file_system);
        return;
    }
    std::filesystem::rename(from, to, ec);
}

}  // namespace

const char* name(Op op) {
    switch (op) {
    case Op::Write: return "write";
    case Op::Sync: return "sync";
    case Op::FileOp: return "file operation";
    }
    return "?";
}

void install() {
    // The wrapped VFS is looked up once. A second lookup while the layer is the default would find
    // the layer itself, and each call would then forward to itself without end.
    if (!g_registered) {
        // Makes sure that SQLite has registered its default VFS before it is looked up.
        sqlite3_initialize();
        g_real = sqlite3_vfs_find(nullptr);
        g_vfs = sqlite3_vfs{};
        g_vfs.iVersion = g_real->iVersion < 3 ? g_real->iVersion : 3;
        // SQLite allocates this many bytes per open file: the File struct followed by the wrapped
        // VFS's own file.
        g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_real->szOsFile;
        g_vfs.mxPathname = g_real->mxPathname;
        g_vfs.zName = "ge-fault";
        g_vfs.xOpen = xOpen;
        g_vfs.xDelete = xDelete;
        g_vfs.xAccess = xAccess;
        g_vfs.xFullPathname = xFullPathname;
        g_vfs.xDlOpen = xDlOpen;
        g_vfs.xDlError = xDlError;
        g_vfs.xDlSym = xDlSym;
        g_vfs.xDlClose = xDlClose;
        g_vfs.xRandomness = xRandomness;
        g_vfs.xSleep = xSleep;
        g_vfs.xCurrentTime = xCurrentTime;
        g_vfs.xGetLastError = xGetLastError;
        // Slots of later versions are filled only when the wrapped VFS has them, which is why
        // those forwarders need no null test.
        if (g_vfs.iVersion >= 2) g_vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
        if (g_vfs.iVersion >= 3) {
            g_vfs.xSetSystemCall = xSetSystemCall;
            g_vfs.xGetSystemCall = xGetSystemCall;
            g_vfs.xNextSystemCall = xNextSystemCall;
        }
        g_registered = true;
    }
    // Runs on each call, so install() after uninstall() makes the layer the default again.
    sqlite3_vfs_register(&g_vfs, 1);
    setStoreRenameHook(&rename);
}

void uninstall() {
    if (!g_registered) return;
    // Registering makes it the default again; the layer stays findable for the
    // connections still open through it.
    sqlite3_vfs_register(g_real, 1);
    setStoreRenameHook(nullptr);
    // Connections that are still open through the layer now forward without faults, since the
    // armed fault, the limits and the power simulation are all cleared.
    reset();
}

void watch(const std::string& prefix) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.prefix = prefix;
}

void failNth(Op op, int n, int rc, int sysErrno) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An n of 0 or less disarms the fault and still restarts the counters.
    s.armed = n > 0;
    s.op = op;
    s.nth = n;
    s.rc = rc;
    s.sysErrno = sysErrno;
    for (int& c : s.counts) c = 0;
}

void setFreeBytes(long long bytes) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Any negative value becomes -1, so freeBytes() has one answer for unlimited.
    s.freeBytes = bytes < 0 ? -1 : bytes;
}

long long freeBytes() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.freeBytes;
}

void setReadOnly(bool on) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.readOnly = on;
}

void simulatePowerLoss(bool on) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.powerLoss = on;
    s.powerOff = false;
    s.cutAt = 0;
    s.cutCount = 0;
    // Whatever the files hold at their next change is then taken as their synced state.
    s.unsynced.clear();
}

void cutPowerAt(int n) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // With 0 or less no cut is armed. Power that is already off stays off until restorePower(),
    // simulatePowerLoss() or reset().
    s.cutAt = n;
    s.cutCount = 0;
}

bool powerIsOff() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.powerOff;
}

std::string restorePower(unsigned seed) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string what;
    // Without a cut the files are left alone and their records are kept, so a later cut can still
    // undo those writes.
    if (s.powerOff) {
        std::mt19937 rng(seed);
        for (const auto& [path, u] : s.unsynced) what += settle(path, u, rng);
        s.unsynced.clear();
    }
    s.powerOff = false;
    s.cutAt = 0;
    s.cutCount = 0;
    return what;
}

void reset() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Clearing lastErrno lets xGetLastError() ask the wrapped VFS again.
    s.sysErrno = 0;
    s.lastErrno = 0;
    s.powerLoss = false;
    s.powerOff = false;
    s.cutAt = 0;
    s.cutCount = 0;
    s.unsynced.clear();
    s.armed = false;
    s.freeBytes = -1;
    s.readOnly = false;
    s.fired = 0;
    s.lastFault.clear();
    for (int& c : s.counts) c = 0;
}

int count(Op op) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.counts[static_cast<int>(op)];
}

int fired() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.fired;
}

std::string lastFault() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lastFault;
}

}  // namespace eng::faultvfs
