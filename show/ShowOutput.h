// Standard output, whose failed writes VornikShow reports: its exit status
// says whether what it printed is whole, as the tools beside it do.
#pragma once

#include "catalog/Verdict.h"

// Whether a write to standard output has failed so far. The first failure
// is kept, with the reason the system gave, for FinishOutput.
bool OutputFailed();

// Flushes standard output. When that or any write before it failed, prints
// "VornikShow: write error: <reason>" on standard error and returns status
// 2; else returns status.
ExitStatus FinishOutput(ExitStatus status);
