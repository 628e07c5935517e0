// The one record of values that the game's modules share.
#pragma once

#include <cstdint>

#include "game/core/player_settings.h"
#include "game/core/state_description.h"

// Room for a stage name (StageNameFor), its end included.
constexpr int StageNameSize = 260;

enum SceneNumber {
    SceneTitle = 3,
    SceneStageIntro = 4,
    SceneGameplay = 5,
    SceneGameOver = 8,
    ScenePrologue = 10,
    SceneEnding = 11,
    SceneCredits = 12,
    SceneExtraEnding = 13,
    SceneSaveDeletion = 14,
    SceneResults = 15,  // the results extra, after a cleared stage
};

// ExtraMode: the series played. On the title, MY STAGES in it (set only
// while the player's folder holds stages) is what the extra entry offers.
enum { SeriesNormal = 0, SeriesExtra = 1, SeriesMyStages = 2 };

// Button latch values.
enum { LatchUp = 0, LatchPressed = 1, LatchHeld = 2 };

struct GameStateRecord {
    // Shell
    int SceneId = 3;
    int PrevSceneId = -1;
    int StartArgument = -1;
    int LastFrameTick = 0;

    // Button latches
    int ButtonUp = 0;
    int ButtonDown = 0;
    int ButtonLeft = 0;
    int ButtonRight = 0;
    int ButtonConfirm = 0;
    int ButtonJump = 0;
    int ButtonDrill = 0;
    int ButtonPause = 0;

    // Progress
    int ExtraMode = 0;
    int StageIndex = 0;
    int SavedStageIndex = 0;
    int Lives = 0;
    int Coins = 0;
    int RunFrames = 0;  // frames since the run began, to the last stage's clear (the timer extra)

    // Per stage
    char StageName[StageNameSize] = {};
    int StageKind = 0;
    int GroundRow = 0;
    int Keys = 0;
    int DrillCharges = 0;
    int DrillRechargeTick = 0;
    int StageTimer = 0;
    int ClearFrames = 0;
    int StageFrames = 0;  // frames of this attempt at the stage, to its clear (the timer extra)

    // Flags, one byte each (0 or 1), kept last so that no padding sits
    // between the fields.
    uint8_t SceneEntered = 0;   // shell
    uint8_t QuitRequested = 0;  // shell
    uint8_t Paused = 0;         // the stage stands still under the pause menu
    uint8_t StageCleared = 0;   // per stage
    uint8_t ChaserSpawned = 0;  // per stage
    uint8_t FocusBack = 0;      // the window got its focus back this frame (the focus_pause extra)
};

// The record's fields as the state walk shows them, each its own field of
// the movie's check but for the button latches, which share one.
template <typename V>
constexpr void Describe(V& v, const GameStateRecord& s) {
    v.Group("SceneId"), v.Int("SceneId", s.SceneId);
    v.Group("PrevSceneId"), v.Int("PrevSceneId", s.PrevSceneId);
    v.Group("SceneEntered"), v.Int("SceneEntered", s.SceneEntered);
    v.Group("QuitRequested"), v.Int("QuitRequested", s.QuitRequested);
    v.Group("StartArgument"), v.Int("StartArgument", s.StartArgument);
    v.Group("LastFrameTick"), v.Int("LastFrameTick", s.LastFrameTick);
    v.Group("buttons");
    v.Int("ButtonUp", s.ButtonUp);
    v.Int("ButtonDown", s.ButtonDown);
    v.Int("ButtonLeft", s.ButtonLeft);
    v.Int("ButtonRight", s.ButtonRight);
    v.Int("ButtonConfirm", s.ButtonConfirm);
    v.Int("ButtonJump", s.ButtonJump);
    v.Int("ButtonDrill", s.ButtonDrill);
    v.Int("ButtonPause", s.ButtonPause);
    v.Group("ExtraMode"), v.Int("ExtraMode", s.ExtraMode);
    v.Group("StageIndex"), v.Int("StageIndex", s.StageIndex);
    v.Group("SavedStageIndex"), v.Int("SavedStageIndex", s.SavedStageIndex);
    v.Group("Lives"), v.Int("Lives", s.Lives);
    v.Group("Coins"), v.Int("Coins", s.Coins);
    v.Group("StageName"), v.Text("StageName", s.StageName);
    v.Group("StageKind"), v.Int("StageKind", s.StageKind);
    v.Group("GroundRow"), v.Int("GroundRow", s.GroundRow);
    v.Group("Keys"), v.Int("Keys", s.Keys);
    v.Group("DrillCharges"), v.Int("DrillCharges", s.DrillCharges);
    v.Group("DrillRechargeTick"), v.Int("DrillRechargeTick", s.DrillRechargeTick);
    v.Group("StageTimer"), v.Int("StageTimer", s.StageTimer);
    v.Group("StageCleared"), v.Int("StageCleared", s.StageCleared);
    v.Group("ClearFrames"), v.Int("ClearFrames", s.ClearFrames);
    v.Group("ChaserSpawned"), v.Int("ChaserSpawned", s.ChaserSpawned);
    v.Group("Paused"), v.Int("Paused", s.Paused);
    if (v.ExtraGroup("timer", &PlayerSettings::timer))
        v.Int("RunFrames", s.RunFrames), v.Int("StageFrames", s.StageFrames);
    if (v.ExtraGroup("focusPause", &PlayerSettings::focusPause)) v.Int("FocusBack", s.FocusBack);
}

constexpr int LastNormalStage = 30;
constexpr int LastExtraStage = 10;

extern GameStateRecord GameState;
static_assert(StateTypeCovered(GameState), "every field of GameStateRecord is described");

void ChangeScene(int scene);
void SetQuitRequested(int flag);
int IsQuitRequested();
// The current stage is the last of its series.
bool IsFinalStage();

// The clock: GetTickMs values are milliseconds that wrap from 0x7FFFFFFF
// to 0. Every difference and every sum of them the game takes goes through
// TickDiff and TickPlus, correct across the wrap.
constexpr unsigned TickMask = 0x7FFFFFFFu;
// One frame of the game: the main loop starts a frame every FrameMs.
constexpr int FrameMs = 16;
// Milliseconds from 'earlier' to 'later'.
inline int TickDiff(int later, int earlier) { return (int)(((unsigned)later - (unsigned)earlier) & TickMask); }
// The tick 'ms' milliseconds after 'tick'.
inline int TickPlus(int tick, int ms) { return (int)(((unsigned)tick + (unsigned)ms) & TickMask); }
// The tick a frame after 'tick'.
inline int TickAfterFrame(int tick) { return TickPlus(tick, FrameMs); }
// Resets the whole record to its program-start values.
void ResetGameState();
