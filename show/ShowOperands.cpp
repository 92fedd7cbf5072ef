#include "show/ShowOperands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalog/Operands.h"
#include "show/ShowFormat.h"
#include "show/ShowOutput.h"
#include "show/ShowScript.h"
#include "show/ShowWalk.h"

namespace {

// One run over the operands.
struct ShowRun {
    const ShowRequest* request;
    bool blockShown;  // a block is out: the next one is parted from it by an empty line
    bool failed;      // a node failed, or its record could not be scripted whole
};

void EndOperand(const ShowRequest& request) {
    putchar(request.endWithNul ? '\0' : '\n');
}

// A node that has no value to show in a mode of one value: its line stays
// empty, and standard error says why.
void NoValue(ShowRun* run, const char* path, const char* why) {
    EndOperand(*run->request);
    ReportProblem(path, why);
    run->failed = true;
}

// A node, or a name, that cannot be shown: in a mode of one value its line
// is still there, empty.
void NotShown(ShowRun* run, const char* path, const char* why) {
    switch (run->request->mode) {
    case ShowMode::block:
    case ShowMode::list:
    case ShowMode::script:
        ReportProblem(path, why);
        run->failed = true;
        break;
    default:
        NoValue(run, path, why);
        break;
    }
}

void NodeFailed(ShowRun* run, const char* path, StatusCode status) {
    NotShown(run, path, StatusMessage(status));
}

constexpr char kNoRecord[] = "no catalog record";
constexpr char kMtimeOutOfRange[] = "modification date out of the range of the record: before 1904, or 2^48 seconds after it or later";

// The stored creation date, or that none is stored: never the file system's
// birth time, which belongs to the copy, not to the record.
ValueText CreatedText(const NodeReading& node) {
    if (!node.stored || IsNoDate(node.record.creationDate))
        return kNoDate;
    return FormatDate(InstantOf(node.record.creationDate));
}

void PrintValue(ShowRun* run, const char* path, const NodeReading& node) {
    const NodeRecord& record = node.record;
    const ShowMode mode = run->request->mode;
    if (mode == ShowMode::modificationDate) {
        if (!InRecordRange(node.mtimeSeconds))
            return NoValue(run, path, kMtimeOutOfRange);
        fputs(FormatDate(node.mtimeSeconds).text, stdout);
        return EndOperand(*run->request);
    }
    if (!node.stored)
        return NoValue(run, path, kNoRecord);
    ValueText value{};
    if (mode == ShowMode::attributes)
        value = FormatLetters(record);
    else if (mode == ShowMode::creator)
        value = FormatCode(record.presentationInfo.creatorCode);
    else if (mode == ShowMode::type)
        value = FormatCode(record.presentationInfo.typeCode);
    else
        value = CreatedText(node);
    fputs(value.text, stdout);
    EndOperand(*run->request);
}

// A path to show, and how many of its first bytes stand for themselves.
struct ShownPath {
    const char* text;
    size_t plain;
};

// A node without a record of its own shows so, and no codes or letters that
// it does not have.
void PrintBlock(ShowRun* run, const ShownPath& path, const NodeReading& node) {
    const bool raw = run->request->endWithNul;
    if (run->blockShown && !raw)
        putchar('\n');
    run->blockShown = true;
    const NodeRecord& record = node.record;
    PrintName(stdout, path.text, raw, path.plain);
    putchar('\n');
    if (node.stored) {
        printf("  type:        %s\n", FormatCode(record.presentationInfo.typeCode).text);
        printf("  creator:     %s\n", FormatCode(record.presentationInfo.creatorCode).text);
        printf("  attributes:  %s\n", FormatLetters(record).text);
    } else {
        fputs("  record:      none\n", stdout);
    }
    printf("  created:     %s\n", CreatedText(node).text);
    printf("  modified:    %s",
           InRecordRange(node.mtimeSeconds) ? FormatDate(node.mtimeSeconds).text : kOutOfRange);
    EndOperand(*run->request);
}

// One column of the list and the blank after it.
void PrintColumn(const char* text) {
    fputs(text, stdout);
    putchar(' ');
}

// type creator letters created modified name: five columns without a blank,
// then the name.
void PrintListLine(const ShowRequest& request, const ShownPath& path, const NodeReading& node) {
    const NodeRecord& record = node.record;
    const bool stored = node.stored;
    PrintColumn(stored ? FormatListCode(record.presentationInfo.typeCode).text : kNothing);
    PrintColumn(stored ? FormatListCode(record.presentationInfo.creatorCode).text : kNothing);
    PrintColumn(stored ? FormatLetters(record).text : kNothing);
    const bool created = stored && !IsNoDate(record.creationDate);
    PrintColumn(created ? FormatIsoDate(InstantOf(record.creationDate)).text : kNothing);
    PrintColumn(InRecordRange(node.mtimeSeconds) ? FormatIsoDate(node.mtimeSeconds).text : kOutOfRangeColumn);
    PrintName(stdout, path.text, request.endWithNul, path.plain);
    EndOperand(request);
}

void NodeShown(ShowRun* run, const ShownPath& path, const NodeReading& node) {
    const ShowRequest& request = *run->request;
    switch (request.mode) {
    case ShowMode::block:
        return PrintBlock(run, path, node);
    case ShowMode::list:
        return PrintListLine(request, path, node);
    case ShowMode::script:
        if (!PrintScriptLines(request.newName != nullptr ? request.newName : path.text, path.text, node))
            run->failed = true;
        return;
    default:
        return PrintValue(run, path.text, node);
    }
}

size_t Plain(void* context, const char* text, size_t length) {
    return static_cast<ShowRun*>(context)->request->endWithNul ? length : PlainLength(text, length);
}

void Shown(void* context, const char* path, size_t plain, const NodeReading& reading) {
    NodeShown(static_cast<ShowRun*>(context), ShownPath{path, plain}, reading);
}

void Unreadable(void* context, const char* path, StatusCode status) {
    NodeFailed(static_cast<ShowRun*>(context), path, status);
}

void Incomplete(void* context, const char* path, StatusCode status) {
    ReportProblem(path, StatusMessage(status));
    static_cast<ShowRun*>(context)->failed = true;
}

bool Stopped(void*) {
    return OutputFailed();
}

// One operand, and after -R the tree below it.
void ShowOperand(ShowRun* run, const char* operand) {
    char canonical[kCanonicalPathSize];
    const char* path = nullptr;
    NodeReading reading{};
    const StatusCode status = ReadOperand(operand, canonical, &path, &reading);
    if (status != 0)
        return NodeFailed(run, operand, status);
    NodeShown(run, ShownPath{operand, 0}, reading);
    if (run->request->walk && reading.kind == NodeKind::folder) {
        const WalkVisitor visitor{run, Plain, Shown, Unreadable, Incomplete, Stopped};
        WalkTree(path, operand, reading.identity, visitor);
    }
}

// --files0-from: the names of a file, or of standard input for "-", each
// ended by a zero byte (the last one may end the file instead).
void ShowNamesOf(ShowRun* run, const char* file) {
    const bool standardInput = strcmp(file, "-") == 0;
    FILE* names = standardInput ? stdin : fopen(file, "re");
    if (names == nullptr) {
        ReportProblem(file, strerror(errno));
        run->failed = true;
        return;
    }
    char* name = nullptr;
    size_t room = 0;
    for (unsigned long item = 1; !OutputFailed(); ++item) {
        const ssize_t length = getdelim(&name, &room, '\0', names);
        if (length < 0)
            break;
        if (length == 0 || (length == 1 && name[0] == '\0')) {
            char message[64];
            snprintf(message, sizeof message, "name %lu is empty", item);
            NotShown(run, file, message);
            continue;
        }
        ShowOperand(run, name);
    }
    if (ferror(names)) {
        ReportProblem(file, strerror(errno));
        run->failed = true;
    }
    free(name);
    if (!standardInput)
        fclose(names);
}

}  // namespace

StatusCode ReadOperand(const char* operand, char* canonical, const char** path, NodeReading* reading) {
    StatusCode status = 0;
    *path = PathToUpdate(operand, canonical, &status);
    return *path != nullptr ? StatusFromPlatform(ReadNamedNode(*path, reading)) : status;
}

bool ShowOperands(const ShowRequest& request, int32_t count, char* const* operands) {
    ShowRun run{&request, false, false};
    if (request.mode == ShowMode::script)
        PrintScriptHead();
    if (request.namesFile != nullptr)
        ShowNamesOf(&run, request.namesFile);
    for (int32_t i = 0; i < count && !OutputFailed(); ++i)
        ShowOperand(&run, operands[i]);
    if (request.mode == ShowMode::script)
        PrintScriptTail();
    return run.failed;
}
