// The catalog service on real files in a fresh directory per test.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/CatalogService.h"
#include "platform/StoredRecord.h"
#include "platform/UpdateSteps.h"
#include "tests/support/TempFolder.h"

namespace {

using Bytes = std::basic_string<uint8_t>;

constexpr int64_t kOldMtime = 2000;  // what every fixture file starts with
constexpr int64_t kOldAtime = 1000;

WideDateTime WideAt(int64_t unixSeconds) {
    return WideFromSeconds(unixSeconds + kSecondsFrom1904, 0);
}

struct UpdateKindRow {
    NodeFieldMask mask;
    bool readFirst;  // flags and codes: the record is read, merged, written
    const char* what;
};

class LinuxCatalogTest : public TempFolderTest {
protected:
    LinuxCatalogTest() : TempFolderTest("catalog") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempFolderTest::SetUp());
        ASSERT_EQ(chmod(temp.path.c_str(), 0755), 0);
    }
    void TearDown() override { SetUpdateStepHook(nullptr); }

    std::string MakeFile(const std::string& name, mode_t mode = 0644) const {
        const std::string path = Path(name);
        unlink(path.c_str());  // a fresh node, without the record of an earlier one
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, mode);
        EXPECT_GE(fd, 0);
        close(fd);
        chmod(path.c_str(), mode);
        const struct timespec times[2] = {{1000, 0}, {kOldMtime, 0}};
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }

    // The attribute's bytes, or nothing when the node has none.
    static Bytes Attribute(const std::string& path) {
        uint8_t buffer[256];
        const ssize_t length = lgetxattr(path.c_str(), kStoredRecordName, buffer, sizeof buffer);
        return length < 0 ? Bytes{} : Bytes(buffer, static_cast<size_t>(length));
    }

    static void SetAttribute(const std::string& path, const Bytes& bytes) {
        ASSERT_EQ(setxattr(path.c_str(), kStoredRecordName, bytes.data(), bytes.size(), 0), 0);
    }

    static int64_t Mtime(const std::string& path) {
        struct stat status {};
        EXPECT_EQ(lstat(path.c_str(), &status), 0);
        return status.st_mtime;
    }

    static int64_t Atime(const std::string& path) {
        struct stat status {};
        EXPECT_EQ(lstat(path.c_str(), &status), 0);
        return status.st_atime;
    }

    // Version 1 and a distinct value in every other byte.
    static Bytes DistinctBytes() {
        Bytes bytes(kStoredRecordSize, 0);
        bytes[0] = 1;
        for (size_t i = 2; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(0x40 + i);
        return bytes;
    }

    PlatformStatus Write(const std::string& path, uint32_t options, NodeFieldMask mask, const NodeRecord& record) {
        NodeHandle node{};
        const PlatformStatus status = ResolveNode(path.c_str(), options, &node);
        if (status != 0)
            return status;
        const PlatformStatus written = WriteNodeFields(&node, mask, &record);
        ReleaseNode(&node);
        return written;
    }

    // What ApplyChanges does for flags and codes: read, merge, write.
    PlatformStatus ReadThenWrite(const std::string& path, NodeFieldMask mask, const NodeRecord& changes) {
        NodeHandle node{};
        PlatformStatus status = ResolveNode(path.c_str(), 0, &node);
        if (status != 0)
            return status;
        NodeRecord record{};
        status = ReadNodeFields(&node, mask & kStoredFields, &record);
        if (status == 0) {
            CopyNodeFields(mask, changes, &record);
            status = WriteNodeFields(&node, mask, &record);
        }
        ReleaseNode(&node);
        return status;
    }

    PlatformStatus Apply(const UpdateKindRow& kind, const std::string& path, const NodeRecord& changes) {
        return kind.readFirst ? ReadThenWrite(path, kind.mask, changes) : Write(path, 0, kind.mask, changes);
    }
};

