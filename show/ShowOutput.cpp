#include "show/ShowOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool gWriteFailed = false;
int gWriteError = 0;  // the errno of the first failed write; 0 when unknown

void NoteWriteFailure(int error) {
    if (gWriteFailed)
        return;
    gWriteFailed = true;
    gWriteError = error;
}

}  // namespace

bool OutputFailed() {
    // The stream keeps a flag, not the reason: errno still holds it when
    // this is asked right after the write.
    if (ferror(stdout))
        NoteWriteFailure(errno);
    return gWriteFailed;
}

ExitStatus FinishOutput(ExitStatus status) {
    OutputFailed();
    if (fflush(stdout) != 0)
        NoteWriteFailure(errno);
    if (!gWriteFailed)
        return status;
    if (gWriteError != 0)
        fprintf(stderr, "VornikShow: write error: %s\n", strerror(gWriteError));
    else
        fprintf(stderr, "VornikShow: write error\n");
    return kExitOperandFailed;
}
