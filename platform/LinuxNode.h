// The catalog service's own record of one node, kept in the caller's
// NodeHandle, and the steps that the files of the service share. Each step
// lives in one file and reads top to bottom there:
//
//   LinuxNode.cpp          the handle: resolving the path, examining the node
//   LinuxLock.cpp          the node's lock
//   LinuxRecord.cpp        the record's read and write, and the update that
//                          orders them with the mtime and undoes a failure
//   LinuxModificationDate.cpp
//                          the mtime: set, confirmed where the file system
//                          might keep another time, and put back
//   LinuxFileSystems.cpp   which file systems keep every date exactly
//   LinuxErrors.cpp        errno to the catalog's status codes
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <new>

#include "catalog/CatalogService.h"
#include "platform/ProcDescriptors.h"
#include "platform/StoredRecord.h"
#include "platform/UpdateSteps.h"

// Every build, 32-bit ones included, sees files over 4 GiB and times after
// 2038 without a system call failing on them.
static_assert(sizeof(off_t) == 8 && sizeof(time_t) == 8, "build with 64-bit file offsets and times");

enum class LockState : uint8_t {
    notTaken,  // not needed yet
    held,      // lockDescriptor holds the node's flock
    noRecord,  // neither file nor folder: the node carries no record, and nothing is locked
};

enum class RecordState : uint8_t {
    unread,
    none,         // the node has no record; its fields read as zero
    present,      // stored holds the node's record as read
    unsupported,  // the file system keeps no user attributes: reads as none, refuses a write
};

// What the node's file system does with an mtime that it is given
// (LinuxFileSystems.cpp).
enum class TimeKeeping : uint8_t {
    unknown,          // not asked yet
    exact,            // keeps every date exactly as given
    checked,          // may round, clamp or drop it: given both times, read back, undone
    checkedFrom1980,  // the same, and no date before 1980 is given at all
};

struct LinuxNode {
    const char* path;
    uint32_t options;
    int pathDescriptor;  // O_PATH, -1 until the node is looked up
    int lockDescriptor;  // -1 unless the lock is held
    uint32_t deviceMajor;  // known once examined
    struct timespec mtime;  // as examined: what an undo puts back
    struct timespec atime;  // as examined: given back with an mtime where the file system needs both
    StoredRecordBytes stored;
    uint32_t deviceMinor;
    LockState lock;
    RecordState record;
    TimeKeeping timeKeeping;
    bool examined;
    bool fileOrFolder;  // known once examined
};

static_assert(sizeof(LinuxNode) <= sizeof(NodeHandle{}.service));
static_assert(alignof(LinuxNode) <= alignof(NodeHandle));

inline LinuxNode& NodeOf(NodeHandle* handle) {
    return *std::launder(reinterpret_cast<LinuxNode*>(handle->service));
}

// 0 to go on with the step, or the errno that the step is to fail with
// (UpdateSteps.h).
int FaultBefore(UpdateStep step);

// ---------------------------------------------------------------------------
// LinuxErrors.cpp: how a failed system call is reported.

// A node found, then read, locked or written.
PlatformStatus StoringStatus(int error);
// A path looked up.
PlatformStatus ResolvingStatus(int error, const char* path);

// ---------------------------------------------------------------------------
// LinuxNode.cpp: the handle.

// What an examination asks of a node.
inline constexpr unsigned kExamineMask = STATX_TYPE | STATX_MTIME | STATX_ATIME;

PlatformStatus Resolve(LinuxNode& node);
PlatformStatus Examine(LinuxNode& node);
void TakeExamination(LinuxNode& node, const struct statx& status);


// Nanoseconds of the monotonic clock.
int64_t MonotonicNs();

WideDateTime WideFromTimespec(const struct timespec& time);
struct timespec TimespecFromWide(const WideDateTime& date);

// ---------------------------------------------------------------------------
// LinuxLock.cpp.

// Takes the node's lock, once, examining the node first; a node that is
// neither file nor folder takes none (LockState::noRecord).
PlatformStatus TakeLock(LinuxNode& node);

// ---------------------------------------------------------------------------
// LinuxRecord.cpp.

// Takes what one read of the attribute gave (length, or -1 and error) as the
// node's record.
PlatformStatus TakeRecord(LinuxNode& node, const uint8_t* buffer, ssize_t length, int error);

// ---------------------------------------------------------------------------
// LinuxModificationDate.cpp.

// A date alone, where the handle has not looked the node up.
PlatformStatus WriteModificationDateAlone(LinuxNode& node, const WideDateTime& date);
// Sets the mtime of the examined node and confirms it where its file system
// might keep another time; on any failure the node keeps its old times.
PlatformStatus SetModificationDate(LinuxNode& node, const struct timespec& mtime);
// Puts back the times that the node was examined with, after a failure
// that followed SetModificationDate.
void RestoreModificationDate(const LinuxNode& node);
// What a later undo through this handle puts back, once the update that set
// mtime succeeded.
void KeepModificationDate(LinuxNode& node, const struct timespec& mtime);

// ---------------------------------------------------------------------------
// LinuxFileSystems.cpp.

// Whether every file system that a path can reach keeps every date exactly
// as given: then one utimensat by path sets a date alone. Read from the mount
// table, once, and again when that table changed.
bool EveryMountKeepsDates();
// What the file system of the node behind descriptor does with a date;
// learned once a run for each device.
TimeKeeping TimeKeepingOf(int descriptor, uint32_t deviceMajor, uint32_t deviceMinor);
// Forgets what was learned, so that the next update learns it again (for a
// hook just installed).
void ForgetFileSystems();