// A path that leads nowhere fails the first operation on its handle: the
// lookup alone (an empty mask), a date alone (set by path in one call) and a
// code give the same status.
TEST_F(LinuxCatalogTest, ResolutionFailuresSayWhatIsMissing) {
    MakeFile("file");
    ASSERT_EQ(symlink("loop", Path("loop").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
    struct Row {
        std::string path;
        PlatformStatus status;
        const char* what;
    };
    const Row rows[] = {
        {Path("missing"), kFileNotFound, "the last component is missing"},
        {Path("missing/"), kFileNotFound, "a trailing slash names the same component"},
        {Path("dangling"), kFileNotFound, "a link to nothing is followed to nothing"},
        {Path("nodir/file"), ENOENT, "a directory on the way is missing"},
        {Path("file/x"), ENOTDIR, "a file on the way"},
        {Path("loop"), ELOOP, "a link to itself"},
        {Path(std::string(NAME_MAX + 1, 'n')), ENAMETOOLONG, "a component too long"},
        {"", kFileNotFound, "the empty path"},
    };
    NodeRecord record{};
    record.modificationDate = WideAt(1000000);
    for (const Row& row : rows) {
        EXPECT_EQ(Write(row.path, 0, 0, record), row.status) << row.what;
        EXPECT_EQ(Write(row.path, 0, kModificationDateField, record), row.status) << row.what << ", a date alone";
        EXPECT_EQ(Write(row.path, 0, kPresentationInfoField, record), row.status) << row.what << ", a code";
    }
    EXPECT_NE(access(Path("missing").c_str(), F_OK), 0) << "nothing is created at the path";
}

TEST_F(LinuxCatalogTest, ANodeWithoutARecordReadsAsZeroAndItsMtimeAsTheDate) {
    const std::string path = MakeFile("f");
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1593878400, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    NodeHandle node{};
    ASSERT_EQ(ResolveNode(path.c_str(), 0, &node), 0);
    NodeRecord record{};
    memset(&record, 0xEE, sizeof record);
    bool stored = true;
    EXPECT_EQ(ReadNodeFields(&node, kStoredFields | kModificationDateField, &record, &stored), 0);
    ReleaseNode(&node);

    EXPECT_FALSE(stored) << "no record of its own";
    EXPECT_EQ(record.nodeStateFlags, 0);
    EXPECT_EQ(uint32_t{record.presentationInfo.typeCode}, 0u);
    EXPECT_EQ(record.extendedPresentationInfo.extendedDisplayFlags, 0);
    EXPECT_EQ(WideSeconds(record.modificationDate), 1593878400 + kSecondsFrom1904);
    EXPECT_EQ(record.modificationDate.fraction, 0x8000);
    EXPECT_TRUE(Attribute(path).empty()) << "reading creates nothing";
}

TEST_F(LinuxCatalogTest, ANodeWithARecordSaysSo) {
    const std::string path = MakeFile("f");
    SetAttribute(path, DistinctBytes());
    NodeHandle node{};
    ASSERT_EQ(ResolveNode(path.c_str(), 0, &node), 0);
    NodeRecord record{};
    bool stored = false;
    EXPECT_EQ(ReadNodeFields(&node, kStoredFields, &record, &stored), 0);
    ReleaseNode(&node);
    EXPECT_TRUE(stored);
    EXPECT_EQ(record.nodeStateFlags, 0x4243);
}

TEST_F(LinuxCatalogTest, AWriteKeepsTheFieldsItsMaskLeavesOut) {
    const std::string path = MakeFile("f");
    SetAttribute(path, DistinctBytes());
    NodeRecord record{};
    record.presentationInfo.typeCode = 0x54455854;
    record.presentationInfo.creatorCode = 0x74747874;
    record.nodeStateFlags = 0xFFFF;  // not selected: must not be stored

    EXPECT_EQ(Write(path, 0, kPresentationInfoField, record), 0);

    Bytes expected = DistinctBytes();
    expected.replace(12, 8, Bytes{'T', 'E', 'X', 'T', 't', 't', 'x', 't'});
    expected.replace(20, 8, Bytes(8, 0));  // the presentation area is written whole
    EXPECT_EQ(Attribute(path), expected);
    EXPECT_EQ(Mtime(path), kOldMtime);
}

TEST_F(LinuxCatalogTest, TheModificationDateIsTheMtimeAndNeverTouchesTheAttribute) {
    const std::string path = MakeFile("f");
    NodeRecord record{};
    record.modificationDate = WideAt(1593878400);

    EXPECT_EQ(Write(path, 0, kModificationDateField, record), 0);

    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 1593878400);
    EXPECT_EQ(status.st_atime, 1000) << "the access time is left alone";
    EXPECT_TRUE(Attribute(path).empty());
}

TEST_F(LinuxCatalogTest, AnEmptyMaskChangesNothing) {
    const std::string path = MakeFile("f");
    EXPECT_EQ(Write(path, 0, 0, NodeRecord{}), 0);
    EXPECT_TRUE(Attribute(path).empty());
    EXPECT_EQ(Mtime(path), kOldMtime);
}

TEST_F(LinuxCatalogTest, AnAttributeThatIsNotOursIsRefusedAndKept) {
    Bytes shortRecord = DistinctBytes();
    shortRecord.pop_back();
    Bytes longRecord = DistinctBytes();
    longRecord.push_back(0x99);
    Bytes otherVersion = DistinctBytes();
    otherVersion[0] = 2;
    Bytes versionZero = DistinctBytes();
    versionZero[0] = 0;
    for (const Bytes& corrupt : {shortRecord, longRecord, otherVersion, versionZero, Bytes(200, 1), Bytes()}) {
        const std::string path = MakeFile("f");
        SetAttribute(path, corrupt);
        NodeHandle node{};
        ASSERT_EQ(ResolveNode(path.c_str(), 0, &node), 0);
        NodeRecord record{};
        EXPECT_EQ(ReadNodeFields(&node, kStoredFields, &record), kIOError);
        record.modificationDate = WideAt(1000000);
        EXPECT_EQ(WriteNodeFields(&node, kCreationDateField | kModificationDateField, &record), kIOError);
        ReleaseNode(&node);
        EXPECT_EQ(Attribute(path), corrupt);
        EXPECT_EQ(Mtime(path), kOldMtime) << "nothing is written, the mtime neither";
    }
}

// The node is looked up by the first operation that needs it, and that node
// is the one written, whatever comes to stand at its path meanwhile.
TEST_F(LinuxCatalogTest, TheNodeReadIsTheNodeWrittenEvenAfterItsPathWasReplaced) {
    const std::string path = MakeFile("a");
    NodeHandle node{};
    ASSERT_EQ(ResolveNode(path.c_str(), 0, &node), 0);
    NodeRecord record{};
    ASSERT_EQ(ReadNodeFields(&node, kPresentationInfoField, &record), 0);
    ASSERT_EQ(rename(path.c_str(), Path("b").c_str()), 0);
    MakeFile("a");
    record.presentationInfo.typeCode = 0x54455854;
    record.modificationDate = WideAt(1000000);
    EXPECT_EQ(WriteNodeFields(&node, kPresentationInfoField | kModificationDateField, &record), 0);
    ReleaseNode(&node);
    EXPECT_EQ(Attribute(Path("b")).substr(12, 4), (Bytes{'T', 'E', 'X', 'T'}));
    EXPECT_EQ(Mtime(Path("b")), 1000000);
    EXPECT_TRUE(Attribute(path).empty());
    EXPECT_EQ(Mtime(path), kOldMtime);
}

// A node that loses its last name while it is updated is updated all the
// same (no path reaches it any more, so nobody can tell), and nothing is
// created at its path.
TEST_F(LinuxCatalogTest, ANodeRemovedWhileItIsUpdatedIsWrittenAndNothingIsCreated) {
    const std::string path = MakeFile("f");
    const int held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    NodeHandle node{};
    ASSERT_EQ(ResolveNode(path.c_str(), 0, &node), 0);
    NodeRecord record{};
    ASSERT_EQ(ReadNodeFields(&node, kPresentationInfoField, &record), 0);
    ASSERT_EQ(unlink(path.c_str()), 0);
    record.presentationInfo.typeCode = 0x54455854;
    record.modificationDate = WideAt(1000000);
    EXPECT_EQ(WriteNodeFields(&node, kPresentationInfoField | kModificationDateField, &record), 0);
    ReleaseNode(&node);

    struct stat status {};
    ASSERT_EQ(fstat(held, &status), 0);
    EXPECT_EQ(status.st_mtime, 1000000);
    uint8_t buffer[kStoredRecordSize];
    EXPECT_EQ(fgetxattr(held, kStoredRecordName, buffer, sizeof buffer), static_cast<ssize_t>(kStoredRecordSize));
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "nothing is created at the path";
    close(held);
}

TEST_F(LinuxCatalogTest, ALinkItselfTakesAnMtimeButNoRecord) {
    const std::string target = MakeFile("target");
    const std::string link = Path("link");
    ASSERT_EQ(symlink("target", link.c_str()), 0);
    NodeRecord record{};
    record.presentationInfo.typeCode = 0x54455854;
    record.modificationDate = WideAt(1000000);

    EXPECT_EQ(Write(link, kResolveLinkItself, kPresentationInfoField, record), kWritePermissionError);
    EXPECT_EQ(Write(link, kResolveLinkItself, kPresentationInfoField | kModificationDateField, record),
              kWritePermissionError);
    EXPECT_NE(Mtime(link), 1000000) << "refused before anything is written";
    EXPECT_EQ(Write(link, kResolveLinkItself, kModificationDateField, record), 0);

    EXPECT_EQ(Mtime(link), 1000000);
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, kOldMtime);
    EXPECT_TRUE(Attribute(target).empty());

    EXPECT_EQ(Write(link, 0, kPresentationInfoField, record), 0) << "followed, the link reaches its target";
    EXPECT_EQ(Attribute(target).substr(12, 4), (Bytes{'T', 'E', 'X', 'T'}));
}

