// The reader of records on Linux. A node in a tree is reached by its one
// name in a folder held open, never by a path walked again, and a symbolic
// link is never followed there; an operand is reached by its path, a final
// link followed, as Vornik reaches it. Only files and folders, the only
// nodes that can carry a user attribute, have their record read, and no
// node is ever opened for reading or writing: a FIFO or a device met in a
// tree is examined, never opened (opening one can have side effects), and
// no file is opened either (an open is what virus scanners and storage
// managers watch for).
//
// A node is read by its name in three calls: statx, the attribute (an
// entry's by getxattrat, Linux 6.13 on, an operand's by getxattr), statx
// again. The same node, unchanged, on both sides (device, inode, change and
// birth time: a node renamed, unlinked or changed meanwhile has a new change
// time) means that the attribute read between them is that node's. Where
// the name changed meanwhile, or the kernel has no getxattrat (an older one,
// or an emulator), the node is held by an O_PATH descriptor, examined
// through it, and its attribute read through the descriptor's entry in
// /proc/self/fd, which leads to the node held whatever happens to its name:
// one node, in four calls that cost half as much again.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "catalog/RecordReader.h"
#include "platform/ProcDescriptors.h"
#include "platform/ReadSteps.h"
#include "platform/StoredRecord.h"

namespace {

static_assert(sizeof(off_t) == 8 && sizeof(time_t) == 8, "build with 64-bit file offsets and times");

// getxattrat(2): the same number on every architecture.
constexpr long kGetxattratCall = 464;

struct XattrArguments {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};

enum class XattrAt : uint8_t { untried, works, missing };

XattrAt gXattrAt = XattrAt::untried;

ReadStepHook gReadStepHook = nullptr;

// The attribute of name in folder by getxattrat: its length, or -1 with
// errno set; ENOSYS where the kernel has no such call. A non-zero refused
// is the errno of a call refused by a test.
ssize_t AttributeAt(int folder, const char* name, int flags, uint8_t* buffer, size_t size, int refused = 0) {
    if (gXattrAt == XattrAt::missing) {
        errno = ENOSYS;
        return -1;
    }
    XattrArguments arguments{reinterpret_cast<uintptr_t>(buffer), static_cast<uint32_t>(size), 0};
    long length = -1;
    if (refused == 0)
        length = syscall(kGetxattratCall, folder, name, flags, kStoredRecordName, &arguments, sizeof arguments);
    else
        errno = refused;
    // A sandbox's filter that does not know the call may say EPERM instead
    // of ENOSYS, which the first read of a file's or a folder's record
    // never says.
    const bool unknown = length < 0 && (errno == ENOSYS || (gXattrAt == XattrAt::untried && errno == EPERM));
    gXattrAt = unknown ? XattrAt::missing : XattrAt::works;
    if (unknown)
        errno = ENOSYS;
    return length;
}

// The attribute of the node that descriptor holds, through its entry in
// /proc/self/fd.
ssize_t AttributeThrough(int descriptor, uint8_t* buffer, size_t size) {
    const DescriptorName name = ProcPathOf(descriptor);
    const int folder = DescriptorDirectory();
    if (folder >= 0) {
        const ssize_t length = AttributeAt(folder, NameIn(name), 0, buffer, size);
        if (length >= 0 || errno != ENOSYS)
            return length;
    }
    return getxattr(name.text, kStoredRecordName, buffer, size);
}

NodeKind KindOf(uint16_t mode) {
    if (S_ISREG(mode))
        return NodeKind::file;
    if (S_ISDIR(mode))
        return NodeKind::folder;
    if (S_ISLNK(mode))
        return NodeKind::symbolicLink;
    return NodeKind::other;
}

// What statx asks of a node: the reading's, and what tells that it is the
// same node, unchanged, a moment later.
constexpr unsigned kReadingMask = STATX_TYPE | STATX_MTIME | STATX_INO;
constexpr unsigned kSameNodeMask = STATX_INO | STATX_CTIME | STATX_BTIME;

// Takes an examination; true for a node that can carry a record.
bool TakeExamination(const struct statx& status, NodeReading* reading) {
    *reading = NodeReading{};
    reading->kind = KindOf(status.stx_mode);
    reading->mtimeSeconds = status.stx_mtime.tv_sec;
    reading->mtimeNanoseconds = status.stx_mtime.tv_nsec;
    reading->identity = NodeIdentity{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
    return reading->kind == NodeKind::file || reading->kind == NodeKind::folder;
}

// Takes what one read of the attribute gave (its length, or -1 and error).
// No record and a file system that keeps no user attributes read alike.
PlatformStatus TakeRecord(const uint8_t* buffer, ssize_t length, int error, NodeReading* reading) {
    switch (ClassifyStoredRead(buffer, length, error, &reading->record)) {
    case StoredRead::record:
        reading->stored = true;
        reading->reservedByte = StoredReservedByte(buffer);
        return 0;
    case StoredRead::none:
    case StoredRead::unsupported:
        return 0;
    case StoredRead::foreign:
        return kNotOurRecord;
    case StoredRead::failed:
        break;
    }
    return error;
}

// Examines the node that descriptor holds and reads its record.
PlatformStatus ReadHeld(int descriptor, NodeReading* reading) {
    struct statx status {};
    if (statx(descriptor, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kReadingMask, &status) != 0)
        return errno;
    if (!TakeExamination(status, reading))
        return 0;
    uint8_t buffer[kStoredRecordSize + 1];
    const ssize_t length = AttributeThrough(descriptor, buffer, sizeof buffer);
    return TakeRecord(buffer, length, errno, reading);
}

PlatformStatus ReadThrough(int descriptor, NodeReading* reading) {
    if (descriptor < 0)
        return errno;
    const PlatformStatus status = ReadHeld(descriptor, reading);
    close(descriptor);
    return status;
}

bool SameNodeUnchanged(const struct statx& before, const struct statx& after) {
    const bool births = (before.stx_mask & after.stx_mask & STATX_BTIME) != 0;
    return before.stx_dev_major == after.stx_dev_major && before.stx_dev_minor == after.stx_dev_minor &&
           before.stx_ino == after.stx_ino && before.stx_ctime.tv_sec == after.stx_ctime.tv_sec &&
           before.stx_ctime.tv_nsec == after.stx_ctime.tv_nsec &&
           (!births || (before.stx_btime.tv_sec == after.stx_btime.tv_sec &&
                        before.stx_btime.tv_nsec == after.stx_btime.tv_nsec));
}

// Reads the node that name names in folder by its name, checked to be one
// node: an entry of a folder held open, a link never followed; or, with
// AT_FDCWD, an operand's path, a link at its end followed. False where it is
// to be read again through a descriptor.
bool ReadByName(int folder, const char* name, NodeReading* reading, PlatformStatus* status) {
    const bool operand = folder == AT_FDCWD;
    const int flags = operand ? 0 : AT_SYMLINK_NOFOLLOW;
    struct statx before {};
    if (statx(folder, name, flags, kReadingMask | kSameNodeMask, &before) != 0) {
        *status = errno;
        return true;
    }
    *status = 0;
    if (!TakeExamination(before, reading))
        return true;
    const int refused = gReadStepHook != nullptr ? gReadStepHook(name) : 0;
    uint8_t buffer[kStoredRecordSize + 1];
    ssize_t length = -1;
    if (!operand)
        length = AttributeAt(folder, name, flags, buffer, sizeof buffer, refused);
    else if (refused == 0)
        length = getxattr(name, kStoredRecordName, buffer, sizeof buffer);
    else
        errno = refused;
    const int error = errno;
    if (length < 0 && error == ENOSYS)
        return false;
    struct statx after {};
    if (statx(folder, name, flags, kSameNodeMask, &after) != 0 || !SameNodeUnchanged(before, after))
        return false;
    *status = TakeRecord(buffer, length, error, reading);
    return true;
}

// Keeps a folder just opened when it is the node expected.
PlatformStatus TakeFolder(int descriptor, const NodeIdentity& expected, FolderHandle* opened) {
    if (descriptor < 0)
        return errno;
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        const int error = errno;
        close(descriptor);
        return error;
    }
    if (!SameNode(NodeIdentity{status.st_dev, status.st_ino}, expected)) {
        close(descriptor);
        return kFolderMoved;
    }
    *opened = descriptor;
    return 0;
}

// VornikShow only reads, so a folder keeps its access time where the user
// may ask for that (its owner, or root); elsewhere listing it moves the
// time, as ls does. Once a folder has refused, none is asked again in the
// run: a user who owns none of a tree would pay two opens for every folder
// entered and every one gone back to.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

bool gAskNoAtime = true;

int OpenFolderAt(int folder, const char* name, int flags) {
    if (gAskNoAtime) {
        const int descriptor = openat(folder, name, flags | kFolderFlags | O_NOATIME);
        if (descriptor >= 0 || errno != EPERM)
            return descriptor;
        gAskNoAtime = false;
    }
    return openat(folder, name, flags | kFolderFlags);
}

// The names of a folder are read in blocks this large.
alignas(8) char gEntries[32768];

}  // namespace

