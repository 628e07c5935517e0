// Scene 5: one stage, from its entry to its loss or its clear.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "game/actors/actors.h"
#include "game/actors/enemy.h"
#include "game/scenes/english_texts.h"
#include "game/scenes/scenes.h"
#include "game/core/assets.h"
#include "game/core/bitmap_text.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"
#include "game/world/field.h"
#include "game/world/music_choice.h"
#include "game/actors/player.h"
#include "game/world/my_stages.h"
#include "game/world/player_stage.h"
#include "game/world/stage_file.h"

namespace {

constexpr int TimerWarningBelow = 500;
constexpr int TimerWarningStep = 50;
constexpr double FallenOutY = 304.0;
constexpr int StartCell = 1;      // the player's usual start, one cell below the top
constexpr int CameraLeftX = 96;   // screen x the camera keeps left of the player
constexpr int SpawnedRowsAhead = 17;

// --at: the player starts on a map column (1-based), in the first free cell
// from the usual start height down, with the camera and the enemies around.
void StartPlayerAt(int column) {
    const int row = column - 1;
    if (row < 0 || row >= GridRows) return;
    int cell = StartCell;
    while (cell < GridCells - 1 && IsSolid(row, cell)) ++cell;
    Player.x = 16.0 * row;
    Player.y = 16.0 * cell;
    int scroll = row * 16 - CameraLeftX;
    Player.scrollX = scroll < 0 ? 0 : (scroll > PlayerScrollLimit ? PlayerScrollLimit : scroll);
    for (int r = Player.scrollX / 16; r < Player.scrollX / 16 + SpawnedRowsAhead; ++r) SpawnRow(r);
}

}  // namespace

// False when the stage could not be read and the game ends on it.
bool EnterStage() {
    GameState.StageCleared = 0;
    GameState.ChaserSpawned = 0;

    Player.Reset();
    ResetAllActors();

    StageNameFor(GameState.ExtraMode, GameState.StageIndex, GameState.StageName);
    // A stage that cannot be read is not played empty in silence when the
    // data was checked, or when memory ran out: the game ends on it.
    if (PlayerStage.on) {
        ReadPlayerStage();
    } else if (GameState.ExtraMode == SeriesMyStages) {
        ReadMyStage(GameState.StageIndex);
    } else if (ReadStageFile(GameState.StageName) < 0 &&
               !DataLoadFailed(StageReadFailure(), StageReadError() == ENOMEM)) {
        return false;
    }
    SetUpField();

    GameState.Keys = 0;
    GameState.DrillCharges = 1;
    GameState.StageTimer = StageTimerStart;
    GameState.ClearFrames = 0;

    SpawnStartRows();
    if (PlayerStage.on && PlayerStage.atColumn > 0) StartPlayerAt(PlayerStage.atColumn);

    // On a final stage the boss starts its own music; the approach_music
    // extra plays the world's tune until then.
    if (!IsFinalStage() || CurrentSettings.approachMusic)
        PlayMusic(StageMusicSlot(GameState.StageKind, CurrentSettings.soundtrack));
    return true;
}

namespace {

void CountStageTimer() {
    if (GameState.StageTimer > 0) {
        GameState.StageTimer -= 1;
        if (GameState.StageTimer < TimerWarningBelow && GameState.StageTimer % TimerWarningStep == 0) {
            PlaySound(SoundTimerWarning);
        }
    } else if (!TheDeathChaser.active && !GameState.ChaserSpawned) {
        GameState.ChaserSpawned = 1;
        TheDeathChaser.Spawn(0, (int)(Player.x / 16 - 10), 7);
    }
}

constexpr int FramesPerSecond = 60;
constexpr int LongestTime = 100 * 60 * FramesPerSecond - 1;  // 99:59.98, where the timer stops
constexpr int TimerY = 20;

// A time of the timer extra: a label, then m:ss.cc.
void DrawTime(int x, const char* label, int frames) {
    char text[24];
    FormatFrames(frames, text, sizeof text);
    DrawBitmapText(x, TimerY, label);
    DrawReadableText(x + 8 * (int)std::strlen(label), TimerY, text);
}

}  // namespace