// ---------------------------------------------------------------------------
// Faults at each step of an update: a failed update leaves the node exactly
// as it was, its record bytes and its mtime.

std::vector<UpdateStep> gStepsTaken;
UpdateStep gFaultyStep;
int gFaultError = 0;
bool gUndoFails = false;
bool gLearningRefused = false;
std::string gPath;

int RecordStep(UpdateStep step) {
    gStepsTaken.push_back(step);
    return 0;
}

// What the service learns of the file systems, it learns again after a hook
// is installed; a step that only learns, refused, makes the update take the
// route that confirms, which succeeds whole.
bool OnlyLearns(UpdateStep step) {
    return step == UpdateStep::readMountTable || step == UpdateStep::pollMountTable ||
           step == UpdateStep::askFileSystem;
}

int FailStep(UpdateStep step) {
    if (step == gFaultyStep)
        return gFaultError;
    if (gLearningRefused && OnlyLearns(step))
        return EIO;
    if (gUndoFails && step == UpdateStep::restoreModificationDate)
        return EIO;
    return 0;
}

constexpr UpdateKindRow kUpdateKinds[] = {
    {kPresentationInfoField | kNodeStateFlagsField, true, "flags and codes"},
    {kPresentationInfoField | kModificationDateField, true, "codes and the mtime"},
    {kCreationDateField, false, "the creation date"},
    {kCreationDateField | kModificationDateField, false, "both dates"},
    {kModificationDateField, false, "the mtime alone"},
};

