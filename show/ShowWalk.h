// -R: the tree below a folder, walked by descriptor as lsattr -R and
// getfattr -R walk it, whatever its depth and whatever changes in it
// meanwhile.
#pragma once

#include "catalog/RecordReader.h"

// What the walk hands its caller, node by node.
struct WalkVisitor {
    void* context;
    // How many of the first bytes of text (a name, or the path of the top)
    // the caller writes as they are; null where it writes none so. The walk
    // remembers it for each folder's path, so that the caller need not look
    // again at the bytes of a long path that it has seen before.
    size_t (*plainLength)(void* context, const char* text, size_t length);
    // A node read (never a symbolic link: one met in the walk has no record
    // of its own and is left out, and what it points to is shown where it
    // lies, if inside the tree). Its path's first plain bytes are written
    // as they are.
    void (*shown)(void* context, const char* path, size_t plain, const NodeReading& reading);
    // A node whose name was listed but that could not be read.
    void (*unreadable)(void* context, const char* path, StatusCode status);
    // A folder, shown already, whose entries could not all be listed or
    // reached: what could be is still shown.
    void (*incomplete)(void* context, const char* path, StatusCode status);
    // True once the walk is to stop (standard output failed).
    bool (*stopped)(void* context);
};

// Shows each node below the folder that openPath names, which must still be
// the node top (the reading of the operand): the entries of a folder in the
// order of the bytes of their names, each folder's entries right after the
// folder. Paths are shownPath and the names below it, joined by "/", of any
// length. Each entry is read through its folder's descriptor by its one name,
// a symbolic link never followed, so a link swapped in during the walk
// leads nowhere outside the tree. At most a few descriptors are open at any
// depth: the walk goes back up through "..", checked to be the folder it came
// from; where the tree was moved meanwhile, it reaches that folder again from
// the top by the names it took, checked at each step, or reports the part it
// can no longer reach as incomplete.
void WalkTree(const char* openPath, const char* shownPath, const NodeIdentity& top, const WalkVisitor& visitor);
