// What the game does to the world outside its own state: sound and music,
// the log, the save, the player's settings file, pictures of the frame and
// the report of data that failed to load. Every such effect goes through the table in use, so
// that a pass whose state is thrown away afterwards (run-ahead's pass
// ahead) runs with QuietEffects and leaves nothing behind.
#pragma once

#include <cstddef>

#include "game/core/whole_file.h"

// Where the save goes: its file (a new file renamed over the old), or the
// replay's memory when inMemory is set; record is the file's bytes.
struct SaveWrite {
    const char* path;
    int* inMemory;
    int stage;
    const char* record;
    int size;
};

struct GameEffects {
    void (*playSound)(int slot);
    void (*playMusic)(int slot);
    void (*stopAllMusic)();
    void (*stopAllEffects)();
    void (*setVolumes)(int musicPercent, int effectPercent);
    void (*setMusicHushed)(bool hushed);
    // True when the line went to the log.
    bool (*log)(const char* text);
    WholeFileResult (*writeSave)(const SaveWrite& save);
    // The player changed a setting: the program's writer keeps it.
    void (*settingsChanged)();
    // Judges a failed load of shipped data (assets.h, DataLoadFailed):
    // true when the game goes on.
    bool (*dataLoadFailed)(const char* text, bool forMemory);
    // F12: the frame as a picture in the player's pictures folder.
    void (*takeScreenshot)();
    // The best-times file (the results extra), written whole; one that
    // cannot be used renamed aside (0, else errno); a line for the player
    // on the terminal.
    WholeFileResult (*writeBestTimes)(const char* path, const void* data, size_t size);
    int (*setAsideFile)(const char* path, const char* aside);
    void (*tell)(const char* text);
};

// The effects done: the real game's.
extern const GameEffects LastingEffects;
// The same decisions with nothing done: no sound, no file, no log line, no
// report; a save "written" and a line "not logged".
extern const GameEffects QuietEffects;

// The table in use (LastingEffects until told otherwise).
const GameEffects& Effects();
void UseEffects(const GameEffects& effects);
