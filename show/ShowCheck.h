// --check FILE: the files that a script of --script names, compared with
// what the script would give them, in the manner of sha256sum -c.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog/RecordReader.h"
#include "catalog/Verdict.h"

// What one command of a script gives one file.
struct ScriptedNode {
    bool record;          // the node had a record (-t, -c and -a are given)
    bool created;         // -d is given
    bool modified;        // -m is given
    uint32_t type;        // the code that -t gives, zeros after its bytes
    uint32_t creator;
    char letters[16];     // -a's letters, every one of the build
    int64_t createdAt;    // instants, seconds since 1970
    int64_t modifiedAt;
    std::string_view name;  // as the command names it (a leading "-" written "./-")
};

// What a line (or, for a name that holds a newline, several) of a script
// is: a line of the head or the tail, "# no record", "# not carried: ...",
// a command, or something that --script never writes.
enum class ScriptLine : uint8_t { fixed, noRecord, notCarried, command, foreign };

// Reads one whole line of a script, without its newline. A command's values
// are unquoted into room (at least as large as the line), each ended by a
// zero byte, and node points into it.
ScriptLine ReadScriptLine(std::string_view line, ScriptedNode* node, char* room);

// Whether a line read so far ends inside a quoted value: the command goes
// on after the newline.
bool EndsInsideQuotes(std::string_view line);

// What differs between a node as read and what the command would give it,
// written into text as ", "-separated parts ("record lost", "type",
// "modified", ...); empty when nothing differs.
struct Differences {
    char text[96];
};
Differences CompareWithScript(const ScriptedNode& scripted, const NodeReading& node);

// Checks each file that the script file names (standard input for "-"): one
// line "NAME: FAILED: what" on standard output for each that differs, and
// with verbose "NAME: OK" for each that matches; a summary on standard
// error. Returns 0 when all match, 1 when any differs or cannot be read, 2
// when file cannot be read or holds a line that --script does not write.
ExitStatus CheckScript(const char* file, bool verbose);
