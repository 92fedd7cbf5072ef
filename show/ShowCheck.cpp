/*
 * Checks a script written by VornikShow --script against the nodes it names, reading each one back
 * and comparing its record and mtime. CheckScript drives the run. NextWholeLine joins lines until
 * their quotes close. ReadScriptLine sorts the line and parses a command into a ScriptedNode,
 * unquoting its values into a shared buffer. InItsPlace checks the line's position against the
 * no-record state carried from line to line. CheckNode reads and compares the node and counts it
 * in a Tally. Summary prints the count and gives the exit status.
 */
#include "show/ShowCheck.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalog/Operands.h"
#include "parse/FourCharCode.h"
#include "show/ShowFormat.h"
#include "show/ShowMemory.h"
#include "show/ShowOperands.h"
#include "show/ShowOutput.h"
#include "show/ShowScript.h"

namespace {

// A command as --script writes it, read from left to right.
struct Cursor {
    std::string_view line;
    // Offset in line of the next byte to read; only Take and TakeQuoted move it.
    size_t at;
};

bool Take(Cursor* cursor, std::string_view word) {
    std::string_view rest = cursor->line;
    rest.remove_prefix(cursor->at);
    // On no match the cursor stays where it was.
    if (!rest.starts_with(word))
        return false;
    cursor->at += word.size();
    return true;
}

// A value in single quotes, each quote in it written '\'': its bytes go to
// room; *value is what they read.
bool TakeQuoted(Cursor* cursor, char** room, std::string_view* value) {
    if (!Take(cursor, "'"))
        return false;
    // The value is written to room unquoted and then ended by a zero byte, so its data also serves
    // as a C string.
    char* start = *room;
    for (;;) {
        // Each pass copies up to the next quote. A quote followed by \'' is an escaped quote;
        // anything else ends the value. Example: 'it'\''s' gives it's.
        const size_t quote = cursor->line.find('\'', cursor->at);
        // An unclosed quote fails, and part of the value may already be in room.
        if (quote == std::string_view::npos)
            return false;
        const std::string_view part(cursor->line.data() + cursor->at, quote - cursor->at);
        memcpy(*room, part.data(), part.size());
        *room += part.size();
        cursor->at = quote + 1;
        if (!Take(cursor, "\\''"))
            break;
        *(*room)++ = '\'';
    }
    *value = std::string_view(start, static_cast<size_t>(*room - start));
    *(*room)++ = '\0';
    return true;
}

// " -x 'value'"
bool TakeOption(Cursor* cursor, std::string_view option, char** room, std::string_view* value) {
    // A failure part way through leaves the cursor moved; TakeDate and ReadCommand put it back.
    return Take(cursor, " ") && Take(cursor, option) && Take(cursor, " ") && TakeQuoted(cursor, room, value);
}

// A value of -t or -c as Vornik reads it. The value is ended by a zero byte
// (TakeQuoted); one that holds another would not be read whole.
bool CodeOf(std::string_view value, uint32_t* code) {
    // At most four bytes. FourCharCode is given data(), which TakeQuoted ended with a zero byte.
    if (value.size() > 4 || value.find('\0') != std::string_view::npos)
        return false;
    *code = FourCharCode(value.data());
    return true;
}

// The letters of -a: every letter of the build, in its order, each in
// either case.
bool LettersOf(std::string_view value, ScriptedNode* node) {
    // The letters formatted for a record with no flags set are the pattern. The value must match
    // it position by position, each letter as formatted or in uppercase.
    const ValueText clear = FormatLetters(NodeRecord{});
    // The length must also leave room for the zero byte in node->letters.
    if (value.size() != strlen(clear.text) || value.size() >= sizeof node->letters)
        return false;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != clear.text[i] && value[i] != clear.text[i] - 'a' + 'A')
            return false;
    }
    memcpy(node->letters, value.data(), value.size());
    node->letters[value.size()] = '\0';
    return true;
}

bool TakeDate(Cursor* cursor, std::string_view option, char** room, bool* given, int64_t* instant) {
    // An absent option is no error: the cursor goes back and *given is false. A present one must
    // parse as a date.
    const size_t at = cursor->at;
    std::string_view value;
    if (!TakeOption(cursor, option, room, &value)) {
        cursor->at = at;
        *given = false;
        return true;
    }
    *given = true;
    return ParseUniversalDate(value, instant);
}

bool ReadCommand(Cursor* cursor, char** room, ScriptedNode* node) {
    const size_t at = cursor->at;
    std::string_view type;
    std::string_view creator;
    std::string_view letters;
    // With -t, the options -c and -a must follow in that order, and -d may follow. Without -t,
    // none of the record options may appear.
    if (TakeOption(cursor, "-t", room, &type)) {
        node->record = true;
        if (!CodeOf(type, &node->type) || !TakeOption(cursor, "-c", room, &creator) ||
            !CodeOf(creator, &node->creator) || !TakeOption(cursor, "-a", room, &letters) ||
            !LettersOf(letters, node) || !TakeDate(cursor, "-d", room, &node->created, &node->createdAt))
            return false;
    } else {
        cursor->at = at;
    }
    if (!TakeDate(cursor, "-m", room, &node->modified, &node->modifiedAt))
        return false;
    // A command must carry a record, an mtime, or both.
    return node->record || node->modified;
}

