// How a failed system call is reported: the catalog's own code where it has
// one; an error without a row is reported as its errno number.

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "platform/LinuxNode.h"

namespace {

struct ErrnoStatus {
    int error;
    PlatformStatus resolving;  // looking a path up
    PlatformStatus storing;    // reading, locking or writing the node found
};

// Permission denied on the way to a node is a search permission, on the
// node itself a write permission. ENOTSUP is also what a file system that
// kept another mtime than the one given is reported as (SetModificationDate):
// like one without user attributes, it cannot take the change.
constexpr std::array kErrnoStatuses{
    ErrnoStatus{EACCES, EACCES, kWritePermissionError},
    ErrnoStatus{EPERM, EPERM, kWritePermissionError},
    ErrnoStatus{ENOTSUP, ENOTSUP, kWritePermissionError},
    ErrnoStatus{EROFS, kVolumeLocked, kVolumeLocked},
    ErrnoStatus{EBUSY, kFileBusy, kFileBusy},
    ErrnoStatus{ETXTBSY, kFileBusy, kFileBusy},
    ErrnoStatus{EWOULDBLOCK, kFileBusy, kFileBusy},  // a lease, or a lock not given up in time
    ErrnoStatus{EIO, EIO, kIOError},
    ErrnoStatus{ERANGE, kIOError, kIOError},  // an attribute longer than any record of ours
    ErrnoStatus{ENOENT, kFileNotFound, kFileNotFound},  // or ENOENT itself: MissingNodeStatus
    ErrnoStatus{ESTALE, kFileNotFound, kFileNotFound},
    ErrnoStatus{ENOSPC, kDiskFull, kDiskFull},
    ErrnoStatus{EDQUOT, kDiskFull, kDiskFull},
};

const ErrnoStatus* RowOf(int error) {
    for (const ErrnoStatus& row : kErrnoStatuses) {
        if (row.error == error)
            return &row;
    }
    return nullptr;
}

// A missing last component inside an existing directory is a missing file;
// a missing directory on the way is a missing directory.
PlatformStatus MissingNodeStatus(const char* path) {
    std::string_view name(path);
    while (name.size() > 1 && name.back() == '/')
        name.remove_suffix(1);
    const size_t slash = name.rfind('/');
    char directory[PATH_MAX] = ".";
    if (slash != std::string_view::npos) {
        const size_t length = slash == 0 ? 1 : slash;
        if (length >= sizeof directory)
            return ENOENT;
        memcpy(directory, path, length);
        directory[length] = '\0';
    }
    struct stat status {};
    if (stat(directory, &status) == 0 && S_ISDIR(status.st_mode))
        return kFileNotFound;
    return ENOENT;
}

}  // namespace

PlatformStatus StoringStatus(int error) {
    const ErrnoStatus* row = RowOf(error);
    return row != nullptr ? row->storing : error;
}

PlatformStatus ResolvingStatus(int error, const char* path) {
    if (error == ENOENT)
        return MissingNodeStatus(path);
    const ErrnoStatus* row = RowOf(error);
    return row != nullptr ? row->resolving : error;
}
