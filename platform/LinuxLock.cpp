// The node's lock: a file or folder is opened again through its O_PATH
// descriptor, for reading, or for writing where reading is refused (never
// truncated, never created), and locked with flock, waiting a bounded time.
// Other kinds of node carry no record and are never opened: opening a device
// can have side effects.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/LinuxNode.h"

namespace {

// Vornik's own runs hold a node's lock for microseconds; another program may
// hold it for hours. The lock is tried without blocking, and again after
// pauses that double from 100 microseconds up to 50 milliseconds, until two
// seconds have passed: the node is then busy, and the run goes on.
constexpr int64_t kLockWaitNs = 2'000'000'000;
constexpr int64_t kFirstPauseNs = 100'000;
constexpr int64_t kLongestPauseNs = 50'000'000;

// Opens the node again through its descriptor, for reading, or for writing
// where reading is refused; the flags neither truncate nor create, and never
// wait for a lease.
PlatformStatus OpenForLock(const LinuxNode& node, int* descriptor) {
    const int directory = DescriptorDirectory();
    if (directory < 0)
        return StoringStatus(errno);
    const DescriptorName path = ProcPathOf(node.pathDescriptor);
    constexpr int kFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    *descriptor = openat(directory, NameIn(path), O_RDONLY | kFlags);
    if (*descriptor >= 0)
        return 0;
    const int readRefused = errno;
    if (readRefused != EACCES && readRefused != EPERM)
        return StoringStatus(readRefused);
    *descriptor = openat(directory, NameIn(path), O_WRONLY | kFlags);
    return *descriptor >= 0 ? 0 : StoringStatus(readRefused);
}

void Pause(int64_t nanoseconds) {
    struct timespec left {};
    left.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    left.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Takes the exclusive lock, waiting at most kLockWaitNs for whoever holds it.
PlatformStatus WaitForLock(int descriptor) {
    int64_t pause = kFirstPauseNs;
    int64_t deadline = -1;
    for (;;) {
        const int fault = FaultBefore(UpdateStep::tryLock);
        if (fault == 0 && flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return 0;
        const int error = fault != 0 ? fault : errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK)
            return StoringStatus(error);
        const int64_t now = MonotonicNs();
        if (deadline < 0)
            deadline = now + kLockWaitNs;
        if (now >= deadline)
            return kFileBusy;
        Pause(std::min(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPauseNs);
    }
}

}  // namespace

PlatformStatus TakeLock(LinuxNode& node) {
    if (node.lock != LockState::notTaken)
        return 0;
    if (const PlatformStatus examined = Examine(node); examined != 0)
        return examined;
    if (!node.fileOrFolder) {
        node.lock = LockState::noRecord;
        return 0;
    }
    if (const int fault = FaultBefore(UpdateStep::lock))
        return StoringStatus(fault);
    int descriptor = -1;
    if (const PlatformStatus opened = OpenForLock(node, &descriptor); opened != 0)
        return opened;
    if (const PlatformStatus locked = WaitForLock(descriptor); locked != 0) {
        close(descriptor);
        return locked;
    }
    node.lockDescriptor = descriptor;
    node.lock = LockState::held;
    return 0;
}