void DrawFramesRight(int right, int y, int frames) {
    char text[24];
    FormatFrames(frames, text, sizeof text);
    DrawReadableText(right - 8 * (int)std::strlen(text), y, text);
}

void FormatFrames(int frames, char* out, int size) {
    if (frames < 0) frames = 0;
    int seconds = frames / FramesPerSecond;
    int hundredths = frames % FramesPerSecond * 100 / FramesPerSecond;
    std::snprintf(out, size, "%d:%02d.%02d", seconds / 60, seconds % 60, hundredths);
}

void CountRunFrame() {
    if (GameState.StageCleared && IsFinalStage()) return;
    if (GameState.RunFrames < LongestTime) GameState.RunFrames += 1;
}

void StageNameFor(int extraMode, int stageIndex, char out[StageNameSize]) {
    if (extraMode == SeriesMyStages) {
        const MyStage* stage = MyStageAt(stageIndex);
        std::snprintf(out, StageNameSize, "%s", stage ? stage->file.c_str() : "");
    } else if (extraMode == 0) {
        if (stageIndex == LastNormalStage) std::snprintf(out, StageNameSize, "stageboss");
        else std::snprintf(out, StageNameSize, "stage%02d", stageIndex + 1);
    } else {
        if (stageIndex == LastExtraStage) std::snprintf(out, StageNameSize, "stageexboss");
        else std::snprintf(out, StageNameSize, "stageex%02d", stageIndex + 1);
    }
}

void DrawGameplayPicture() {
    DrawField();
    DrawActorsBehindPlayer();
    Player.Draw();
    DrawActorsInFrontOfPlayer();
    DrawHud();
    if (CurrentSettings.timer) {
        // Below the counters, which stay as they are.
        DrawTime(16, "RUN ", GameState.RunFrames);
        DrawTime(144, "STAGE ", GameState.StageFrames);
    }
    if (GameState.StageCleared) {
        if (IsFinalStage()) DrawBitmapText(80, 96, EnglishText(TextFinalClear));
        else DrawBitmapText(112, 96, EnglishText(TextStageClear));
    }
}

void GameplayScene(bool entered) {
    // The game ends on this frame (the pass ahead only draws nothing).
    if (entered && !EnterStage()) return;
    if (DataFailureText()[0]) return;
    if (entered) {
        GameState.StageFrames = 0;
        NoteStageEntry();
    }
    CountRunFrame();
    if (!GameState.StageCleared && GameState.StageFrames < LongestTime) GameState.StageFrames += 1;

    DrawGameplayPicture();

    if (GameState.StageCleared) {
        if (GameState.ClearFrames == 0) PlayMusic(MusicStageClear);
        GameState.ClearFrames += 1;
    } else {
        Player.Act();
        Player.Move();
    }

    if (Player.state == PlayerAlive && !GameState.StageCleared) {
        CountStageTimer();
        ActAndMoveActors();
        SpawnNextRow();
    }

    if (Player.state == PlayerDying && Player.y > FallenOutY) {
        GameState.Lives -= 1;
        StopAllMusic();
        ChangeScene(GameState.Lives > 0 ? SceneStageIntro : SceneGameOver);
    }

    // The clear music plays on under the results.
    if (GameState.ClearFrames > ResultsFromClearFrame && ResultsFollowClear()) ChangeScene(SceneResults);
    else if (GameState.ClearFrames > ClearFramesFor()) LeaveClearedStage();
}

int ClearFramesFor() { return IsFinalStage() ? ClearFramesFinal : ClearFramesNormal; }

void LeaveClearedStage() {
    StopAllMusic();
    if (IsFinalStage()) {
        ChangeScene(GameState.ExtraMode == 0 ? SceneEnding : SceneExtraEnding);
    } else if (PlayerStage.on) {
        // the player's own stage starts again (by way of the title, which
        // starts it at once)
        ChangeScene(SceneTitle);
    } else {
        GameState.StageIndex += 1;
        // MY STAGES ends on the title after its last stage.
        const bool seriesOver = GameState.ExtraMode == SeriesMyStages && !MyStageAt(GameState.StageIndex);
        ChangeScene(seriesOver ? SceneTitle : SceneStageIntro);
    }
}
