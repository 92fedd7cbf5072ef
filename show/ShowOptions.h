// VornikShow's command line: what to show of each file and how, and its
// usage text.
#pragma once

#include <cstdint>
#include <cstdio>

#include "catalog/Verdict.h"

// What is shown of each operand: the whole block, one value alone, one line
// of the list, or the commands that give the operand its record back; or,
// for --check, how the files named by a script differ from it.
enum class ShowMode : uint8_t {
    block,
    attributes,
    creator,
    creationDate,
    modificationDate,
    type,
    list,
    script,
    check
};

struct ShowRequest {
    ShowMode mode;
    bool endWithNul;        // -0: each operand's output ends in a zero byte, not a newline
    bool walk;              // -R: folders among the operands are walked
    bool verbose;           // -v: --check prints a line for each file that matches too
    const char* checkFile;  // --check FILE: the script to check the files against
    const char* newName;    // --as NEW: the script gives NEW the one operand's record
    const char* namesFile;  // --files0-from FILE: the operands, each ended by a zero byte
};

// Fills request from the options before the first operand (getopt_long:
// short options bundle, long ones may be abbreviated, "--" ends them, and
// the first argument that is not an option ends them too). -h and
// --version end the run with status 0; --date, which stands alone, prints
// how Vornik reads TEXT and ends the run with 0, or with 2 after Vornik's
// own message when it refuses TEXT. An unknown option, two different modes,
// options that do not go together, or operands missing or where none may be
// given end it with status 1, the message and the usage on standard error.
RunVerdict ParseShowOptions(ShowRequest& request, int32_t argc, char** argv);

// Writes the usage text to stream.
void PrintShowUsage(FILE* stream);
