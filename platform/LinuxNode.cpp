// The catalog service on Linux. The stored fields live in one extended
// attribute per node (platform/StoredRecord.h); the modification date is the
// node's mtime. LinuxNode.h says which file holds each step.
//
// A handle begins as the operand's path alone. The first operation that
// needs the node looks it up, once, into an O_PATH descriptor that holds that
// node until the release, whatever happens to its path meanwhile: the node
// looked up is the node read and written.
//
// The steps of an update, each taken at most once, in this order:
//   resolve  open(O_PATH): the node.
//   examine  statx: its kind, its device, its times (kept for the undo),
//            its birth time.
//   lock     a file or folder is opened again and locked (LinuxLock.cpp).
//   read     fgetxattr: the record, whole, in one call (LinuxRecord.cpp).
//   write    the mtime first, confirmed where the file system might keep
//            another time, then the record (LinuxModificationDate.cpp,
//            LinuxRecord.cpp).
//   undo     a record that cannot be stored puts the old times back.
//   release  close: the lock goes with its descriptor.
// A date alone is set by one utimensat by path where every file system
// mounted keeps dates exactly, and through the examined node elsewhere.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/LinuxNode.h"

namespace {

UpdateStepHook gUpdateStepHook = nullptr;

struct timespec TimespecFromStatx(const struct statx_timestamp& stamp) {
    struct timespec time {};
    time.tv_sec = static_cast<time_t>(stamp.tv_sec);
    time.tv_nsec = static_cast<long>(stamp.tv_nsec);
    return time;
}

}  // namespace

int FaultBefore(UpdateStep step) {
    return gUpdateStepHook != nullptr ? gUpdateStepHook(step) : 0;
}

void SetUpdateStepHook(UpdateStepHook hook) {
    gUpdateStepHook = hook;
    ForgetFileSystems();
}

WideDateTime WideFromTimespec(const struct timespec& time) {
    const int64_t seconds = static_cast<int64_t>(time.tv_sec) + kSecondsFrom1904;
    if (seconds < 0)
        return WideDateTime{0, 0, 0};
    const auto fraction = static_cast<uint16_t>(static_cast<int64_t>(time.tv_nsec) * 65536 / 1000000000);
    return WideFromSeconds(seconds, fraction);
}

struct timespec TimespecFromWide(const WideDateTime& date) {
    const int64_t seconds = WideSeconds(date) - kSecondsFrom1904;
    struct timespec time {};
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>(int64_t{date.fraction} * 1000000000 / 65536);
    return time;
}

int64_t MonotonicNs() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

PlatformStatus Resolve(LinuxNode& node) {
    if (node.pathDescriptor >= 0)
        return 0;
    if (const int fault = FaultBefore(UpdateStep::resolve))
        return ResolvingStatus(fault, node.path);
    const int flags = O_PATH | O_CLOEXEC | ((node.options & kResolveLinkItself) ? O_NOFOLLOW : 0);
    const int descriptor = open(node.path, flags);
    if (descriptor < 0)
        return ResolvingStatus(errno, node.path);
    node.pathDescriptor = descriptor;
    return 0;
}

void TakeExamination(LinuxNode& node, const struct statx& status) {
    node.examined = true;
    node.fileOrFolder = S_ISREG(status.stx_mode) || S_ISDIR(status.stx_mode);
    node.deviceMajor = status.stx_dev_major;
    node.deviceMinor = status.stx_dev_minor;
    node.mtime = TimespecFromStatx(status.stx_mtime);
    node.atime = TimespecFromStatx(status.stx_atime);
}

PlatformStatus Examine(LinuxNode& node) {
    if (node.examined)
        return 0;
    if (const PlatformStatus found = Resolve(node); found != 0)
        return found;
    if (const int fault = FaultBefore(UpdateStep::examine))
        return StoringStatus(fault);
    struct statx status {};
    if (statx(node.pathDescriptor, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kExamineMask, &status) != 0)
        return StoringStatus(errno);
    TakeExamination(node, status);
    return 0;
}

PlatformStatus ResolveNode(const char* path, uint32_t options, NodeHandle* handle) {
    LinuxNode* node = new (handle->service) LinuxNode{};
    node->path = path;
    node->options = options;
    node->pathDescriptor = -1;
    node->lockDescriptor = -1;
    return 0;
}

void ReleaseNode(NodeHandle* handle) {
    LinuxNode& node = NodeOf(handle);
    if (node.lockDescriptor >= 0)
        close(node.lockDescriptor);
    if (node.pathDescriptor >= 0)
        close(node.pathDescriptor);
    node.lockDescriptor = -1;
    node.pathDescriptor = -1;
}
