// quellbore-stage new FILE --kind K: writes a small starting stage (a floor,
// a key and a door) of the world K that lints clean, to be drawn on.
#include <cstdio>
#include <cstring>
#include <string>

#include "game/world/stage_file.h"
#include "stage_commands.h"
#include "game/world/stage_source.h"

namespace {

const char* const KindNames[] = {"meadow", "cave", "harbour", "night", "ice"};
constexpr int KindCount = sizeof(KindNames) / sizeof(KindNames[0]);
constexpr int FloorLines = 2;  // the two bottom map lines are ground
constexpr int KeyColumn = 20;
constexpr int DoorColumn = 40;

// The world's number from its number or its name; -1 when it is neither.
int KindFromWord(const char* word) {
    for (int k = 0; k < KindCount; ++k)
        if (std::strcmp(word, KindNames[k]) == 0 || (word[0] == '0' + k && word[1] == '\0')) return k;
    return -1;
}

std::string StarterText(int kind) {
    std::string t = "# my stage: a floor, a key and a door (" + std::string(KindNames[kind]) + ")\n";
    t += "StageKind " + std::to_string(kind) + "\nGroundRow " + std::to_string(kind) + "\nmap\n";
    for (int line = 0; line < GridCells; ++line) {
        std::string row;
        if (line >= GridCells - FloorLines) {
            row.assign(GridRows, '#');
        } else if (line == GridCells - FloorLines - 1) {
            row.assign(DoorColumn + 1, '.');
            row[KeyColumn] = '*';
            row[DoorColumn] = 'D';
        }
        t += row + "\n";
    }
    return t;
}

}  // namespace

int StageNewMain(int argc, char** argv) {
    const char* path = nullptr;
    int kind = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--kind") == 0 && i + 1 < argc) {
            kind = KindFromWord(argv[++i]);
            if (kind < 0) {
                std::fprintf(stderr, "quellbore-stage: unknown kind '%s' (0-4, or meadow, cave, harbour, night, ice)\n", argv[i]);
                return 2;
            }
        } else if (!path && argv[i][0] != '-') {
            path = argv[i];
        } else {
            path = nullptr;
            break;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: quellbore-stage new FILE.txt [--kind 0-4|meadow|cave|harbour|night|ice]\n");
        return 2;
    }
    if (std::FILE* existing = std::fopen(path, "rb")) {
        std::fclose(existing);
        std::fprintf(stderr, "quellbore-stage: %s already exists; it is left as it is\n", path);
        return 1;
    }
    if (!WriteTextFile(path, StarterText(kind))) {
        std::fprintf(stderr, "quellbore-stage: cannot write %s\n", path);
        return 1;
    }
    std::printf("%s: a new %s stage\n", path, KindNames[kind]);
    return 0;
}