PlatformStatus ReadNamedNode(const char* path, NodeReading* reading) {
    PlatformStatus status = 0;
    if (ReadByName(AT_FDCWD, path, reading, &status))
        return status;
    return ReadThrough(open(path, O_PATH | O_CLOEXEC), reading);
}

PlatformStatus ReadEntry(FolderHandle folder, const char* name, NodeReading* reading) {
    PlatformStatus status = 0;
    if (gXattrAt != XattrAt::missing && ReadByName(folder, name, reading, &status))
        return status;
    return ReadThrough(openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC), reading);
}

PlatformStatus OpenNamedFolder(const char* path, const NodeIdentity& expected, FolderHandle* opened) {
    return TakeFolder(OpenFolderAt(AT_FDCWD, path, 0), expected, opened);
}

PlatformStatus OpenFolderBelow(FolderHandle folder, const char* name, const NodeIdentity& expected,
                               FolderHandle* opened) {
    return TakeFolder(OpenFolderAt(folder, name, O_NOFOLLOW), expected, opened);
}

PlatformStatus OpenParent(FolderHandle* folder, const NodeIdentity& expected) {
    FolderHandle parent = kNoFolder;
    const PlatformStatus status = TakeFolder(OpenFolderAt(*folder, "..", O_NOFOLLOW), expected, &parent);
    if (status != 0)
        return status;
    close(*folder);
    *folder = parent;
    return 0;
}

PlatformStatus ListFolder(FolderHandle folder, TakeName take, void* context) {
    for (;;) {
        const ssize_t length = getdents64(folder, gEntries, sizeof gEntries);
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0)
            return errno;
        if (length == 0)
            return 0;
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(gEntries + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            if (!take(context, name, strlen(name)))
                return ENOMEM;
        }
    }
}

void CloseFolder(FolderHandle folder) {
    if (folder >= 0)
        close(folder);
}

void SetReadStepHook(ReadStepHook hook) {
    gReadStepHook = hook;
    gXattrAt = XattrAt::untried;
    gAskNoAtime = true;
}
