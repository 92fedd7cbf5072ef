// The command line: where the operands start, when the run ends and with
// which status and output, what the options leave in the request, and the
// four-character codes of "-t" and "-c".

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "cli/ChangeRequest.h"
#include "cli/Options.h"
#include "config/BuildChoices.h"
#include "parse/FourCharCode.h"
#include "tests/support/LetterBits.h"
#include "tests/support/ScopedTimeZone.h"

namespace {

// Rows that involve -P choose their expectations by this value, so one table serves builds with
// and without path options.
constexpr bool kPath = build::hasPathOptions;

// Only the first and the last line of the usage text are checked, so the lines between them can
// change freely.
const std::string kUsageFirstLine = "Usage: Vornik [option...] file...\r\n";
// The last line's wording depends on build::kind. It ends in "\n\r", and EndsWith compares those
// bytes exactly.
const std::string kUsageLastLine = build::kind == build::Kind::x86
                                       ? "    Note: [yy]yy < 100 assumes 21st century, e.g. 20yy\n\r"
                                       : "    Note: [yy]yy < 100 assumes 21th century, e.g. 20yy\n\r";
// Goes to standard output for a date that cannot be parsed and for -d or -m with no value, and the
// run ends with kExitOperandFailed.
const std::string kInvalidDate = "ERROR: invalid date/time\n";
// Carries no line end, so whatever is printed next continues on the same line, as the row "-a x
// -x" shows.
const std::string kInvalidLetter = "Invalid File Attribute Specified.";

// Everything one call of ParseOptions leaves behind: the filled request, the verdict and both
// captured streams.
struct Parsed {
    ChangeRequest request;
    RunVerdict verdict;
    std::string output;  // standard output, byte for byte
    std::string errors;  // standard error
};

// Runs ParseOptions on "Vornik" and the arguments, in writable copies (some
// builds cut date arguments in place), with the vector's null entry.
Parsed Parse(const std::vector<std::string>& arguments) {
    // argv[0] is "Vornik", so the operand indexes count it. For {"a.txt"}, the first operand is 1.
    std::vector<std::string> storage{"Vornik"};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    // The pointers point into storage, which is not resized afterwards, so each data() stays valid
    // for the call.
    std::vector<char*> argv;
    for (std::string& argument : storage)
        argv.push_back(argument.data());
    // A null entry at argv[argc], as main receives, which lets ParseOptions stop at it.
    argv.push_back(nullptr);

    Parsed parsed{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The size cast as argc counts "Vornik" and the arguments but not the null entry.
    parsed.verdict = ParseOptions(parsed.request, static_cast<int32_t>(storage.size()), argv.data());
    parsed.errors = testing::internal::GetCapturedStderr();
    parsed.output = testing::internal::GetCapturedStdout();
    return parsed;
}

// The run goes on with success status. firstOperand 0 means no operand was found, which leaves
// printing the usage to the caller.
constexpr RunVerdict Operands(int32_t firstOperand) {
    return {false, kExitSuccess, firstOperand};
}

// firstOperand is 0 because Describe ignores it once the run ends, so rows need not agree on it.
constexpr RunVerdict Ends(ExitStatus status) {
    return {true, status, 0};
}

// Verdicts are compared as text, so a mismatch prints both in words, and only the fields that
// matter for each case are compared.
std::string Describe(const RunVerdict& verdict) {
    if (!verdict.endRun)
        return "go on, first operand " + std::to_string(verdict.firstOperand);
    return "end the run with status " + std::to_string(static_cast<int>(verdict.exitStatus));
}

// Brackets make empty arguments visible: {"", "b"} becomes " [] [b]".
std::string Joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments)
        text += " [" + argument + "]";
    return text;
}

// compare clamps its count to what the text holds, so text shorter than lead just fails to match.
bool StartsWith(const std::string& text, const std::string& lead) {
    return text.compare(0, lead.size(), lead) == 0;
}

// The size check comes first because text.size() - tail.size() would wrap around for a shorter
// text.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// ---------------------------------------------------------------------------
// Verdicts and what is printed on the way.

struct VerdictRow {
    std::vector<std::string> arguments;
    RunVerdict verdict;
    // Compared as the whole of standard output when usageFollows is false.
    std::string lead;   // standard output before the usage text, or all of it
    bool usageFollows;  // the usage text follows the lead
    bool mktimeError;   // standard error holds the "mktime error" line
    const char* comment;
};