NodeRecord Changes() {
    NodeRecord record{};
    record.nodeStateFlags = 0x0001;
    record.presentationInfo.typeCode = 0x54455854;
    record.creationDate = WideAt(1200000000);
    record.modificationDate = WideAt(1000000);
    return record;
}

// Forces the route that gives both times and reads the mtime back, as on a
// file system that may keep another time: the mount table and the file
// system's kind cannot be read.
int RefuseLearning(UpdateStep step) {
    return OnlyLearns(step) ? EIO : 0;
}

TEST_F(LinuxCatalogTest, AFaultAtAnyStepLeavesTheNodeAsItWas) {
    int faults = 0;
    for (const UpdateStepHook route : {RecordStep, +[](UpdateStep step) { return RefuseLearning(step) | RecordStep(step); }}) {
        for (const UpdateKindRow& kind : kUpdateKinds) {
            for (const bool hadRecord : {true, false}) {
                gStepsTaken.clear();
                SetUpdateStepHook(route);
                const std::string clean = MakeFile("clean");
                if (hadRecord)
                    SetAttribute(clean, DistinctBytes());
                ASSERT_EQ(Apply(kind, clean, Changes()), 0) << kind.what;
                const std::vector<UpdateStep> steps = gStepsTaken;
                ASSERT_FALSE(steps.empty());
                gLearningRefused = route != RecordStep;

                for (const UpdateStep step : steps) {
                    for (const int error : {EIO, ENOSPC, EPERM}) {
                        const std::string path = MakeFile("f");
                        if (hadRecord)
                            SetAttribute(path, DistinctBytes());
                        gFaultyStep = step;
                        gFaultError = error;
                        SetUpdateStepHook(FailStep);
                        const PlatformStatus status = Apply(kind, path, Changes());
                        const std::string where = std::string(kind.what) + ", step " +
                                                  std::to_string(static_cast<int>(step)) + ", errno " +
                                                  std::to_string(error) + (gLearningRefused ? ", confirmed" : "");
                        if (OnlyLearns(step)) {
                            EXPECT_EQ(status, 0) << where;
                            continue;
                        }
                        EXPECT_NE(status, 0) << where;
                        EXPECT_EQ(Attribute(path), hadRecord ? DistinctBytes() : Bytes{}) << where;
                        EXPECT_EQ(Mtime(path), kOldMtime) << where;
                        EXPECT_EQ(Atime(path), kOldAtime) << where;
                        ++faults;
                    }
                }
                gLearningRefused = false;
            }
        }
    }
    EXPECT_GT(faults, 200);
}

