// The real game's command line: a table of options, each applied to the
// record by one case of ApplyOption.
#include "game/app/command_line.h"

#include <cstdio>
#include <cstring>

namespace {

// One id per row of Options, and ApplyOption switches on it.
enum OptionId { OptHelp, OptVersion, OptData, OptFullscreen, OptWindow, OptScale, OptExtraStage, OptRecord, OptReplay, OptStage, OptAt, OptWatch };

struct OptionRow {
    const char* name;       // long form, "--name"
    const char* shortName;  // "-x", or null
    bool takesValue;        // "--name VALUE" or "--name=VALUE"
    OptionId id;
};

constexpr OptionRow Options[] = {
    {"--help", "-h", false, OptHelp},
    {"--version", "-V", false, OptVersion},
    {"--data", nullptr, true, OptData},
    {"--fullscreen", nullptr, false, OptFullscreen},
    {"--window", nullptr, false, OptWindow},
    {"--scale", nullptr, true, OptScale},
    {"--extra-stage", nullptr, true, OptExtraStage},
    {"--record", nullptr, true, OptRecord},
    {"--replay", nullptr, true, OptReplay},
    {"--stage", nullptr, true, OptStage},
    {"--at", nullptr, true, OptAt},
    {"--watch", nullptr, false, OptWatch},
};

// The ranges in this text and in ApplyOption's messages are written out by hand; ReadNumber checks
// the MaxWindowScale, MaxExtraStageIndex and MaxStageColumn limits instead.
const char Usage[] =
    "Usage: quellbore [OPTION]... [STAGE]\n"
    "Quellbore, a side-scrolling action game: walk, jump and drill through 42 stages.\n"
    "\n"
    "  --data DIR         read the game's data from DIR instead of looking for it\n"
    "  --fullscreen       play on the whole screen\n"
    "  --window           play in a window\n"
    "  --scale N          open the window at N times the 256 x 256 picture (1 to 16)\n"
    "  --extra-stage N    \"extra stage\" in the title menu starts at extra stage N+1\n"
    "                     (0 to 10); progress is not saved in this run\n"
    "  --record FILE      keep this run as an input movie in FILE\n"
    "  --replay FILE      play the input movie FILE in the window (Escape ends it)\n"
    "  --stage FILE       play a stage of your own (a stage source, see\n"
    "                     quellbore-stage(1), or a compiled .dat) at once, over and over\n"
    "  --at COLUMN        with --stage, start on that map column (1 to 320)\n"
    "  --watch            with --stage, play the stage again from its file each\n"
    "                     time it is saved\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "A bare number STAGE does what --extra-stage STAGE does.\n"
    "The save is kept in $XDG_DATA_HOME/quellbore (~/.local/share/quellbore),\n"
    "the log in $XDG_STATE_HOME/quellbore (~/.local/state/quellbore).\n"
    "Stages of your own in $XDG_DATA_HOME/quellbore/stages are MY STAGES on the title.\n";

// Sets the error action and message, then returns false so a caller can return it at once; b
// defaults to empty for formats with only one %s.
bool Fail(CommandLine& c, const char* format, const char* a, const char* b = "") {
    c.action = CommandError;
    std::snprintf(c.error, sizeof c.error, format, a, b);
    return false;
}

// A whole decimal number from low to high, nothing else around it.
bool ReadNumber(const char* text, int low, int high, int* out) {
    // Accepts digits only, with no sign or spaces, and leading zeros pass, so 007 reads as 7. The
    // check against high at each digit stops the sum before it can overflow: with 1 to 16, 017
    // fails at 17, while 0 fails only after the loop, against low.
    if (!text || !*text) return false;
    long long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > high) return false;
    }
    if (value < low) return false;
    *out = (int)value;
    return true;
}

