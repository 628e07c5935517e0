// A stage of the player's own (--stage FILE), played over and over instead
// of the series: loaded and checked at start (game/world/stage_load.h), and
// again when --watch sees a new version saved, then read into the grids at
// every entry as a stage file would be.
#pragma once

#include <string>

constexpr int PlayerStageLives = 3;

struct PlayerStagePlay {
    bool on = false;
    int atColumn = 0;  // --at: the map column (1-based) to start on; 0 the stage's own start
};

extern PlayerStagePlay PlayerStage;

// Loads the stage at path for play from the column atColumn (0: its own
// start); false, with the loader's message, when it cannot be played.
bool UsePlayerStage(const char* path, int atColumn, std::string* message);
// A new version of the player's stage from path, to play from the same
// column; false, with the loader's message, when it cannot be played: the
// version loaded before stays.
bool ReloadPlayerStage(const char* path, std::string* message);
// Fills the grids, StageKind and GroundRow from the player's stage, as
// ReadStageFile does from a file; returns the number of values read.
int ReadPlayerStage();
// The same from a stage in the stage file form; -1 (the grids cleared)
// when it cannot be read.
int ReadStageFromText(const std::string& fileText);
