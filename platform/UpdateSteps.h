// A seam between the steps of an update, for tests that must place a fault
// exactly there (a refused mtime after the lock was taken, a full disk at the
// record's write, a failed undo), where no sleep or second process could.
#pragma once

#include "catalog/CatalogService.h"

// The steps, in the order in which an update takes them.
enum class UpdateStep {
    resolve,                  // the path is about to be looked up
    examine,                  // the node's kind and times are about to be read
    lock,                     // the node is about to be opened for its lock
    tryLock,                  // the lock is about to be tried, once per try
    readRecord,               // the attribute is about to be read (also by a handle for reading)
    setModificationDate,      // the mtime is about to be set
    storeRecord,              // the attribute is about to be replaced
    restoreModificationDate,  // the mtime is about to be put back after a failed store
};

// Called before each step; a non-zero errno makes the step fail with that
// error, as if the system had refused it.
using UpdateStepHook = int (*)(UpdateStep step);

// Installs a hook, or none with nullptr. Not for use by the program itself.
void SetUpdateStepHook(UpdateStepHook hook);
