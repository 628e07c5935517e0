// The checks a stage must pass to be played: header values in range; exactly
// one door on a normal stage (a boss code instead of it on a final one); a
// key left of the door that is not walled in; the player's start, the door
// and the bosses not inside solid cells; no pit wider than the longest
// running jump (a roof over it does not help).
#pragma once

#include <string>
#include <vector>

#include "game/world/stage_source.h"

// Where a fault lies: a cell of the map, a header line, or the stage as a
// whole (Map).
enum class StagePlace { Cell, KindLine, GroundLine, Map };

struct StageFault {
    StagePlace place = StagePlace::Map;
    int strip = 0;  // for Cell: the map column (row of the grids)
    int cell = 0;   // for Cell: the map line, 0 at the top
    std::string what;
};

// Appends every fault of the stage to *out; returns how many it found.
int LintStageFaults(const StageSource& s, std::vector<StageFault>* out);
