// The stage intro before every attempt, and the game-over screen.
#include <cstdio>

#include "game/core/services.h"
#include "game/scenes/english_texts.h"
#include "game/scenes/scenes.h"
#include "game/core/assets.h"
#include "game/core/bitmap_text.h"
#include "game/core/game_state.h"
#include "game/world/player_stage.h"
#include "game/core/player_settings.h"
#include "game/world/save.h"

namespace {
constexpr int IntroMs = 2500;
constexpr int GameOverMs = 3000;
}  // namespace

void StageIntroScene(bool entered) {
    if (entered) {
        // Progress is saved only for the normal series without a start-up
        // argument or a stage of the player's own, and never over a further stage the file already holds.
        if (GameState.ExtraMode == 0 && GameState.StartArgument == -1 && !PlayerStage.on &&
            GameState.StageIndex > GameState.SavedStageIndex && GameState.StageIndex < LastNormalStage &&
            GameState.StageIndex > ReadSavedStage()) {
            WriteSave(GameState.StageIndex);
        }
        Scenes.IntroTick = NowTick();
    }

    char line[32];
    if (IsFinalStage()) {
        DrawBitmapText(64, 80, EnglishText(TextLastStage));
    } else {
        std::snprintf(line, sizeof line, "stage %d", GameState.StageIndex + 1);
        DrawBitmapText(96, 80, line);
    }
    DrawSprite(PlayerImageSlot, 96, 104, 0, 0, 16, 16);
    std::snprintf(line, sizeof line, " x %d", GameState.Lives);
    DrawBitmapText(112, 112, line);

    CountRunFrame();
    bool skipped = CurrentSettings.skipScenes && GameState.ButtonConfirm == LatchPressed;
    if (skipped || TickDiff(NowTick(), Scenes.IntroTick) > IntroMs) ChangeScene(SceneGameplay);
}

void GameOverScene(bool entered) {
    if (entered) {
        Scenes.GameOverTick = NowTick();
        PlayMusic(MusicGameOver);
    }
    DrawBitmapText(96, 112, EnglishText(TextGameOver));
    if (TickDiff(NowTick(), Scenes.GameOverTick) > GameOverMs) {
        StopAllMusic();
        ChangeScene(SceneTitle);
    }
}
