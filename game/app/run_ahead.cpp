#include "game/app/run_ahead.h"

#include "engine/engine.h"
#include "game/core/effects.h"
#include "game/core/game_state.h"
#include "game/core/input_latch.h"
#include "game/scenes/game_state_walk.h"
#include "game/scenes/scenes.h"

namespace {

GameStateCopy g_Copy;  // the state as the real pass left it
bool g_Prepared = false;
int g_AheadTick = 0;  // the clock as the next pass would read it

// The pass ahead reads the clock a frame on and the keys as they are,
// past any movie's tap.
int AheadTick(int) { return g_AheadTick; }
int LiveKey(int, int live) { return live; }
int LiveKeyboard(char*, int live) { return live; }
int LivePad(int, int live) { return live; }
int NoSleep(int) { return 0; }
const InputTap AheadTap = {AheadTick, LiveKey, LiveKeyboard, LivePad, NoSleep};

}  // namespace

void PrepareRunAhead() {
    g_Copy = GameStateCopy{};
    g_Copy.Take();  // makes room for every record
    g_Prepared = true;
}

void ClearScreenUnlessCovered() {
    if (!SceneCoversScreen(GameState.SceneId, GameState.PrevSceneId != GameState.SceneId)) ClearScreen();
}

void RealPassDrawsNothing() { SetDrawClip(0, 0, 0, 0); }

void RunAheadPass() {
    SetDrawClip(0, 0, 256, 256);
    if (!g_Prepared) return;
    g_Copy.Take();
    const InputTap* tap = CurrentInputTap();
    InputTap keptTap = tap ? *tap : AheadTap;
    g_AheadTick = TickAfterFrame(GameState.LastFrameTick);
    SetInputTap(&AheadTap);
    const GameEffects& keptEffects = Effects();
    UseEffects(QuietEffects);  // no sound, file, log line or report: the state is put back

    ClearScreenUnlessCovered();
    StepFrame({FrameButtons::Repeat});

    UseEffects(keptEffects);
    SetInputTap(tap ? &keptTap : nullptr);
    g_Copy.PutBack();
}
