// A handle made for reading takes no lock and waits for nobody's: its record
// is read whole in one call, by its path and checked (ReadByPath), and it is
// never written.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>

#include "platform/LinuxNode.h"

namespace {

// What a read by path asks of a node: what an examination asks, but the
// access time, which only an update gives back.
constexpr unsigned kReadMask = STATX_TYPE | STATX_MTIME | STATX_BTIME;

// Reads the record of a node that is only read through its descriptor: the
// attribute by the descriptor's /proc path, the node never opened.
PlatformStatus ReadThroughDescriptor(LinuxNode& node) {
    if (const PlatformStatus examined = Examine(node); examined != 0)
        return examined;
    uint8_t buffer[kStoredRecordSize + 1];
    const ssize_t length = getxattr(ProcPathOf(node.pathDescriptor).text, kStoredRecordName, buffer, sizeof buffer);
    return TakeRecord(node, buffer, length, errno);
}

bool SameNodeUnchanged(const struct statx& before, const struct statx& after) {
    return before.stx_dev_major == after.stx_dev_major && before.stx_dev_minor == after.stx_dev_minor &&
           before.stx_ino == after.stx_ino && before.stx_ctime.tv_sec == after.stx_ctime.tv_sec &&
           before.stx_ctime.tv_nsec == after.stx_ctime.tv_nsec;
}

}  // namespace

// Reads the record and the times of a node that is only read in three calls
// by its path: statx, the attribute, statx again. The same node, unchanged,
// on both sides (its device, inode and change time, which a rename or an
// unlink of it moves too) means that the attribute read between them is
// that node's. A read through a descriptor takes four calls, and reading
// the attribute by the descriptor's /proc path alone costs three times a
// read by name. Where the path changed meanwhile, the node is read again
// through a descriptor.
PlatformStatus ReadByPath(LinuxNode& node) {
    const bool linkItself = (node.options & kResolveLinkItself) != 0;
    const int flags = linkItself ? AT_SYMLINK_NOFOLLOW : 0;
    constexpr unsigned kIdentity = STATX_INO | STATX_CTIME;
    struct statx before {};
    if (statx(AT_FDCWD, node.path, flags, kReadMask | kIdentity, &before) != 0)
        return ResolvingStatus(errno, node.path);
    uint8_t buffer[kStoredRecordSize + 1];
    const int fault = FaultBefore(UpdateStep::readRecord);
    ssize_t length = -1;
    if (fault == 0)
        length = linkItself ? lgetxattr(node.path, kStoredRecordName, buffer, sizeof buffer)
                            : getxattr(node.path, kStoredRecordName, buffer, sizeof buffer);
    const int error = fault != 0 ? fault : errno;
    struct statx after {};
    if (statx(AT_FDCWD, node.path, flags, kIdentity, &after) != 0 || !SameNodeUnchanged(before, after))
        return ReadThroughDescriptor(node);
    TakeExamination(node, before);
    return TakeRecord(node, buffer, length, error);
}

PlatformStatus ReadBirthTime(NodeHandle* handle, WideDateTime* birth) {
    LinuxNode& node = NodeOf(handle);
    *birth = WideDateTime{};
    if (const PlatformStatus examined = Examine(node); examined != 0)
        return examined;
    if (node.birthKnown)
        *birth = WideFromTimespec(node.birth);
    return 0;
}
