// What a program's command line decides, and the exit statuses, for Vornik
// and VornikShow alike: each parses its own options into a verdict, and both
// end a command line that names no operand by the same rule.
#pragma once

#include <cstdint>

enum ExitStatus : int {
    kExitSuccess = 0,        // every operand done, or "-h"
    kExitUsage = 1,          // no operand, or an unrecognised option
    kExitOperandFailed = 2,  // an operand failed, or a date was invalid
};

// Go on with the operands from firstOperand (0 when the options used up
// every argument), or end the run with exitStatus, every message printed.
struct RunVerdict {
    bool endRun;
    ExitStatus exitStatus;
    int32_t firstOperand;
};

inline RunVerdict GoOn(int32_t firstOperand) {
    return {false, kExitSuccess, firstOperand};
}

inline RunVerdict EndRun(ExitStatus status) {
    return {true, status, 0};
}

// A run that is to go on but has no operand (firstOperand 0, or at argc) is
// a usage error: printUsage tells the user, and the run ends with status 1.
inline RunVerdict RequireOperand(RunVerdict verdict, int32_t argc, void (*printUsage)()) {
    if (verdict.endRun || (verdict.firstOperand > 0 && verdict.firstOperand < argc))
        return verdict;
    printUsage();
    return EndRun(kExitUsage);
}
