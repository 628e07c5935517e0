/*
 * Checks how ReadStageFileAt and ReadStageFile turn a stage file into GameState's header fields
 * and three grids. The header gives StageKind and GroundRow. Every body value goes to FileGrid in
 * file order. Each complete row of sixteen also goes to FieldGrid reversed, so its first value
 * lands on bottom cell 15. StageGrid gets the value minus 50 for values of 50 and up, and -1
 * otherwise. Values are at most two characters, sign included, and reading stops at anything else
 * or once the grid is full, while a missing file clears the grids but keeps the header.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/game_state.h"
#include "game/world/stage_file.h"
#include "tests/support/temp_folder.h"

namespace {

// Stage text: the header, then the values, sixteen to a line.
std::string StageText(const std::string& header, const std::vector<int>& body) {
    // Sixteen values make one line: a newline follows values 15, 31 and so on, and a blank follows
    // every other value, so 33 values end with "60 " alone on a third line.
    std::string text = header + "\n";
    for (size_t i = 0; i < body.size(); ++i) {
        text += std::to_string(body[i]);
        text += (i % 16 == 15) ? "\n" : " ";
    }
    return text;
}

class StageFileTest : public ::testing::Test {
protected:
    TempWorkDir dir;
    // Writes the text to data/s.dat and reads it back; the result is the number of body values
    // read, or -1 when the file can't be read.
    int Read(const std::string& text) { return ReadStageFileAt(dir.Write("data/s.dat", text).c_str()); }
};

TEST_F(StageFileTest, FirstValueOfARowIsItsBottomCell) {
    std::vector<int> body(16, 0);
    body[0] = body[1] = 1;
    // The 1s at values 0 and 1 land on cells 15 and 14 of row 0 in FieldGrid, while FileGrid keeps
    // them at positions 0 and 1.
    EXPECT_EQ(Read(StageText("2 3", body)), 16);
    EXPECT_EQ(GameState.StageKind, 2);
    EXPECT_EQ(GameState.GroundRow, 3);
    EXPECT_EQ(FieldGrid[0][15], 1);
    EXPECT_EQ(FieldGrid[0][14], 1);
    for (int c = 0; c < 14; ++c) EXPECT_EQ(FieldGrid[0][c], 0) << c;
    EXPECT_EQ(FileGrid[0][0], 1);
    EXPECT_EQ(StageGrid[0][15], -1);
}

TEST_F(StageFileTest, SpawnCodesComeFromValuesOfFiftyAndAbove) {
    std::vector<int> body(41 * 16, 0);
    body[40 * 16 + 3] = 99;  // last-stage boss
    body[40 * 16 + 4] = 98;  // extra-stage boss
    body[40 * 16 + 5] = 50;  // enemy kind 0
    body[40 * 16 + 6] = 49;  // the door: no spawn
    Read(StageText("0 0", body));
    // Value 99 at position 3 of row 40 goes to cell 15 - 3 = 12 with spawn code 99 - 50 = 49.
    // Likewise 98 gives 48 at cell 11 and 50 gives 0 at cell 10, while 49 spawns nothing at cell 9
    // but stays in FieldGrid.
    EXPECT_EQ(StageGrid[40][12], 49);
    EXPECT_EQ(FieldGrid[40][12], 99);
    EXPECT_EQ(StageGrid[40][11], 48);
    EXPECT_EQ(StageGrid[40][10], 0);
    EXPECT_EQ(StageGrid[40][9], -1);
    EXPECT_EQ(FieldGrid[40][9], 49);
    int spawns = 0;
    for (auto& row : StageGrid.Cells())
        for (int v : row) spawns += v != -1;
    EXPECT_EQ(spawns, 3);
}

TEST_F(StageFileTest, ValuesAreAtMostTwoCharactersSignIncluded) {
    struct Case {
        const char* body;
        std::vector<int> values;
    } cases[] = {
        {"-1", {-1}},
        {"123", {12, 3}},
        {"-12", {-1, 2}},
        {"+7 05", {7, 5}},
        {"1-2", {1, -2}},
        {"4 x 5", {4}},       // reading stops at a non-numeric character
        {"4 - 5", {4}},       // a lone sign is no number
        {"9\t8\r\n7", {9, 8, 7}},
    };
    for (const Case& c : cases) {
        // The header "0 0 " comes first, so each case's values start at FileGrid[0][0], and the
        // count covers only the values read before a stop.
        int n = Read(std::string("0 0 ") + c.body);
        ASSERT_EQ(n, static_cast<int>(c.values.size())) << c.body;
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(FileGrid[0][i], c.values[i]) << c.body;
    }
    // "-1" is an empty cell and spawns nothing.
    std::vector<int> body(16, 0);
    body[0] = -1;
    Read(StageText("0 0", body));
    EXPECT_EQ(FieldGrid[0][15], -1);
    EXPECT_EQ(StageGrid[0][15], -1);
    // The header is read the same way.
    Read("123 4");
    EXPECT_EQ(GameState.StageKind, 12);
    EXPECT_EQ(GameState.GroundRow, 3);
    EXPECT_EQ(FileGrid[0][0], 4);
}

TEST_F(StageFileTest, StopsAfterTheLastRow) {
    std::vector<int> body(GridValueLimit + 30, 0);
    for (int k = 0; k < GridValueLimit; ++k) body[k] = k % 16 == 0 ? 1 : 0;
    for (int k = GridValueLimit; k < static_cast<int>(body.size()); ++k) body[k] = 55;
    EXPECT_EQ(Read(StageText("1 1", body)), GridValueLimit);
    // Each row's first value is 1, so this cell shows the last row was still read. The 30 extra
    // values of 55 would each spawn if read, yet StageGrid stays all -1.
    EXPECT_EQ(FieldGrid[319][15], 1);
    for (auto& row : StageGrid.Cells())
        for (int v : row) EXPECT_EQ(v, -1);
}

TEST_F(StageFileTest, AnIncompleteLastRowStaysOnlyInTheFileGrid) {
    std::vector<int> body(33, 1);
    body[32] = 60;
    // The 33 values fill rows 0 and 1 and leave 60 alone in row 2. That row never reaches
    // FieldGrid or StageGrid, so 60 spawns nothing.
    EXPECT_EQ(Read(StageText("0 0", body)), 33);
    EXPECT_EQ(FieldGrid[0][0], 1);
    EXPECT_EQ(FieldGrid[1][0], 1);
    EXPECT_EQ(FileGrid[2][0], 60);
    EXPECT_EQ(FieldGrid[2][15], 0);
    EXPECT_EQ(StageGrid[2][15], -1);
}

TEST_F(StageFileTest, MissingHeaderValuesReadAsZero) {
    GameState.StageKind = 3;
    GameState.GroundRow = 4;
    // Absent header values are set to 0, so the 3 and 4 set above must not survive.
    Read("");
    EXPECT_EQ(GameState.StageKind, 0);
    EXPECT_EQ(GameState.GroundRow, 0);
    Read("2");
    EXPECT_EQ(GameState.StageKind, 2);
    EXPECT_EQ(GameState.GroundRow, 0);
}

TEST_F(StageFileTest, AMissingFileClearsTheGridsAndKeepsTheHeader) {
    std::vector<int> body(16, 1);
    body[0] = 70;
    Read(StageText("3 4", body));
    TileGrid.Set(5, 5, 116);
    // The read above left the grids filled, with 70 becoming spawn code 20 at StageGrid[0][15].
    // The failing read must clear them and TileGrid, yet StageKind 3 and GroundRow 4 stay.
    ReadStageFile("no-such-stage");
    EXPECT_EQ(GameState.StageKind, 3);
    EXPECT_EQ(GameState.GroundRow, 4);
    EXPECT_EQ(FileGrid[0][1], 0);
    EXPECT_EQ(FieldGrid[0][0], 0);
    EXPECT_EQ(TileGrid[5][5], 0);
    EXPECT_EQ(StageGrid[0][15], -1);
}

TEST_F(StageFileTest, ReadsTheStageByNameFromTheDataFolder) {
    std::vector<int> body(16, 0);
    body[0] = 2;
    dir.Write("data/stage07.dat", StageText("1 2", body));
    // The bare name is looked up as data/stage07.dat in the work folder.
    ReadStageFile("stage07");
    EXPECT_EQ(GameState.StageKind, 1);
    EXPECT_EQ(FieldGrid[0][15], 2);
}

}  // namespace
