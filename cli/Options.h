// The command line: options into a ChangeRequest, and the usage text.
#pragma once

#include <cstdint>

#include "catalog/Verdict.h"
#include "cli/ChangeRequest.h"

// Fills request from the options before the first operand. Messages
// ("-h", an unrecognised option, a bad date) are printed here; the exit
// is the caller's.
RunVerdict ParseOptions(ChangeRequest& request, int32_t argc, char** argv);

// Writes the usage text to standard output and flushes it.
void PrintUsage();
