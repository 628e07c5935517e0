// The results screen's figures and CONTINUE's best time, read back from
// the bitmap font's cells as the scenes draw them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "game/core/game_state.h"
#include "game/core/player_settings.h"
#include "game/scenes/scenes.h"
#include "game/world/best_times.h"
#include "game/world/field.h"
#include "game/world/stage_file.h"
#include "tests/support/call_log.h"
#include "tests/support/game_start.h"
#include "tests/support/temp_folder.h"

namespace {

// The text drawn with the bitmap font on the line at y, a blank for each
// 8 pixels left empty from the first character on.
std::string TextAt(const CallLog& log, int y) {
    const char* const rows[] = {"0123456789", "ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ", "!?.'-"};
    std::map<int, char> line;
    for (const SpriteCall& c : log.OfSlot(FontImageSlot))
        if (c.y == y && c.srcY / 8 < 5) line[c.x] = rows[c.srcY / 8][c.srcX / 8];
    std::string text;
    int x = line.empty() ? 0 : line.begin()->first;
    for (auto [at, ch] : line) {
        for (; x < at; x += 8) text += ' ';
        text += ch;
        x = at + 8;
    }
    return text;
}

// A row of the results: its label, then its value ending 19 characters on.
std::string Row(const std::string& label, const std::string& value) {
    return label + std::string(19 - label.size() - value.size(), ' ') + value;
}

class ResultsScreen : public ::testing::Test {
protected:
    TempWorkDir dir;  // the save's folder, never written here
    BestTimes kept;
    void SetUp() override {
        ASSERT_TRUE(StartGameWithAssets());
        ResetGameState();
        Scenes = SceneLocals{};
        CurrentSettings = DefaultPlayerSettings();
        CurrentSettings.results = 1;
        UseBestTimesInMemory(&kept);
        ClearStageGrids();
    }
    void TearDown() override {
        UseBestTimesInMemory(nullptr);
        ResetGameState();
        Scenes = SceneLocals{};
        CurrentSettings = DefaultPlayerSettings();
        ClearStageGrids();
    }
    // A hidden block in the map (file order) and in the field, broken or not.
    void HiddenBlock(int row, int position, bool broken) {
        FileGrid.Set(row, position, FieldHiddenBlock);
        FieldGrid.Set(row, GridCells - 1 - position, broken ? FieldEmpty : FieldHiddenBlock);
    }
    // Stage 2 cleared in 1831 frames (0:30.51) with 8 coins: from 95 over
    // the hundredth, which turned into a life, to 3.
    void ClearStage2() {
        GameState.SceneId = GameState.PrevSceneId = SceneResults;
        GameState.ButtonConfirm = LatchUp;
        GameState.ExtraMode = 0;
        GameState.StageIndex = 1;
        GameState.Coins = 95;
        GameState.Lives = 3;
        NoteStageEntry();
        GameState.Coins = 3;
        GameState.Lives = 4;
        GameState.StageFrames = 1831;
        GameState.StageCleared = 1;
        GameState.ClearFrames = ResultsFromClearFrame + 1;
        HiddenBlock(40, 3, true);
        HiddenBlock(90, 5, false);
        HiddenBlock(300, 0, false);
    }
};

TEST_F(ResultsScreen, ShowsTheTimeCoinsSecretsAndBestTime) {
    struct Case {
        const char* what;
        int bestBefore, startArgument;
        const char* best;
        bool newBest;
        int bestAfter;
    } cases[] = {
        {"the first time", 0, -1, "0.30.51", true, 1831},
        {"a faster one", 2000, -1, "0.30.51", true, 1831},
        {"a slower one keeps the best", 1500, -1, "0.25.00", false, 1500},
        {"a start-up argument keeps nothing", 2000, 5, "0.33.33", false, 2000},
        {"nor starts a best", 0, 5, "--", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearStage2();
        kept = BestTimes{};
        kept.frames[0][1] = c.bestBefore;
        GameState.StartArgument = c.startArgument;
        CallLog log;
        ResultsScene(true);
        EXPECT_EQ(TextAt(log, 40), "STAGE 2");
        EXPECT_EQ(TextAt(log, 96), Row("TIME", "0.30.51"));
        EXPECT_EQ(TextAt(log, 120), Row("COINS", "8"));
        EXPECT_EQ(TextAt(log, 144), Row("SECRETS", "1 OF 3"));
        EXPECT_EQ(TextAt(log, 168), Row("BEST", c.best));
        EXPECT_EQ(TextAt(log, 196), c.newBest ? "NEW BEST !" : "");
        EXPECT_EQ(TextAt(log, 232), "SECRETS ARE HIDDEN BLOCKS");
        EXPECT_EQ(kept.frames[0][1], c.bestAfter);
        EXPECT_EQ(GameState.SceneId, SceneResults);  // it stays a while
    }
}

TEST_F(ResultsScreen, MovesOnWhenTheClearWouldEndOrAtConfirm) {
    ClearStage2();
    ResultsScene(true);
    int passes = 1;
    for (; GameState.SceneId == SceneResults && passes < 500; ++passes) ResultsScene(false);
    EXPECT_EQ(GameState.ClearFrames, ClearFramesNormal + 1);
    EXPECT_EQ(passes, ClearFramesNormal - ResultsFromClearFrame);
    EXPECT_EQ(GameState.SceneId, SceneStageIntro);
    EXPECT_EQ(GameState.StageIndex, 2);

    ClearStage2();
    ResultsScene(true);
    GameState.ButtonConfirm = LatchPressed;
    ResultsScene(false);
    EXPECT_EQ(GameState.SceneId, SceneStageIntro);

    // A series' last stage goes on to its ending.
    ClearStage2();
    GameState.ExtraMode = 1;
    GameState.StageIndex = LastExtraStage;
    ResultsScene(true);
    while (GameState.SceneId == SceneResults && GameState.ClearFrames < 500) ResultsScene(false);
    EXPECT_EQ(GameState.ClearFrames, ClearFramesFinal + 1);
    EXPECT_EQ(GameState.SceneId, SceneExtraEnding);
    EXPECT_EQ(kept.frames[1][LastExtraStage], 1831);
}

// CONTINUE shows the chosen stage's best time right of its number, with
// the results extra only.
TEST_F(ResultsScreen, ContinueShowsTheChosenStagesBestTime) {
    kept.frames[0][0] = 3723;  // 1:02.05
    for (int on : {1, 0}) {
        SCOPED_TRACE(on);
        CurrentSettings.results = on;
        ResetGameState();
        CallLog log;
        TitleScene(true);
        EXPECT_EQ(TextAt(log, 160), on ? "CONTINUE 01 1.02.05" : "CONTINUE 01");
        // the colon's upper dot
        EXPECT_EQ(TextAt(log, 157), on ? "." : "");
    }
    // A stage without a best time shows none.
    kept = BestTimes{};
    CurrentSettings.results = 1;
    ResetGameState();
    CallLog log;
    TitleScene(true);
    EXPECT_EQ(TextAt(log, 160), "CONTINUE 01");
}

}  // namespace