// Unlike ReadNumber it checks no range, so a bare number of any length passes here.
bool AllDigits(const char* text) {
    if (!*text) return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

bool ApplyOption(CommandLine& c, const OptionRow& option, const char* value) {
    int number = 0;
    switch (option.id) {
    case OptHelp:
        c.action = CommandHelp;
        return true;
    case OptVersion:
        // Help wins over version whichever comes first: -V then -h ends as help, and -h then -V
        // stays help.
        if (c.action != CommandHelp) c.action = CommandVersion;
        return true;
    case OptData:
        // An empty value, as in --data=, is refused here, because the parser hands on an empty
        // string.
        if (!*value) return Fail(c, "%s needs a folder", option.name);
        c.dataFolder = value;
        return true;
    case OptFullscreen:
        c.windowMode = 0;
        return true;
    case OptWindow:
        c.windowMode = 1;
        return true;
    case OptScale:
        if (!ReadNumber(value, 1, MaxWindowScale, &number))
            return Fail(c, "%s takes a whole number from 1 to 16, not '%s'", option.name, value);
        c.scale = number;
        return true;
    case OptExtraStage:
        if (!ReadNumber(value, 0, MaxExtraStageIndex, &number))
            return Fail(c, "%s takes a number from 0 to 10, not '%s'", option.name, value);
        // The checked text is kept, not the number, in the same field a bare number fills, so the
        // later of the two wins.
        c.startArgument = value;
        return true;
    case OptRecord:
    case OptReplay:
        if (!*value) return Fail(c, "%s needs a file name", option.name);
        (option.id == OptRecord ? c.recordPath : c.replayPath) = value;
        // Setting both paths fails whichever of the two options came second.
        if (c.recordPath && c.replayPath) return Fail(c, "%s and %s cannot be used together", "--record", "--replay");
        return true;
    case OptStage:
        if (!*value) return Fail(c, "%s needs a file name", option.name);
        c.stagePath = value;
        return true;
    case OptAt:
        if (!ReadNumber(value, 1, MaxStageColumn, &number))
            return Fail(c, "%s takes a map column from 1 to 320, not '%s'", option.name, value);
        c.atColumn = number;
        return true;
    case OptWatch:
        c.watch = true;
        return true;
    }
    return true;
}

// length covers only the part before any '=', so --scale=2 finds --scale, while a prefix such as
// --sca has a different length and finds nothing.
const OptionRow* FindOption(const char* arg, size_t length) {
    for (const OptionRow& option : Options) {
        if (std::strlen(option.name) == length && std::strncmp(arg, option.name, length) == 0) return &option;
        if (option.shortName && std::strlen(option.shortName) == length &&
            std::strncmp(arg, option.shortName, length) == 0)
            return &option;
    }
    return nullptr;
}

}  // namespace

const char* CommandLineUsage() { return Usage; }

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine c = {};
    c.action = CommandRun;
    // -1 means neither --fullscreen nor --window was given; when both are given, the last one
    // wins.
    c.windowMode = -1;
    c.startArgument = "";
    bool optionsEnded = false;
    const char* bare = nullptr;
    // The loop also ends at a null entry of argv, before argc if that entry comes earlier.
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        const char* arg = argv[i];
        if (!optionsEnded && std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        // A lone '-' is not an option: it falls through to the bare-number test and fails there.
        if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
            // Only the long forms split at '='; a short one such as -h=1 is looked up whole and is
            // unknown.
            const char* equals = std::strncmp(arg, "--", 2) == 0 ? std::strchr(arg, '=') : nullptr;
            size_t length = equals ? (size_t)(equals - arg) : std::strlen(arg);
            const OptionRow* option = FindOption(arg, length);
            if (!option) {
                Fail(c, "unknown option '%s'", arg);
                return c;
            }
            const char* value = "";
            if (option->takesValue) {
                if (equals) {
                    value = equals + 1;
                } else if (i + 1 < argc && argv[i + 1]) {
                    value = argv[++i];
                } else {
                    Fail(c, "%s needs a value", option->name);
                    return c;
                }
            } else if (equals) {
                Fail(c, "%s takes no value", option->name);
                return c;
            }
            // The first failed option ends the parse, and the record then holds CommandError and
            // its message.
            if (!ApplyOption(c, *option, value)) return c;
            continue;
        }
        // A bare number is the start-up argument, as it always was.
        if (bare || !AllDigits(arg)) {
            Fail(c, "unexpected argument '%s'", arg);
            return c;
        }
        bare = arg;
        c.startArgument = arg;
    }
    // A movie holds no stage of the player's; --at belongs to --stage.
    if (c.stagePath && (c.recordPath || c.replayPath))
        Fail(c, "--stage cannot be used with %s", c.recordPath ? "--record" : "--replay");
    else if ((c.atColumn || c.watch) && !c.stagePath)
        Fail(c, "%s needs --stage", c.atColumn ? "--at" : "--watch");
    // The conflicts between options are checked only after every argument is read, so --at given
    // before --stage is accepted.
    return c;
}
