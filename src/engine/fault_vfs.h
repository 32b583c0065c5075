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
// sysErrno, when not 0, is what the OS would have said (ENOSPC: a full disk), as SQLite
// reads it back through sqlite3_system_errno().
void failNth(Op op, int n, int rc = 0, int sysErrno = 0);

// A disk with this many free bytes: a write that would grow a file past them fails
// with SQLITE_FULL and writes nothing; overwriting in place needs no space, and
// truncating or deleting a file gives its space back. Negative: unlimited.
void setFreeBytes(long long bytes);
long long freeBytes();

// A read-only save folder, as the OS presents it to an unprivileged process: existing
// files open read-only, new files cannot be created, nothing can be deleted or renamed,
// and the shared-memory index cannot be created when it is not there.
void setReadOnly(bool on);

// Power loss. With it on, the disk is simulated: a sync makes what was written to a
// file durable without reaching the real disk, and each sector written to a watched
// file since that file's last sync is remembered as it was then.
//
//   eng::faultvfs::simulatePowerLoss(true);
//   eng::faultvfs::cutPowerAt(7);        // the 7th write or sync from now
//   ... saves until powerIsOff() ...     // from the cut on, everything fails
//   (close the store)
//   eng::faultvfs::restorePower(seed);   // the disk as a machine that lost power finds it
//
// At the cut that operation and every write, sync, truncate, delete and create after it
// fail with SQLITE_IOERR and change nothing. restorePower() then settles each file
// written since its last sync: all of those sectors dropped, all kept, or torn (each
// sector kept or dropped at random). Files synced since their last write are untouched.
void simulatePowerLoss(bool on);
// n >= 1: the n-th write or sync on a watched file from now cuts the power.
void cutPowerAt(int n);
bool powerIsOff();
// Applies the cut (if any) to the files and switches the power back on; returns what
// it did to each file, for failure messages. Tracking goes on with the files as left.
std::string restorePower(unsigned seed);
// Sector size of the simulated disk.
constexpr int kSectorBytes = 512;

// Clears faults, the disk limit, read-only mode, power loss and the counters (not the
// watch).
void reset();

// Operations of kind op seen since the last reset() or failNth().
int count(Op op);
// Faults injected since the last reset(), and a description of the last one
// ("sync #2 of /tmp/x/prefs.db-wal"), for failure messages.
int fired();
std::string lastFault();

}  // namespace eng::faultvfs
