// The reader of records on real files in a fresh directory per test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "catalog/RecordReader.h"
#include "platform/ReadSteps.h"
#include "platform/StoredRecord.h"
#include "tests/support/TempFolder.h"

namespace {

class LinuxReaderTest : public TempFolderTest {
protected:
    LinuxReaderTest() : TempFolderTest("reader") {}
    void MakeFile(const std::string& name) const {
        const int fd = open(Path(name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    FolderHandle OpenTop() const {
        NodeReading top{};
        EXPECT_EQ(ReadNamedNode(temp.path.c_str(), &top), 0);
        FolderHandle folder = kNoFolder;
        EXPECT_EQ(OpenNamedFolder(temp.path.c_str(), top.identity, &folder), 0);
        return folder;
    }
};

// Each kind read as itself by its name in a folder; a link is never
// followed there, but an operand's is, as Vornik follows it. A FIFO is
// examined without being opened (opening it would wait for a writer).
TEST_F(LinuxReaderTest, EachNodeReadAsItselfFromItsFolder) {
    MakeFile("file");
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink("file", Path("link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    NodeRecord record{};
    record.presentationInfo.typeCode = 0x54455854;
    StoredRecordBytes bytes = EncodeStoredRecord(record);
    bytes[1] = 0x5A;  // the reserved byte, which no record of Vornik's holds
    ASSERT_EQ(setxattr(Path("file").c_str(), kStoredRecordName, bytes.data(), bytes.size(), 0), 0);
    const FolderHandle folder = OpenTop();
    struct Row {
        const char* name;
        NodeKind kind;
        bool stored;
    };
    for (const Row& row : {Row{"file", NodeKind::file, true}, Row{"folder", NodeKind::folder, false},
                           Row{"link", NodeKind::symbolicLink, false}, Row{"dangling", NodeKind::symbolicLink, false},
                           Row{"fifo", NodeKind::other, false}}) {
        NodeReading reading{};
        ASSERT_EQ(ReadEntry(folder, row.name, &reading), 0) << row.name;
        EXPECT_EQ(reading.kind, row.kind) << row.name;
        EXPECT_EQ(reading.stored, row.stored) << row.name;
    }
    NodeReading file{};
    ASSERT_EQ(ReadEntry(folder, "file", &file), 0);
    EXPECT_EQ(file.record.presentationInfo.typeCode, 0x54455854u);
    EXPECT_EQ(file.reservedByte, 0x5A);
    NodeReading followed{};
    ASSERT_EQ(ReadNamedNode(Path("link").c_str(), &followed), 0);
    EXPECT_EQ(followed.kind, NodeKind::file);
    EXPECT_TRUE(SameNode(followed.identity, file.identity));
    NodeReading missing{};
    EXPECT_EQ(ReadEntry(folder, "missing", &missing), ENOENT);
    EXPECT_EQ(ReadNamedNode(Path("dangling").c_str(), &missing), ENOENT);
    CloseFolder(folder);
}

// An attribute that is no record of this version is reported, never taken
// for a record.
TEST_F(LinuxReaderTest, AnAttributeThatIsNoRecordIsReported) {
    MakeFile("short");
    MakeFile("long");
    MakeFile("version-2");
    const uint8_t bytes[kStoredRecordSize + 1] = {1};
    const uint8_t version2[kStoredRecordSize] = {2};
    ASSERT_EQ(setxattr(Path("short").c_str(), kStoredRecordName, bytes, kStoredRecordSize - 1, 0), 0);
    ASSERT_EQ(setxattr(Path("long").c_str(), kStoredRecordName, bytes, sizeof bytes, 0), 0);
    ASSERT_EQ(setxattr(Path("version-2").c_str(), kStoredRecordName, version2, sizeof version2, 0), 0);
    NodeReading reading{};
    for (const char* name : {"short", "long", "version-2"})
        EXPECT_EQ(ReadNamedNode(Path(name).c_str(), &reading), kNotOurRecord) << name;
}

// The mtime is carried whole: before 1904 too.
TEST_F(LinuxReaderTest, TheMtimeWhole) {
    MakeFile("old");
    const struct timespec times[2] = {{0, UTIME_OMIT}, {-2100000000, 5}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("old").c_str(), times, 0), 0);
    NodeReading reading{};
    ASSERT_EQ(ReadNamedNode(Path("old").c_str(), &reading), 0);
    EXPECT_EQ(reading.mtimeSeconds, -2100000000);
    EXPECT_EQ(reading.mtimeNanoseconds, 5u);
}

// A node that comes to stand at a name between its examination and the
// read of its record is read whole, record and mtime of the one node: an
// entry of a folder, and an operand by its path. (A kernel without
// getxattrat reads every entry through a descriptor, which holds one node
// whatever happens to its name: there the seam is never reached.)
std::string gReplacement;
std::string gReplaced;
bool gReplacedMeanwhile;

TEST_F(LinuxReaderTest, ANodeReplacedWhileItIsReadIsReadAsOneNode) {
    for (const bool entry : {true, false}) {
        MakeFile("a");
        MakeFile("b");
        for (const char* name : {"a", "b"}) {
            NodeRecord record{};
            record.presentationInfo.typeCode = name[0] == 'a' ? 0x41414141 : 0x42424242;
            const StoredRecordBytes bytes = EncodeStoredRecord(record);
            ASSERT_EQ(setxattr(Path(name).c_str(), kStoredRecordName, bytes.data(), bytes.size(), 0), 0);
        }
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, Path("b").c_str(), times, 0), 0);
        gReplacement = Path("b");
        gReplaced = Path("a");
        gReplacedMeanwhile = false;
        const FolderHandle folder = OpenTop();
        SetReadStepHook([](const char*) {
            gReplacedMeanwhile = rename(gReplacement.c_str(), gReplaced.c_str()) == 0;
            return 0;
        });
        NodeReading reading{};
        const PlatformStatus status = entry ? ReadEntry(folder, "a", &reading) : ReadNamedNode(gReplaced.c_str(), &reading);
        SetReadStepHook(nullptr);
        CloseFolder(folder);
        ASSERT_EQ(status, 0);
        if (!gReplacedMeanwhile) {
            EXPECT_EQ(reading.record.presentationInfo.typeCode, 0x41414141u) << "never replaced; entry " << entry;
        } else {
            EXPECT_EQ(reading.record.presentationInfo.typeCode, 0x42424242u)
                << "the record of the node now at the name; entry " << entry;
            EXPECT_EQ(reading.mtimeSeconds, 1000000) << "and its mtime; entry " << entry;
        }
        EXPECT_EQ(unlink(Path("a").c_str()), 0);
        unlink(Path("b").c_str());
    }
}

// A record's read refused: reported by its cause, never taken for no record;
// where the kernel has no getxattrat (a sandbox's filter may say EPERM for
// a call it does not know, the first time), the node is read through a
// descriptor instead, whole.
int gRefusal;

TEST_F(LinuxReaderTest, ARefusedReadIsReportedOrReadThroughADescriptor) {
    MakeFile("f");
    NodeRecord record{};
    record.presentationInfo.typeCode = 0x54455854;
    const StoredRecordBytes bytes = EncodeStoredRecord(record);
    ASSERT_EQ(setxattr(Path("f").c_str(), kStoredRecordName, bytes.data(), bytes.size(), 0), 0);
    struct Row {
        int refusal;
        PlatformStatus status;  // 0: read whole all the same
    };
    for (const Row& row : {Row{EIO, EIO}, Row{EACCES, EACCES}, Row{ENOMEM, ENOMEM}, Row{ENOSYS, 0}, Row{EPERM, 0}}) {
        gRefusal = row.refusal;
        SetReadStepHook([](const char*) { return gRefusal; });
        // The folder opened without a record read first: the refused read
        // is the reader's first.
        struct stat top {};
        ASSERT_EQ(stat(temp.path.c_str(), &top), 0);
        FolderHandle folder = kNoFolder;
        ASSERT_EQ(OpenNamedFolder(temp.path.c_str(), NodeIdentity{top.st_dev, top.st_ino}, &folder), 0);
        NodeReading reading{};
        EXPECT_EQ(ReadEntry(folder, "f", &reading), row.status) << strerror(row.refusal);
        if (row.status == 0) {
            EXPECT_TRUE(reading.stored) << strerror(row.refusal);
            EXPECT_EQ(reading.record.presentationInfo.typeCode, 0x54455854u) << strerror(row.refusal);
        }
        CloseFolder(folder);
    }
    SetReadStepHook(nullptr);
}

// A folder opened, below or above, must be the node expected.
TEST_F(LinuxReaderTest, FoldersAreCheckedToBeTheNodesExpected) {
    ASSERT_EQ(mkdir(Path("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("b").c_str(), 0755), 0);
    MakeFile("a/x");
    MakeFile("a/y");
    FolderHandle top = OpenTop();
    NodeReading a{};
    NodeReading b{};
    NodeReading self{};
    ASSERT_EQ(ReadEntry(top, "a", &a), 0);
    ASSERT_EQ(ReadEntry(top, "b", &b), 0);
    ASSERT_EQ(ReadNamedNode(temp.path.c_str(), &self), 0);
    FolderHandle below = kNoFolder;
    EXPECT_EQ(OpenFolderBelow(top, "a", b.identity, &below), kFolderMoved);
    EXPECT_EQ(below, kNoFolder);
    ASSERT_EQ(OpenFolderBelow(top, "a", a.identity, &below), 0);
    std::set<std::string> names;
    ASSERT_EQ(ListFolder(below, [](void* context, const char* name, size_t length) {
        static_cast<std::set<std::string>*>(context)->insert(std::string(name, length));
        return true;
    }, &names), 0);
    EXPECT_EQ(names, (std::set<std::string>{"x", "y"}));
    // a moved into b: its ".." is b now, not the folder it came from.
    ASSERT_EQ(rename(Path("a").c_str(), Path("b/a").c_str()), 0);
    const FolderHandle kept = below;
    EXPECT_EQ(OpenParent(&below, self.identity), kFolderMoved);
    EXPECT_EQ(below, kept);
    ASSERT_EQ(OpenParent(&below, b.identity), 0);
    EXPECT_NE(below, kept);
    // A link in a folder's place is never opened as the folder.
    ASSERT_EQ(symlink("b", Path("a").c_str()), 0);
    FolderHandle link = kNoFolder;
    EXPECT_NE(OpenFolderBelow(top, "a", b.identity, &link), 0);
    CloseFolder(below);
    CloseFolder(top);
}

}  // namespace
