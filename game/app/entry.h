// Program entry and main loop.
#pragma once

// Runs the whole game with the start-up argument text (may be empty).
// Returns the process exit code: 0 after a normal end, -1 when the engine
// fails to start, 1 when the game ended on data that did not load
// (DataFailureText says which and why; the settings are then not written).
int GameMain(const char* startArgument);
// The start-up argument is every argument after the program name, joined
// by single blanks.
int GameMainFromArgs(int argc, char** argv);
// Window choices applied through the engine facade right before
// EngineInit, after the set-up's own: windowed -1 keeps, 0 full screen,
// 1 window; scale 0 keeps, else the window scale.
void SetWindowOverrides(int windowed, int scale);
// A settings file read at the start of every run from now on and written
// when the player changes a setting in the game, also with hooks (the
// runner's --settings); null for the usual choice.
void UseSettingsFile(const char* path);
// The folder MY STAGES is read from at the start of every run from now on
// (game/world/my_stages.h); null or "" for none, the start value.
void UseMyStagesFolder(const char* folder);

// Observers of the main loop for the headless runner and the tests. Each
// pointer may be null. 'frame' counts the passes of the loop from 0.
struct GameLoopHooks {
    // At the top of a pass, before the message pump; false ends the loop
    // before the pass runs.
    bool (*beforePass)(int frame);
    // After the scene ran, before presenting; false ends the loop without
    // presenting this frame.
    bool (*afterScene)(int frame);
    // After presenting; false ends the loop.
    bool (*afterPresent)(int frame);
    // The window's timing, which runs without hooks always have: the
    // picture shown as soon as it is drawn, the wait before reading input.
    bool lateInput;
    // Run one frame ahead for the picture, as the window does by default.
    bool runAhead;
};
// GameMain with observers; GameMain itself runs a loop without them.
int GameMainWithHooks(const char* startArgument, const GameLoopHooks* hooks);

// StartArgument from the argument text: -1 when empty, else its leading
// decimal integer as atoi reads it (0 when there is none), kept in int.
int ParseStartArgument(const char* text);
// Joins argv[1 ...] with single blanks into out (cut to size).
void JoinArguments(int argc, char** argv, char* out, int size);

