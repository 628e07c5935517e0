// The stage intro before every attempt, and the game-over screen.
#include <cstdio>

#include "game/core/services.h"
#include "game/scenes/english_texts.h"
#include "game/scenes/scenes.h"
#include "game/core/assets.h"
#include "game/core/bitmap_text.h"
#include "game/core/game_state.h"
#include "game/world/my_stages.h"
#include "game/world/player_stage.h"
#include "game/core/player_settings.h"
#include "game/world/save.h"

namespace {
constexpr int IntroMs = 2500;
constexpr int GameOverMs = 3000;
constexpr int TextColumns = 30;

// Lines of text centred on the screen from y down, at most maxLines.
int DrawCentredLines(int y, const char* text, int maxLines) {
    int lines = 0;
    for (const char* p = text; *p && lines < maxLines; ++lines, y += 10) {
        const char* next = p;
        const int length = WrapLine(p, TextColumns, &next);
        char line[TextColumns + 1];
        std::snprintf(line, sizeof line, "%.*s", length, p);
        DrawReadableText(128 - 4 * length, y, line);
        p = next;
    }
    return lines;
}

bool IntroOver() {
    const bool skipped = CurrentSettings.skipScenes && GameState.ButtonConfirm == LatchPressed;
    return skipped || TickDiff(NowTick(), Scenes.IntroTick) > IntroMs;
}

// MY STAGES: the stage's number and name. One that cannot be played shows
// why, and the series goes on past it when the intro's time is up; past
// the last stage it is back to the title.
void MyStageIntro(bool entered) {
    if (entered) Scenes.IntroTick = NowTick();
    const MyStage* stage = MyStageAt(GameState.StageIndex);
    if (!stage) {
        ChangeScene(SceneTitle);
        return;
    }
    char line[32];
    std::snprintf(line, sizeof line, "stage %d", GameState.StageIndex + 1);
    DrawBitmapText(96, 80, line);
    DrawSprite(PlayerImageSlot, 96, 104, 0, 0, 16, 16);
    std::snprintf(line, sizeof line, " x %d", GameState.Lives);
    DrawBitmapText(112, 112, line);
    const int titleLines = DrawCentredLines(136, stage->title.c_str(), 2);
    if (!stage->fault.empty()) {
        const int y = 136 + 10 * titleLines + 8;
        DrawCentredLines(y, "cannot be played - passed over", 1);
        DrawCentredLines(y + 16, stage->fault.c_str(), 6);
    }

    CountRunFrame();
    if (!IntroOver()) return;
    if (stage->fault.empty()) {
        ChangeScene(SceneGameplay);
        return;
    }
    GameState.StageIndex += 1;
    Scenes.IntroTick = NowTick();
}

}  // namespace

void StageIntroScene(bool entered) {
    if (GameState.ExtraMode == SeriesMyStages) {
        MyStageIntro(entered);
        return;
    }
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
    if (IntroOver()) ChangeScene(SceneGameplay);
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