// A file system that keeps another mtime than the one given (FAT rounds to
// even seconds and keeps nothing before 1980; a FUSE driver of libfuse 2
// drops an mtime given alone): the time read back differs, the old times go
// back to the nanosecond, the record is not written, and the operand fails
// as a change that the file system cannot take.
TEST_F(LinuxCatalogTest, AnMtimeKeptOtherwiseIsPutBackAndRefused) {
    for (const UpdateKindRow& kind : kUpdateKinds) {
        if ((kind.mask & kModificationDateField) == 0)
            continue;
        const std::string path = MakeFile("f");
        SetAttribute(path, DistinctBytes());
        const struct timespec old[2] = {{1000, 123456789}, {kOldMtime, 987654321}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        gPath = path;
        SetUpdateStepHook([](UpdateStep step) {
            if (step == UpdateStep::confirmModificationDate) {  // the file system rounds the time it was given
                const struct timespec kept[2] = {{0, UTIME_OMIT}, {1000000 + 1, 0}};
                utimensat(AT_FDCWD, gPath.c_str(), kept, 0);
            }
            return RefuseLearning(step);
        });
        EXPECT_EQ(Apply(kind, path, Changes()), kWritePermissionError) << kind.what;
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mtim.tv_sec, kOldMtime) << kind.what;
        EXPECT_EQ(status.st_mtim.tv_nsec, 987654321) << kind.what;
        EXPECT_EQ(status.st_atim.tv_sec, 1000) << kind.what;
        EXPECT_EQ(status.st_atim.tv_nsec, 123456789) << kind.what;
        EXPECT_EQ(Attribute(path), DistinctBytes()) << kind.what;
    }
}

