// A seam in the reader of records, for tests that must change a tree exactly
// between a node's examination and the read of its record, where no sleep
// or second process could.
#pragma once

// Called with the entry's name after an entry of a folder was examined by
// its name, before its record is read by that name.
using ReadStepHook = void (*)(const char* name);

// Installs a hook, or none with nullptr. Not for use by the program itself.
void SetReadStepHook(ReadStepHook hook);
