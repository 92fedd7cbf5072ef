// Vornik: changes the catalog metadata of files and folders.

#include <csignal>
#include <cstdlib>

#include "catalog/CatalogService.h"
#include "catalog/Operands.h"
#include "cli/Options.h"

int main(int argc, char** argv) {
    // Output errors are ignored, and a reader that went away must not end the
    // run halfway through the operands.
    signal(SIGPIPE, SIG_IGN);
    SettleLocalZone();

    // The request lives until the process exits; held by a static, it stays
    // reachable, so leak checkers do not count it.
    static ChangeRequest* request = nullptr;
    request = static_cast<ChangeRequest*>(calloc(1, sizeof(ChangeRequest)));
    if (request == nullptr)
        return kExitOperandFailed;

    const RunVerdict verdict = RequireOperand(ParseOptions(*request, argc, argv), argc, PrintUsage);
    if (verdict.endRun)
        return verdict.exitStatus;
    const bool failed = ApplyToOperands(*request, argc - verdict.firstOperand, argv + verdict.firstOperand);
    return failed ? kExitOperandFailed : kExitSuccess;
}
