#include "show/ShowOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

namespace {

bool Escaped(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || byte == '\\';
}

}  // namespace

void PrintName(FILE* stream, const char* name, bool raw) {
    if (raw) {
        fputs(name, stream);
        return;
    }
    // The runs of bytes that stand for themselves go out whole.
    const char* run = name;
    for (const char* p = name; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (!Escaped(byte))
            continue;
        fwrite(run, 1, static_cast<size_t>(p - run), stream);
        run = p + 1;
        if (byte == '\\') {
            fputs("\\\\", stream);
            continue;
        }
        const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + (byte >> 3 & 7)),
                              static_cast<char>('0' + (byte & 7))};
        fwrite(octal, 1, sizeof octal, stream);
    }
    fputs(run, stream);
}

const char* StatusMessage(StatusCode status) {
    switch (status) {
    case kNotOurRecord:
        return "the attribute user.vornik.catalog holds no catalog record that this VornikShow reads";
    case kFolderMoved:
        return "moved during the walk: what is below it is not shown";
    default:
        return status > 0 ? strerror(status) : "unexpected error";
    }
}

void ReportProblem(const char* name, const char* message) {
    fflush(stdout);
    fputs("VornikShow: ", stderr);
    PrintName(stderr, name, false);
    fprintf(stderr, ": %s\n", message);
}
