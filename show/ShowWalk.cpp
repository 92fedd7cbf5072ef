#include "show/ShowWalk.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "show/ShowMemory.h"

namespace {

// The names of one folder, in one block, and where each begins: about what
// find keeps of a folder, and nothing of the nodes themselves.
struct Listing {
    char* names;
    size_t used;
    size_t room;
    uint32_t* starts;
    size_t count;
    size_t startsRoom;
};

struct Level {
    Listing listing;
    size_t next;            // the entry to read next
    NodeIdentity identity;  // the folder's
    size_t pathLength;      // of the folder's path
    size_t plain;           // of the folder's path, written as they are
};

struct Walk {
    const WalkVisitor* visitor;
    Level* levels;
    size_t depth;
    size_t levelsRoom;
    char* path;
    size_t pathLength;  // of the path last set
    size_t plain;       // of the path last set, written as they are
    size_t pathRoom;
    FolderHandle top;
    FolderHandle current;  // the folder of the deepest level
};

bool TakeName(void* context, const char* name, size_t length) {
    auto* listing = static_cast<Listing*>(context);
    if (listing->used + length + 1 > UINT32_MAX)
        return false;
    if (!Grow(reinterpret_cast<void**>(&listing->names), &listing->room, listing->used + length + 1, 1) ||
        !Grow(reinterpret_cast<void**>(&listing->starts), &listing->startsRoom, listing->count + 1,
              sizeof(uint32_t)))
        return false;
    memcpy(listing->names + listing->used, name, length + 1);
    listing->starts[listing->count++] = static_cast<uint32_t>(listing->used);
    listing->used += length + 1;
    return true;
}

int CompareNames(const void* left, const void* right, void* names) {
    const char* base = static_cast<const char*>(names);
    return strcmp(base + *static_cast<const uint32_t*>(left), base + *static_cast<const uint32_t*>(right));
}

const char* NameAt(const Listing& listing, size_t index) {
    return listing.names + listing.starts[index];
}

void FreeListing(Listing* listing) {
    free(listing->names);
    free(listing->starts);
    *listing = Listing{};
}

size_t PlainLength(const WalkVisitor& visitor, const char* text, size_t length) {
    return visitor.plainLength != nullptr ? visitor.plainLength(visitor.context, text, length) : 0;
}

// The path of the level's folder, and the entry name after it.
bool SetPath(Walk* walk, size_t length, const char* name) {
    const bool slash = length > 0 && walk->path[length - 1] != '/';
    const size_t size = strlen(name);
    if (!Grow(reinterpret_cast<void**>(&walk->path), &walk->pathRoom, length + slash + size + 1, 1))
        return false;
    if (slash)
        walk->path[length] = '/';
    memcpy(walk->path + length + slash, name, size + 1);
    walk->pathLength = length + slash + size;
    return true;
}

// The path of the folder of level index alone.
const char* LevelPath(Walk* walk, size_t index) {
    walk->pathLength = walk->levels[index].pathLength;
    walk->plain = walk->levels[index].plain;
    walk->path[walk->pathLength] = '\0';
    return walk->path;
}

// Lists the folder now current as a new deepest level; its path is the
// walk's path as it stands. False when no level could be made for it.
bool Enter(Walk* walk, const NodeIdentity& identity) {
    const size_t pathLength = walk->pathLength;
    if (!Grow(reinterpret_cast<void**>(&walk->levels), &walk->levelsRoom, walk->depth + 1, sizeof(Level))) {
        walk->visitor->incomplete(walk->visitor->context, walk->path, ENOMEM);
        return false;
    }
    Level& level = walk->levels[walk->depth++];
    level = Level{Listing{}, 0, identity, pathLength, walk->plain};
    const StatusCode status = StatusFromPlatform(ListFolder(walk->current, TakeName, &level.listing));
    if (status != 0)
        walk->visitor->incomplete(walk->visitor->context, walk->path, status);
    if (level.listing.count > 1)  // an empty folder has no block of names at all
        qsort_r(level.listing.starts, level.listing.count, sizeof(uint32_t), CompareNames, level.listing.names);
    return true;
}

// Leaves the levels from depth on.
void DropLevels(Walk* walk, size_t depth) {
    while (walk->depth > depth)
        FreeListing(&walk->levels[--walk->depth].listing);
}

// Reaches the folder of the deepest level again from the top, by the names
// that led to it, each checked to be the folder met then. Where one is no
// longer there, its part of the tree is reported and left.
void Reach(Walk* walk) {
    CloseFolder(walk->current);
    walk->current = kNoFolder;
    const WalkVisitor& visitor = *walk->visitor;
    FolderHandle at = kNoFolder;
    StatusCode status = StatusFromPlatform(OpenFolderBelow(walk->top, ".", walk->levels[0].identity, &at));
    if (status != 0) {
        visitor.incomplete(visitor.context, LevelPath(walk, 0), status);
        DropLevels(walk, 0);
        return;
    }
    for (size_t reached = 1; reached < walk->depth; ++reached) {
        const Level& above = walk->levels[reached - 1];
        FolderHandle below = kNoFolder;
        status = StatusFromPlatform(
            OpenFolderBelow(at, NameAt(above.listing, above.next - 1), walk->levels[reached].identity, &below));
        if (status != 0) {
            visitor.incomplete(visitor.context, LevelPath(walk, reached), status);
            DropLevels(walk, reached);
            break;
        }
        CloseFolder(at);
        at = below;
    }
    walk->current = at;
}

// Done with the deepest level: back to the folder above it.
void Leave(Walk* walk) {
    FreeListing(&walk->levels[--walk->depth].listing);
    if (walk->depth == 0)
        return;
    if (OpenParent(&walk->current, walk->levels[walk->depth - 1].identity) != 0)
        Reach(walk);
}

void Descend(Walk* walk, const char* name, const NodeIdentity& identity) {
    FolderHandle below = kNoFolder;
    const StatusCode status = StatusFromPlatform(OpenFolderBelow(walk->current, name, identity, &below));
    if (status != 0) {
        walk->visitor->incomplete(walk->visitor->context, walk->path, status);
        return;
    }
    CloseFolder(walk->current);
    walk->current = below;
    if (!Enter(walk, identity))
        Reach(walk);
}

void Step(Walk* walk) {
    Level& level = walk->levels[walk->depth - 1];
    if (level.next == level.listing.count) {
        Leave(walk);
        return;
    }
    const char* name = NameAt(level.listing, level.next++);
    const WalkVisitor& visitor = *walk->visitor;
    if (!SetPath(walk, level.pathLength, name)) {
        visitor.incomplete(visitor.context, LevelPath(walk, walk->depth - 1), ENOMEM);
        return;
    }
    walk->plain = level.plain;
    if (level.plain == level.pathLength) {  // the name is all that is new
        const size_t nameAt = walk->pathLength - strlen(name);
        walk->plain = nameAt + PlainLength(visitor, walk->path + nameAt, walk->pathLength - nameAt);
    }
    NodeReading reading{};
    const StatusCode status = StatusFromPlatform(ReadEntry(walk->current, name, &reading));
    if (status != 0) {
        visitor.unreadable(visitor.context, walk->path, status);
        return;
    }
    if (reading.kind == NodeKind::symbolicLink)
        return;
    visitor.shown(visitor.context, walk->path, walk->plain, reading);
    if (reading.kind == NodeKind::folder)
        Descend(walk, name, reading.identity);
}

}  // namespace

void WalkTree(const char* openPath, const char* shownPath, const NodeIdentity& top, const WalkVisitor& visitor) {
    Walk walk{&visitor, nullptr, 0, 0, nullptr, 0, 0, 0, kNoFolder, kNoFolder};
    const size_t length = strlen(shownPath);
    if (!Grow(reinterpret_cast<void**>(&walk.path), &walk.pathRoom, length + 1, 1)) {
        visitor.incomplete(visitor.context, shownPath, ENOMEM);
        return;
    }
    memcpy(walk.path, shownPath, length + 1);
    walk.pathLength = length;
    walk.plain = PlainLength(visitor, shownPath, length);
    StatusCode status = StatusFromPlatform(OpenNamedFolder(openPath, top, &walk.top));
    if (status == 0)
        status = StatusFromPlatform(OpenFolderBelow(walk.top, ".", top, &walk.current));
    if (status != 0)
        visitor.incomplete(visitor.context, shownPath, status);
    else
        Enter(&walk, top);
    while (walk.depth > 0 && !visitor.stopped(visitor.context))
        Step(&walk);
    DropLevels(&walk, 0);
    free(walk.levels);
    free(walk.path);
    CloseFolder(walk.current);
    CloseFolder(walk.top);
}
