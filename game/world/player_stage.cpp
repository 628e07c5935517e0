/*
 * Loads a player's stage once into stage-file-form text held in g_FileText, then replays that text
 * into the grids on each entry by opening it as an in-memory stream for ReadStageStream. A failed
 * reload leaves the earlier text in place, since g_FileText is assigned only after LoadStageFile
 * succeeds.
 */
#include "game/world/player_stage.h"

#include <cstdio>

#include "game/world/stage_file.h"
#include "game/world/stage_load.h"
#include "game/world/stage_source.h"

PlayerStagePlay PlayerStage;

namespace {

// The stage in the stage file form, made once at each load.
std::string g_FileText;

}  // namespace

bool UsePlayerStage(const char* path, int atColumn, std::string* message) {
    // Accepts 0, the stage's own start, through GridRows inclusive.
    if (atColumn < 0 || atColumn > GridRows) {
        *message = std::string(path ? path : "") + ": --at takes a column from 1 to " + std::to_string(GridRows);
        return false;
    }
    if (!ReloadPlayerStage(path, message)) return false;
    PlayerStage.on = true;
    PlayerStage.atColumn = atColumn;
    return true;
}

bool ReloadPlayerStage(const char* path, std::string* message) {
    static StageSource s;  // 20 KB: kept off the stack
    if (!LoadStageFile(path ? path : "", &s, message)) return false;
    g_FileText = StageFileText(s);
    return true;
}

int ReadPlayerStage() { return ReadStageFromText(g_FileText); }

int ReadStageFromText(const std::string& fileText) {
    // Mode "r" leaves the string's buffer unwritten.
    std::FILE* f = fmemopen(const_cast<char*>(fileText.data()), fileText.size(), "r");
    if (!f) {
        ClearStageGrids();
        return -1;
    }
    const int values = ReadStageStream(f);
    std::fclose(f);
    return values;
}
