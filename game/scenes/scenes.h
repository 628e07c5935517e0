// The scene functions, one per screen of the game; the main loop calls the
// current one once per frame with the SceneEntered flag.
#pragma once

#include "game/core/game_state.h"
#include "game/core/state_description.h"

void TitleScene(bool entered);
void StageIntroScene(bool entered);
void GameplayScene(bool entered);
void GameOverScene(bool entered);
void PrologueScene(bool entered);
void EndingScene(bool entered);
void CreditsScene(bool entered);
void ExtraEndingScene(bool entered);
void SaveDeletionScene(bool entered);
void ResultsScene(bool entered);

// Runs the scene function of the id with the entered flag; an id outside
// the table runs nothing. Returns false for such an id.
bool RunScene(int sceneId, bool entered);

// Where a frame's buttons come from: the keyboard and pads, the sample the
// last read took (run-ahead's pass), or given (the stage tools).
struct FrameButtons {
    enum Source { Read, Repeat, Given } source = Read;
    const bool* down = nullptr;  // Given: LatchCount values in latch order
};
// One frame of the game, the same in the main loop, in run-ahead's pass and
// in the stage tools: the buttons latched, then the current scene run,
// entered first when it changed since the last frame.
void StepFrame(FrameButtons buttons);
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

// Its fields for the state walk and copies (game/core/state_description.h):
// a new scene-local value is one line here.
template <typename V>
constexpr void Describe(V& v, const SceneLocals& c) {
    v.Group("MenuCursor"), v.Int("MenuCursor", c.MenuCursor);
    v.Group("TitleIdleTick"), v.Int("TitleIdleTick", c.TitleIdleTick);
    v.Group("TitleFrame"), v.Int("TitleFrame", c.TitleFrame);
    v.Group("DeleteCursor"), v.Int("DeleteCursor", c.DeleteCursor);
    v.Group("SaveDeleted"), v.Int("SaveDeleted", c.SaveDeleted);
    v.Group("DeletedFrames"), v.Int("DeletedFrames", c.DeletedFrames);
    v.Group("IntroTick"), v.Int("IntroTick", c.IntroTick);
    v.Group("GameOverTick"), v.Int("GameOverTick", c.GameOverTick);
    v.Group("StoryCounter"), v.Int("StoryCounter", c.StoryCounter);
    v.Group("CreditsCounter"), v.Int("CreditsCounter", c.CreditsCounter);
    v.Group("continue"), v.Int("ContinueStage", c.ContinueStage), v.Int("ContinueFurthest", c.ContinueFurthest);
    v.Group("pauseMenu"), v.Int("PauseCursor", c.PauseCursor), v.Int("PauseTick", c.PauseTick);
    v.Group("settingsScreen");
    v.Int("SettingsOpen", c.SettingsOpen);
    v.Int("SettingsPage", c.SettingsPage);
    v.Int("SettingsCursor", c.SettingsCursor);
    v.Int("SettingsWaiting", c.SettingsWaiting);
    v.Int("WaitFrames", c.WaitFrames);
    v.Int("SettingsTick", c.SettingsTick);
    v.BeginList("PrevKeyBits");
    for (const unsigned& bits : c.PrevKeyBits) v.Int(nullptr, bits);
    v.EndList();
    v.Int("PrevPad", c.PrevPad);
    v.Group("StoryPage"), v.BeginList("StoryPage");
    for (const auto& line : c.StoryPage) v.Text(nullptr, line);
    v.EndList();
}
static_assert(StateTypeCovered(Scenes), "every field of SceneLocals is described");

// The pause menu and the settings screen: runs this frame's one when it
// is open (or is opened now by the pause key in play or on the title) and
// returns true; the scene itself then does not run.
bool RunPauseAndSettings(int sceneId, bool entered);
// The player's stage (--stage) starts again at once, in play with its
// lives, over whatever scene or menu stood: a new version of it is loaded.
void RestartPlayerStage();
// Escape ends the program now, unless the player made it the pause key
// and a stage is being played or paused.
bool EscapeQuits();
// Draws the stage as it stands, without moving anything.
void DrawGameplayPicture();
// One frame more of the run's time, until the last stage is cleared.
void CountRunFrame();
// frames as m:ss.cc at 60 frames a second (out: at least 16 bytes).
void FormatFrames(int frames, char* out, int size);
// frames as m:ss.cc in the bitmap font, ending at x; the font has no
// colon, so two of its dots stand for one.
void DrawFramesRight(int right, int y, int frames);

// A cleared stage's message shows this many frames (ClearFrames) before
// the next scene, on a series' last stage ClearFramesFinal.
constexpr int ClearFramesNormal = 150;
constexpr int ClearFramesFinal = 200;
int ClearFramesFor();
// With the results extra the results screen takes the clear's frames from
// this one on.
constexpr int ResultsFromClearFrame = 30;
// Whether a clear goes on to the results screen (not on a stage of the
// player's own, which starts again).
bool ResultsFollowClear();
// The next scene after a cleared stage: the next stage's intro, the
// series' ending, or the title for a stage of the player's own.
void LeaveClearedStage();
// The results screen's note of a stage attempt's start (the coins).
void NoteStageEntry();

// The gameplay scene's stage entry: the stage read and set up, the actors
// reset and the first rows spawned, the stage timer at StageTimerStart.
// False when the stage could not be read and the game ends on it.
bool EnterStage();
// Frames a stage gives before the death chaser comes.
constexpr int StageTimerStart = 9999;

// The stage file base name for a series and a 0-based stage index.
void StageNameFor(int extraMode, int stageIndex, char out[StageNameSize]);
