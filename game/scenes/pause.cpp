// The pause menu over a stage, and what opens and draws it and the
// settings screen (settings_screen.cpp) behind it and behind the title's
// pause key. While either is open the scene under it does not run: the
// stage stands still.
#include "game/core/services.h"
#include "game/core/assets.h"
#include "game/core/bitmap_text.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"
#include "game/scenes/menu.h"
#include "game/scenes/scenes.h"
#include "game/world/player_stage.h"

namespace {

enum PauseEntry { PauseResume, PauseSettings, PauseTitle, PauseExit, PauseEntryCount };
const char* const PauseTexts[PauseEntryCount] = {"RESUME", "SETTINGS", "TITLE", "EXIT"};

constexpr Menu PauseMenu = {PauseEntryCount, 96, 104, 16, 72, 4, MenuWraps, true, true, true};
constexpr int PauseDim = 160;     // the paused stage shows darkened
constexpr int SettingsDim = 192;  // and darker under the settings

void OpenPause() {
    GameState.Paused = 1;
    Scenes.PauseCursor = PauseResume;
    Scenes.PauseTick = NowTick();
    StopAllEffects();
    SetMusicHushed(true);
}

void ClosePause() {
    // The drill's recharge counts milliseconds of play only.
    int paused = TickDiff(NowTick(), Scenes.PauseTick);
    GameState.DrillRechargeTick = TickPlus(GameState.DrillRechargeTick, paused);
    GameState.Paused = 0;
    SetMusicHushed(false);
}

// The run ends: to the title or out of the game; lives and the save stay
// as they were.
void LeaveRun(bool quit) {
    GameState.Paused = 0;
    SetMusicHushed(false);
    StopAllMusic();
    if (quit) SetQuitRequested(1);
    else ChangeScene(SceneTitle);
}

void PauseMenuFrame() {
    MenuInput in = ReadMenu(PauseMenu, &Scenes.PauseCursor);
    if (in == MenuBack) {
        ClosePause();
        return;
    }
    if (in != MenuConfirmed) return;
    switch (Scenes.PauseCursor) {
    case PauseResume: ClosePause(); break;
    case PauseSettings:
        PlaySound(SoundCursor);
        OpenSettings(SettingsFromPause);
        break;
    case PauseTitle: LeaveRun(false); break;
    default: LeaveRun(true); break;
    }
}

// What is open after this frame's input: the stage (dimmed under a menu)
// in play, the pause menu or the settings page over it.
void DrawPauseAndSettings(int sceneId) {
    if (sceneId == SceneGameplay) DrawGameplayPicture();
    if (Scenes.SettingsOpen) {
        if (Scenes.SettingsOpen == SettingsFromPause) TintScreen(0, 0, 256, 256, 0, 0, 0, SettingsDim);
        DrawSettingsPage();
    } else if (GameState.Paused) {
        TintScreen(0, 0, 256, 256, 0, 0, 0, PauseDim);
        DrawBitmapText(108, 80, "PAUSE");
        DrawMenuTexts(PauseMenu, PauseTexts);
        DrawMenuCursor(PauseMenu, Scenes.PauseCursor);
    }
}

}  // namespace

bool RunPauseAndSettings(int sceneId, bool entered) {
    if (Scenes.SettingsOpen) {
        SettingsScreenFrame();
    } else if (GameState.Paused) {
        PauseMenuFrame();
    } else if (sceneId == SceneGameplay && !entered && GameState.FocusBack) {
        OpenPause();  // focus_pause: the player was away
    } else if (entered || !Pressed(GameState.ButtonPause)) {
        return false;
    } else if (sceneId == SceneGameplay) {
        OpenPause();
    } else if (sceneId == SceneTitle) {
        PlaySound(SoundCursor);
        OpenSettings(SettingsFromTitle);
    } else {
        return false;
    }
    DrawPauseAndSettings(sceneId);
    return true;
}

void RestartPlayerStage() {
    // Whatever menu stood over the stage goes with it.
    Scenes.SettingsOpen = 0;
    Scenes.SettingsWaiting = 0;
    LeaveRun(false);
    GameState.ExtraMode = 0;
    GameState.StageIndex = 0;
    GameState.Lives = PlayerStageLives;
    GameState.Coins = 0;
    GameState.RunFrames = 0;
    ChangeScene(SceneGameplay);
    GameState.PrevSceneId = -1;  // entered afresh, also from play
}

bool EscapeQuits() {
    if (!CurrentSettings.escapePauses) return true;
    return GameState.SceneId != SceneGameplay && !GameState.Paused && Scenes.SettingsOpen != SettingsFromPause;
}
