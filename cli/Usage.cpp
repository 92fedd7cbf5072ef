#include <array>
#include <cstdio>
#include <string_view>

#include "cli/Options.h"
#include "config/BuildChoices.h"
#include "parse/AttributeLetters.h"

namespace {

using namespace std::string_view_literals;

// The usage text, one build's from the pieces that all builds share. Each line
// as it reaches standard output: lines once written with puts end in "\r\n",
// the others in "\n\r", or in "\n\n\r" where a blank line follows.

constexpr std::array kOptionLines{
    "Usage: Vornik [option...] file...\r\n"sv,
    "    -a attributes     # attributes (lowercase = 0, uppercase = 1)*\r\n"sv,
    "    -c creator        # file creator\r\n"sv,
    "    -d date           # creation date (mm/dd/[yy]yy [hh:mm[:ss] [AM | PM]])*\r\n"sv,
    "    -m date           # modification date (mm/dd/[yy]yy [hh:mm[:ss] [AM | PM]])*\r\n"sv,
};
constexpr std::string_view kPathOptionLine = "\t-P\t\t\t\t  # perform action on symlink instead of following it\r\n";
constexpr std::array kTypeOptionLines{
    "    -t type           # file type\n\n\r"sv,
    "    Note: The following attributes may be used with the -a option:\r\n"sv,
};
constexpr std::array kNoteLines{
    "    Note: Items marked with an asterisk (*) are allowed with folders\n\r"sv,
    "    Note: Period (.) represents the current date and time.\n\r"sv,
};

// The words that the builds' texts spell differently, indexed by build::Kind.
struct UsageWording {
    std::string_view stationery;  // the name of the letter T
    std::string_view century;     // in the note on two-digit years
};
constexpr UsageWording kWordings[] = {
    {},
    {"Stationery", "21st"},  // x86
    {"Stationery", "21th"},  // earlier x86
    {"Stationary", "21th"},  // PowerPC
};
constexpr UsageWording kWording = kWordings[static_cast<int>(build::kind)];

// The name of each letter, in the order of kAttributeLetters; an asterisk
// marks the letters allowed with folders.
constexpr std::array kLetterNames{
    "Alias file"sv,        "Bundle"sv,  "Custom icon*"sv,       "Desktop*"sv,          "Hidden extension*"sv,
    "Inited*"sv,           "Shared (can run multiple times)"sv, "No INIT resources"sv, "Locked"sv,
    "System (name locked)"sv, kWording.stationery,              "Invisible*"sv,        "Busy*"sv,
};
static_assert(kLetterNames.size() == kAttributeLetters.size(), "a letter without a name in the usage text");

void Write(std::string_view text) {
    fwrite(text.data(), 1, text.size(), stdout);
}

template <size_t N>
void WriteLines(const std::array<std::string_view, N>& lines) {
    for (std::string_view line : lines)
        Write(line);
}

// The letters of this build, one a line; a blank line after the last.
void WriteLetterLines() {
    size_t last = 0;
    for (size_t index = 0; index < kAttributeLetters.size(); ++index) {
        if (InThisBuild(kAttributeLetters[index]))
            last = index;
    }
    for (size_t index = 0; index <= last; ++index) {
        if (!InThisBuild(kAttributeLetters[index]))
            continue;
        Write("        "sv);
        fputc(kAttributeLetters[index].letter, stdout);
        Write("   "sv);
        Write(kLetterNames[index]);
        Write(index == last ? "\n\n\r"sv : "\n\r"sv);
    }
}

}  // namespace

void PrintUsage() {
    WriteLines(kOptionLines);
    if constexpr (build::hasPathOptions)
        Write(kPathOptionLine);
    WriteLines(kTypeOptionLines);
    WriteLetterLines();
    WriteLines(kNoteLines);
    Write("    Note: [yy]yy < 100 assumes "sv);
    Write(kWording.century);
    Write(" century, e.g. 20yy\n\r"sv);
    fflush(stdout);
}
