#include "game/core/services.h"
#include "game/world/stage_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "game/core/game_state.h"
#include "game/core/regular_file.h"

Grid FileGrid;
Grid FieldGrid;
Grid TileGrid;
Grid StageGrid;
unsigned GridWrites = 0;

void Grid::Fill(int value) {
    for (auto& row : cells_)
        for (int& cell : row) cell = value;
    ++GridWrites;
}

namespace {

// Spawn codes start at this file value.
constexpr int FirstSpawnValue = 50;

struct StageReadState {
    char failure[4400];
    int error;
};
StageReadState g_StageRead;

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// One value as scanf's "%02d" reads it: white space skipped, then at most
// two characters, an optional sign counting as one. The character that
// ends a value is left in the stream. False at the end of the file or on a
// character that does not start a number. The stream is read by one
// thread only, so without taking its lock for every character.
bool ReadTwoCharInt(std::FILE* f, int* out) {
    int c;
    do c = getc_unlocked(f); while (IsSpace(c));
    if (c == EOF) return false;
    int width = 2;
    int sign = 1;
    if (c == '-' || c == '+') {
        sign = c == '-' ? -1 : 1;
        --width;
        c = getc_unlocked(f);
    }
    if (!IsDigit(c)) return false;  // a lone sign or a non-numeric character
    int value = 0;
    while (width > 0 && IsDigit(c)) {
        value = value * 10 + (c - '0');
        --width;
        if (width > 0) c = getc_unlocked(f);
        else c = EOF;  // width used up: nothing more belongs to this value
    }
    if (c != EOF) std::ungetc(c, f);
    *out = sign * value;
    return true;
}

}  // namespace

void ClearStageGrids() {
    FileGrid.Fill(0);
    FieldGrid.Fill(0);
    TileGrid.Fill(0);
    StageGrid.Fill(-1);  // no spawn
}

int ReadStageStream(std::FILE* f) {
    ClearStageGrids();
    if (!f) return -1;

    // As with "%02d", the first value that cannot be read ends the whole
    // read: a header value the file does not hold reads as 0, and nothing
    // after it is looked at, so the body never starts off its place.
    int kind = 0, groundRow = 0;
    bool readOn = ReadTwoCharInt(f, &kind) && ReadTwoCharInt(f, &groundRow);
    GameState.StageKind = kind;
    GameState.GroundRow = groundRow;

    int k = 0;
    while (readOn && k / GridCells < GridRows) {
        int value = 0;
        if (!ReadTwoCharInt(f, &value)) break;
        FileGrid.Set(k / GridCells, k % GridCells, value);
        ++k;
    }

    // Only complete rows become field and spawn codes; the first value of
    // a row is its bottom cell.
    for (int r = 0; r < k / GridCells; ++r) {
        for (int p = 0; p < GridCells; ++p) {
            int value = FileGrid[r][p];
            FieldGrid.Set(r, GridCells - 1 - p, value);
            if (value >= FirstSpawnValue) StageGrid.Set(r, GridCells - 1 - p, value - FirstSpawnValue);
        }
    }
    return k;
}

int ReadStageFileAt(const char* path) {
    g_StageRead.failure[0] = '\0';
    g_StageRead.error = 0;
    std::FILE* f = OpenRegularFileForReading(path);
    if (!f) {
        int error = errno;
        ClearStageGrids();
        const char* cause = error == EINVAL ? "not a regular file" : std::strerror(error);
        char line[512];
        std::snprintf(line, sizeof line, "右記のステージファイルを読めませんでした：%s (%s)", path ? path : "", cause);
        LogGameLine(line);
        g_StageRead.error = error ? error : EIO;
        std::snprintf(g_StageRead.failure, sizeof g_StageRead.failure, "%s could not be read: %s", path ? path : "",
                      error == ENOMEM ? "out of memory" : cause);
        return -1;
    }
    int k = ReadStageStream(f);
    if (std::ferror(f)) {
        char line[512];
        std::snprintf(line, sizeof line, "右記のステージファイルの途中で読み込みに失敗しました：%s", path);
        LogGameLine(line);
    }
    std::fclose(f);
    return k;
}

int ReadStageFile(const char* name) {
    char path[300];
    std::snprintf(path, sizeof path, "./data/%s.dat", name ? name : "");
    char inFolder[4096];
    return ReadStageFileAt(DataFilePath(path, inFolder, sizeof inFolder) ? inFolder : "");
}

const char* StageReadFailure() { return g_StageRead.failure; }
int StageReadError() { return g_StageRead.error; }
