// What a reader of records asks of a node besides its record: its birth
// time, and the kind of a name met in a walk of a tree.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "catalog/CatalogService.h"

PlatformStatus ReadBirthTime(NodeHandle* node, WideDateTime* birth) {
    *birth = WideDateTime{};
    struct statx status {};
    if (statx(node->descriptor, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status) != 0)
        return errno;
    if (!(status.stx_mask & STATX_BTIME))
        return 0;
    // In the same units as every date that the catalog service reads: the
    // nanoseconds become 65536ths of a second, and a time before 1904 none.
    const int64_t seconds = int64_t{status.stx_btime.tv_sec} + kSecondsFrom1904;
    if (seconds >= 0)
        *birth = WideFromSeconds(seconds, static_cast<uint16_t>(int64_t{status.stx_btime.tv_nsec} * 65536 / 1000000000));
    return 0;
}

PlatformStatus ReadNodeKind(const char* path, NodeKind* kind) {
    struct stat status {};
    if (fstatat(AT_FDCWD, path, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISDIR(status.st_mode))
        *kind = NodeKind::folder;
    else if (S_ISLNK(status.st_mode))
        *kind = NodeKind::symbolicLink;
    else
        *kind = NodeKind::other;
    return 0;
}
