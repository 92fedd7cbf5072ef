// VornikShow's command line: what to show of each file and how, and its
// usage text.
#pragma once

#include <cstdint>
#include <cstdio>

#include "catalog/Verdict.h"

// What is shown of each operand: the whole block, one value alone, one line
// of the list, or the commands that give the operand its record back.
enum class ShowMode : uint8_t { block, attributes, creator, creationDate, modificationDate, type, list, script };

struct ShowRequest {
    ShowMode mode;
    bool endWithNul;  // -0: each operand's output ends in a zero byte, not a newline
    bool walk;        // -R: folders among the operands are walked
};

// Fills request from the options before the first operand. Options are
// whole words: one of -a, -c, -d, -m, -t, -l and --script (the same one may
// be repeated), -0, -R, -h or --help, --version, --date TEXT, and "--",
// after which every argument is an operand, as is every argument from the
// first that does not begin with "-" (or is "-" alone).
// -h and --version end the run with status 0; --date, which stands alone,
// prints how Vornik reads TEXT and ends the run with 0, or with 2 after
// Vornik's own message when it refuses TEXT. An unknown option, two
// different modes, -0 with --script or no operand end it with status 1,
// the message and the usage on standard error.
RunVerdict ParseShowOptions(ShowRequest& request, int32_t argc, char** argv);

// Writes the usage text to stream.
void PrintShowUsage(FILE* stream);
