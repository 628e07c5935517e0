// The scene functions, one per screen of the game; the main loop calls the
// current one once per frame with the SceneEntered flag.
#pragma once

#include "game/core/game_state.h"

void TitleScene(bool entered);
void StageIntroScene(bool entered);
void GameplayScene(bool entered);
void GameOverScene(bool entered);
void PrologueScene(bool entered);
void EndingScene(bool entered);
void CreditsScene(bool entered);
void ExtraEndingScene(bool entered);
void SaveDeletionScene(bool entered);

// Runs the scene function of the id with the entered flag; an id outside
// the table runs nothing. Returns false for such an id.
bool RunScene(int sceneId, bool entered);
// Whether the scene, run next without being entered, paints every pixel of
// the screen before anything else, so the loop need not clear it: the
// stage (its pause and settings draw it first) over an opaque far layer.
bool SceneCoversScreen(int sceneId, bool entering);

// Turns the scenes' Japanese lines into the engine's text encoding, once.
// The entry calls it before the first frame; later calls do nothing.
void PrepareSceneTexts();

// The story page: 15 lines of up to 29 characters, NUL-padded.
constexpr int StoryPageLines = 15;
constexpr int StoryLineSlot = 30;

// Scene-local values, kept for the runner's trace and for tests.
struct SceneLocals {
    int MenuCursor = 0;        // title entry 0..4, kept between visits
    int TitleIdleTick = 0;
    int TitleFrame = 0;
    int DeleteCursor = 0;      // 0 "no", 1 "yes"
    int SaveDeleted = 0;       // SaveDeletionAsked, SaveDeletionDone, SaveDeletionFailed
    int DeletedFrames = 0;
    int IntroTick = 0;
    int GameOverTick = 0;
    int StoryCounter = 0;
    int CreditsCounter = 0;
    int ContinueStage = -1;    // stage index CONTINUE starts; -1: the furthest
    int ContinueFurthest = 0;  // the furthest stage reached, as the title read it
    int PauseCursor = 0;       // RESUME, SETTINGS, TITLE, EXIT
    int PauseTick = 0;         // when the pause began
    int SettingsOpen = 0;      // 0 closed, else where from (SettingsFrom...)
    int SettingsPage = 0;      // SettingsPageId (settings_table.h)
    int SettingsCursor = 0;
    int SettingsWaiting = 0;   // 1 while a key or button to bind is awaited
    int WaitFrames = 0;
    int SettingsTick = 0;      // when the settings were opened
    // The keys (a bit per scan code) and the pad word as the previous
    // frame of a wait for a binding found them: only what goes down
    // later is taken.
    unsigned PrevKeyBits[8] = {};
    int PrevPad = 0;
    char StoryPage[StoryPageLines][StoryLineSlot] = {};  // what has been typed so far
};
enum { SettingsFromPause = 1, SettingsFromTitle = 2 };
// The save-deletion question's outcome: asked, deleted, or the write failed
// (the old save stays).
enum { SaveDeletionAsked = 0, SaveDeletionDone = 1, SaveDeletionFailed = 2 };
extern SceneLocals Scenes;

// The pause menu and the settings screen: runs this frame's one when it
// is open (or is opened now by the pause key in play or on the title) and
// returns true; the scene itself then does not run.
bool RunPauseAndSettings(int sceneId, bool entered);
// Escape ends the program now, unless the player made it the pause key
// and a stage is being played or paused.
bool EscapeQuits();
// Draws the stage as it stands, without moving anything.
void DrawGameplayPicture();

// The stage file base name for a series and a 0-based stage index.
void StageNameFor(int extraMode, int stageIndex, char out[StageNameSize]);
