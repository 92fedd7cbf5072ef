// What a reader of records asks of a name met in a walk of a tree: its kind,
// a final symbolic link not followed.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "catalog/CatalogService.h"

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
