// A descriptor of this process by name, in /proc/self/fd: a node held open
// reached again without its path, whatever happened to that path meanwhile.
// The catalog service opens a node it holds through it for the node's lock;
// the reader of records reads an attribute through it.
#pragma once

struct DescriptorName {
    char text[32];
};

// "/proc/self/fd/N" for a descriptor of this process.
DescriptorName ProcPathOf(int descriptor);

// The descriptor's name in the directory /proc/self/fd: "N".
const char* NameIn(const DescriptorName& path);

// That directory, opened once it is needed and kept for the run; -1 with
// errno where it cannot be opened.
int DescriptorDirectory();