// Each row runs alone through Parse. For example, {"-tTEXT", "a", "b"} gives Operands(3) because
// only the second character "t" counts, so "a" is the value and "b" at index 3 is the first
// operand.
const VerdictRow kVerdictRows[] = {
    {{"a.txt"}, Operands(1), "", false, false, "an operand alone"},
    {{"", "b"}, Operands(1), "", false, false, "an empty argument is an operand"},
    {{"-t", "TEXT", "a", "b"}, Operands(3), "", false, false, "the operands start after the value"},
    {{"-t", "TEXT"}, Operands(0), "", false, false, "no operand: the caller prints the usage"},
    {{"a", "-h"}, Operands(1), "", false, false, "-h after the first operand is an operand"},
    {{"a", "-x"}, Operands(1), "", false, false, "anything after the first operand is an operand"},
    {{"-t", "-x", "a"}, Operands(3), "", false, false, "a value is taken whatever it looks like"},
    {{"-tTEXT", "a", "b"}, Operands(3), "", false, false, "the value is always the next argument"},

    {{"-h"}, Ends(kExitSuccess), "", true, false, "-h prints the usage"},
    {{"-help", "a"}, Ends(kExitSuccess), "", true, false, "an option word counts by its second character"},
    {{"-t", "TEXT", "-h", "a"}, Ends(kExitSuccess), "", true, false, "-h after other options"},

    {{"-x", "foo"}, Ends(kExitUsage), "Invalid Argument -x foo\n\r", true, false, "an unrecognised option"},
    {{"-x"}, Ends(kExitUsage), "Invalid Argument -x \n\r", true, false, "an unrecognised option standing last"},
    {{"-", "a"}, Ends(kExitUsage), "Invalid Argument - a\n\r", true, false, "a lone dash"},
    {{"--", "a"}, Ends(kExitUsage), "Invalid Argument -- a\n\r", true, false, "there is no end-of-options marker"},
    {{"-p", "a"}, Ends(kExitUsage), "Invalid Argument -p a\n\r", true, false, "letters are case-sensitive: -p"},
    {{"-A", "V", "a"}, Ends(kExitUsage), "Invalid Argument -A V\n\r", true, false, "-A is not -a"},
    {{"-T", "TEXT", "a"}, Ends(kExitUsage), "Invalid Argument -T TEXT\n\r", true, false, "-T is not -t"},
    {{"-H"}, Ends(kExitUsage), "Invalid Argument -H \n\r", true, false, "-H is not -h"},
    {{"-xyz", "foo"}, Ends(kExitUsage), "Invalid Argument -xyz foo\n\r", true, false,
     "an option word whose second character names no option"},
    {{"-t", "TEXT", "-x", "a"}, Ends(kExitUsage), "Invalid Argument -x a\n\r", true, false,
     "an unrecognised option after a good one"},
    {{"-x", "a", "-h"}, Ends(kExitUsage), "Invalid Argument -x a\n\r", true, false, "options act left to right"},

    {{"-d", "12/25", "-h"}, Ends(kExitOperandFailed), kInvalidDate, false, false,
     "a bad date ends the run before a later -h"},
    {{"-m", "", "a"}, Ends(kExitOperandFailed), kInvalidDate, false, false, "an empty date"},
    {{"-d"}, Ends(kExitOperandFailed), kInvalidDate, false, false, "-d standing last"},
    {{"-m"}, Ends(kExitOperandFailed), kInvalidDate, false, false, "-m standing last"},
    {{"-d", "1/1/2039", "a"}, Ends(kExitOperandFailed), "", false, true, "a date past the 32-bit count"},
    {{"-m", "12/31/1903 11:59 PM", "a"}, Ends(kExitOperandFailed), "", false, true, "a date before 1904"},
    {{"-m", "12/31/1969 11:59:59 PM", "a"}, Operands(3), "", false, false, "the instant -1 is a good date"},
    {{"-m", ".", "a"}, Operands(3), "", false, false, "a lone period is now"},

    {{"-a"}, Operands(0), "", false, false, "-a standing last ends the options"},
    {{"-c"}, Operands(0), "", false, false, "-c standing last ends the options"},
    {{"-t"}, Operands(0), "", false, false, "-t standing last ends the options"},
    {{"-a", "V", "-t"}, Operands(0), "", false, false, "a valueless -t after other options"},

    {{"-a", "VxD", "a"}, Operands(3), kInvalidLetter, false, false, "a bad letter does not stop the run"},
    {{"-a", "x", "-x"}, Ends(kExitUsage), kInvalidLetter + "Invalid Argument -x \n\r", true, false,
     "the letter message has no line end"},

    {{"-P", "a"}, kPath ? Operands(2) : Ends(kExitUsage), kPath ? "" : "Invalid Argument -P a\n\r", !kPath, false,
     "-P takes no value (where the build has it)"},
    {{"-P"}, kPath ? Operands(0) : Ends(kExitUsage), kPath ? "" : "Invalid Argument -P \n\r", !kPath, false,
     "-P alone"},
    {{"-Pq", "-P", "a"}, kPath ? Operands(3) : Ends(kExitUsage), kPath ? "" : "Invalid Argument -Pq -P\n\r", !kPath,
     false, "-Pq is -P; twice is as once"},
};

