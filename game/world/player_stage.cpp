#include "game/world/player_stage.h"

#include <cstdio>

#include "game/world/stage_file.h"
#include "game/world/stage_load.h"
#include "game/world/stage_source.h"

PlayerStagePlay PlayerStage;

namespace {

StageSource g_Loaded;
// The stage in the stage file form, made once at load.
std::string g_FileText;

}  // namespace

bool UsePlayerStage(const char* path, int atColumn, std::string* message) {
    static StageSource s;
    if (!LoadStageFile(path ? path : "", &s, message)) return false;
    if (atColumn < 0 || atColumn > GridRows) {
        *message = std::string(path) + ": --at takes a column from 1 to " + std::to_string(GridRows);
        return false;
    }
    g_Loaded = s;
    g_FileText = StageFileText(g_Loaded);
    PlayerStage.on = true;
    PlayerStage.atColumn = atColumn;
    return true;
}

int ReadPlayerStage() {
    std::FILE* f = fmemopen(g_FileText.data(), g_FileText.size(), "r");
    if (!f) {
        ClearStageGrids();
        return -1;
    }
    const int values = ReadStageStream(f);
    std::fclose(f);
    return values;
}
