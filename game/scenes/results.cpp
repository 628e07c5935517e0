// Scene 15, the results extra: after a cleared stage's message, the stage's
// time, its coins, the secrets found and the best time, until the moment
// the next scene would have come (Confirm moves on sooner). The clear takes
// no longer with it than without.
#include <cstdio>
#include <cstring>

#include "game/core/assets.h"
#include "game/core/bitmap_text.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"
#include "game/scenes/scenes.h"
#include "game/world/best_times.h"
#include "game/world/field.h"
#include "game/world/player_stage.h"
#include "game/world/stage_file.h"

namespace {

// What the screen shows, taken as it is entered. Outside the state walk:
// nothing the game does next reads it, and the best time comes from the
// player's file, which a replay or the pass ahead must not depend on.
struct ResultsShown {
    int entryCoins = 0, entryLives = 0;  // as the stage attempt began
    int frames = 0;                      // the stage's time
    int coins = 0;                       // collected in this attempt
    int secretsFound = 0, secrets = 0;   // hidden blocks broken, of those in the map
    int best = 0;                        // the best time after this clear; 0: none
    bool newBest = false;
};
ResultsShown Shown;

constexpr int RightEdge = 216;   // the values end here
constexpr int IconX = 40, LabelX = 64;
constexpr int FirstRowY = 96, RowStep = 24;

int RowY(int row) { return FirstRowY + RowStep * row; }

// Hidden blocks the map holds and those broken since the stage began: the
// stage file keeps the map as it was read, the field as it is now.
void CountSecrets(int* found, int* total) {
    *found = *total = 0;
    for (int r = 0; r < GridRows; ++r) {
        for (int p = 0; p < GridCells; ++p) {
            if (FileGrid[r][p] != FieldHiddenBlock) continue;
            *total += 1;
            if (FieldGrid[r][GridCells - 1 - p] != FieldHiddenBlock) *found += 1;
        }
    }
}

void TakeResults() {
    Shown.frames = GameState.StageFrames;
    // A hundredth coin turns into a life and the count starts again.
    Shown.coins = GameState.Coins - Shown.entryCoins + 100 * (GameState.Lives - Shown.entryLives);
    CountSecrets(&Shown.secretsFound, &Shown.secrets);
    // A run with a start-up argument saves nothing, the best times included.
    int before = 0;
    if (GameState.StartArgument == -1) {
        before = RecordBestTime(GameState.ExtraMode, GameState.StageIndex, Shown.frames);
    } else {
        BestTimes times;
        LoadBestTimes(&times);
        if (BestTimeSlot(GameState.ExtraMode, GameState.StageIndex))
            before = times.frames[GameState.ExtraMode][GameState.StageIndex];
    }
    // MY STAGES keep no best times: nothing to beat there.
    const bool kept = BestTimeSlot(GameState.ExtraMode, GameState.StageIndex);
    Shown.newBest = GameState.StartArgument == -1 && kept && (before == 0 || Shown.frames < before);
    Shown.best = Shown.newBest ? Shown.frames : before;
}

void DrawRight(int y, const char* text) { DrawBitmapText(RightEdge - 8 * (int)std::strlen(text), y, text); }

void DrawRow(int row, int iconX, int iconY, const char* label) {
    const int y = RowY(row);
    DrawSprite(ItemImageSlot, IconX, y - 4, iconX, iconY, 16, 16);
    DrawBitmapText(LabelX, y, label);
}

void DrawResults() {
    char line[48];
    if (IsFinalStage()) std::snprintf(line, sizeof line, "THE LAST STAGE");
    else std::snprintf(line, sizeof line, "STAGE %d", GameState.StageIndex + 1);
    DrawBitmapText(128 - 4 * (int)std::strlen(line), 40, line);
    DrawBitmapText(96, 56, "CLEAR !!");

    DrawRow(0, 64, 16, "TIME");
    DrawFramesRight(RightEdge, RowY(0), Shown.frames);
    DrawRow(1, 48, 0, "COINS");
    std::snprintf(line, sizeof line, "%d", Shown.coins);
    DrawRight(RowY(1), line);
    DrawRow(2, 0, 32, "SECRETS");
    if (Shown.secrets > 0) std::snprintf(line, sizeof line, "%d OF %d", Shown.secretsFound, Shown.secrets);
    else std::snprintf(line, sizeof line, "NONE");
    DrawRight(RowY(2), line);
    DrawRow(3, 64, 16, "BEST");
    if (Shown.best > 0) DrawFramesRight(RightEdge, RowY(3), Shown.best);
    else DrawRight(RowY(3), "--");
    if (Shown.newBest) DrawBitmapText(88, 196, "NEW BEST !");
    DrawBitmapText(28, 232, "SECRETS ARE HIDDEN BLOCKS");
}

}  // namespace

void NoteStageEntry() {
    Shown.entryCoins = GameState.Coins;
    Shown.entryLives = GameState.Lives;
}

bool ResultsFollowClear() { return CurrentSettings.results != 0 && !PlayerStage.on; }

void ResultsScene(bool entered) {
    if (entered) TakeResults();
    DrawResults();
    CountRunFrame();
    GameState.ClearFrames += 1;
    const bool confirmed = GameState.ButtonConfirm == LatchPressed;
    if (confirmed || GameState.ClearFrames > ClearFramesFor()) LeaveClearedStage();
}