// Where the file system may keep another time, the access time is given
// with the mtime, as it was (a FUSE driver of libfuse 2 passes on only a
// change of both), and the mtime is read back; where it keeps dates exactly,
// neither.
TEST_F(LinuxCatalogTest, TheAccessTimeIsGivenBackAndTheMtimeConfirmedWhereTheFileSystemMightNotKeepIt) {
    for (const bool confirmed : {false, true}) {
        for (const UpdateKindRow& kind : kUpdateKinds) {
            if ((kind.mask & kModificationDateField) == 0)
                continue;
            const std::string path = MakeFile("f");
            const struct timespec old[2] = {{1000, 123456789}, {kOldMtime, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
            gStepsTaken.clear();
            SetUpdateStepHook(confirmed ? +[](UpdateStep step) { return RefuseLearning(step) | RecordStep(step); }
                                        : RecordStep);
            ASSERT_EQ(Apply(kind, path, Changes()), 0) << kind.what;
            struct stat status {};
            ASSERT_EQ(stat(path.c_str(), &status), 0);
            EXPECT_EQ(status.st_mtime, 1000000) << kind.what;
            EXPECT_EQ(status.st_atim.tv_sec, 1000) << kind.what;
            EXPECT_EQ(status.st_atim.tv_nsec, 123456789) << kind.what;
            const bool readBack = std::find(gStepsTaken.begin(), gStepsTaken.end(),
                                            UpdateStep::confirmModificationDate) != gStepsTaken.end();
            EXPECT_EQ(readBack, confirmed) << kind.what;
        }
    }
}

// A date alone is one call by path where every mounted file system keeps
// dates exactly; the node is looked up and examined where one might not.
TEST_F(LinuxCatalogTest, ADateAloneIsOneCallWhereEveryMountKeepsDates) {
    const std::string path = MakeFile("f");
    gStepsTaken.clear();
    SetUpdateStepHook(RecordStep);
    NodeRecord record{};
    record.modificationDate = WideAt(1000000);
    ASSERT_EQ(Write(path, 0, kModificationDateField, record), 0);
    const bool lookedUp = std::find(gStepsTaken.begin(), gStepsTaken.end(), UpdateStep::resolve) != gStepsTaken.end();
    // The kinds of a plain host's mount table: a date alone there is not
    // looked up. Elsewhere (a FUSE, FAT or network mount, an automount point)
    // it must be.
    EXPECT_EQ(Mtime(path), 1000000);
    const std::vector<std::string> plain = {"ext4", "tmpfs", "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2"};
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        const size_t start = line.find(" - ") + 3;
        const std::string type = line.substr(start, line.find(' ', start) - start);
        if (std::find(plain.begin(), plain.end(), type) == plain.end())
            GTEST_SKIP() << "the mount table holds " << type << ", so whether one call suffices is not known here";
    }
    EXPECT_FALSE(lookedUp);
}

// The one case that cannot be made whole: the record cannot be stored after
// the mtime was set, and putting the old mtime back fails too. The status is
// the store's, and the node keeps its record with the new mtime.
TEST_F(LinuxCatalogTest, AFailedUndoIsReportedWithTheFailedStoresStatus) {
    const std::string path = MakeFile("f");
    SetAttribute(path, DistinctBytes());
    gFaultyStep = UpdateStep::storeRecord;
    gFaultError = ENOSPC;
    gUndoFails = true;
    SetUpdateStepHook(FailStep);
    EXPECT_EQ(ReadThenWrite(path, kPresentationInfoField | kModificationDateField, Changes()), kDiskFull);
    gUndoFails = false;
    EXPECT_EQ(Attribute(path), DistinctBytes());
    EXPECT_EQ(Mtime(path), 1000000);
}

// How a refused step is reported: the catalog's code where it has one, else
// the errno number itself, never an error swallowed.
TEST_F(LinuxCatalogTest, ARefusedStepIsReportedByItsCause) {
    struct Row {
        UpdateStep step;
        int error;
        PlatformStatus status;
    };
    const Row rows[] = {
        {UpdateStep::resolve, EACCES, EACCES},     {UpdateStep::resolve, EMFILE, EMFILE},
        {UpdateStep::lock, EMFILE, EMFILE},        {UpdateStep::lock, ENFILE, ENFILE},
        {UpdateStep::lock, EWOULDBLOCK, kFileBusy}, {UpdateStep::readRecord, EACCES, kWritePermissionError},
        {UpdateStep::storeRecord, ENOSPC, kDiskFull}, {UpdateStep::storeRecord, EROFS, kVolumeLocked},
        {UpdateStep::storeRecord, EDQUOT, kDiskFull}, {UpdateStep::setModificationDate, EPERM, kWritePermissionError},
    };
    SetUpdateStepHook(FailStep);
    for (const Row& row : rows) {
        const std::string path = MakeFile("f");
        gFaultyStep = row.step;
        gFaultError = row.error;
        EXPECT_EQ(ReadThenWrite(path, kPresentationInfoField | kModificationDateField, Changes()), row.status)
            << "step " << static_cast<int>(row.step) << ", errno " << row.error;
    }
}

// Descriptors run out: the update fails with EMFILE, and nothing is written
// without the lock.
TEST_F(LinuxCatalogTest, WithoutDescriptorsToSpareNothingIsWrittenUnlocked) {
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const std::string path = MakeFile("f");
    SetAttribute(path, DistinctBytes());
    // Settles the service's descriptor of /proc/self/fd, kept for the run.
    ASSERT_EQ(ReadThenWrite(MakeFile("warm"), kPresentationInfoField, Changes()), 0);

    std::vector<int> taken;
    struct rlimit low = limit;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int descriptor = dup(0); descriptor >= 0; descriptor = dup(0))
        taken.push_back(descriptor);
    ASSERT_GE(taken.size(), 2u);
    std::vector<PlatformStatus> statuses;
    for (int spare = 0; spare <= 2; ++spare) {
        if (spare > 0) {
            close(taken.back());
            taken.pop_back();
        }
        statuses.push_back(ReadThenWrite(path, kPresentationInfoField | kModificationDateField, Changes()));
        if (statuses.back() != 0) {
            EXPECT_EQ(statuses.back(), EMFILE) << spare << " spare";
            EXPECT_EQ(Attribute(path), DistinctBytes()) << spare << " spare";
            EXPECT_EQ(Mtime(path), kOldMtime) << spare << " spare";
        }
    }
    for (const int descriptor : taken)
        close(descriptor);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(statuses, (std::vector<PlatformStatus>{EMFILE, EMFILE, 0}))
        << "the lookup needs one descriptor, the lock a second";
}

