// The reader of records on Linux: each node is held by an O_PATH descriptor,
// opened by one name relative to a folder's descriptor without following a
// symbolic link (or by the operand's path, as Vornik resolves it); its kind,
// mtime and identity come from statx on that descriptor, and its record is
// read through the descriptor's entry in /proc/self/fd, which leads to the
// node held whatever happens to its name meanwhile. The node is never opened
// for reading or writing: a FIFO or a device met in a tree is examined, never
// opened, and only files and folders, the only nodes that can carry a user
// attribute, have their record read.
//
// The record is read with getxattrat on the descriptor's name in
// /proc/self/fd, one name looked up in a folder held open; where the kernel
// has no getxattrat (before Linux 6.13, or an emulator that does not know
// it), with getxattr on the whole path /proc/self/fd/N, which reaches the
// same node and costs more lookups.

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

// One read of the attribute of the node that descriptor holds: its length,
// or -1 with errno set.
ssize_t ReadAttribute(int descriptor, uint8_t* buffer, size_t size) {
    const DescriptorName name = ProcPathOf(descriptor);
    if (gXattrAt != XattrAt::missing) {
        const int folder = DescriptorDirectory();
        if (folder >= 0) {
            XattrArguments arguments{reinterpret_cast<uintptr_t>(buffer), static_cast<uint32_t>(size), 0};
            const long length = syscall(kGetxattratCall, folder, NameIn(name), 0, kStoredRecordName, &arguments,
                                        sizeof arguments);
            // A kernel without the call says ENOSYS; a sandbox's filter
            // that does not know it may say EPERM instead, which the first
            // read of a record, a file's or a folder's, never does.
            const bool unknown = errno == ENOSYS || (gXattrAt == XattrAt::untried && errno == EPERM);
            if (length >= 0 || !unknown) {
                gXattrAt = XattrAt::works;
                return length;
            }
            gXattrAt = XattrAt::missing;
        }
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

PlatformStatus ReadRecord(int descriptor, NodeReading* reading) {
    uint8_t buffer[kStoredRecordSize + 1];
    const ssize_t length = ReadAttribute(descriptor, buffer, sizeof buffer);
    if (length < 0) {
        // No record, or a file system that keeps no user attributes.
        if (errno == ENODATA || errno == ENOTSUP)
            return 0;
        return errno == ERANGE ? PlatformStatus{kNotOurRecord} : PlatformStatus{errno};
    }
    if (!DecodeStoredRecord(buffer, static_cast<size_t>(length), &reading->record))
        return kNotOurRecord;
    reading->stored = true;
    reading->reservedByte = buffer[1];
    return 0;
}

// Examines the node that descriptor holds and reads its record.
PlatformStatus ReadHeld(int descriptor, NodeReading* reading) {
    *reading = NodeReading{};
    struct statx status {};
    if (statx(descriptor, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MTIME | STATX_INO,
              &status) != 0)
        return errno;
    reading->kind = KindOf(status.stx_mode);
    reading->mtimeSeconds = status.stx_mtime.tv_sec;
    reading->mtimeNanoseconds = status.stx_mtime.tv_nsec;
    reading->identity = NodeIdentity{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
    if (reading->kind != NodeKind::file && reading->kind != NodeKind::folder)
        return 0;
    return ReadRecord(descriptor, reading);
}

PlatformStatus ReadThrough(int descriptor, NodeReading* reading) {
    if (descriptor < 0)
        return errno;
    const PlatformStatus status = ReadHeld(descriptor, reading);
    close(descriptor);
    return status;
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
// time, as ls does.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

int OpenFolderAt(int folder, const char* name, int flags) {
    const int descriptor = openat(folder, name, flags | kFolderFlags | O_NOATIME);
    if (descriptor >= 0 || errno != EPERM)
        return descriptor;
    return openat(folder, name, flags | kFolderFlags);
}

// The names of a folder are read in blocks this large.
alignas(8) char gEntries[32768];

}  // namespace

PlatformStatus ReadNamedNode(const char* path, NodeReading* reading) {
    return ReadThrough(open(path, O_PATH | O_CLOEXEC), reading);
}

PlatformStatus ReadEntry(FolderHandle folder, const char* name, NodeReading* reading) {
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
