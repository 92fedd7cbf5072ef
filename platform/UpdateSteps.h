// A seam between the steps of an update, for tests that must place a fault
// exactly there (a refused mtime after the lock was taken, a full disk at the
// record's write, a failed undo), where no sleep or second process could.
#pragma once

#include "catalog/CatalogService.h"

// The steps, in the order in which an update takes them.
enum class UpdateStep {
    readMountTable,           // the mount table is about to be read, for a date alone
    pollMountTable,           // the kernel is about to be asked whether that table changed
    resolve,                  // the path is about to be looked up
    examine,                  // the node's kind and times are about to be read
    askFileSystem,            // the file system of a device not met before is about to be asked its kind
    lock,                     // the node is about to be opened for its lock
    tryLock,                  // the lock is about to be tried, once per try
    readRecord,               // the attribute is about to be read
    setModificationDate,      // the mtime is about to be set
    confirmModificationDate,  // the mtime is about to be read back from the file system
    storeRecord,              // the attribute is about to be replaced
    restoreModificationDate,  // the old times are about to be put back after a failure
};

// Called before each step; a non-zero errno makes the step fail with that
// error, as if the system had refused it. A step is one system call, or the
// few that make it together (the mount table's open and reads, the lock's
// reopen). A step that only learns what a file system keeps
// (readMountTable, pollMountTable, askFileSystem) fails safe: refused, it
// makes the update give both times and read the mtime back.
using UpdateStepHook = int (*)(UpdateStep step);

// Installs a hook, or none with nullptr, and forgets what the service
// learned of the file systems, so that the next update learns it again
// through the hook. Not for use by the program itself.
void SetUpdateStepHook(UpdateStepHook hook);
