// The player's settings file, quellbore.ini in the config folder: key and
// pad bindings, full screen, window scale or size, volumes, what Escape
// does and how flashes are shown. The parser and the writers are pure
// functions over text; the file calls read it before the engine starts,
// write every change made in the game at once and the window at a clean
// end, always through a new file renamed over the old one.
#pragma once

#include <string>
#include <vector>

#include "game/core/player_settings.h"

// Settings with nothing read: the game's own defaults.
PlayerSettings DefaultSettings();

// Reads the text over the defaults. Each line that cannot be used is left
// out and described in problems ("line 3: ..."); the rest still count.
// Time and memory grow with the text's length, not faster.
PlayerSettings ParseSettings(const std::string& text, std::vector<std::string>* problems);

// The text with the window's state written into it: every fullscreen and
// window line gets the new value in place (comments and every other line
// stay as they are), missing ones are added at the end. The window line is
// dropped (its comment kept) when the size is just scale x 256 square.
std::string UpdateSettingsText(const std::string& text, int fullscreen, int windowWidth, int windowHeight);

// The text with every setting whose value differs from what the text says
// written in place (all its lines; comments kept) or added at the end.
std::string SettingsTextFor(const std::string& text, const PlayerSettings& now);

// The file the game writes when there is none yet: every setting at its
// default, each with a comment.
std::string DefaultSettingsText();

// Text from the player's file as it may be shown on a terminal: control
// characters written as \xNN, cut after about limit bytes ("...").
std::string PrintableText(const std::string& text, size_t limit = 48);

// A settings file larger than this is not one: it is neither used nor
// ever written over.
constexpr size_t MaxSettingsBytes = 1 << 20;

enum SettingsReadResult { SettingsRead, SettingsMissing, SettingsTooLarge, SettingsUnreadable };
// Reads a regular file whole (a FIFO in its place is refused, not waited on).
SettingsReadResult ReadSettingsFile(const std::string& path, std::string* text);

// Puts text in place of the file at path through WriteWholeFile (a link
// stays a link with its file replaced; nothing is written through the
// temporary name), keeping the file's permissions; a directory at the
// usual temporary name is stepped around. false with the reason
// ("create: Permission denied").
bool WriteSettingsFile(const std::string& path, const std::string& text, std::string* why);

// Reads the settings file (the player's quellbore.ini when path is null,
// else that file; problems go to stderr), puts keys, volumes and window
// into effect before EngineInit, finds a controller mapping file beside it
// and installs the writer of changes made in the game. false, after saying
// so on stderr, only when memory ran out: the game must not start.
bool ApplySettingsAtStart(const char* path = nullptr);
// The game's own settings, whatever an earlier start read, and no file
// (the runner without --settings, and the tests).
void UseDefaultSettings();
// After the main loop, while the window still exists: writes full screen
// and the window size back, if the start read or made the file.
void SaveSettingsAtEnd();
// Changes made in the game from now on are kept for the run only (a movie
// being watched never changes the player's file).
void KeepSettingsInMemory();
// The settings as the lines of a settings file, only those that differ
// from the defaults (what a movie keeps).
std::string SettingsLines(const PlayerSettings& s);
// A movie's settings for the replay: everything but the window from the
// text, put into effect, changes kept in memory.
void UseSettingsFromText(const std::string& text);
// Whether the window runs one frame ahead (run_ahead; yes unless the
// settings say no).
bool RunAheadChosen();
