#include "show/ShowOptions.h"

#include <array>
#include <cstring>

#include "config/BuildChoices.h"
#include "parse/AttributeLetters.h"
#include "show/ShowDate.h"

#ifndef VORNIK_VERSION
#error "VORNIK_VERSION must be set by the build (see show/CMakeLists.txt)"
#endif

namespace {

struct ModeOption {
    const char* word;
    ShowMode mode;
};

constexpr std::array kModeOptions{
    ModeOption{"-a", ShowMode::attributes},   ModeOption{"-c", ShowMode::creator},
    ModeOption{"-d", ShowMode::creationDate}, ModeOption{"-m", ShowMode::modificationDate},
    ModeOption{"-t", ShowMode::type},         ModeOption{"-l", ShowMode::list},
    ModeOption{"--script", ShowMode::script},
};

// Indexed by build::Kind.
constexpr const char* kBuildNames[] = {"", "x86", "x86-earlier", "powerpc"};

RunVerdict RejectCommandLine(const char* problem, const char* word) {
    fprintf(stderr, "VornikShow: %s%s\n", problem, word);
    PrintShowUsage(stderr);
    return EndRun(kExitUsage);
}

void PrintNoFileGiven() {
    RejectCommandLine("no file given", "");
}

const ModeOption* FindModeOption(const char* word) {
    for (const ModeOption& option : kModeOptions) {
        if (strcmp(option.word, word) == 0)
            return &option;
    }
    return nullptr;
}

// --date is a run of its own: the text, and nothing else.
RunVerdict ReadDateAlone(int32_t index, int32_t argc, char** argv) {
    if (index != 1 || argc != 3)
        return RejectCommandLine("--date takes one date text and nothing else", "");
    return EndRun(ShowDateReading(argv[2]));
}

RunVerdict PrintVersion() {
    printf("VornikShow %s (%s build)\n", VORNIK_VERSION, kBuildNames[static_cast<int>(build::kind)]);
    return EndRun(kExitSuccess);
}

// Takes one option word into request. False, after the message and the
// usage, for a word that is no option or that asks for a second mode.
bool TakeOption(ShowRequest& request, const char* word) {
    if (strcmp(word, "-0") == 0) {
        request.endWithNul = true;
        return true;
    }
    if (strcmp(word, "-R") == 0) {
        request.walk = true;
        return true;
    }
    const ModeOption* option = FindModeOption(word);
    if (option == nullptr) {
        RejectCommandLine("unknown option ", word);
        return false;
    }
    if (request.mode != ShowMode::block && request.mode != option->mode) {
        RejectCommandLine("only one of -a, -c, -d, -m, -t, -l and --script may be given", "");
        return false;
    }
    request.mode = option->mode;
    return true;
}

// The options before the first operand; RequireOperand ends a run without
// one.
RunVerdict ParseOptionWords(ShowRequest& request, int32_t argc, char** argv) {
    for (int32_t index = 1; index < argc; ++index) {
        const char* word = argv[index];
        if (word[0] != '-' || strcmp(word, "-") == 0)
            return GoOn(index);
        if (strcmp(word, "--") == 0)
            return GoOn(index + 1);
        if (strcmp(word, "-h") == 0 || strcmp(word, "--help") == 0) {
            PrintShowUsage(stdout);
            return EndRun(kExitSuccess);
        }
        if (strcmp(word, "--version") == 0)
            return PrintVersion();
        if (strcmp(word, "--date") == 0)
            return ReadDateAlone(index, argc, argv);
        if (!TakeOption(request, word))
            return EndRun(kExitUsage);
    }
    return GoOn(argc);
}

}  // namespace

RunVerdict ParseShowOptions(ShowRequest& request, int32_t argc, char** argv) {
    const RunVerdict verdict = ParseOptionWords(request, argc, argv);
    // A script is text for sh, which no zero byte may end.
    if (!verdict.endRun && request.mode == ShowMode::script && request.endWithNul)
        return RejectCommandLine("-0 does not go with --script", "");
    return RequireOperand(verdict, argc, PrintNoFileGiven);
}

void PrintShowUsage(FILE* stream) {
    // The letters of this build, from the table that Vornik reads them by.
    char letters[2 * kAttributeLetters.size()] = {};
    size_t length = 0;
    for (const AttributeLetter& entry : kAttributeLetters) {
        if (!InThisBuild(entry))
            continue;
        if (length > 0)
            letters[length++] = ' ';
        letters[length++] = entry.letter;
    }
    fprintf(stream,
            "Usage: VornikShow [-a | -c | -d | -m | -t | -l | --script] [-0] [-R] file...\n"
            "       VornikShow --date TEXT\n"
            "       VornikShow -h | --version\n"
            "Shows the catalog record of each file, every value as Vornik accepts it.\n"
            "    -a           attributes only: %s, uppercase = set\n"
            "    -c           creator code only\n"
            "    -d           creation date only (mm/dd/yyyy hh:mm:ss AM|PM, local time)\n"
            "    -m           modification date only\n"
            "    -t           type code only\n"
            "    -l           one line per file: type creator attributes created modified file\n"
            "    --script     a sh script of Vornik commands that gives each file its record back\n"
            "    -0           end each file's output with a zero byte instead of a newline\n"
            "    -R           walk the folders given, without following symbolic links\n"
            "    --date TEXT  how Vornik reads the date TEXT, in local and universal time\n"
            "    -h           print this text\n"
            "    --version    print the version\n",
            letters);
    fflush(stream);
}
