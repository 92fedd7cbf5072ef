// The catalog service on Linux. The stored fields live in one extended
// attribute per node (platform/StoredRecord.h); the modification date is the
// node's mtime.
//
// A handle begins as the operand's path alone. The first operation that
// needs the node looks it up, once, into an O_PATH descriptor that holds that
// node until the release, whatever happens to its path meanwhile: the node
// looked up is the node read and written. A modification date alone needs no
// descriptor: one utimensat by path finds the node and sets its mtime in a
// single step.
//
// The steps of an update, each taken at most once, in this order:
//   resolve  open(O_PATH): the node.
//   examine  statx: its kind, its mtime (kept for the undo), its birth time.
//   lock     a file or folder is opened again through its descriptor, for
//            reading, or for writing where reading is refused (never
//            truncated, never created), and locked with flock, waiting a
//            bounded time. Other kinds of node carry no record and are never
//            opened: opening a device can have side effects.
//   read     fgetxattr: the record, whole, in one call.
//   write    the mtime first, then the record. Setting an mtime is what a
//            user who may write a file but does not own it is refused, so it
//            is refused before anything has been written.
//   undo     a record that cannot be stored puts the old mtime back, which
//            takes no space and no permission that the write did not have.
//   release  close: the lock goes with its descriptor.
//
// A handle made for reading takes no lock and waits for nobody's: its record
// is read whole in one call, by its path and checked (ReadByPath), and it is
// never written.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>

#include "catalog/CatalogService.h"
#include "platform/StoredRecord.h"
#include "platform/UpdateSteps.h"

