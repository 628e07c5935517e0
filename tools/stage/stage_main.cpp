// quellbore-stage COMMAND ...: looks at and works on stage files.
#include <cstdio>
#include <cstring>

#include "stage_commands.h"

namespace {

// One dispatch row; run is null when the weak declaration of that subcommand has no definition
// linked in.
struct StageCommand {
    const char* name;
    StageCommandFn run;
    const char* usage;
};

// The order here is the help order, and main runs the first row whose name matches, so a second
// row with the same name is never reached.
const StageCommand Commands[] = {
    {"render", StageRenderMain, "render STAGE.dat OUT.png [--data DIR] [--strips N] [--scale S]   draw the field as a picture"},
    {"compile", StageCompileMain, "compile ...                              build a stage file from its source"},
    {"decompile", StageDecompileMain, "decompile ...                            turn a stage file into its source"},
    {"solve", StageSolveMain, "solve --data DIR {--index N [--extra] | --stage FILE} --offset F --out FILE   search a clear script"},
    {"lint", StageLintMain, "lint ...                                 check a stage file"},
    {"new", StageNewMain, "new FILE.txt [--kind K]                 write a small starting stage of world K (0-4)"},
    {"stats", StageStatsMain, "stats --data DIR [--runs N] [--markdown] [NAME...]   a table of figures per stage"},
};

// Rows whose run is null are left out, so the help lists only subcommands that can run.
void Usage(std::FILE* out) {
    std::fprintf(out, "usage: quellbore-stage COMMAND [ARGS]\n\ncommands:\n");
    for (const StageCommand& c : Commands) {
        if (c.run) std::fprintf(out, "  %s\n", c.usage);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // With no subcommand the help goes to stderr and the exit code is 2; with --help or -h it goes
    // to stdout and the exit code is 0.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        Usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const StageCommand& c : Commands) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        // A subcommand that is listed but not linked exits with 2 before its null pointer could be
        // called.
        if (!c.run) {
            std::fprintf(stderr, "quellbore-stage: '%s' is not built into this program\n", c.name);
            return 2;
        }
        // Shifting argv by one makes the subcommand's name its argv[0], as StageCommandFn expects.
        return c.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "quellbore-stage: unknown command '%s'\n\n", argv[1]);
    Usage(stderr);
    return 2;
}
