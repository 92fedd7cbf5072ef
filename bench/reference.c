// The least work per file that each route of the catalog update needs, for
// the benchmark to hold Vornik against: one mode per route, the file names as
// the arguments (given through xargs, as Vornik's are). Codes and flags are a
// read-modify-write of the 44-byte record (type TEXT, creator ttxt, the
// invisible flag set), as `Vornik -t TEXT -c ttxt -a V` does; the date is
// 1/2/2003 00:00 local time, as `Vornik -m 1/2/2003`.
//
//   xattr-rdonly  open(O_RDONLY|O_NONBLOCK) + fgetxattr + fsetxattr + close
//   xattr-proc    open(O_PATH) + getxattr/setxattr on /proc/self/fd/N + close
//   xattr-lock    open(O_PATH) + fstat + openat(/proc/self/fd, "N", O_RDONLY)
//                 + flock(LOCK_EX|LOCK_NB) + fgetxattr + fsetxattr + close
//                 + close; nodes other than files and folders take the /proc
//                 path calls
//   mtime-path    utimensat(AT_FDCWD, name, times, 0): a date alone, the node
//                 found and written in one call
//   both          xattr-lock with utimensat on the O_PATH descriptor before
//                 the closes
//   letter MASK VALUE
//                 xattr-lock, but the change is the display flags MASK set to
//                 VALUE (hexadecimal): two runs at once, each with a letter
//                 of its own, must lose no update
//   check MASK VALUE
//                 reads every record by path and counts those whose display
//                 flags under MASK are not VALUE; prints the count, and exits
//                 1 when it is not 0
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

enum { kRecordSize = 44, kDisplayFlagsAt = 20 };
static const char kRecordName[] = "user.vornik.catalog";

static struct timespec gTimes[2];
static int gProcDescriptors = -1;
static unsigned gLetterMask, gLetterValue;

static unsigned DisplayFlags(const unsigned char* record) {
    return (unsigned)record[kDisplayFlagsAt] << 8 | record[kDisplayFlagsAt + 1];
}

// The record as read, or an empty one for a node without a record.
static int Start(unsigned char* record, ssize_t length) {
    if (length < 0) {
        if (errno != ENODATA && errno != ENOTSUP)
            return -1;
        memset(record, 0, kRecordSize);
        record[0] = 1;
    } else if (length != kRecordSize || record[0] != 1) {
        errno = EIO;
        return -1;
    }
    return 0;
}

static void MergeCodes(unsigned char* record) {
    memcpy(record + 12, "TEXT", 4);
    memcpy(record + 16, "ttxt", 4);
    record[kDisplayFlagsAt] |= 0x40;
}

static void MergeLetter(unsigned char* record) {
    const unsigned flags = (DisplayFlags(record) & ~gLetterMask) | gLetterValue;
    record[kDisplayFlagsAt] = (unsigned char)(flags >> 8);
    record[kDisplayFlagsAt + 1] = (unsigned char)flags;
}

static void (*gMerge)(unsigned char*) = MergeCodes;

static int ByDescriptor(int fd) {
    unsigned char record[kRecordSize + 1];
    if (Start(record, fgetxattr(fd, kRecordName, record, sizeof record)) != 0)
        return -1;
    gMerge(record);
    return fsetxattr(fd, kRecordName, record, kRecordSize, 0);
}

static int ByProcPath(int fd) {
    char path[32];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    unsigned char record[kRecordSize + 1];
    if (Start(record, getxattr(path, kRecordName, record, sizeof record)) != 0)
        return -1;
    gMerge(record);
    return setxattr(path, kRecordName, record, kRecordSize, 0);
}

// The lock is tried without blocking, and again after pauses that double
// from 0.1 ms to 50 ms for at most some two seconds, as Vornik waits for it.
static int Lock(int fd) {
    long pause = 100000, waited = 0;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return -1;
        if (waited >= 2000000000L)
            return -1;
        const struct timespec interval = {0, pause};
        nanosleep(&interval, NULL);
        waited += pause;
        pause = pause * 2 < 50000000L ? pause * 2 : 50000000L;
    }
}

