// The player's choices that the game shows and changes while it runs: key
// and pad bindings, volumes, the window, what Escape does and how whole-
// screen flashes are shown. The program fills them at start; the settings
// screen changes them and the hook writes them away.
#pragma once

#include "game/core/input_latch.h"

// The window's scale when nothing else is chosen.
constexpr int DefaultWindowScale = 2;

// The English texts' wording: the game's own, or rewritten (with the
// bitmap font's comma).
enum EnglishTextChoice { EnglishOriginal, EnglishRevised, EnglishTextChoices };

// The defaults, ranges and names of the fields are in SettingRows
// (settings_table.h).
struct PlayerSettings {
    LatchKeys keys;  // keyboard keys and pad buttons of every latch
    int fullscreen;
    int scale;                          // the window is 256 x 256 times this
    int windowWidth, windowHeight;      // a size the player dragged it to; 0 = none
    int musicVolume, effectVolume;      // percent
    int escapePauses;     // 1: Escape opens the pause menu in play instead of quitting
    int reducedFlashing;  // 1: whole-screen flashes become one slow, soft fade
    int runAhead;         // the window shows each frame's next pass (a key's effect a frame sooner)
    // Extras: options beyond the game's own rules, each 0 (off) by default.
    int coyoteTime;   // a jump up to CoyoteFrames after walking off a ledge
    int jumpBuffer;   // a jump pressed up to JumpBufferFrames before landing
    int skipScenes;   // Confirm skips the stage intro, a story page, the credits
    int timer;        // the run's and the stage's time in the HUD
    int approachMusic;    // extra: a series' last stage plays its world's tune until the boss's
    int results;          // a results screen after each clear, and the best time of every stage
    int focusPause;   // the window's focus coming back in play opens the pause menu
    int englishText;      // extra: EnglishTextChoice of the English texts
    int soundtrack;       // extra: 1 (extended) gives harbour, ice and the last boss tunes of their own
};

// The game's own choices: the latches' default keys and every row's default.
PlayerSettings DefaultPlayerSettings();

// The settings in force.
extern PlayerSettings CurrentSettings;

// Puts the keys and the volumes of CurrentSettings into effect (the window
// is the caller's: it changes only where the player asked).
void ApplyPlayerSettings();

// Called by the game after every change the player made in it, once the
// change is in effect; the program installs it to write the file. Null
// (the start value) keeps changes for this run only.
extern void (*SettingsChangedHook)();
void PlayerSettingsChanged();

// Scan code of a key name ("Z", "Enter", "Left", "KP8", "F5", "Pause" ...),
// any case; 0 when unknown. And the name of a scan code ("" when none).
int KeyCodeFromName(const char* name);
const char* KeyNameFromCode(int code);
// The name the settings screen shows for a key: the character the
// player's keyboard layout puts on it where the screen's font has it (W
// for the US Z key on a French keyboard), else KeyNameFromCode's.
void KeyNameShown(int code, char* out, int size);
// Pad word bit of a game-controller button name ("a", "back",
// "leftshoulder" ...), any case; 0 when unknown. And the name of a bit.
int PadBitFromName(const char* name);
const char* PadNameFromBit(int bit);
