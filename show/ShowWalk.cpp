#include "show/ShowWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "show/ShowOutput.h"

namespace {

// A path below a folder that opened fits, with one more name.
constexpr size_t kWalkPathSize = PATH_MAX + NAME_MAX + 2;

struct Entry {
    size_t nameAt;     // where the name starts in the listing's names
    const char* name;  // set once every name is read
    unsigned char type;  // the d_type that the folder gave
};

// The entries of one folder but "." and "..", held until the walk has
// gone through them, so that no folder stays open below it.
struct Listing {
    char* names;
    size_t namesUsed;
    size_t namesRoom;
    Entry* entries;
    size_t count;
    size_t room;
};

bool Grow(void** block, size_t* room, size_t needed, size_t unit) {
    if (needed <= *room)
        return true;
    size_t larger = *room > 0 ? *room : 64;
    while (larger < needed)
        larger *= 2;
    void* grown = realloc(*block, larger * unit);
    if (grown == nullptr)
        return false;
    *block = grown;
    *room = larger;
    return true;
}

bool AddEntry(Listing* listing, const struct dirent* entry) {
    const size_t size = strlen(entry->d_name) + 1;
    if (!Grow(reinterpret_cast<void**>(&listing->names), &listing->namesRoom, listing->namesUsed + size, 1) ||
        !Grow(reinterpret_cast<void**>(&listing->entries), &listing->room, listing->count + 1, sizeof(Entry)))
        return false;
    memcpy(listing->names + listing->namesUsed, entry->d_name, size);
    listing->entries[listing->count++] = Entry{listing->namesUsed, nullptr, entry->d_type};
    listing->namesUsed += size;
    return true;
}

int CompareNames(const void* left, const void* right) {
    return strcmp(static_cast<const Entry*>(left)->name, static_cast<const Entry*>(right)->name);
}

// Reads the folder that descriptor holds, and closes it; its entries end
// sorted by the bytes of their names. Returns 0 or the errno that stopped
// the reading (what was read before is kept).
int ListFolder(int descriptor, Listing* listing) {
    DIR* folder = fdopendir(descriptor);
    if (folder == nullptr) {
        const int error = errno;
        close(descriptor);
        return error;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const struct dirent* entry = readdir(folder);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        if (!AddEntry(listing, entry)) {
            error = ENOMEM;
            break;
        }
    }
    closedir(folder);
    for (size_t i = 0; i < listing->count; ++i)
        listing->entries[i].name = listing->names + listing->entries[i].nameAt;
    qsort(listing->entries, listing->count, sizeof(Entry), CompareNames);
    return error;
}

// The kind that the folder gave; a file system that gives none leaves it to
// the catalog service. A node gone meanwhile counts as another node, whose
// reading then reports it.
NodeKind KindOf(unsigned char type, const char* path) {
    if (type == DT_DIR)
        return NodeKind::folder;
    if (type == DT_LNK)
        return NodeKind::symbolicLink;
    NodeKind kind = NodeKind::other;
    if (type == DT_UNKNOWN)
        ReadNodeKind(path, &kind);
    return kind;
}

// Writes "/name" after the path's length characters; false when it does
// not fit, which no path that opened and no name that a folder gives reach.
bool Join(char* path, size_t length, const char* name, size_t* joined) {
    const bool slash = length > 0 && path[length - 1] != '/';
    const size_t size = strlen(name);
    if (length + slash + size + 1 > kWalkPathSize)
        return false;
    if (slash)
        path[length] = '/';
    memcpy(path + length + slash, name, size + 1);
    *joined = length + slash + size;
    return true;
}

// A folder for reading its entries. VornikShow only reads, so a folder
// keeps its access time where the user may ask for that (its owner, or
// root); elsewhere listing it moves the time, as ls does.
int OpenFolder(const char* path, int flags) {
    flags |= O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
    const int descriptor = open(path, flags | O_NOATIME);
    if (descriptor >= 0 || errno != EPERM)
        return descriptor;
    return open(path, flags);
}

void WalkOpened(ShowRun* run, char* path, size_t length, int descriptor);

// A folder met in the walk, opened without following a symbolic link that
// took its place meanwhile.
void WalkBelow(ShowRun* run, char* path, size_t length) {
    const int descriptor = OpenFolder(path, O_NOFOLLOW);
    if (descriptor < 0) {
        ReportFailure(run, static_cast<StatusCode>(errno), path);
        return;
    }
    WalkOpened(run, path, length, descriptor);
}

void WalkEntries(ShowRun* run, char* path, size_t length, const Listing& listing) {
    for (size_t i = 0; i < listing.count && !OutputFailed(); ++i) {
        size_t joined = 0;
        if (!Join(path, length, listing.entries[i].name, &joined)) {
            path[length] = '\0';
            ReportFailure(run, ENAMETOOLONG, path);
            continue;
        }
        const NodeKind kind = KindOf(listing.entries[i].type, path);
        if (kind != NodeKind::symbolicLink && ShowNode(run, path) && kind == NodeKind::folder)
            WalkBelow(run, path, joined);
    }
    path[length] = '\0';
}

void WalkOpened(ShowRun* run, char* path, size_t length, int descriptor) {
    Listing listing{};
    const int error = ListFolder(descriptor, &listing);
    if (error != 0)
        ReportFailure(run, static_cast<StatusCode>(error), path);
    WalkEntries(run, path, length, listing);
    free(listing.names);
    free(listing.entries);
}

}  // namespace

void WalkFolder(ShowRun* run, const char* operand) {
    const int descriptor = OpenFolder(operand, 0);
    if (descriptor < 0) {
        if (errno != ENOTDIR)  // not a folder: nothing to walk
            ReportFailure(run, static_cast<StatusCode>(errno), operand);
        return;
    }
    char path[kWalkPathSize];
    const size_t length = strlen(operand);
    if (length >= PATH_MAX) {  // it opened, so the system took it as shorter
        close(descriptor);
        return;
    }
    memcpy(path, operand, length + 1);
    WalkOpened(run, path, length, descriptor);
}