// Files and folders are reopened for reading through the descriptor's /proc
// entry (no second lookup of the name) and locked; other kinds are never
// opened, and take the path calls on the O_PATH descriptor.
static int Locked(int fd, int withDate) {
    struct stat status;
    if (fstat(fd, &status) != 0)
        return -1;
    int result;
    if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
        char number[16];
        snprintf(number, sizeof number, "%d", fd);
        const int reopened = openat(gProcDescriptors, number, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (reopened < 0)
            return -1;
        result = Lock(reopened);
        if (result == 0)
            result = ByDescriptor(reopened);
        if (result == 0 && withDate)
            result = utimensat(fd, "", gTimes, AT_EMPTY_PATH);
        close(reopened);
    } else {
        result = ByProcPath(fd);
        if (result == 0 && withDate)
            result = utimensat(fd, "", gTimes, AT_EMPTY_PATH);
    }
    return result;
}

static int ReadOnly(int fd) {
    return ByDescriptor(fd);
}

static int LockedCodes(int fd) {
    return Locked(fd, 0);
}

static int LockedBoth(int fd) {
    return Locked(fd, 1);
}

static int Open(const char* name, int flags, int (*update)(int)) {
    const int fd = open(name, flags | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int result = update(fd);
    close(fd);
    return result;
}

static int UpdateRdonly(const char* name) {
    return Open(name, O_RDONLY | O_NONBLOCK, ReadOnly);
}

static int UpdateProc(const char* name) {
    return Open(name, O_PATH, ByProcPath);
}

static int UpdateLocked(const char* name) {
    return Open(name, O_PATH, LockedCodes);
}

static int UpdateBoth(const char* name) {
    return Open(name, O_PATH, LockedBoth);
}

static int DateByPath(const char* name) {
    return utimensat(AT_FDCWD, name, gTimes, 0);
}

static int gMismatches = 0;

static int Check(const char* name) {
    unsigned char record[kRecordSize + 1];
    if (Start(record, getxattr(name, kRecordName, record, sizeof record)) != 0)
        return -1;
    if ((DisplayFlags(record) & gLetterMask) != gLetterValue)
        ++gMismatches;
    return 0;
}

struct Mode {
    const char* name;
    int parameters;  // words after the mode's name before the files
    int (*update)(const char* name);
};

static const struct Mode kModes[] = {
    {"xattr-rdonly", 0, UpdateRdonly}, {"xattr-proc", 0, UpdateProc}, {"xattr-lock", 0, UpdateLocked},
    {"mtime-path", 0, DateByPath},     {"both", 0, UpdateBoth},       {"letter", 2, UpdateLocked},
    {"check", 2, Check},
};

int main(int argc, char** argv) {
    const struct Mode* mode = NULL;
    for (size_t i = 0; argc > 1 && i < sizeof kModes / sizeof kModes[0]; ++i) {
        if (strcmp(argv[1], kModes[i].name) == 0)
            mode = &kModes[i];
    }
    if (mode == NULL || argc < 2 + mode->parameters) {
        fputs("usage: reference xattr-rdonly|xattr-proc|xattr-lock|mtime-path|both file...\n"
              "       reference letter|check MASK VALUE file...\n",
              stderr);
        return 1;
    }
    if (mode->parameters == 2) {
        gLetterMask = (unsigned)strtoul(argv[2], NULL, 16);
        gLetterValue = (unsigned)strtoul(argv[3], NULL, 16);
        gMerge = MergeLetter;
    }
    struct tm local = {.tm_year = 2003 - 1900, .tm_mon = 0, .tm_mday = 2, .tm_isdst = -1};
    gTimes[0].tv_nsec = UTIME_OMIT;
    gTimes[1].tv_sec = mktime(&local);
    gProcDescriptors = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (gProcDescriptors < 0) {
        perror("/proc/self/fd");
        return 1;
    }
    int failed = 0;
    for (int i = 2 + mode->parameters; i < argc; ++i) {
        if (mode->update(argv[i]) != 0) {
            fprintf(stderr, "%s: %s\n", argv[i], strerror(errno));
            failed = 1;
        }
    }
    if (mode->update == Check) {
        printf("%d\n", gMismatches);
        failed |= gMismatches != 0;
    }
    return failed;
}