void Note(Differences* differences, const char* part) {
    // Joins parts with commas, as "type, creator". snprintf cuts the text short once it is full.
    const size_t length = strlen(differences->text);
    snprintf(differences->text + length, sizeof differences->text - length, "%s%s", length > 0 ? ", " : "",
             part);
}

}  // namespace

bool EndsInsideQuotes(std::string_view line) {
    // Toggles on every quote, and outside quotes a backslash skips the next character. So
    // 'it'\''s' ends outside: open, close, skipped quote, open, close.
    bool inside = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\'')
            inside = !inside;
        else if (!inside && line[i] == '\\')
            ++i;  // an escaped character outside the quotes
    }
    return inside;
}

ScriptLine ReadScriptLine(std::string_view line, ScriptedNode* node, char* room) {
    // Lines other than commands are matched whole. A not-carried line must be printable ASCII,
    // space to tilde.
    for (const std::string_view fixed : kScriptHead) {
        if (line == fixed)
            return ScriptLine::fixed;
    }
    if (line == kScriptTail)
        return ScriptLine::fixed;
    if (line == kNoRecordLine)
        return ScriptLine::noRecord;
    if (line.starts_with(kNotCarriedLead)) {
        for (const char character : line) {
            if (character < ' ' || character > '~')
                return ScriptLine::foreign;
        }
        return ScriptLine::notCarried;
    }
    *node = ScriptedNode{};
    Cursor cursor{line, 0};
    bool nameOnly = false;
    // A line led by a colon carries only a name, with no command and no kCommandEnd.
    if (Take(&cursor, ":")) {
        nameOnly = true;
    } else if (!Take(&cursor, "Vornik") || !ReadCommand(&cursor, &room, node)) {
        return ScriptLine::foreign;
    }
    // The name must be non-empty and must not start with '-', and nothing may follow the command's
    // end.
    if (!Take(&cursor, " ") || !TakeQuoted(&cursor, &room, &node->name) || node->name.empty() ||
        node->name[0] == '-' || (!nameOnly && !Take(&cursor, kCommandEnd)) || cursor.at != line.size())
        return ScriptLine::foreign;
    return ScriptLine::command;
}

Differences CompareWithScript(const ScriptedNode& scripted, const NodeReading& node) {
    Differences differences{};
    const NodeRecord& record = node.record;
    // Whether a record is present is compared first; the fields are compared only when both sides
    // have one.
    if (scripted.record && !node.stored) {
        Note(&differences, "record lost");
    } else if (!scripted.record && node.stored) {
        Note(&differences, "a record where none was saved");
    } else if (scripted.record) {
        if (record.presentationInfo.typeCode != scripted.type)
            Note(&differences, "type");
        if (record.presentationInfo.creatorCode != scripted.creator)
            Note(&differences, "creator");
        if (strcmp(FormatLetters(record).text, scripted.letters) != 0)
            Note(&differences, "letters");
        // The creation date is compared only when -d was given.
        if (scripted.created && InstantOf(record.creationDate) != scripted.createdAt)
            Note(&differences, "created");
    }
    // The mtime is compared only when -m was given, in whole seconds.
    if (scripted.modified && node.mtimeSeconds != scripted.modifiedAt)
        Note(&differences, "modified");
    return differences;
}

