// The kind of a name met in a walk of a tree, on real files: a symbolic link
// is not followed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "catalog/CatalogService.h"

namespace {

// Gives each test a fresh directory made by mkdtemp under /tmp and removes it, with everything in
// it, after the test through a shell "rm -rf".
class LinuxNodeFactsTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/vornik-facts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override {
        const std::string command = "rm -rf " + directory;
        EXPECT_EQ(system(command.c_str()), 0);
    }

    std::string Path(const std::string& name) const { return directory + "/" + name; }

    std::string directory;
};

TEST_F(LinuxNodeFactsTest, TheKindOfTheNameItself) {
    // O_CREAT makes an empty regular file. Only the name is needed, so the descriptor is closed at
    // once.
    close(open(Path("file").c_str(), O_CREAT | O_WRONLY, 0644));
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    // The target "folder" is relative, so it resolves against the link's own directory, which is
    // the temporary directory.
    ASSERT_EQ(symlink("folder", Path("link").c_str()), 0);
    // The target does not exist, yet the row below still expects symbolicLink: the link itself is
    // examined and not followed.
    ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    struct Row {
        const char* name;
        NodeKind kind;
    };
    // A regular file and a FIFO both expect NodeKind::other. Only folders and symbolic links get a
    // kind of their own here.
    const Row rows[] = {{"file", NodeKind::other},
                        {"folder", NodeKind::folder},
                        {"link", NodeKind::symbolicLink},
                        {"dangling", NodeKind::symbolicLink},
                        {"fifo", NodeKind::other}};
    for (const Row& row : rows) {
        NodeKind kind = NodeKind::other;
        EXPECT_EQ(ReadNodeKind(Path(row.name).c_str(), &kind), 0) << row.name;
        EXPECT_EQ(kind, row.kind) << row.name;
    }
    NodeKind kind = NodeKind::other;
    // Failure is reported as the errno value, zero meaning success.
    EXPECT_EQ(ReadNodeKind(Path("missing").c_str(), &kind), ENOENT);
}

}  // namespace
