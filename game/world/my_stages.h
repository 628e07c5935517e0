// MY STAGES: the stages in the player's own folder, played as a series from
// the title. Every file is read and checked once when the game starts, in
// name order; a stage that does not load keeps its reason, is reported once
// and skipped when the series reaches it. The folder is only ever read.
#pragma once

#include <string>

// At most this many stages are taken (the first in name order), and at most
// MyStagesScanMax names are looked at: a huge folder does not stall the start.
constexpr int MyStagesMax = 100;
constexpr int MyStagesScanMax = 4096;
// The part of a stage's first comment line kept as its name.
constexpr int MyStageTitleMax = 60;

struct MyStage {
    std::string file;      // the name in the folder ("cave.txt")
    std::string title;     // from the first comment line, else the name without its ending
    std::string fault;     // why it cannot be played ("cave.txt:7:12: ..."); empty when it can
    std::string fileText;  // the stage in the stage file form, when it can
};

// Reads the folder's stages (*.txt sources and *.dat stage files, no hidden
// files), replacing any read before. Returns how many were taken; each
// stage that does not load adds a line to *report ("FILE:LINE:COLUMN: why"),
// and so does a folder with more stages than are taken. A missing folder
// holds no stages.
int LoadMyStages(const std::string& folder, std::string* report);
// Forgets them (the title is then as without the folder).
void ClearMyStages();
int MyStageCount();
// The stage at index in name order; null outside 0 ... count - 1.
const MyStage* MyStageAt(int index);
// Fills the grids, StageKind and GroundRow from the stage at index, as
// ReadStageFile does; -1 (the grids cleared) for an index outside the list
// or a stage that cannot be played.
int ReadMyStage(int index);

// The name a stage's text gives itself: its first comment line ("# Frozen
// pier" gives "Frozen pier"), cut to MyStageTitleMax characters, anything
// but printable ASCII left out; empty when there is none before the map.
std::string StageTitleFromText(const std::string& text);