namespace {

// Every build, 32-bit ones included, sees files over 4 GiB and times after
// 2038 without a system call failing on them.
static_assert(sizeof(off_t) == 8 && sizeof(time_t) == 8, "build with 64-bit file offsets and times");

// Vornik's own runs hold a node's lock for microseconds; another program may
// hold it for hours. The lock is tried without blocking, and again after
// pauses that double from 100 microseconds up to 50 milliseconds, until two
// seconds have passed: the node is then busy, and the run goes on.
constexpr int64_t kLockWaitNs = 2'000'000'000;
constexpr int64_t kFirstPauseNs = 100'000;
constexpr int64_t kLongestPauseNs = 50'000'000;

// ---------------------------------------------------------------------------
// How a failed system call is reported.

struct ErrnoStatus {
    int error;
    PlatformStatus resolving;  // looking a path up
    PlatformStatus storing;    // reading, locking or writing the node found
};

// The catalog's own code where it has one; an error without a row is
// reported as its errno number. Permission denied on the way to a node is a
// search permission, on the node itself a write permission.
constexpr std::array kErrnoStatuses{
    ErrnoStatus{EACCES, EACCES, kWritePermissionError},
    ErrnoStatus{EPERM, EPERM, kWritePermissionError},
    ErrnoStatus{ENOTSUP, ENOTSUP, kWritePermissionError},
    ErrnoStatus{EROFS, kVolumeLocked, kVolumeLocked},
    ErrnoStatus{EBUSY, kFileBusy, kFileBusy},
    ErrnoStatus{ETXTBSY, kFileBusy, kFileBusy},
    ErrnoStatus{EWOULDBLOCK, kFileBusy, kFileBusy},  // a lease, or a lock not given up in time
    ErrnoStatus{EIO, EIO, kIOError},
    ErrnoStatus{ERANGE, kIOError, kIOError},  // an attribute longer than any record of ours
    ErrnoStatus{ENOENT, kFileNotFound, kFileNotFound},  // or ENOENT itself: MissingNodeStatus
    ErrnoStatus{ESTALE, kFileNotFound, kFileNotFound},
    ErrnoStatus{ENOSPC, kDiskFull, kDiskFull},
    ErrnoStatus{EDQUOT, kDiskFull, kDiskFull},
};

const ErrnoStatus* RowOf(int error) {
    for (const ErrnoStatus& row : kErrnoStatuses) {
        if (row.error == error)
            return &row;
    }
    return nullptr;
}

PlatformStatus StoringStatus(int error) {
    const ErrnoStatus* row = RowOf(error);
    return row != nullptr ? row->storing : error;
}

// A missing last component inside an existing directory is a missing file;
// a missing directory on the way is a missing directory.
PlatformStatus MissingNodeStatus(const char* path) {
    std::string_view name(path);
    while (name.size() > 1 && name.back() == '/')
        name.remove_suffix(1);
    const size_t slash = name.rfind('/');
    char directory[PATH_MAX] = ".";
    if (slash != std::string_view::npos) {
        const size_t length = slash == 0 ? 1 : slash;
        if (length >= sizeof directory)
            return ENOENT;
        memcpy(directory, path, length);
        directory[length] = '\0';
    }
    struct stat status {};
    if (stat(directory, &status) == 0 && S_ISDIR(status.st_mode))
        return kFileNotFound;
    return ENOENT;
}

PlatformStatus ResolvingStatus(int error, const char* path) {
    if (error == ENOENT)
        return MissingNodeStatus(path);
    const ErrnoStatus* row = RowOf(error);
    return row != nullptr ? row->resolving : error;
}

// ---------------------------------------------------------------------------
// The service's record of one node, kept in the caller's NodeHandle.

enum class LockState : uint8_t {
    notTaken,  // not needed yet
    held,      // lockDescriptor holds the node's flock
    noRecord,  // neither file nor folder: the node carries no record, and nothing is locked
};

enum class RecordState : uint8_t {
    unread,
    none,         // the node has no record; its fields read as zero
    present,      // stored holds the node's record as read
    unsupported,  // the file system keeps no user attributes: reads as none, refuses a write
};

struct LinuxNode {
    const char* path;
    uint32_t options;
    int pathDescriptor;  // O_PATH, -1 until the node is looked up
    int lockDescriptor;  // -1 unless the lock is held
    LockState lock;
    RecordState record;
    bool examined;
    bool fileOrFolder;  // known once examined
    bool birthKnown;
    struct timespec mtime;  // as examined: what an undo puts back
    struct timespec birth;
    StoredRecordBytes stored;
};

static_assert(sizeof(LinuxNode) <= sizeof(NodeHandle{}.service));
static_assert(alignof(LinuxNode) <= alignof(NodeHandle));

LinuxNode& NodeOf(NodeHandle* handle) {
    return *std::launder(reinterpret_cast<LinuxNode*>(handle->service));
}

bool ForReading(const LinuxNode& node) {
    return (node.options & kResolveForReading) != 0;
}

UpdateStepHook gUpdateStepHook = nullptr;

// 0 to go on with the step, or the errno that the step is to fail with.
int FaultBefore(UpdateStep step) {
    return gUpdateStepHook != nullptr ? gUpdateStepHook(step) : 0;
}

// The directory of this process's descriptors, opened once it is needed
// and kept. (A plain global rather than a function's static: the program
// needs nothing of the C++ runtime, which keeps its start-up short.)
int gDescriptorDirectory = -1;

int DescriptorDirectory() {
    if (gDescriptorDirectory < 0)
        gDescriptorDirectory = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return gDescriptorDirectory;
}

struct DescriptorName {
    char text[32];
};

// "/proc/self/fd/" and the number, or the number alone after the prefix.
constexpr char kDescriptorPrefix[] = "/proc/self/fd/";
constexpr size_t kPrefixLength = sizeof kDescriptorPrefix - 1;

DescriptorName ProcPathOf(int descriptor) {
    DescriptorName path{};
    memcpy(path.text, kDescriptorPrefix, kPrefixLength);
    char digits[12];
    size_t count = 0;
    auto number = static_cast<unsigned>(descriptor);
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    for (size_t i = 0; i < count; ++i)
        path.text[kPrefixLength + i] = digits[count - 1 - i];
    return path;
}

// The descriptor's name in the directory /proc/self/fd.
const char* NameIn(const DescriptorName& path) {
    return path.text + kPrefixLength;
}

WideDateTime WideFromTimespec(const struct timespec& time) {
    const int64_t seconds = static_cast<int64_t>(time.tv_sec) + kSecondsFrom1904;
    if (seconds < 0)
        return WideDateTime{0, 0, 0};
    const auto fraction = static_cast<uint16_t>(static_cast<int64_t>(time.tv_nsec) * 65536 / 1000000000);
    return WideFromSeconds(seconds, fraction);
}

struct timespec TimespecFromWide(const WideDateTime& date) {
    const int64_t seconds = WideSeconds(date) - kSecondsFrom1904;
    struct timespec time {};
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>(int64_t{date.fraction} * 1000000000 / 65536);
    return time;
}

struct timespec TimespecFromStatx(const struct statx_timestamp& stamp) {
    struct timespec time {};
    time.tv_sec = static_cast<time_t>(stamp.tv_sec);
    time.tv_nsec = static_cast<long>(stamp.tv_nsec);
    return time;
}

// ---------------------------------------------------------------------------
// The steps.

PlatformStatus Resolve(LinuxNode& node) {
    if (node.pathDescriptor >= 0)
        return 0;
    if (const int fault = FaultBefore(UpdateStep::resolve))
        return ResolvingStatus(fault, node.path);
    const int flags = O_PATH | O_CLOEXEC | ((node.options & kResolveLinkItself) ? O_NOFOLLOW : 0);
    const int descriptor = open(node.path, flags);
    if (descriptor < 0)
        return ResolvingStatus(errno, node.path);
    node.pathDescriptor = descriptor;
    return 0;
}

// What an examination asks of a node.
constexpr unsigned kExamineMask = STATX_TYPE | STATX_MTIME | STATX_BTIME;

void TakeExamination(LinuxNode& node, const struct statx& status) {
    node.examined = true;
    node.fileOrFolder = S_ISREG(status.stx_mode) || S_ISDIR(status.stx_mode);
    node.mtime = TimespecFromStatx(status.stx_mtime);
    node.birthKnown = (status.stx_mask & STATX_BTIME) != 0;
    node.birth = TimespecFromStatx(status.stx_btime);
}

PlatformStatus Examine(LinuxNode& node) {
    if (node.examined)
        return 0;
    if (const PlatformStatus found = Resolve(node); found != 0)
        return found;
    if (const int fault = FaultBefore(UpdateStep::examine))
        return StoringStatus(fault);
    struct statx status {};
    if (statx(node.pathDescriptor, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kExamineMask, &status) != 0)
        return StoringStatus(errno);
    TakeExamination(node, status);
    return 0;
}

// Opens the node again through its descriptor, for reading, or for writing
// where reading is refused; the flags neither truncate nor create, and never
// wait for a lease.
PlatformStatus OpenForLock(const LinuxNode& node, int* descriptor) {
    const int directory = DescriptorDirectory();
    if (directory < 0)
        return StoringStatus(errno);
    const DescriptorName path = ProcPathOf(node.pathDescriptor);
    constexpr int kFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    *descriptor = openat(directory, NameIn(path), O_RDONLY | kFlags);
    if (*descriptor >= 0)
        return 0;
    const int readRefused = errno;
    if (readRefused != EACCES && readRefused != EPERM)
        return StoringStatus(readRefused);
    *descriptor = openat(directory, NameIn(path), O_WRONLY | kFlags);
    return *descriptor >= 0 ? 0 : StoringStatus(readRefused);
}

int64_t MonotonicNs() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void Pause(int64_t nanoseconds) {
    struct timespec left {};
    left.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    left.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Takes the exclusive lock, waiting at most kLockWaitNs for whoever holds it.
PlatformStatus WaitForLock(int descriptor) {
    int64_t pause = kFirstPauseNs;
    int64_t deadline = -1;
    for (;;) {
        const int fault = FaultBefore(UpdateStep::tryLock);
        if (fault == 0 && flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return 0;
        const int error = fault != 0 ? fault : errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK)
            return StoringStatus(error);
        const int64_t now = MonotonicNs();
        if (deadline < 0)
            deadline = now + kLockWaitNs;
        if (now >= deadline)
            return kFileBusy;
        Pause(std::min(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPauseNs);
    }
}

PlatformStatus TakeLock(LinuxNode& node) {
    if (node.lock != LockState::notTaken)
        return 0;
    if (const PlatformStatus examined = Examine(node); examined != 0)
        return examined;
    if (!node.fileOrFolder) {
        node.lock = LockState::noRecord;
        return 0;
    }
    if (const int fault = FaultBefore(UpdateStep::lock))
        return StoringStatus(fault);
    int descriptor = -1;
    if (const PlatformStatus opened = OpenForLock(node, &descriptor); opened != 0)
        return opened;
    if (const PlatformStatus locked = WaitForLock(descriptor); locked != 0) {
        close(descriptor);
        return locked;
    }
    node.lockDescriptor = descriptor;
    node.lock = LockState::held;
    return 0;
}

// Takes what one read of the attribute gave (length, or -1 and error) as the
// node's record. An attribute that is not a record of ours is refused, and
// never written over.
PlatformStatus TakeRecord(LinuxNode& node, const uint8_t* buffer, ssize_t length, int error) {
    if (length < 0 && (error == ENODATA || error == ENOTSUP)) {
        node.record = error == ENODATA ? RecordState::none : RecordState::unsupported;
        return 0;
    }
    if (length < 0)
        return StoringStatus(error);
    NodeRecord check{};
    if (!DecodeStoredRecord(buffer, static_cast<size_t>(length), &check))
        return kIOError;
    memcpy(node.stored.data(), buffer, kStoredRecordSize);
    node.record = RecordState::present;
    return 0;
}

// Reads the record of a node that is only read through its descriptor: the
// attribute by the descriptor's /proc path, the node never opened.
PlatformStatus ReadThroughDescriptor(LinuxNode& node) {
    if (const PlatformStatus examined = Examine(node); examined != 0)
        return examined;
    uint8_t buffer[kStoredRecordSize + 1];
    const ssize_t length = getxattr(ProcPathOf(node.pathDescriptor).text, kStoredRecordName, buffer, sizeof buffer);
    return TakeRecord(node, buffer, length, errno);
}

bool SameNodeUnchanged(const struct statx& before, const struct statx& after) {
    return before.stx_dev_major == after.stx_dev_major && before.stx_dev_minor == after.stx_dev_minor &&
           before.stx_ino == after.stx_ino && before.stx_ctime.tv_sec == after.stx_ctime.tv_sec &&
           before.stx_ctime.tv_nsec == after.stx_ctime.tv_nsec;
}

// Reads the record and the times of a node that is only read in three calls
// by its path: statx, the attribute, statx again. The same node, unchanged,
// on both sides (its device, inode and change time, which a rename or an
// unlink of it moves too) means that the attribute read between them is
// that node's. A read through a descriptor takes four calls, and reading
// the attribute by the descriptor's /proc path alone costs three times a
// read by name. Where the path changed meanwhile, the node is read again
// through a descriptor.
PlatformStatus ReadByPath(LinuxNode& node) {
    const bool linkItself = (node.options & kResolveLinkItself) != 0;
    const int flags = linkItself ? AT_SYMLINK_NOFOLLOW : 0;
    constexpr unsigned kIdentity = STATX_INO | STATX_CTIME;
    struct statx before {};
    if (statx(AT_FDCWD, node.path, flags, kExamineMask | kIdentity, &before) != 0)
        return ResolvingStatus(errno, node.path);
    uint8_t buffer[kStoredRecordSize + 1];
    const int fault = FaultBefore(UpdateStep::readRecord);
    ssize_t length = -1;
    if (fault == 0)
        length = linkItself ? lgetxattr(node.path, kStoredRecordName, buffer, sizeof buffer)
                            : getxattr(node.path, kStoredRecordName, buffer, sizeof buffer);
    const int error = fault != 0 ? fault : errno;
    struct statx after {};
    if (statx(AT_FDCWD, node.path, flags, kIdentity, &after) != 0 || !SameNodeUnchanged(before, after))
        return ReadThroughDescriptor(node);
    TakeExamination(node, before);
    return TakeRecord(node, buffer, length, error);
}

// Brings the node's record into the handle, once: for an update under the
// node's lock, taken first.
PlatformStatus LoadRecord(LinuxNode& node) {
    if (node.record != RecordState::unread)
        return 0;
    if (ForReading(node))
        return ReadByPath(node);
    if (const PlatformStatus locked = TakeLock(node); locked != 0)
        return locked;
    if (node.lock == LockState::noRecord) {
        node.record = RecordState::none;
        return 0;
    }
    if (const int fault = FaultBefore(UpdateStep::readRecord))
        return StoringStatus(fault);
    uint8_t buffer[kStoredRecordSize + 1];
    const ssize_t length = fgetxattr(node.lockDescriptor, kStoredRecordName, buffer, sizeof buffer);
    return TakeRecord(node, buffer, length, errno);
}

// The stored fields as the handle last saw them; all zero without a record.
NodeRecord StoredFields(const LinuxNode& node) {
    NodeRecord record{};
    if (node.record == RecordState::present)
        DecodeStoredRecord(node.stored.data(), node.stored.size(), &record);
    return record;
}

PlatformStatus StoreRecord(LinuxNode& node, const StoredRecordBytes& bytes) {
    if (const int fault = FaultBefore(UpdateStep::storeRecord))
        return StoringStatus(fault);
    if (fsetxattr(node.lockDescriptor, kStoredRecordName, bytes.data(), bytes.size(), 0) != 0)
        return StoringStatus(errno);
    node.stored = bytes;
    node.record = RecordState::present;
    return 0;
}

PlatformStatus SetTimes(const LinuxNode& node, UpdateStep step, const struct timespec& mtime) {
    if (const int fault = FaultBefore(step))
        return StoringStatus(fault);
    const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
    if (utimensat(node.pathDescriptor, "", times, AT_EMPTY_PATH) != 0)
        return StoringStatus(errno);
    return 0;
}

// A date alone: one utimensat by path finds the node and sets its mtime in
// one step, so the node found is the node written. Only when that fails is
// the node looked up on its own, for the status that says why, and the date
// set through it.
PlatformStatus SetModificationDateByPath(LinuxNode& node, const WideDateTime& date) {
    const struct timespec mtime = TimespecFromWide(date);
    const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
    const int flags = (node.options & kResolveLinkItself) ? AT_SYMLINK_NOFOLLOW : 0;
    if (FaultBefore(UpdateStep::setModificationDate) == 0 && utimensat(AT_FDCWD, node.path, times, flags) == 0)
        return 0;
    if (const PlatformStatus found = Resolve(node); found != 0)
        return found;
    return SetTimes(node, UpdateStep::setModificationDate, mtime);
}

// The record's fields that mask selects, merged into the record as stored,
// and the mtime: the mtime first, then the record, and the old mtime put
// back when the record cannot be stored. Whether the record can be stored
// at all is settled before anything is written.
PlatformStatus Update(LinuxNode& node, NodeFieldMask mask, const NodeRecord& record) {
    const NodeFieldMask storedMask = mask & kStoredFields;
    StoredRecordBytes bytes{};
    if (storedMask != 0) {
        if (const PlatformStatus loaded = LoadRecord(node); loaded != 0)
            return loaded;
        if (node.lock == LockState::noRecord || node.record == RecordState::unsupported)
            return kWritePermissionError;
        NodeRecord merged = StoredFields(node);
        CopyNodeFields(storedMask, record, &merged);
        bytes = EncodeStoredRecord(merged);
    } else if (const PlatformStatus found = Resolve(node); found != 0) {
        return found;
    }
    const bool setsMtime = (mask & kModificationDateField) != 0;
    const struct timespec mtime = TimespecFromWide(record.modificationDate);
    if (setsMtime) {
        if (const PlatformStatus set = SetTimes(node, UpdateStep::setModificationDate, mtime); set != 0)
            return set;
    }
    if (storedMask != 0) {
        if (const PlatformStatus stored = StoreRecord(node, bytes); stored != 0) {
            if (setsMtime)
                SetTimes(node, UpdateStep::restoreModificationDate, node.mtime);
            return stored;
        }
    }
    if (setsMtime)
        node.mtime = mtime;  // what a later undo through this handle puts back
    return 0;
}

}  // namespace

void SetUpdateStepHook(UpdateStepHook hook) {
    gUpdateStepHook = hook;
}

PlatformStatus ResolveNode(const char* path, uint32_t options, NodeHandle* handle) {
    new (handle->service) LinuxNode{path, options, -1, -1, LockState::notTaken, RecordState::unread, false, false,
                                    false, {}, {}, {}};
    return 0;
}

PlatformStatus ReadNodeFields(NodeHandle* handle, NodeFieldMask mask, NodeRecord* record, bool* stored) {
    LinuxNode& node = NodeOf(handle);
    if (mask & kStoredFields) {
        if (const PlatformStatus loaded = LoadRecord(node); loaded != 0)
            return loaded;
        CopyNodeFields(mask & kStoredFields, StoredFields(node), record);
        if (stored != nullptr)
            *stored = node.record == RecordState::present;
    }
    if (mask & kModificationDateField) {
        if (const PlatformStatus examined = Examine(node); examined != 0)
            return examined;
        record->modificationDate = WideFromTimespec(node.mtime);
    }
    return 0;
}

PlatformStatus ReadBirthTime(NodeHandle* handle, WideDateTime* birth) {
    LinuxNode& node = NodeOf(handle);
    *birth = WideDateTime{};
    if (const PlatformStatus examined = Examine(node); examined != 0)
        return examined;
    if (node.birthKnown)
        *birth = WideFromTimespec(node.birth);
    return 0;
}

PlatformStatus WriteNodeFields(NodeHandle* handle, NodeFieldMask mask, const NodeRecord* record) {
    LinuxNode& node = NodeOf(handle);
    if (ForReading(node))  // never an update without the lock
        return kWritePermissionError;
    if (mask == 0)  // nothing to write, but the path must still lead to a node
        return Resolve(node);
    if (mask == kModificationDateField && node.pathDescriptor < 0)
        return SetModificationDateByPath(node, record->modificationDate);
    return Update(node, mask, *record);
}

void ReleaseNode(NodeHandle* handle) {
    LinuxNode& node = NodeOf(handle);
    if (node.lockDescriptor >= 0)
        close(node.lockDescriptor);
    if (node.pathDescriptor >= 0)
        close(node.pathDescriptor);
    node.lockDescriptor = -1;
    node.pathDescriptor = -1;
}
