// quellbore-stage lint STAGE...: checks stage files or sources by the
// game's own checks (game/world/stage_lint.h).
#include <cstdio>
#include <string>
#include <vector>

#include "stage_commands.h"
#include "game/world/stage_lint.h"
#include "game/world/stage_source.h"

// Returns the number of faults found, printing each.
int LintStage(const std::string& name, const StageSource& s) {
    std::vector<StageFault> faults;
    // Every fault is collected before printing. The returned count is the vector's size, so a
    // faultless stage prints nothing and adds 0.
    LintStageFaults(s, &faults);
    for (const StageFault& f : faults) std::printf("%s: %s\n", name.c_str(), f.what.c_str());
    return static_cast<int>(faults.size());
}

int StageLintMain(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: quellbore-stage lint STAGE.dat|SOURCE.txt ...\n");
        return 2;
    }
    // Unreadable files are counted apart from faults, but either kind makes the exit status 1.
    int faults = 0, unreadable = 0;
    for (int i = 1; i < argc; ++i) {
        // One static StageSource serves every argument in turn.
        static StageSource s;
        std::string error;
        if (!LoadStageAny(argv[i], &s, &error)) {
            std::printf("%s: %s\n", argv[i], error.c_str());
            ++unreadable;
            continue;
        }
        faults += LintStage(argv[i], s);
    }
    // "clean" appears only when every file loaded and none had a fault. One file prints "1 stage
    // clean"; three print "3 stages clean".
    if (faults + unreadable == 0) std::printf("%d stage%s clean\n", argc - 1, argc == 2 ? "" : "s");
    return (faults + unreadable) ? 1 : 0;
}
