// What a reader asks of a node besides its record, on real files: the birth
// time, which must be exactly what the catalog service shows for a creation
// date never given (a script tells the two apart by it), and the kind of a
// name, a symbolic link not followed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "catalog/CatalogService.h"

namespace {

class LinuxNodeFactsTest : public testing::Test {
protected:
    void SetUp() override {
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

TEST_F(LinuxNodeFactsTest, TheBirthTimeIsWhatADateNeverGivenReadsAs) {
    for (const char* name : {"file", "folder"}) {
        const std::string path = Path(name);
        if (std::string(name) == "file")
            close(open(path.c_str(), O_CREAT | O_WRONLY, 0644));
        else
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        NodeHandle node{};
        ASSERT_EQ(ResolveNode(path.c_str(), &node), 0);
        NodeRecord record{};
        WideDateTime birth{1, 2, 3};
        ASSERT_EQ(ReadNodeFields(&node, kCreationDateField, &record), 0);
        ASSERT_EQ(ReadBirthTime(&node, &birth), 0);
        ReleaseNode(&node);
        EXPECT_EQ(WideSeconds(birth), WideSeconds(record.creationDate)) << name;
        EXPECT_EQ(birth.fraction, record.creationDate.fraction) << name;
    }
}

TEST_F(LinuxNodeFactsTest, TheKindOfTheNameItself) {
    close(open(Path("file").c_str(), O_CREAT | O_WRONLY, 0644));
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink("folder", Path("link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    struct Row {
        const char* name;
        NodeKind kind;
    };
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
    EXPECT_EQ(ReadNodeKind(Path("missing").c_str(), &kind), ENOENT);
}

}  // namespace