// ---------------------------------------------------------------------------
// The lock.

// Another program's lock on the node: an open file description of its own.
int LockAsAnother(const std::string& path, int operation) {
    const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(other, 0);
    EXPECT_EQ(flock(other, operation | LOCK_NB), 0);
    return other;
}

bool LockIsFree(const std::string& path) {
    const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = flock(other, LOCK_EX | LOCK_NB) == 0;
    close(other);
    return free;
}

TEST_F(LinuxCatalogTest, TheRecordIsLockedFromItsReadToTheRelease) {
    mkdir(Path("d").c_str(), 0755);
    for (const std::string& path : {MakeFile("f"), Path("d")}) {
        NodeHandle node{};
        ASSERT_EQ(ResolveNode(path.c_str(), 0, &node), 0);
        EXPECT_TRUE(LockIsFree(path)) << "resolving alone takes no lock";
        NodeRecord record{};
        ASSERT_EQ(ReadNodeFields(&node, kPresentationInfoField, &record), 0);
        EXPECT_FALSE(LockIsFree(path)) << path;
        ASSERT_EQ(WriteNodeFields(&node, kPresentationInfoField, &record), 0);
        EXPECT_FALSE(LockIsFree(path)) << path;
        ReleaseNode(&node);
        EXPECT_TRUE(LockIsFree(path)) << path;
    }
}

// A lock that another program keeps makes the node busy after a bounded
// wait; the node keeps what it had, and the other program keeps its lock.
TEST_F(LinuxCatalogTest, ANodeLockedByAnotherProgramIsBusy) {
    const std::string file = MakeFile("f");
    const std::string folder = Path("d");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const int64_t folderMtime = Mtime(folder);
    const int onFile = LockAsAnother(file, LOCK_SH);
    const int onFolder = LockAsAnother(folder, LOCK_SH);

    EXPECT_EQ(ReadThenWrite(file, kPresentationInfoField | kModificationDateField, Changes()), kFileBusy);
    EXPECT_EQ(Write(folder, 0, kCreationDateField | kModificationDateField, Changes()), kFileBusy);

    EXPECT_TRUE(Attribute(file).empty());
    EXPECT_EQ(Mtime(file), kOldMtime);
    EXPECT_TRUE(Attribute(folder).empty());
    EXPECT_EQ(Mtime(folder), folderMtime);
    EXPECT_EQ(flock(onFile, LOCK_EX | LOCK_NB), 0) << "the busy update left no lock of its own behind";
    close(onFile);
    close(onFolder);
}

// A lock given up while the update waits for it is taken: the other
// program lets go of it before the third try.
int gOtherLock = -1;
int gTries = 0;

