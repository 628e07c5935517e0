#include "game/core/input_latch.h"

#include "engine/engine.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"

namespace {

// Pad bits of ReadPadState(1).
constexpr int PadDown = 0x1, PadLeft = 0x2, PadRight = 0x4, PadUp = 0x8;
constexpr int PadDirections[4] = {PadUp, PadDown, PadLeft, PadRight};
constexpr int PadJump = 0x10 | 0x80;   // pad buttons 0 and 3 (south, Start)
constexpr int PadDrill = 0x20 | 0x100; // pad buttons 1 and 4 (east, west)
constexpr int PadPause = 0x800;        // pad button 7 (Back)
constexpr int KeyP = 25, KeyPause = 197;

constexpr LatchKeys Defaults = {
    {{KeyUp}, {KeyDown}, {KeyLeft}, {KeyRight}, {KeyEnter}, {KeyZ}, {KeyX}, {KeyP, KeyPause}},
    {1, 1, 1, 1, 1, 1, 1, 2},
    {PadUp, PadDown, PadLeft, PadRight, PadJump, PadJump, PadDrill, PadPause},
};

LatchKeys g_Keys = Defaults;
bool g_EscapePauses = false;

bool IsButtonDown(int latch) {
    for (int k = 0; k < g_Keys.count[latch]; ++k)
        if (IsKeyDown(g_Keys.codes[latch][k]) == 1) return true;
    if (latch == ActionPause && g_EscapePauses && IsKeyDown(KeyEscape) == 1) return true;
    // The pad is asked anew for every button.
    return (ReadPadState(1) & g_Keys.padBits[latch]) != 0;
}

int* const Latches[LatchCount] = {
    &GameState.ButtonUp,      &GameState.ButtonDown, &GameState.ButtonLeft,  &GameState.ButtonRight,
    &GameState.ButtonConfirm, &GameState.ButtonJump, &GameState.ButtonDrill, &GameState.ButtonPause,
};

}  // namespace

int NextLatch(int previous, bool down) {
    if (!down) return LatchUp;
    return (previous == LatchPressed || previous == LatchHeld) ? LatchHeld : LatchPressed;
}

void ApplyLatches(const bool down[LatchCount]) {
    for (int i = 0; i < LatchCount; ++i) *Latches[i] = NextLatch(*Latches[i], down[i]);
}

LatchKeys DefaultLatchKeys() { return Defaults; }

void SetLatchKeys(const LatchKeys& keys) {
    for (int i = 0; i < LatchCount; ++i) {
        int n = keys.count[i] < 0 ? 0 : (keys.count[i] > LatchMaxKeys ? LatchMaxKeys : keys.count[i]);
        g_Keys.count[i] = 0;
        for (int k = 0; k < n; ++k)
            if (keys.codes[i][k] > 0 && keys.codes[i][k] < 256) g_Keys.codes[i][g_Keys.count[i]++] = keys.codes[i][k];
        // Buttons 0 ... 23 only; the stick's directions stay where they are.
        g_Keys.padBits[i] = i < 4 ? PadDirections[i] : (keys.padBits[i] & 0x0FFFFFF0);
    }
}

namespace {
// The last sample LatchButtons took, for a pass that repeats its input.
bool g_LastDown[LatchCount] = {};
}  // namespace

void RepeatLatches() {
    ApplyLatches(g_LastDown);
    GameState.FocusBack = 0;  // an event, not a key held
}

void SetEscapeWorksPause(bool on) { g_EscapePauses = on; }

void LatchButtons() {
    bool down[LatchCount];
    for (int i = 0; i < LatchCount; ++i) down[i] = IsButtonDown(i);
    for (int i = 0; i < LatchCount; ++i) g_LastDown[i] = down[i];
    ApplyLatches(down);
    // Read like a key, and only for its extra: without it the frame reads
    // what it always read.
    GameState.FocusBack = CurrentSettings.focusPause && IsKeyDown(KeyFocusBack) == 1 ? 1 : 0;
}
