/*
 * Simulates the reader service over an in-memory map from path to node. An open folder handle maps
 * to an inode, and each use finds its path afresh by searching for that inode. MoveNode re-keys
 * paths but keeps the readings, so a handle stays on a moved folder as a descriptor would. Each
 * call is logged through Record, whose afterCall hook lets a test change the tree after the call
 * is named and before it takes effect. OpenAt checks kind and identity and tracks the most handles
 * open at once.
 */
#include "tests/fake/RecordingReader.h"

#include <algorithm>
#include <cerrno>

namespace {

RecordingReader gReader;
uint64_t gNextInode = 1000;
FolderHandle gNextHandle = 10;

// This is a linear search, and it returns null once no node has that inode.
const std::string* PathOfInode(uint64_t inode) {
    for (const auto& [path, node] : gReader.nodes) {
        if (node.reading.identity.inode == inode)
            return &path;
    }
    return nullptr;
}

// "top/a/b" gives "top/a", and a path with no slash gives ".".
std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void Record(const std::string& call) {
    gReader.calls.push_back(call);
    if (gReader.afterCall)
        gReader.afterCall(call);
}

// Failures are looked up by the path as named, before any link is followed. Following goes one
// step only, so a link to a link yields the second link's reading.
PlatformStatus ReadAt(const std::string& path, bool follow, NodeReading* reading, bool record = true) {
    if (record)
        Record("read " + path);
    const auto failure = gReader.readFailures.find(path);
    if (failure != gReader.readFailures.end())
        return failure->second;
    auto found = gReader.nodes.find(path);
    if (follow && found != gReader.nodes.end() && found->second.reading.kind == NodeKind::symbolicLink)
        found = gReader.nodes.find(found->second.target);
    if (found == gReader.nodes.end())
        return ENOENT;
    *reading = found->second.reading;
    return 0;
}

// The checks run in this order, so a link at a folder's path gives ELOOP and a folder replaced by
// another gives kFolderMoved. Handles count up from 10 and are never reused, and mostOpen is
// updated after the insert.
PlatformStatus OpenAt(const std::string& path, const NodeIdentity& expected, FolderHandle* opened) {
    Record("open " + path);
    const auto found = gReader.nodes.find(path);
    if (found == gReader.nodes.end())
        return ENOENT;
    if (found->second.reading.kind == NodeKind::symbolicLink)
        return ELOOP;
    if (found->second.reading.kind != NodeKind::folder)
        return ENOTDIR;
    if (!SameNode(found->second.reading.identity, expected))
        return kFolderMoved;
    *opened = gNextHandle++;
    gReader.open[*opened] = expected.inode;
    gReader.mostOpen = std::max(gReader.mostOpen, gReader.open.size());
    return 0;
}

// A closed handle gives "(not open)" and a vanished inode gives "(gone)". Paths built on either
// name no node, so later lookups through them fail with ENOENT.
std::string FolderPath(FolderHandle folder) {
    const auto held = gReader.open.find(folder);
    if (held == gReader.open.end())
        return "(not open)";
    const std::string* path = PathOfInode(held->second);
    return path != nullptr ? *path : "(gone)";
}

}  // namespace

RecordingReader& Reader() {
    return gReader;
}

// Only the recorder is cleared; the inode and handle counters keep counting across tests.
void ResetReader() {
    gReader = RecordingReader{};
}

void AddNode(const std::string& path, NodeKind kind, const NodeRecord* record, int64_t mtime,
             const std::string& target) {
    FakeNode node{NodeReading{}, target};
    node.reading.kind = kind;
    // All nodes share device 7 and each gets a new inode, so adding a path again makes a different
    // node.
    node.reading.identity = NodeIdentity{7, gNextInode++};
    node.reading.mtimeSeconds = mtime;
    if (record != nullptr) {
        node.reading.stored = true;
        node.reading.record = *record;
    }
    gReader.nodes[path] = node;
}

void MoveNode(const std::string& from, const std::string& to) {
    std::map<std::string, FakeNode> moved;
    for (auto& [path, node] : gReader.nodes) {
        // Matching from + "/" as a prefix moves "top/a/b" along with "top/a" but leaves "top/ab"
        // alone; moving "top/a" to "top/c" turns "top/a/b" into "top/c/b".
        if (path == from || path.rfind(from + "/", 0) == 0)
            moved[to + path.substr(from.size())] = node;
        else
            moved[path] = node;
    }
    gReader.nodes = moved;
}

PlatformStatus ReadNamedNode(const char* path, NodeReading* reading) {
    return ReadAt(path, true, reading);
}

PlatformStatus ReadEntry(FolderHandle folder, const char* name, NodeReading* reading) {
    // The folder is held: the name is looked up where it is when the call
    // is made, after whatever the test changes at the call.
    Record("read " + FolderPath(folder) + "/" + name);
    // FolderPath is computed again after Record, so a move made by the hook is seen here.
    return ReadAt(FolderPath(folder) + "/" + name, false, reading, false);
}

PlatformStatus OpenNamedFolder(const char* path, const NodeIdentity& expected, FolderHandle* opened) {
    std::string resolved = path;
    const auto found = gReader.nodes.find(resolved);
    // Only the named path itself is followed, and only one step.
    if (found != gReader.nodes.end() && found->second.reading.kind == NodeKind::symbolicLink)
        resolved = found->second.target;
    return OpenAt(resolved, expected, opened);
}

PlatformStatus OpenFolderBelow(FolderHandle folder, const char* name, const NodeIdentity& expected,
                               FolderHandle* opened) {
    const std::string base = FolderPath(folder);
    // A name of "." reopens the folder itself.
    return OpenAt(std::string(name) == "." ? base : base + "/" + name, expected, opened);
}

PlatformStatus OpenParent(FolderHandle* folder, const NodeIdentity& expected) {
    // The parent path is taken before the hook runs in Record. If the hook moves the tree, OpenAt
    // reports the mismatch and the old handle stays open and unchanged. On success the old handle
    // is closed only after the parent is open.
    const std::string parent = Parent(FolderPath(*folder));
    Record("parent of " + FolderPath(*folder));
    FolderHandle opened = kNoFolder;
    const PlatformStatus status = OpenAt(parent, expected, &opened);
    if (status != 0)
        return status;
    CloseFolder(*folder);
    *folder = opened;
    return 0;
}

PlatformStatus ListFolder(FolderHandle folder, TakeName take, void* context) {
    const std::string path = FolderPath(folder);
    Record("list " + path);
    // Newest first: not the order of the names.
    for (auto node = gReader.nodes.rbegin(); node != gReader.nodes.rend(); ++node) {
        // Only direct children are listed: listing "top" yields "top/b" then "top/a", in reverse
        // byte order of the paths, but never "top/a/x".
        if (node->first != path && Parent(node->first) == path) {
            const std::string name = node->first.substr(path.size() + 1);
            if (!take(context, name.c_str(), name.size()))
                return ENOMEM;
        }
    }
    // A list failure is returned after every name has been handed over, so a failed listing still
    // yields its entries. A take that returns false stops the listing early with ENOMEM instead.
    const auto failure = gReader.listFailures.find(path);
    return failure != gReader.listFailures.end() ? failure->second : 0;
}

void CloseFolder(FolderHandle folder) {
    // Erasing an unknown handle does nothing, and mostOpen is never lowered.
    gReader.open.erase(folder);
}