TEST_F(LinuxCatalogTest, ALockGivenUpInTimeIsTaken) {
    const std::string path = MakeFile("f");
    gOtherLock = LockAsAnother(path, LOCK_EX);
    gTries = 0;
    SetUpdateStepHook([](UpdateStep step) {
        if (step == UpdateStep::tryLock && ++gTries == 3)
            close(gOtherLock);
        return 0;
    });
    EXPECT_EQ(ReadThenWrite(path, kPresentationInfoField | kModificationDateField, Changes()), 0);
    EXPECT_EQ(gTries, 3);
    EXPECT_EQ(Attribute(path).substr(12, 4), (Bytes{'T', 'E', 'X', 'T'}));
    EXPECT_EQ(Mtime(path), 1000000);
}

// ---------------------------------------------------------------------------
// Kinds of node.

// The flags of every descriptor of this process that names path, by
// /proc/self/fdinfo.
std::vector<int> OpenFlagsOf(const std::string& path) {
    std::vector<int> flags;
    DIR* descriptors = opendir("/proc/self/fd");
    for (struct dirent* entry = readdir(descriptors); entry != nullptr; entry = readdir(descriptors)) {
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) < 0 || path != target)
            continue;
        std::ifstream info(std::string("/proc/self/fdinfo/") + entry->d_name);
        std::string key;
        while (info >> key) {
            if (key == "flags:") {
                std::string octal;
                info >> octal;
                flags.push_back(static_cast<int>(std::stol(octal, nullptr, 8)));
            }
        }
    }
    closedir(descriptors);
    return flags;
}

// Only files and folders carry records: other kinds of node read as none,
// refuse a record, take a modification date, and are never opened but by
// O_PATH, since opening a device can have side effects.
TEST_F(LinuxCatalogTest, OtherKindsOfNodeAreNeverOpened) {
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    std::vector<std::string> paths = {Path("fifo")};
    if (geteuid() == 0 && mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        paths.push_back(Path("null"));
    for (const std::string& path : paths) {
        NodeHandle node{};
        ASSERT_EQ(ResolveNode(path.c_str(), 0, &node), 0);
        NodeRecord record{};
        EXPECT_EQ(ReadNodeFields(&node, kStoredFields, &record), 0) << path;
        EXPECT_EQ(uint32_t{record.presentationInfo.typeCode}, 0u);
        record.modificationDate = WideAt(1000000);
        EXPECT_EQ(WriteNodeFields(&node, kPresentationInfoField, &record), kWritePermissionError) << path;
        EXPECT_EQ(WriteNodeFields(&node, kModificationDateField, &record), 0) << path;
        const std::vector<int> flags = OpenFlagsOf(path);
        ASSERT_FALSE(flags.empty()) << "the handle's own descriptor is seen";
        for (const int flag : flags)
            EXPECT_TRUE(flag & O_PATH) << path << " was opened with flags " << std::oct << flag;
        ReleaseNode(&node);
        EXPECT_EQ(Mtime(path), 1000000) << path;
    }
}

// The creation date reads as stored: all zero when it was never given, and a
// given one as given.
TEST_F(LinuxCatalogTest, ACreationDateReadsAsStored) {
    const std::string path = MakeFile("f");
    NodeRecord record{};
    record.creationDate = WideDateTime{1, 2, 3};
    NodeHandle node{};
    ASSERT_EQ(ResolveNode(path.c_str(), 0, &node), 0);
    ASSERT_EQ(ReadNodeFields(&node, kCreationDateField, &record), 0);
    ReleaseNode(&node);
    EXPECT_TRUE(IsNoDate(record.creationDate)) << "never given";

    NodeRecord given{};
    given.creationDate = WideDateTime{0, 12345, 0};
    ASSERT_EQ(Write(path, 0, kCreationDateField, given), 0);
    ASSERT_EQ(ResolveNode(path.c_str(), 0, &node), 0);
    ASSERT_EQ(ReadNodeFields(&node, kCreationDateField, &record), 0);
    ReleaseNode(&node);
    EXPECT_EQ(uint32_t{record.creationDate.lowSeconds}, 12345u) << "a given date is read as given";
}

}  // namespace
