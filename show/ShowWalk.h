// -R: the tree below a folder among the operands, as lsattr -R and
// getfattr -R walk it.
#pragma once

#include "show/ShowOperands.h"

// When operand names a folder (a symbolic link operand is followed to it),
// shows each node below it: the entries of a folder in the order of the
// bytes of their names, each folder's entries right after the folder. A
// symbolic link met in the walk is left out: it has no record of its own,
// and what it points to is shown where it lies, if inside the tree. Other
// nodes (FIFOs, devices) are shown. A folder that cannot be listed gets an
// error line with its errno, and the walk goes on.
void WalkFolder(ShowRun* run, const char* operand);