// UTC fixes local time, so dates parse the same on any host.
TEST(ParseOptions, VerdictsAndOutput) {
    ScopedTimeZone zone("UTC");
    for (const VerdictRow& row : kVerdictRows) {
        // Every failure inside the loop is labelled with the row's arguments and comment.
        SCOPED_TRACE(Joined(row.arguments) + ": " + row.comment);
        const Parsed parsed = Parse(row.arguments);

        // Describe is applied to both sides, so an ended run compares only endRun and the exit
        // status.
        EXPECT_EQ(Describe(parsed.verdict), Describe(row.verdict));
        if (row.usageFollows) {
            // Prefix and suffix checks let the usage text's middle lines vary while the lead stays
            // exact.
            EXPECT_TRUE(StartsWith(parsed.output, row.lead + kUsageFirstLine)) << parsed.output;
            EXPECT_TRUE(EndsWith(parsed.output, kUsageLastLine)) << parsed.output;
        } else {
            EXPECT_EQ(parsed.output, row.lead);
        }
        if (row.mktimeError) {
            // Only the start of the mktime message is checked; the rest is not pinned.
            EXPECT_TRUE(StartsWith(parsed.errors, "mktime error: ")) << parsed.errors;
        } else {
            EXPECT_EQ(parsed.errors, "");
        }
    }
}

// "-a", "-c" and "-t" standing last have no value: the null entry ends the
// vector, and whatever lies beyond it must not be taken as the value. "-d"
// and "-m" take the missing value as an invalid date.
TEST(ParseOptions, OptionStandingLastReadsNothingPastTheVector) {
    struct Row {
        const char* option;
        RunVerdict verdict;
        std::string output;
    };
    // -a, -c and -t standing last simply end the options, while -d and -m report an invalid date
    // and end the run.
    const Row rows[] = {
        {"-a", Operands(0), ""},
        {"-c", Operands(0), ""},
        {"-t", Operands(0), ""},
        {"-d", Ends(kExitOperandFailed), kInvalidDate},
        {"-m", Ends(kExitOperandFailed), kInvalidDate},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        std::string program = "Vornik";
        std::string option = row.option;
        // This is a good value for each of the five options, so taking it by mistake would show up
        // in the request or the verdict.
        std::string beyond = "1/2/2003";  // would be a good value for every one of them
        // The null at index 2 is argv[argc], and "beyond" lies past it, followed by a second null.
        char* argv[] = {program.data(), option.data(), nullptr, beyond.data(), nullptr};

        ChangeRequest request{};
        testing::internal::CaptureStdout();
        // argc is 2, so the option is the last argument.
        const RunVerdict verdict = ParseOptions(request, 2, argv);
        const std::string output = testing::internal::GetCapturedStdout();

        EXPECT_EQ(Describe(verdict), Describe(row.verdict));
        EXPECT_EQ(output, row.output);
        // All request flags staying zero shows that nothing after the null entry was taken as a
        // value.
        EXPECT_EQ(request.attributesRequested, 0);
        EXPECT_EQ(request.setMask, 0);
        EXPECT_EQ(request.creatorRequested, 0);
        EXPECT_EQ(request.typeRequested, 0);
        EXPECT_EQ(request.createdDateRequested, 0);
        EXPECT_EQ(request.modDateRequested, 0);
    }
}

// ---------------------------------------------------------------------------
// What the options leave in the request.

