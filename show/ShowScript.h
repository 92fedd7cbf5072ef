// --script: a script for sh that gives each file its record back through
// Vornik's own options, for a copy that lost it (a git checkout, cp -p, an
// unzipped archive):
//
//     #!/bin/sh
//     ...
//     LC_ALL=C
//     export LC_ALL
//     TZ=UTC0
//     export TZ
//     command -v Vornik >/dev/null 2>&1 || { ...; exit 2; }
//     vornik_status=${vornik_status:-0}
//     Vornik -t 'TEXT' -c 'ttxt' -a 'abcdeimnLstVz' -d '12/26/2007 03:30:00 AM' -m '07/04/2020 04:00:00 PM' 'notes.txt' || vornik_status=2
//     (exit "$vornik_status")
//
// The shell reads every quoted byte in the C locale, set before the first
// one, so that no locale's multibyte characters (GB18030 and BIG5 have
// second bytes that are quotes and backslashes to no shell, but lead bytes
// that swallow them to some) can move a quote. Dates are universal time
// under TZ=UTC0, so that no zone's rules shift them; names and values are
// quoted for sh, and a name that begins with "-" is written "./-name",
// since Vornik would take it for an option. No name is ever written in a
// comment, where a newline in it would end the comment.
//
// --check reads back exactly these lines, and nothing else: ShowCheck.cpp.
#pragma once

#include <string_view>

#include "catalog/RecordReader.h"

// The lines before the first file's, in order. Scripts printed in parts
// (xargs) may be joined: the status carries over.
inline constexpr std::string_view kScriptHead[] = {
    "#!/bin/sh",
    "# Gives each file its catalog record back; written by VornikShow --script.",
    "# Run it with sh in the folder where VornikShow ran, with Vornik on PATH;",
    "# VornikShow --check with this file tells which files differ from it.",
    "# Every quoted byte is read in the C locale and every date in universal",
    "# time, so that no locale or zone changes them. The exit status is 2 when",
    "# Vornik failed on a file.",
    "LC_ALL=C",
    "export LC_ALL",
    "TZ=UTC0",
    "export TZ",
    "command -v Vornik >/dev/null 2>&1 || { echo 'This script needs Vornik, which is not on PATH.' >&2; exit 2; }",
    "vornik_status=${vornik_status:-0}",
};

// The last line: the script's exit status, 2 when Vornik failed on a file.
inline constexpr std::string_view kScriptTail = "(exit \"$vornik_status\")";

// What comes before the command of a node without a record.
inline constexpr std::string_view kNoRecordLine = "# no record";

// What comes before the list of what a command does not carry.
inline constexpr std::string_view kNotCarriedLead = "# not carried: ";

// What ends every command.
inline constexpr std::string_view kCommandEnd = " || vornik_status=2";

void PrintScriptHead();

// The commands that give the node at target what node holds (target is the
// path that was read, or the NEW of --as; read names the node read in
// messages). A node with a record gets -t, -c, -a with every letter of the
// build and -d with its creation date (1904-01-01 00:00:00, which Vornik
// stores as the date never given, where none was given), and -m from its
// mtime. A node without a record gets -m alone, after a comment: Vornik
// would make a record for any other option. A node for which no option is
// left gets ": 'name'", which does nothing but name it for --check. What
// no option can carry (bits that no letter names, the bytes kept as found,
// the reserved byte, a fraction of a second, a zero byte inside a code, a
// date outside the range Vornik takes) is named in a comment before the
// command and on standard error; then the result is false.
bool PrintScriptLines(const char* target, const char* read, const NodeReading& node);

void PrintScriptTail();
