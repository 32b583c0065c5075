// Fault injection under the preference store, for tests only: an SQLite VFS that
// wraps the default one and can make chosen file operations fail.
//
// install() makes the layer SQLite's default VFS and routes the store's renames
// (moving a bad file aside) through it; until a fault is armed it only counts. The
// game never installs it.
//
//   eng::faultvfs::install();
//   eng::faultvfs::watch(saveFolder);                       // only these files
//   eng::faultvfs::failNth(eng::faultvfs::Op::Sync, 2);     // the 2nd sync from now fails
//   store.flush();                                          // -> false
//   eng::faultvfs::reset();
//
// Operations are counted per kind from the last reset() or failNth(). Only files whose
// path starts with the watched prefix are counted or failed; temporary files never are.
#pragma once
#include <string>

namespace eng::faultvfs {

enum class Op {
    Write,   // xWrite
    Sync,    // xSync
    FileOp,  // creating or opening a file for writing, truncating, deleting, renaming
};

const char* name(Op op);

// Installs the layer over the current default VFS (once; later calls do nothing).
void install();
// Puts the wrapped VFS back as the default and the store's renames back on the
// filesystem. Connections opened through the layer keep working.
void uninstall();

// Only paths starting with prefix are counted and failed ("" = every named file).
void watch(const std::string& prefix);

// The n-th operation of kind op from now (1-based) fails with rc; 0 picks the code a
// real failure of that operation gives (SQLITE_IOERR_WRITE, SQLITE_IOERR_FSYNC, ...).
// One fault at a time: arming another replaces it. Resets the counters.
void failNth(Op op, int n, int rc = 0);

// A disk with this many free bytes: a write that would grow a file past them fails
// with SQLITE_FULL and writes nothing; overwriting in place needs no space, and
// truncating or deleting a file gives its space back. Negative: unlimited.
void setFreeBytes(long long bytes);
long long freeBytes();

// A read-only save folder, as the OS presents it to an unprivileged process: existing
// files open read-only, new files cannot be created, nothing can be deleted or renamed,
// and the shared-memory index cannot be created when it is not there.
void setReadOnly(bool on);

// Clears faults, the disk limit, read-only mode and the counters (not the watch).
void reset();

// Operations of kind op seen since the last reset() or failNth().
int count(Op op);
// Faults injected since the last reset(), and a description of the last one
// ("sync #2 of /tmp/x/prefs.db-wal"), for failure messages.
int fired();
std::string lastFault();

}  // namespace eng::faultvfs