namespace {

struct Tally {
    unsigned long files;
    unsigned long differing;
};

bool Missing(StatusCode status) {
    // These two errors mean the path leads to no node, so the line says "file missing" instead of
    // the system's message.
    return status == ENOENT || status == ENOTDIR;
}

// Reads the node as Vornik would reach it, and prints its line.
void CheckNode(const ScriptedNode& scripted, bool verbose, Tally* tally) {
    ++tally->files;
    // The name ends with the zero byte that TakeQuoted wrote.
    const char* name = scripted.name.data();
    char canonical[kCanonicalPathSize];
    const char* path = nullptr;
    NodeReading node{};
    const StatusCode status = ReadOperand(name, canonical, &path, &node);
    Differences differences{};
    if (status != 0)
        snprintf(differences.text, sizeof differences.text, "%s",
                 Missing(status) ? "file missing" : StatusMessage(status));
    else
        differences = CompareWithScript(scripted, node);
    const bool differs = differences.text[0] != '\0';
    // Every node is counted, but a matching one is printed only with verbose.
    if (differs || verbose) {
        PrintName(stdout, name, false);
        if (differs)
            printf(": FAILED: %s\n", differences.text);
        else
            fputs(": OK\n", stdout);
    }
    tally->differing += differs ? 1 : 0;
}

ExitStatus Refuse(const char* file, const char* message) {
    ReportProblem(file, message);
    return kExitOperandFailed;
}

// A script as it is read: one whole line at a time, where a line that ends
// inside quotes goes on after its newline (a name may hold newlines).
struct ScriptText {
    FILE* stream;
    char* line;  // as getline last read it
    // Sizes of the buffers before them, kept for getline and Grow.
    size_t lineRoom;
    char* text;  // the whole line so far
    size_t textRoom;
    char* values;  // at least as large: a command's values unquoted
    size_t valuesRoom;
    size_t length;
    unsigned long number;  // of the last line read
};

// Reads the next whole line into text, without its newline. False at the
// end of the script, or after *status is set to what ended it early.
bool NextWholeLine(ScriptText* script, const char* file, ExitStatus* status) {
    // text is rebuilt from empty for each whole line; the buffers themselves are reused.
    script->length = 0;
    for (;;) {
        const ssize_t read = getline(&script->line, &script->lineRoom, script->stream);
        if (read < 0) {
            // End of input with nothing gathered is the normal end and leaves *status as it was.
            if (ferror(script->stream))
                *status = Refuse(file, strerror(errno));
            else if (script->length > 0)
                *status = Refuse(file, "it ends inside a command: not a whole script of VornikShow --script");
            return false;
        }
        ++script->number;
        // Both buffers grow to the same size, one byte more than the text, so values is never
        // smaller than text.
        const size_t longer = script->length + static_cast<size_t>(read) + 1;
        if (!Grow(reinterpret_cast<void**>(&script->text), &script->textRoom, longer, 1) ||
            !Grow(reinterpret_cast<void**>(&script->values), &script->valuesRoom, longer, 1)) {
            *status = Refuse(file, strerror(ENOMEM));
            return false;
        }
        memcpy(script->text + script->length, script->line, static_cast<size_t>(read));
        script->length += static_cast<size_t>(read);
        const std::string_view whole(script->text, script->length);
        // getline keeps the newline, so a last line without one is refused.
        if (whole.back() != '\n') {
            *status = Refuse(file, "the last line is not ended: not a whole script of VornikShow --script");
            return false;
        }
        // A newline inside quotes stays in the text as part of a name; only the final newline is
        // dropped.
        if (!EndsInsideQuotes(whole)) {
            --script->length;
            return true;
        }
    }
}

// Whether a line stands where --script would write it: a command after
// "# no record" is one without a record, and nothing else comes between
// them but what the command does not carry.
bool InItsPlace(ScriptLine kind, const ScriptedNode& scripted, bool afterNoRecord) {
    switch (kind) {
    case ScriptLine::foreign:
        return false;
    case ScriptLine::command:
        // A command stands right after a no-record line exactly when it carries no record.
        return afterNoRecord != scripted.record;
    case ScriptLine::notCarried:
        return true;
    case ScriptLine::fixed:
    case ScriptLine::noRecord:
        // Fixed lines and no-record lines cannot follow a no-record line.
        return !afterNoRecord;
    }
    return false;
}

ExitStatus Summary(const Tally& tally) {
    // Flushed first, so the per-file lines on stdout come out before the summary on stderr.
    fflush(stdout);
    if (tally.differing > 0)
        fprintf(stderr, "VornikShow: %lu of %lu files differ from the script\n", tally.differing, tally.files);
    else
        fprintf(stderr, "VornikShow: all %lu files match the script\n", tally.files);
    return tally.differing > 0 ? ExitStatus{1} : kExitSuccess;
}

}  // namespace

ExitStatus CheckScript(const char* file, bool verbose) {
    const bool standardInput = strcmp(file, "-") == 0;
    // "re" opens the script with close-on-exec under glibc.
    FILE* stream = standardInput ? stdin : fopen(file, "re");
    if (stream == nullptr)
        return Refuse(file, strerror(errno));
    ScriptText script{stream, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0};
    Tally tally{};
    bool afterNoRecord = false;
    ExitStatus status = kExitSuccess;
    // Stops at the first failed output, the first misplaced line, or the end of the script.
    while (!OutputFailed() && NextWholeLine(&script, file, &status)) {
        ScriptedNode scripted{};
        const ScriptLine kind = ReadScriptLine(std::string_view(script.text, script.length), &scripted, script.values);
        if (!InItsPlace(kind, scripted, afterNoRecord)) {
            char message[96];
            snprintf(message, sizeof message, "line %lu: not a line that VornikShow --script writes", script.number);
            status = Refuse(file, message);
            break;
        }
        // The no-record state survives not-carried lines and is cleared by any other line.
        afterNoRecord = kind == ScriptLine::noRecord || (afterNoRecord && kind == ScriptLine::notCarried);
        if (kind == ScriptLine::command)
            CheckNode(scripted, verbose, &tally);
    }
    // A script that ends after a no-record line, before its command, is incomplete.
    if (status == kExitSuccess && afterNoRecord)
        status = Refuse(file, "it ends inside a command: not a whole script of VornikShow --script");
    free(script.line);
    free(script.text);
    free(script.values);
    // Standard input is left open.
    if (!standardInput)
        fclose(stream);
    // A refusal is returned as it is; otherwise the summary gives the status.
    return status != kExitSuccess ? status : Summary(tally);
}
