// A stand-in for the reader service: a tree of nodes in memory, reached as
// the real one reaches the file system, through folder handles that hold a
// node whatever happens to its path. Tests change the tree between calls
// (a folder moved, a link swapped in) and see every call and how many
// handles were open at most.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalog/RecordReader.h"

struct FakeNode {
    NodeReading reading;  // its kind and identity are set by AddNode
    std::string target;   // a symbolic link's, a path in the tree
};

struct RecordingReader {
    std::map<std::string, FakeNode> nodes;  // by path, "top/a/b"
    std::map<FolderHandle, uint64_t> open;  // handle: the inode it holds
    size_t mostOpen = 0;
    std::vector<std::string> calls;                     // "read top/a", "list top", "parent top/a", ...
    std::map<std::string, PlatformStatus> readFailures;  // by path
    std::map<std::string, PlatformStatus> listFailures;
    std::function<void(const std::string& call)> afterCall;  // may change the tree
};

RecordingReader& Reader();
void ResetReader();

// A node at path; its inode is new, its mtime and record as given.
void AddNode(const std::string& path, NodeKind kind, const NodeRecord* record = nullptr, int64_t mtime = 0,
             const std::string& target = "");

// Moves the node at from, and everything below it, to to.
void MoveNode(const std::string& from, const std::string& to);
