#include "show/ShowOperands.h"

#include <cstdio>

#include "catalog/Operands.h"
#include "show/ShowFormat.h"
#include "show/ShowOutput.h"
#include "show/ShowScript.h"
#include "show/ShowWalk.h"

namespace {

// Operands take the way that Vornik's own take in this build, so that a
// path that fails gets the same error line from both programs.
StatusCode ReadNode(const char* operand, ShowMode mode, ShownNode* shown) {
    char canonical[kCanonicalPathSize];
    StatusCode status = 0;
    const char* path = PathToUpdate(operand, canonical, &status);
    if (path == nullptr)
        return status;
    NodeHandle node{};
    status = StatusFromPlatform(ResolveNode(path, kResolveForReading, &node));
    if (status != 0)
        return status;
    const NodeFieldMask mask = mode == ShowMode::script ? kScriptMask : kShowMask;
    status = StatusFromPlatform(ReadNodeFields(&node, mask, &shown->record, &shown->stored));
    // A creation date never given shows the birth time that the file system
    // keeps, or stays all zero where it keeps none.
    WideDateTime& created = shown->record.creationDate;
    shown->createdGiven = !IsNoDate(created);
    if (status == 0 && !shown->createdGiven)
        status = StatusFromPlatform(ReadBirthTime(&node, &created));
    ReleaseNode(&node);
    return status;
}

ValueText FieldValue(ShowMode mode, const NodeRecord& record) {
    switch (mode) {
    case ShowMode::attributes:
        return FormatLetters(record);
    case ShowMode::creator:
        return FormatCode(record.presentationInfo.creatorCode);
    case ShowMode::creationDate:
        return FormatDate(record.creationDate);
    case ShowMode::modificationDate:
        return FormatDate(record.modificationDate);
    case ShowMode::type:
        return FormatCode(record.presentationInfo.typeCode);
    case ShowMode::block:  // the modes that show more than one value never come here
    case ShowMode::list:
    case ShowMode::script:
        break;
    }
    return ValueText{};
}

void EndOperand(const ShowRequest& request) {
    putchar(request.endWithNul ? '\0' : '\n');
}

// A node without a record of its own shows so, and no codes or letters that
// it does not have.
void PrintBlock(ShowRun* run, const char* operand, const ShownNode& node) {
    if (run->blockShown && !run->request->endWithNul)
        putchar('\n');
    run->blockShown = true;
    const NodeRecord& record = node.record;
    printf("%s\n", operand);
    if (node.stored) {
        printf("  type:        %s\n", FormatCode(record.presentationInfo.typeCode).text);
        printf("  creator:     %s\n", FormatCode(record.presentationInfo.creatorCode).text);
        printf("  attributes:  %s\n", FormatLetters(record).text);
    } else {
        printf("  record:      none\n");
    }
    printf("  created:     %s\n", FormatDate(record.creationDate).text);
    printf("  modified:    %s", FormatDate(record.modificationDate).text);
    EndOperand(*run->request);
}

// One column of the list and the blank after it.
void PrintColumn(const char* text) {
    fputs(text, stdout);
    putchar(' ');
}

// type creator letters created modified name: five columns without a blank,
// then the name as given.
void PrintListLine(const ShowRequest& request, const char* operand, const ShownNode& node) {
    const NodeRecord& record = node.record;
    const bool stored = node.stored;
    PrintColumn(stored ? FormatListCode(record.presentationInfo.typeCode).text : kNothing);
    PrintColumn(stored ? FormatListCode(record.presentationInfo.creatorCode).text : kNothing);
    PrintColumn(stored ? FormatLetters(record).text : kNothing);
    PrintColumn(FormatIsoDate(record.creationDate).text);
    PrintColumn(FormatIsoDate(record.modificationDate).text);
    fputs(operand, stdout);
    EndOperand(request);
}

}  // namespace

void ReportFailure(ShowRun* run, StatusCode status, const char* path) {
    // What went to standard output before stays before the line where both
    // streams go to one place.
    fflush(stdout);
    PrintErrorTo(stderr, status, path);
    run->failed = true;
}

bool ShowNode(ShowRun* run, const char* path) {
    const ShowRequest& request = *run->request;
    ShownNode node{};
    const StatusCode status = ReadNode(path, request.mode, &node);
    if (status != 0) {
        ReportFailure(run, status, path);
        return false;
    }
    if (request.mode == ShowMode::block) {
        PrintBlock(run, path, node);
    } else if (request.mode == ShowMode::list) {
        PrintListLine(request, path, node);
    } else if (request.mode == ShowMode::script) {
        if (!PrintScriptLines(path, node))
            run->failed = true;
    } else {
        fputs(FieldValue(request.mode, node.record).text, stdout);
        EndOperand(request);
    }
    return true;
}

bool ShowOperands(const ShowRequest& request, int32_t count, char* const* operands) {
    ShowRun run{&request, false, false};
    if (request.mode == ShowMode::script)
        PrintScriptHead();
    for (int32_t i = 0; i < count && !OutputFailed(); ++i) {
        if (ShowNode(&run, operands[i]) && request.walk)
            WalkFolder(&run, operands[i]);
    }
    if (request.mode == ShowMode::script)
        PrintScriptTail();
    return run.failed;
}
