// Standard output, whose failed writes VornikShow reports: its exit status
// says whether what it printed is whole, as the tools beside it do.
#pragma once

#include <cstdio>

#include "catalog/RecordReader.h"
#include "catalog/Verdict.h"

// Whether a write to standard output has failed so far. The first failure
// is kept, with the reason the system gave, for FinishOutput.
bool OutputFailed();

// Flushes standard output. When that or any write before it failed, prints
// "VornikShow: write error: <reason>" on standard error and returns status
// 2; else returns status.
ExitStatus FinishOutput(ExitStatus status);

// Writes name to stream: as it is where raw (-0), else with each control
// byte (0x01 to 0x1f and 0x7f) written as a backslash and three octal digits
// and each backslash doubled ("a\012b", "a\\b"), as getfattr writes names,
// so that one name is always one line and nothing of it reaches a terminal
// as a control sequence.
// The first plain bytes of name are known to stand for themselves.
void PrintName(FILE* stream, const char* name, bool raw, size_t plain = 0);

// How many of the first length bytes of text PrintName writes as they are.
size_t PlainLength(const char* text, size_t length);

// The message for a status of the reader: the system's text for an errno
// number, a text of VornikShow's own for the reader's codes.
const char* StatusMessage(StatusCode status);

// "VornikShow: NAME: message" on standard error, the name escaped, after
// what went to standard output before it.
void ReportProblem(const char* name, const char* message);
