// --script: a script for sh that gives each file its record back through
// Vornik's own options, for a copy that lost it (a git checkout, cp -p, an
// unzipped archive):
//
//     #!/bin/sh
//     ...
//     TZ=UTC0
//     export TZ
//     vornik_status=${vornik_status:-0}
//     Vornik -t 'TEXT' -c 'ttxt' -a 'abcdeimnLstVz' -d '12/26/2007 03:30:00 AM' -m '07/04/2020 04:00:00 PM' 'notes.txt' || vornik_status=2
//     (exit "$vornik_status")
//
// Dates are universal time under TZ=UTC0, so that no zone's rules shift
// them; names and values are quoted for sh, and a name that begins with "-"
// is written "./-name", since Vornik would take it for an option.
#pragma once

#include "show/ShowFormat.h"

// The lines before the first file's: the interpreter, what the script is,
// the zone, the status. Scripts printed in parts (xargs) may be joined: the
// status carries over.
void PrintScriptHead();

// The commands for one node. A node with a record gets -t, -c, -a with every
// letter of the build, -d where a creation date was given, and -m from its
// mtime. A node without a record gets -m alone, after a comment: Vornik
// would make a record for any other option. What no option can carry (bits
// that no letter names, the bytes kept as found, a fraction of a second, a
// zero byte inside a code, a date outside the range Vornik takes) is named
// in a comment before the command and on standard error; then the result is
// false.
bool PrintScriptLines(const char* path, const ShownNode& node);

// The last line: the script's exit status, 2 when Vornik failed on a file.
void PrintScriptTail();
