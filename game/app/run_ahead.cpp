#include "game/app/run_ahead.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "game/core/effects.h"
#include "game/core/game_state.h"
#include "game/core/input_latch.h"
#include "game/scenes/game_state_walk.h"
#include "game/scenes/scenes.h"

namespace {

constexpr int FrameMs = 16;

std::vector<uint8_t> g_Copy;  // every record, end to end
uint32_t g_RandCopy = 0;
int g_AheadTick = 0;          // the clock as the next pass would read it

// The pass ahead reads the clock a frame on and the keys as they are,
// past any movie's tap.
int AheadTick(int) { return g_AheadTick; }
int LiveKey(int, int live) { return live; }
int LiveKeyboard(char*, int live) { return live; }
int LivePad(int, int live) { return live; }
int NoSleep(int) { return 0; }
const InputTap AheadTap = {AheadTick, LiveKey, LiveKeyboard, LivePad, NoSleep};

// Records that change only with their counter (the grids) are copied again
// only when it moved since the last copy, and put back only when the pass
// moved it.
bool g_Kept[StateRecordCount] = {};
unsigned g_KeptAt[StateRecordCount] = {};

void KeepState() {
    const StateRecord* r = GameStateRecords();
    size_t at = 0;
    for (int i = 0; i < StateRecordCount; at += r[i].size, ++i) {
        if (r[i].writes && g_Kept[i] && g_KeptAt[i] == *r[i].writes) continue;
        std::memcpy(g_Copy.data() + at, r[i].data, r[i].size);
        if (r[i].writes) g_Kept[i] = true, g_KeptAt[i] = *r[i].writes;
    }
    g_RandCopy = GameRandState();
}

void PutStateBack() {
    const StateRecord* r = GameStateRecords();
    size_t at = 0;
    for (int i = 0; i < StateRecordCount; at += r[i].size, ++i)
        if (!r[i].writes || *r[i].writes != g_KeptAt[i]) std::memcpy(r[i].data, g_Copy.data() + at, r[i].size);
    for (int i = 0; i < StateRecordCount; ++i)
        if (r[i].writes) *r[i].writes = g_KeptAt[i];
    SetGameRandState(g_RandCopy);
}

}  // namespace

void PrepareRunAhead() {
    size_t total = 0;
    const StateRecord* r = GameStateRecords();
    for (int i = 0; i < StateRecordCount; ++i) total += r[i].size;
    g_Copy.assign(total, 0);
    for (bool& kept : g_Kept) kept = false;
}

void RealPassDrawsNothing() { SetDrawClip(0, 0, 0, 0); }

void RunAheadPass() {
    SetDrawClip(0, 0, 256, 256);
    if (g_Copy.empty()) return;
    KeepState();
    const InputTap* tap = CurrentInputTap();
    InputTap keptTap = tap ? *tap : AheadTap;
    g_AheadTick = (int)(((unsigned)GameState.LastFrameTick + FrameMs) & 0x7FFFFFFFu);
    SetInputTap(&AheadTap);
    const GameEffects& keptEffects = Effects();
    UseEffects(QuietEffects);  // no sound, file, log line or report: the state is put back

    if (!SceneCoversScreen(GameState.SceneId, GameState.PrevSceneId != GameState.SceneId)) ClearScreen();
    RepeatLatches();
    GameState.SceneEntered = GameState.PrevSceneId != GameState.SceneId ? 1 : 0;
    GameState.PrevSceneId = GameState.SceneId;
    RunScene(GameState.SceneId, GameState.SceneEntered != 0);

    UseEffects(keptEffects);
    SetInputTap(tap ? &keptTap : nullptr);
    PutStateBack();
}
