#include "show/ShowOutput.h"

#include <cerrno>
#include <cstdint>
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

// Sixteen bytes at a time (the compiler's vectors: one instruction a step
// where the processor has them): whether any of them is to be escaped. A
// path deep in a tree is long, and is written once for every node below it.
using Block = uint8_t __attribute__((vector_size(16)));

bool AnyEscaped(const Block& bytes) {
    const Block escaped = (bytes < 0x20) | (bytes == 0x7F) | (bytes == '\\');
    uint64_t halves[2];
    memcpy(halves, &escaped, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Where the first byte to be escaped is, from at on; length where none is.
size_t NextEscaped(const char* name, size_t at, size_t length) {
    for (; at + sizeof(Block) <= length; at += sizeof(Block)) {
        Block bytes;
        memcpy(&bytes, name + at, sizeof bytes);
        if (AnyEscaped(bytes))
            break;
    }
    while (at < length && !Escaped(static_cast<unsigned char>(name[at])))
        ++at;
    return at;
}

}  // namespace

void PrintName(FILE* stream, const char* name, bool raw, size_t plain) {
    const size_t length = strlen(name);
    if (raw) {
        fwrite(name, 1, length, stream);
        return;
    }
    plain = plain < length ? plain : length;
    for (size_t at = 0; at < length;) {
        const size_t escaped = NextEscaped(name, at < plain ? plain : at, length);
        fwrite(name + at, 1, escaped - at, stream);
        if (escaped == length)
            break;
        const auto byte = static_cast<unsigned char>(name[escaped]);
        if (byte == '\\') {
            fputs("\\\\", stream);
        } else {
            const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + (byte >> 3 & 7)),
                                  static_cast<char>('0' + (byte & 7))};
            fwrite(octal, 1, sizeof octal, stream);
        }
        at = escaped + 1;
    }
}

size_t PlainLength(const char* text, size_t length) {
    return NextEscaped(text, 0, length);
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
