// The button latches, updated once per frame from keyboard and pad.
#pragma once

// Updates ButtonUp, Down, Left, Right, Confirm, Jump, Drill and Pause of
// GameState (in this order): 0 up, 1 pressed in this frame, 2 held; then,
// with focus_pause, FocusBack (the window got its focus back).
void LatchButtons();
// Latches the buttons again from the sample LatchButtons took last, as a
// frame whose keys stood as they were would (run-ahead's pass).
void RepeatLatches();

enum LatchAction {
    ActionUp, ActionDown, ActionLeft, ActionRight,
    ActionConfirm, ActionJump, ActionDrill, ActionPause,
    LatchCount,
};
// One latch step: the new value from the old one and whether it is down.
int NextLatch(int previous, bool down);
// The latch step for all of them, down[] in the order of LatchButtons.
void ApplyLatches(const bool down[LatchCount]);

// Keys of each latch (scan codes), in the order of LatchButtons, up to
// LatchMaxKeys each, and the pad word bits of each (the four directions'
// bits are the stick's and stay fixed).
constexpr int LatchMaxKeys = 4;
struct LatchKeys {
    int codes[LatchCount][LatchMaxKeys];
    int count[LatchCount];
    int padBits[LatchCount];
};
// Up, Down, Left, Right, Enter, Z, X, and P or Pause; pad buttons 0 and 3
// confirm and jump, 1 and 4 drill, 7 (Back) pauses.
LatchKeys DefaultLatchKeys();
void SetLatchKeys(const LatchKeys& keys);
// Escape also works the pause latch (the player's choice).
void SetEscapeWorksPause(bool on);
