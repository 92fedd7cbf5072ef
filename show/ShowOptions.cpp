#include "show/ShowOptions.h"

#include <array>
#include <getopt.h>

#include <cstring>

#include "config/BuildChoices.h"
#include "parse/AttributeLetters.h"
#include "show/ShowDate.h"

#ifndef VORNIK_VERSION
#error "VORNIK_VERSION must be set by the build (see show/CMakeLists.txt)"
#endif

namespace {

// The long options' codes, past every short option's.
enum : int { kScriptOption = 256, kCheckOption, kAsOption, kNamesOption, kDateOption, kHelpOption, kVersionOption };

constexpr char kShortOptions[] = "+:acdmtl0Rvh";

constexpr struct option kLongOptions[] = {
    {"script", no_argument, nullptr, kScriptOption},
    {"check", no_argument, nullptr, kCheckOption},
    {"as", required_argument, nullptr, kAsOption},
    {"files0-from", required_argument, nullptr, kNamesOption},
    {"date", required_argument, nullptr, kDateOption},
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {"verbose", no_argument, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

struct ModeOption {
    int code;
    ShowMode mode;
};

constexpr std::array kModeOptions{
    ModeOption{'a', ShowMode::attributes},   ModeOption{'c', ShowMode::creator},
    ModeOption{'d', ShowMode::creationDate}, ModeOption{'m', ShowMode::modificationDate},
    ModeOption{'t', ShowMode::type},         ModeOption{'l', ShowMode::list},
    ModeOption{kScriptOption, ShowMode::script}, ModeOption{kCheckOption, ShowMode::check},
};

// Indexed by build::Kind.
constexpr const char* kBuildNames[] = {"", "x86", "x86-earlier", "powerpc"};

bool RejectCommandLine(const char* problem, const char* word) {
    fprintf(stderr, "VornikShow: %s%s\n", problem, word);
    PrintShowUsage(stderr);
    return false;
}

void PrintNoFileGiven() {
    RejectCommandLine("no file given", "");
}

RunVerdict PrintVersion() {
    printf("VornikShow %s (%s build)\n", VORNIK_VERSION, kBuildNames[static_cast<int>(build::kind)]);
    return EndRun(kExitSuccess);
}

// The word of the command line that getopt_long refused: the short option
// alone, or the long one as it was given, a value after its "=" too.
void RejectWord(const char* problem, char** argv) {
    char word[64] = {'-', static_cast<char>(optopt), '\0'};
    if (optopt == 0 || optopt > 0xFF) {
        const char* given = argv[optind - 1];
        size_t length = strlen(given);
        length = length < sizeof word - 1 ? length : sizeof word - 1;
        memcpy(word, given, length);
        word[length] = '\0';
    }
    RejectCommandLine(problem, word);
}

// The option that getopt_long refused as a long one given a value after its
// "=" where it takes none ("--script=x"), or nullptr. getopt_long gives its
// code in optopt, as it gives a refused short option's.
const struct option* LongOptionGivenAValue(char** argv) {
    const char* given = argv[optind - 1];
    if (strncmp(given, "--", 2) != 0 || strchr(given, '=') == nullptr)
        return nullptr;
    for (const struct option& option : kLongOptions) {
        if (option.name != nullptr && option.has_arg == no_argument && option.val == optopt)
            return &option;
    }
    return nullptr;
}

// Takes a mode; false, after the message, for a second one.
bool TakeMode(ShowRequest& request, ShowMode mode) {
    if (request.mode != ShowMode::block && request.mode != mode)
        return RejectCommandLine("only one of -a, -c, -d, -m, -t, -l, --script and --check may be given", "");
    request.mode = mode;
    return true;
}

// Takes one option that getopt_long found into request. False, after the
// message and the usage, for one that cannot be taken.
bool TakeOption(ShowRequest& request, int code, char** argv) {
    for (const ModeOption& option : kModeOptions) {
        if (option.code == code) {
            return TakeMode(request, option.mode);
        }
    }
    switch (code) {
    case '0':
        request.endWithNul = true;
        return true;
    case 'R':
        request.walk = true;
        return true;
    case 'v':
        request.verbose = true;
        return true;
    case kAsOption:
        request.newName = optarg;
        return true;
    case kNamesOption:
        request.namesFile = optarg;
        return true;
    case ':':
        if (optopt == kDateOption)
            return RejectCommandLine("--date takes one date text and nothing else", "");
        RejectWord("a value is missing after ", argv);
        return false;
    default:
        if (const struct option* known = LongOptionGivenAValue(argv)) {
            char word[32];
            snprintf(word, sizeof word, "--%s", known->name);
            return RejectCommandLine(word, " takes no value");
        }
        RejectWord("unknown option ", argv);
        return false;
    }
}

// The options that do not go together, and where operands must or must not
// follow. True when the request stands.
bool Coherent(const ShowRequest& request, int32_t operands) {
    // A script is text for sh, which no zero byte may end.
    if (request.mode == ShowMode::script && request.endWithNul)
        return RejectCommandLine("-0 does not go with --script", "");
    if (request.verbose && request.mode != ShowMode::check)
        return RejectCommandLine("-v goes with --check alone", "");
    if (request.mode == ShowMode::check) {
        if (request.endWithNul || request.walk || request.namesFile != nullptr || operands != 1)
            return RejectCommandLine("--check takes one script and no other option but -v", "");
        return true;
    }
    if (request.newName != nullptr &&
        (request.mode != ShowMode::script || request.walk || request.namesFile != nullptr || operands != 1))
        return RejectCommandLine("--as NEW goes with --script and one file alone: --script --as NEW OLD", "");
    if (request.namesFile != nullptr && operands > 0)
        return RejectCommandLine("no file may be given with --files0-from", "");
    return true;
}

}  // namespace

RunVerdict ParseShowOptions(ShowRequest& request, int32_t argc, char** argv) {
    optind = 0;  // a parse of its own, whatever came before
    opterr = 0;
    for (int32_t taken = 0;; ++taken) {
        const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (code == -1)
            break;
        if (code == 'h' || code == kHelpOption) {
            PrintShowUsage(stdout);
            return EndRun(kExitSuccess);
        }
        if (code == kVersionOption)
            return PrintVersion();
        // --date is a run of its own: the text, and nothing else.
        if (code == kDateOption) {
            if (taken != 0 || optind != argc) {
                RejectCommandLine("--date takes one date text and nothing else", "");
                return EndRun(kExitUsage);
            }
            return EndRun(ShowDateReading(optarg));
        }
        if (!TakeOption(request, code, argv))
            return EndRun(kExitUsage);
    }
    const int32_t first = optind;
    if (!Coherent(request, argc - first))
        return EndRun(kExitUsage);
    if (request.mode == ShowMode::check)
        request.checkFile = argv[first];
    if (request.mode == ShowMode::check || request.namesFile != nullptr)
        return GoOn(first);
    return RequireOperand(GoOn(first), argc, PrintNoFileGiven);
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
            "       VornikShow [-a | -c | -d | -m | -t | -l | --script] [-0] [-R] --files0-from=FILE\n"
            "       VornikShow --script --as NEW OLD\n"
            "       VornikShow --check [-v] FILE\n"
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
            "    --as NEW     with --script: the script gives NEW the record of the one file given\n"
            "    --check      how the files named by FILE, a script of --script, differ from it\n"
            "    -v           with --check: a line for each file that matches too\n"
            "    --files0-from=FILE  the files to show, each ended by a zero byte (FILE - for standard input)\n"
            "    -0           end each file's output with a zero byte instead of a newline\n"
            "    -R           walk the folders given, never following a symbolic link inside\n"
            "    --date TEXT  how Vornik reads the date TEXT, in local and universal time\n"
            "    -h           print this text\n"
            "    --version    print the version\n",
            letters);
    fflush(stream);
}
