// A seam in the reader of records, for tests that must change a tree exactly
// between a node's examination and the read of its record, where no sleep
// or second process could.
#pragma once

// Called with the entry's name after an entry of a folder was examined by
// its name, before its record is read by that name; a non-zero errno makes
// that read fail with it, as if the system had refused it.
using ReadStepHook = int (*)(const char* name);

// Installs a hook, or none with nullptr, and forgets what the reader learned
// in the run (whether the kernel has getxattrat, whether a folder refused
// to keep its access time). Not for use by the program itself.
void SetReadStepHook(ReadStepHook hook);
