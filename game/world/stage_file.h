// Stage files and the four stage grids.
//
// A stage file is text: two header values (StageKind, GroundRow), then up to
// 320 rows of 16 values, each row one 16-pixel strip of the world from left
// to right, its first value the bottom cell. Every value is read as at most
// two characters ("%02d": a sign counts as one), so "123" reads 12, then 3.
#pragma once

#include <cstdio>

// StageKind, the first header value: the stage's world, which picks its
// background set (field.cpp) and its music (gameplay.cpp).
constexpr int StageKindMeadow = 0;
constexpr int StageKindCave = 1;
constexpr int StageKindHarbour = 2;
constexpr int StageKindNight = 3;
constexpr int StageKindIce = 4;
constexpr int StageKindBareNight = 5;  // the night's music, no background set

constexpr int GridRows = 320;
constexpr int GridCells = 16;
constexpr int GridValueLimit = GridRows * GridCells;  // 5120 body values

// Goes up with every change to the grids (Grid::Set and Fill count each),
// so that a copy of them need only be taken again when it moved. It never
// goes back: a copy put back counts as a change too.
extern unsigned GridWrites;

// One grid of the stage, indexed [row][cell]; row r covers world x
// 16r..16r+15, cell c world y 16c..16c+15, cell 0 at the top. Read as an
// array; written only through Set and Fill.
class Grid {
public:
    constexpr const int* operator[](int row) const { return cells_[row]; }
    void Set(int row, int cell, int value) {
        cells_[row][cell] = value;
        ++GridWrites;
    }
    // Every cell.
    void Fill(int value);
    constexpr const int (&Cells() const)[GridRows][GridCells] { return cells_; }

private:
    int cells_[GridRows][GridCells];
};

extern Grid FileGrid;   // values in file order, [k/16][k%16]
extern Grid FieldGrid;  // field codes, cell = 15 - position
extern Grid TileGrid;   // drawn tiles, filled by SetUpField
extern Grid StageGrid;  // spawn codes (value - 50), -1 none

// A grid as the state walk sees it (game/core/state_description.h): its
// cells, whole, under the grid's name.
template <typename V>
constexpr void DescribeGrid(V& v, const char* name, const Grid& g) {
    v.Block(name, g.Cells(), &GridWrites);
}
static_assert(sizeof(Grid) == sizeof(int[GridRows][GridCells]), "a grid is its cells");

// Clears the grids, reads "./data/<name>.dat" and fills the grids and
// GameState.StageKind / GroundRow. A missing file leaves the grids cleared
// and the header fields unchanged; a header value the file lacks reads as 0.
// Returns what ReadStageFileAt returns.
int ReadStageFile(const char* name);
// The same with a full path (tools, tests). Returns the number of body
// values read, or -1 when the file cannot be opened. A file that cannot be
// opened or read is named in the log.
int ReadStageFileAt(const char* path);
// Why the last stage file could not be opened ("<path> could not be read:
// <cause>"), and its errno; "" and 0 after a read that opened the file.
const char* StageReadFailure();
int StageReadError();
// The same from an open stream (not closed here); -1 for null.
int ReadStageStream(std::FILE* f);
// Clears the four grids (StageGrid to -1, the others to 0).
void ClearStageGrids();