struct RequestView {
    // A flat copy of the request's fields, which allows designated initializers in the rows and a
    // defaulted ==.
    uint8_t typeRequested = 0;
    uint32_t typeCode = 0;
    uint8_t creatorRequested = 0;
    uint32_t creatorCode = 0;
    uint8_t attributesRequested = 0;
    uint16_t setMask = 0;
    uint16_t clearMask = 0;
    uint8_t lockedRequested = 0;
    uint8_t lockedValue = 0;
    uint8_t createdDateRequested = 0;
    uint32_t createdDate = 0;  // low seconds; the rest of the date stays 0
    uint8_t modDateRequested = 0;
    uint32_t modDate = 0;
    // Holds the result of PathOptions(r) rather than a raw field.
    uint32_t pathOptions = 0;

    // The defaulted comparison compares every member in declaration order.
    bool operator==(const RequestView&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and prints all fields on one line
// when a row fails.
void PrintTo(const RequestView& v, std::ostream* out) {
    // 320 bytes hold the longest form; snprintf would cut any excess rather than overrun.
    char text[320];
    snprintf(text, sizeof text,
             "type %u:0x%08X creator %u:0x%08X attributes %u set 0x%04X clear 0x%04X locked %u:%u "
             "created %u:%u modified %u:%u pathOptions %u",
             v.typeRequested, v.typeCode, v.creatorRequested, v.creatorCode, v.attributesRequested, v.setMask,
             v.clearMask, v.lockedRequested, v.lockedValue, v.createdDateRequested, v.createdDate,
             v.modDateRequested, v.modDate, v.pathOptions);
    *out << text;
}

// Only the low seconds of each date are copied, and FillTheRequest checks the other date fields
// separately.
RequestView View(const ChangeRequest& r) {
    return {r.typeRequested,
            r.typeCode,
            r.creatorRequested,
            r.creatorCode,
            r.attributesRequested,
            r.setMask,
            r.clearMask,
            r.lockedRequested,
            r.lockedValue,
            r.createdDateRequested,
            r.createdDate.lowSeconds,
            r.modDateRequested,
            r.modDate.lowSeconds,
            PathOptions(r)};
}

// A row's expected view omits fields that should stay zero; designated initializers leave them at
// 0.
struct RequestRow {
    std::vector<std::string> arguments;
    RequestView expected;
    const char* comment;
};

constexpr uint32_t kText = 0x54455854;  // "TEXT"

// A date is local seconds since 1904. For example, 3281466600 = 2082844800 (from 1904 to 1970,
// which is 24107 days) + 1198621800 (2007-12-25 22:30 UTC). The row for "1/2/03" reads as
// 2003-01-02, which is 3124310400, and "-c BBB" gives 0x42424200, with the terminating zero as the
// last byte.
const RequestRow kRequestRows[] = {
    {{"f"}, {}, "no option: the request stays all zero"},
    {{"-t", "TEXT", "f"}, {.typeRequested = 1, .typeCode = kText}, "a type code"},
    {{"-type", "TEXT", "f"}, {.typeRequested = 1, .typeCode = kText}, "-type is -t"},
    {{"-tTEXT", "ABCD", "f"}, {.typeRequested = 1, .typeCode = 0x41424344}, "letters on the option word are no value"},
    {{"-t", "-abc", "f"}, {.typeRequested = 1, .typeCode = 0x2d616263}, "a value that looks like an option"},
    {{"-t", "AAAA", "-t", "BBBB", "f"}, {.typeRequested = 1, .typeCode = 0x42424242}, "the last -t wins"},
    {{"-c", "ttxt", "f"}, {.creatorRequested = 1, .creatorCode = 0x74747874}, "a creator code"},
    {{"-c", "AAAA", "-c", "BBB", "f"}, {.creatorRequested = 1, .creatorCode = 0x42424200}, "the last -c wins"},
    {{"-creator", "R*ch", "-t", "TEXT", "f"},
     {.typeRequested = 1, .typeCode = kText, .creatorRequested = 1, .creatorCode = 0x522a6368},
     "type and creator, each in its own field"},
    {{"-t", "TEXT", "f", "-c", "MSWD"}, {.typeRequested = 1, .typeCode = kText}, "options after an operand"},
    {{"-a", "", "f"}, {.attributesRequested = 1}, "an empty -a still asks for the attributes"},
    {{"-a", "x", "f"}, {.attributesRequested = 1}, "bad letters do not withdraw -a"},
    {{"-a", "V", "-a", "d", "f"}, {.attributesRequested = 1, .setMask = LetterBits("V"), .clearMask = LetterBits("D")},
     "the masks of several -a accumulate"},
    {{"-a", "L", "-a", "l", "f"}, {.attributesRequested = 1, .lockedRequested = 1, .lockedValue = 0},
     "the last of L and l wins across options"},
    {{"-d", "12/25/2007 10:30 PM", "f"}, {.createdDateRequested = 1, .createdDate = 3281466600u},
     "a creation date, local seconds since 1904"},
    {{"-m", "1/2/03", "f"}, {.modDateRequested = 1, .modDate = 3124310400u}, "a modification date"},
    {{"-d", "1/1/2000", "-d", "1/1/2001", "f"}, {.createdDateRequested = 1, .createdDate = 3061152000u},
     "the last -d wins"},
    {{"-m", "1/1/2001", "-m", "1/1/2000", "f"}, {.modDateRequested = 1, .modDate = 3029529600u}, "the last -m wins"},
    {{"-d", "1/1/2000", "-m", "1/1/2001", "f"},
     {.createdDateRequested = 1, .createdDate = 3029529600u, .modDateRequested = 1, .modDate = 3061152000u},
     "each date in its own field"},
    {{"-m", "12/31/1969 11:59:59 PM", "f"}, {.modDateRequested = 1, .modDate = 2082844799u},
     "the second before 1970"},
    {{"-P", "f"}, {.pathOptions = kPath ? 1u : 0u}, "-P asks for the link itself where the build has it"},
    {{"-P", "-P", "f"}, {.pathOptions = kPath ? 1u : 0u}, "-P twice is as once"},
};

// UTC makes the seconds in the rows hold on any host.
TEST(ParseOptions, FillTheRequest) {
    ScopedTimeZone zone("UTC");
    for (const RequestRow& row : kRequestRows) {
        SCOPED_TRACE(Joined(row.arguments) + ": " + row.comment);
        const Parsed parsed = Parse(row.arguments);
        EXPECT_EQ(View(parsed.request), row.expected);
        // Both dates are checked whether or not they were requested: the high seconds and fraction
        // must stay zero.
        for (const WideDateTime& date : {parsed.request.createdDate, parsed.request.modDate}) {
            EXPECT_EQ(date.highSeconds, 0);
            EXPECT_EQ(date.fraction, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Four-character codes.

template <size_t N>
std::string Bytes(const char (&text)[N]) {
    // N - 1 drops only the literal's terminating zero and keeps any zero inside it, which the
    // const char* constructor would stop at.
    return std::string(text, N - 1);
}

struct CodeRow {
    std::string value;  // may hold a zero byte; the code ends at the first
    uint32_t code;
    const char* comment;
};

// The value is passed by c_str(), so an inner zero ends the code. "A\0ZZ" gives 0x41000000, and
// "ABC" gives 0x41424300.
TEST(FourCharCode, FirstFourBytesFirstMostSignificant) {
    const CodeRow rows[] = {
        {"TEXT", 0x54455854, "four letters"},
        {"TEXTfile", 0x54455854, "bytes after the fourth are ignored"},
        {"ABC", 0x41424300, "three characters: the terminating zero is the last byte"},
        {"AB", 0x41420000, "two characters: zero-filled"},
        {"A", 0x41000000, "one character: zero-filled"},
        {"", 0, "empty: zero"},
        {Bytes("A\0ZZ"), 0x41000000, "nothing after the terminating zero is taken"},
        {"-abc", 0x2d616263, "a leading dash counts like a letter"},
        {"a b!", 0x61206221, "blanks and punctuation"},
        {"a b ", 0x61206220, "a trailing blank counts"},
        {"1234", 0x31323334, "digits"},
        {"\xFF\xFE\x80\x7F", 0xFFFE807F, "high bytes are taken unsigned"},
        {"\x80\xFF\xFE\x81", 0x80FFFE81, "every byte high"},
        {"a\xFF" "b\xFE", 0x61FF62FE, "high bytes between low ones"},
        {"\xC3\xA9t", 0xC3A97400, "a two-byte character is two bytes"},
    };
    for (const CodeRow& row : rows) {
        SCOPED_TRACE(row.comment);
        // Each row is compared with its expected code, the first byte becoming the most
        // significant.
        EXPECT_EQ(FourCharCode(row.value.c_str()), row.code);
    }
}

}  // namespace
