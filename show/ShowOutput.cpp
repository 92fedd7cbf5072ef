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

// The escaped name written into text, which has room for four bytes a byte
// of name; returns its length.
size_t EscapeName(const char* name, char* text) {
    size_t length = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == '\\') {
            text[length++] = '\\';
            text[length++] = '\\';
        } else if (byte < 0x20 || byte == 0x7F) {
            text[length++] = '\\';
            text[length++] = static_cast<char>('0' + (byte >> 6));
            text[length++] = static_cast<char>('0' + (byte >> 3 & 7));
            text[length++] = static_cast<char>('0' + (byte & 7));
        } else {
            text[length++] = *p;
        }
    }
    return length;
}

}  // namespace

void PrintName(FILE* stream, const char* name, bool raw) {
    // A name is written in pieces, each escaped into this room.
    constexpr size_t kPiece = 256;
    if (raw) {
        fputs(name, stream);
        return;
    }
    char text[4 * kPiece];
    char piece[kPiece + 1];
    for (size_t length = strlen(name); length > 0;) {
        const size_t taken = length < kPiece ? length : kPiece;
        memcpy(piece, name, taken);
        piece[taken] = '\0';
        fwrite(text, 1, EscapeName(piece, text), stream);
        name += taken;
        length -= taken;
    }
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
    // One write for the line, where there is room for it.
    constexpr char kProgram[] = "VornikShow: ";
    const size_t nameLength = strlen(name);
    const size_t messageLength = strlen(message);
    const size_t room = sizeof kProgram + 4 * nameLength + messageLength + 3;
    char* line = room / 4 > nameLength ? static_cast<char*>(malloc(room)) : nullptr;
    if (line == nullptr) {
        fputs(kProgram, stderr);
        PrintName(stderr, name, false);
        fprintf(stderr, ": %s\n", message);
        return;
    }
    size_t length = sizeof kProgram - 1;
    memcpy(line, kProgram, length);
    length += EscapeName(name, line + length);
    line[length++] = ':';
    line[length++] = ' ';
    memcpy(line + length, message, messageLength);
    length += messageLength;
    line[length++] = '\n';
    fwrite(line, 1, length, stderr);
    free(line);
}
