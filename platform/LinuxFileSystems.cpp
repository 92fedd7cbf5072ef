// Which file systems keep every date exactly as it is given. Where a node's
// file system does, one utimensat sets its mtime and nothing needs to be read
// back; where it may not (FAT keeps 2-second steps from 1980 on, FUSE
// drivers of libfuse 2 drop an mtime given without an access time, a
// network file system keeps what its server keeps), the mtime is given with
// the access time and confirmed (LinuxModificationDate.cpp).
//
// A FUSE driver of a block device (exfat-fuse, ntfs-3g) may answer with the
// time it was given while it writes another one to the disk: exfat-fuse
// keeps 1975 in memory and 1980-01-01 on the disk. No read can tell, so such
// a driver is given no date before the first that FAT and exFAT keep in every
// zone (LinuxModificationDate.cpp).
//
// Two things are learned, each once a run: for a date alone, whether every
// file system in the mount table keeps dates exactly, since only then can one
// utimensat by path be trusted wherever the path leads (the table is kept
// open, and read again when the kernel says that it changed, looked at no
// more than once a millisecond); and for a node already examined, whether
// the file system of its device does (fstatfs, once a device).

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/LinuxNode.h"

namespace {

struct KeepingFileSystem {
    std::string_view type;  // as the mount table names it
    uint32_t magic;         // as statfs gives it
};

// Each keeps an mtime as given, to the nanosecond where it keeps fractions,
// over every date that Vornik sets (1904 to 2038: ext2 and ext3 with 128-byte
// inodes keep 32-bit signed seconds, from 1901). The kernel's own in-memory
// file systems keep an inode's times as given too; they are in every mount
// table, and hold no user's files.
constexpr std::array kKeepingFileSystems{
    KeepingFileSystem{"ext4", EXT4_SUPER_MAGIC},
    KeepingFileSystem{"ext3", EXT4_SUPER_MAGIC},
    KeepingFileSystem{"ext2", EXT4_SUPER_MAGIC},
    KeepingFileSystem{"xfs", XFS_SUPER_MAGIC},
    KeepingFileSystem{"btrfs", BTRFS_SUPER_MAGIC},
    KeepingFileSystem{"tmpfs", TMPFS_MAGIC},
    KeepingFileSystem{"devtmpfs", TMPFS_MAGIC},
    KeepingFileSystem{"ramfs", RAMFS_MAGIC},
    KeepingFileSystem{"proc", PROC_SUPER_MAGIC},
    KeepingFileSystem{"sysfs", SYSFS_MAGIC},
    KeepingFileSystem{"devpts", DEVPTS_SUPER_MAGIC},
    KeepingFileSystem{"cgroup", CGROUP_SUPER_MAGIC},
    KeepingFileSystem{"cgroup2", CGROUP2_SUPER_MAGIC},
    KeepingFileSystem{"securityfs", SECURITYFS_MAGIC},
    KeepingFileSystem{"debugfs", DEBUGFS_MAGIC},
    KeepingFileSystem{"tracefs", TRACEFS_MAGIC},
    KeepingFileSystem{"bpf", BPF_FS_MAGIC},
    KeepingFileSystem{"pstore", PSTOREFS_MAGIC},
    KeepingFileSystem{"hugetlbfs", HUGETLBFS_MAGIC},
    KeepingFileSystem{"binfmt_misc", BINFMTFS_MAGIC},
    KeepingFileSystem{"nsfs", NSFS_MAGIC},
    KeepingFileSystem{"mqueue", 0x19800202},   // linux/magic.h has no name for these three
    KeepingFileSystem{"configfs", 0x62656570},
    KeepingFileSystem{"fusectl", 0x65735543},
};

// ---------------------------------------------------------------------------
// The mount table.

constexpr int64_t kTableLookNs = 1'000'000;

int gMountTable = -1;  // /proc/self/mountinfo, kept open: poll tells when it changed
bool gTableRead = false;
bool gEveryMountKeeps = false;
int64_t gTableLookedAt = 0;

// The table as last read. A table that does not fit is taken as one that
// holds a file system which may not keep dates.
char gTableText[64 * 1024];

bool KeepsDatesByType(std::string_view type) {
    for (const KeepingFileSystem& row : kKeepingFileSystems) {
        if (row.type == type)
            return true;
    }
    return false;
}

// Each line: "ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [FIELDS...] - TYPE
// SOURCE OPTIONS", blanks within a path written \040: the first " - " ends
// the fields.
bool EveryTypeKeepsDates(std::string_view table) {
    while (!table.empty()) {
        const size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
        const size_t separator = line.find(" - ");
        if (separator == std::string_view::npos)
            return false;
        line.remove_prefix(separator + 3);
        if (!KeepsDatesByType(line.substr(0, line.find(' '))))
            return false;
    }
    return true;
}

// Reads the whole table; false where it cannot be read whole.
bool ReadMountTable(bool* everyMountKeeps) {
    if (FaultBefore(UpdateStep::readMountTable) != 0)
        return false;
    if (gMountTable < 0)
        gMountTable = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (gMountTable < 0 || lseek(gMountTable, 0, SEEK_SET) != 0)
        return false;
    size_t length = 0;
    for (;;) {
        if (length == sizeof gTableText)
            return false;
        const ssize_t got = read(gMountTable, gTableText + length, sizeof gTableText - length);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        length += static_cast<size_t>(got);
    }
    *everyMountKeeps = EveryTypeKeepsDates(std::string_view(gTableText, length));
    return true;
}

// Whether the table is as it was when last read: the kernel marks a change
// as a priority event, and clears the mark when it reports it.
bool TableUnchanged() {
    if (FaultBefore(UpdateStep::pollMountTable) != 0)
        return false;
    struct pollfd table {gMountTable, POLLPRI, 0};
    return poll(&table, 1, 0) == 0;
}

// ---------------------------------------------------------------------------
// Devices.

struct DeviceKeeping {
    bool known;
    uint32_t major;
    uint32_t minor;
    TimeKeeping keeping;
};

// The devices that this run has met; a run over more of them asks again.
std::array<DeviceKeeping, 8> gDevices{};
size_t gNextDevice = 0;

}  // namespace

