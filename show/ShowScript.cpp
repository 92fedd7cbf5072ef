#include "show/ShowScript.h"

#include <cstdio>
#include <cstring>

#include "parse/AttributeLetters.h"
#include "parse/DateTime.h"
#include "show/ShowFormat.h"
#include "show/ShowOutput.h"

namespace {

// The bits of a word that some letter of this build sets or clears.
constexpr uint16_t LetterBits(FlagWord word) {
    uint16_t bits = 0;
    for (const AttributeLetter& entry : kAttributeLetters) {
        if (entry.word == word && InThisBuild(entry))
            bits = static_cast<uint16_t>(bits | entry.bit);
    }
    return bits;
}

// What the script cannot carry of one node, as a list of parts.
struct Uncarried {
    char text[320];
    size_t length;
};

void Note(Uncarried* list, const char* part) {
    const int written = snprintf(list->text + list->length, sizeof list->text - list->length, "%s%s",
                                 list->length > 0 ? ", " : "", part);
    if (written > 0)
        list->length = strnlen(list->text, sizeof list->text);
}

void NoteBits(Uncarried* list, const char* word, uint16_t bits) {
    if (bits == 0)
        return;
    char part[48];
    snprintf(part, sizeof part, "%s 0x%04x", word, bits);
    Note(list, part);
}

bool AnyByte(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return true;
    }
    return false;
}

// The bytes that -t and -c give a code: those before its first zero byte,
// since no argument holds a zero byte and Vornik fills the rest with zeros.
// Returns false when a byte other than zero follows a zero one.
bool CodeArgument(uint32_t code, char (&argument)[5]) {
    memset(argument, 0, sizeof argument);
    bool ended = false;
    bool whole = true;
    for (size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<char>(code >> (24 - 8 * i));
        ended = ended || byte == 0;
        if (!ended)
            argument[i] = byte;
        whole = whole && !(ended && byte != 0);
    }
    return whole;
}

// Whether Vornik's -d and -m take the instant: from 1904-01-01 00:00:00 UTC
// to its last date.
bool InVornikRange(int64_t instant) {
    return instant >= -kSecondsFrom1904 && instant <= kLastDateInstant;
}

// Everything of a record that its command cannot carry.
Uncarried UncarriedOf(const NodeReading& node) {
    const NodeRecord& record = node.record;
    Uncarried list{};
    if (node.stored) {
        NoteBits(&list, "node state flags", record.nodeStateFlags & ~LetterBits(FlagWord::nodeState));
        NoteBits(&list, "display flags", record.presentationInfo.displayFlags & ~LetterBits(FlagWord::display));
        const ExtendedPresentationInfo& extended = record.extendedPresentationInfo;
        NoteBits(&list, "extended flags", extended.extendedDisplayFlags & ~LetterBits(FlagWord::extendedDisplay));
        if (AnyByte(record.presentationInfo.uninterpreted, sizeof record.presentationInfo.uninterpreted) ||
            AnyByte(extended.uninterpreted1, sizeof extended.uninterpreted1) ||
            AnyByte(extended.uninterpreted2, sizeof extended.uninterpreted2))
            Note(&list, "the bytes kept as found");
        char unused[5];
        if (!CodeArgument(record.presentationInfo.typeCode, unused))
            Note(&list, "a zero byte inside the type code");
        if (!CodeArgument(record.presentationInfo.creatorCode, unused))
            Note(&list, "a zero byte inside the creator code");
        if (node.reservedByte != 0) {
            char part[32];
            snprintf(part, sizeof part, "the reserved byte 0x%02x", node.reservedByte);
            Note(&list, part);
        }
        if (!InVornikRange(InstantOf(record.creationDate)))
            Note(&list, "a creation date after 2038-01-19 03:14:07 UTC");
        if (record.creationDate.fraction != 0)
            Note(&list, "a fraction of a second in the creation date");
    }
    if (!InVornikRange(node.mtimeSeconds))
        Note(&list, "a modification date outside 1904-01-01 to 2038-01-19 03:14:07 UTC");
    return list;
}

// text in single quotes, each quote in it closed, escaped and opened again;
// lead (no quote in it) goes before it inside the quotes.
void PrintQuoted(const char* lead, const char* text) {
    putchar('\'');
    fputs(lead, stdout);
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\'')
            fputs("'\\''", stdout);
        else
            putchar(*p);
    }
    putchar('\'');
}

void PrintOption(const char* option, const char* value) {
    printf(" %s ", option);
    PrintQuoted("", value);
}

void PrintRecordOptions(const NodeReading& node) {
    const NodeRecord& record = node.record;
    char type[5];
    char creator[5];
    CodeArgument(record.presentationInfo.typeCode, type);
    CodeArgument(record.presentationInfo.creatorCode, creator);
    PrintOption("-t", type);
    PrintOption("-c", creator);
    PrintOption("-a", FormatLetters(record).text);
    // A date never given is all zero, which is also the first second of
    // 1904, the first date that Vornik takes: given that date, Vornik
    // stores the same zeros.
    const int64_t created = InstantOf(record.creationDate);
    if (InVornikRange(created))
        PrintOption("-d", FormatUniversalDate(created).text);
}

void PrintLine(std::string_view line) {
    fwrite(line.data(), 1, line.size(), stdout);
    putchar('\n');
}

// The command itself, or ": 'name'" where no option is left to give.
void PrintCommand(const char* target, const NodeReading& node) {
    const bool dated = InVornikRange(node.mtimeSeconds);
    const bool command = node.stored || dated;
    fputs(command ? "Vornik" : ":", stdout);
    if (node.stored)
        PrintRecordOptions(node);
    if (dated)
        PrintOption("-m", FormatUniversalDate(node.mtimeSeconds).text);
    putchar(' ');
    PrintQuoted(target[0] == '-' ? "./" : "", target);
    if (command)
        fwrite(kCommandEnd.data(), 1, kCommandEnd.size(), stdout);
    putchar('\n');
}

}  // namespace

void PrintScriptHead() {
    for (const std::string_view line : kScriptHead)
        PrintLine(line);
}

bool PrintScriptLines(const char* target, const char* read, const NodeReading& node) {
    const Uncarried uncarried = UncarriedOf(node);
    if (!node.stored)
        PrintLine(kNoRecordLine);
    if (uncarried.length > 0) {
        fwrite(kNotCarriedLead.data(), 1, kNotCarriedLead.size(), stdout);
        PrintLine(uncarried.text);
    }
    PrintCommand(target, node);
    if (uncarried.length == 0)
        return true;
    char message[sizeof uncarried.text + 40];
    snprintf(message, sizeof message, "not carried by the script: %s", uncarried.text);
    ReportProblem(read, message);
    return false;
}

void PrintScriptTail() {
    PrintLine(kScriptTail);
}
