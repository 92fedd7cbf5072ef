// The modification date: the node's mtime, set so that an operand reported
// as changed holds exactly the mtime asked (to the second: Vornik's dates are
// whole seconds), and put back as it was examined when the update fails.
//
// Where the node's file system keeps every date exactly (LinuxFileSystems.cpp),
// one utimensat sets the mtime with the access time left alone. Elsewhere the
// access time is given too, as examined (FUSE drivers of libfuse 2 pass a
// change of times on only when both are given, and drop the mtime alone
// without an error), and the mtime is read back from the file system itself:
// a time that it kept otherwise (rounded, clamped, or none at all) has the old
// times put back, and fails as ENOTSUP, the status of a change that the file
// system cannot take (-61, as for a record where it keeps no user
// attributes).
//
// A FUSE driver of a block device is given no date before 1980-01-02
// (LinuxFileSystems.cpp says why).
//
// A date alone is one utimensat by path where every mounted file system keeps
// dates exactly: the node found is the node written, in one step. Elsewhere,
// or where that call fails, the node is looked up and examined first, and its
// mtime set as above.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/LinuxNode.h"

namespace {

// FAT and exFAT keep local times from 1980-01-01 00:00 on: in every zone,
// from 1980-01-02 00:00 universal time.
constexpr time_t kFirstFatSecond = 315619200;

void LearnTimeKeeping(LinuxNode& node) {
    if (node.timeKeeping == TimeKeeping::unknown)
        node.timeKeeping = TimeKeepingOf(node.pathDescriptor, node.deviceMajor, node.deviceMinor);
}

// Gives the examined node mtime, and its own access time where its file
// system must be given both.
PlatformStatus GiveTimes(const LinuxNode& node, UpdateStep step, const struct timespec& mtime) {
    if (const int fault = FaultBefore(step))
        return StoringStatus(fault);
    struct timespec times[2] = {node.atime, mtime};
    if (node.timeKeeping == TimeKeeping::exact)
        times[0] = {0, UTIME_OMIT};
    if (utimensat(node.pathDescriptor, "", times, AT_EMPTY_PATH) != 0)
        return StoringStatus(errno);
    return 0;
}

// Reads back the second that the node's mtime holds, asking the file system
// itself rather than what the kernel kept of its last answer.
PlatformStatus ConfirmModificationDate(const LinuxNode& node, const struct timespec& mtime) {
    if (const int fault = FaultBefore(UpdateStep::confirmModificationDate))
        return StoringStatus(fault);
    constexpr int kFlags = AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC;
    struct statx status {};
    if (statx(node.pathDescriptor, "", kFlags, STATX_MTIME, &status) != 0)
        return StoringStatus(errno);
    if ((status.stx_mask & STATX_MTIME) == 0 || status.stx_mtime.tv_sec != mtime.tv_sec)
        return StoringStatus(ENOTSUP);
    return 0;
}

}  // namespace

PlatformStatus SetModificationDate(LinuxNode& node, const struct timespec& mtime) {
    if (const PlatformStatus examined = Examine(node); examined != 0)
        return examined;
    LearnTimeKeeping(node);
    if (node.timeKeeping == TimeKeeping::checkedFrom1980 && mtime.tv_sec < kFirstFatSecond)
        return StoringStatus(ENOTSUP);
    if (const PlatformStatus set = GiveTimes(node, UpdateStep::setModificationDate, mtime); set != 0)
        return set;
    if (node.timeKeeping == TimeKeeping::exact)
        return 0;
    // A read that fails leaves unknown what was kept: the old times go back
    // all the same.
    if (const PlatformStatus confirmed = ConfirmModificationDate(node, mtime); confirmed != 0) {
        RestoreModificationDate(node);
        return confirmed;
    }
    return 0;
}

void RestoreModificationDate(const LinuxNode& node) {
    GiveTimes(node, UpdateStep::restoreModificationDate, node.mtime);
}

void KeepModificationDate(LinuxNode& node, const struct timespec& mtime) {
    node.mtime = mtime;
}

PlatformStatus WriteModificationDateAlone(LinuxNode& node, const WideDateTime& date) {
    const struct timespec mtime = TimespecFromWide(date);
    if (EveryMountKeepsDates()) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
        const int flags = (node.options & kResolveLinkItself) ? AT_SYMLINK_NOFOLLOW : 0;
        if (FaultBefore(UpdateStep::setModificationDate) == 0 && utimensat(AT_FDCWD, node.path, times, flags) == 0)
            return 0;
    }
    return SetModificationDate(node, mtime);
}
