// VornikShow: prints the catalog record of files and folders, every value in
// the form that Vornik accepts back.

#include <unistd.h>

#include <cstdio>

#include "catalog/CatalogService.h"
#include "show/ShowCheck.h"
#include "show/ShowOperands.h"
#include "show/ShowOptions.h"
#include "show/ShowOutput.h"

namespace {

// Standard error by whole lines, so that each message is one write; and
// standard output, where it is no terminal, in large blocks: a list of a
// deep tree writes the long path of each node.
char gErrorBuffer[BUFSIZ];
char gOutputBuffer[64 * 1024];

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stderr, gErrorBuffer, _IOLBF, sizeof gErrorBuffer);
    if (!isatty(STDOUT_FILENO))
        setvbuf(stdout, gOutputBuffer, _IOFBF, sizeof gOutputBuffer);
    // The zone of TZ is read the first time a local time is shown, and only
    // then: a list or a script in universal time reads none.
    SettleLocalZone();
    ShowRequest request{};
    const RunVerdict verdict = ParseShowOptions(request, argc, argv);
    if (verdict.endRun)
        return FinishOutput(verdict.exitStatus);
    if (request.mode == ShowMode::check)
        return FinishOutput(CheckScript(request.checkFile, request.verbose));
    const bool failed = ShowOperands(request, argc - verdict.firstOperand, argv + verdict.firstOperand);
    return FinishOutput(failed ? kExitOperandFailed : kExitSuccess);
}
