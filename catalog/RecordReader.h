// What VornikShow asks of the platform: a node's record and mtime, read and
// never written, and the folders of a tree, walked by descriptor.
//
// platform/ implements it on the real file system; show/'s unit tests link
// a recording stand-in in its place. A node is reached from a folder held
// open, by one name, never by re-walking a path, and a symbolic link met
// there is never followed: what is read is the node that the folder holds
// under that name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalog/CatalogService.h"

// What a node is, itself.
enum class NodeKind : uint8_t { file, folder, symbolicLink, other };

// The device and inode that tell one node from every other at one time.
struct NodeIdentity {
    uint64_t device;
    uint64_t inode;
};

inline bool SameNode(const NodeIdentity& a, const NodeIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
}

// One reading of one node: its record and its mtime, taken from the same
// node.
struct NodeReading {
    NodeKind kind;
    bool stored;           // the node has a record of its own
    uint8_t reservedByte;  // the record's reserved byte as stored (0 in every record Vornik writes)
    uint32_t mtimeNanoseconds;
    int64_t mtimeSeconds;  // since 1970-01-01 00:00 UTC, whatever its range
    NodeIdentity identity;
    NodeRecord record;  // the stored fields (kStoredFields); all zero without a record
};

// A folder held open for reading its entries and reaching the nodes in it.
using FolderHandle = int32_t;
inline constexpr FolderHandle kNoFolder = -1;

// The reader's own statuses beside errno numbers.
enum : StatusCode {
    kNotOurRecord = -1301,  // the attribute is no record of this version
    kFolderMoved = -1302,   // a folder is no longer where the walk met it
};

// Reads the node that path names, a final symbolic link followed (as Vornik
// follows it). Only a file or a folder can carry a record; no other kind of
// node is ever opened (opening a device can have side effects).
PlatformStatus ReadNamedNode(const char* path, NodeReading* reading);

// Reads the entry name of folder itself: a symbolic link reads as a link.
PlatformStatus ReadEntry(FolderHandle folder, const char* name, NodeReading* reading);

// Opens the folder that path names for reading its entries. It must be the
// node expected (what ReadNamedNode read); else kFolderMoved.
PlatformStatus OpenNamedFolder(const char* path, const NodeIdentity& expected, FolderHandle* opened);

// Opens the entry name of folder ("." for folder itself again), without
// following a symbolic link. It must be the node expected; else kFolderMoved.
PlatformStatus OpenFolderBelow(FolderHandle folder, const char* name, const NodeIdentity& expected,
                               FolderHandle* opened);

// Replaces *folder with the folder that holds it, which must be the node
// expected; else kFolderMoved and *folder stays as it was.
PlatformStatus OpenParent(FolderHandle* folder, const NodeIdentity& expected);

// Receives one name of a folder (not "." or ".."); false stops the listing.
using TakeName = bool (*)(void* context, const char* name, size_t length);

// Gives take every name in folder, in the order the folder has them.
// Returns 0, ENOMEM when take stopped, or the errno that ended the reading
// early (the names given so far stand).
PlatformStatus ListFolder(FolderHandle folder, TakeName take, void* context);

void CloseFolder(FolderHandle folder);