bool EveryMountKeepsDates() {
    const int64_t now = MonotonicNs();
    if (gTableRead && now - gTableLookedAt < kTableLookNs)
        return gEveryMountKeeps;
    gTableLookedAt = now;
    if (gTableRead && TableUnchanged())
        return gEveryMountKeeps;
    gTableRead = ReadMountTable(&gEveryMountKeeps);
    return gTableRead && gEveryMountKeeps;
}

TimeKeeping TimeKeepingOf(int descriptor, uint32_t deviceMajor, uint32_t deviceMinor) {
    for (const DeviceKeeping& device : gDevices) {
        if (device.known && device.major == deviceMajor && device.minor == deviceMinor)
            return device.keeping;
    }
    // A file system that cannot be asked is one whose dates are confirmed.
    if (FaultBefore(UpdateStep::askFileSystem) != 0)
        return TimeKeeping::checked;
    struct statfs facts {};
    if (fstatfs(descriptor, &facts) != 0)
        return TimeKeeping::checked;
    const auto magic = static_cast<uint32_t>(facts.f_type);
    TimeKeeping keeping = TimeKeeping::checked;
    for (const KeepingFileSystem& row : kKeepingFileSystems) {
        if (row.magic == magic)
            keeping = TimeKeeping::exact;
    }
    // A FUSE driver of a block device has that device's number; one of a
    // folder or a network, a number of the kernel's own (major 0).
    if (magic == FUSE_SUPER_MAGIC && deviceMajor != 0)
        keeping = TimeKeeping::checkedFrom1980;
    gDevices[gNextDevice] = DeviceKeeping{true, deviceMajor, deviceMinor, keeping};
    gNextDevice = (gNextDevice + 1) % gDevices.size();
    return keeping;
}

void ForgetFileSystems() {
    gTableRead = false;
    gDevices = {};
    gNextDevice = 0;
}
