// A list of entries with the drill as its cursor, as the title, the pause
// menu and the settings pages show them, and the pieces of the pause menu
// and the settings screen that their files share. Every menu reads its
// input first and then draws, so a frame shows what its keys did.
#pragma once

#include "game/core/settings_table.h"

enum MenuEnds { MenuClamps, MenuWraps };

struct Menu {
    int count;
    int textX, top, step;     // entry i's text at (textX, top + step * i)
    int cursorX, cursorRise;  // the drill left of an entry, raised by cursorRise
    MenuEnds ends;            // Up on the first entry stays there, or goes to the last
    bool jumpConfirms;        // Jump confirms as Confirm does
    bool pauseGoesBack;       // Pause leaves the menu
    bool drillGoesBack;       // Drill leaves the menu too
};

enum MenuInput { MenuNothing, MenuConfirmed, MenuBack };

// This frame's input on the menu: going back comes first; else Up and Down
// move the cursor (a sound for each step it moves) and a confirm takes the
// entry under it. A cursor outside the menu is put on its first entry.
MenuInput ReadMenu(const Menu& m, int* cursor);
int MenuEntryY(const Menu& m, int entry);
// The entries' texts and the cursor.
void DrawMenuTexts(const Menu& m, const char* const* texts);
void DrawMenuCursor(const Menu& m, int cursor);
// Whether a latch went down in this frame.
bool Pressed(int latch);

// ---------------------------------------------- the settings screen's parts

// Opens the settings on the main page; from is SettingsFromPause or
// SettingsFromTitle.
void OpenSettings(int from);
// The open page's input: values, pages, going back, a key being awaited.
void SettingsScreenFrame();
// The open page as it stands.
void DrawSettingsPage();

// Key and pad bindings of a row of the KEYS or PAD page.
void StartBindingWait();
// One frame of waiting for a key or button for the row; ends the wait when
// one came, Escape was pressed or five seconds passed.
void BindingWaitFrame(const SettingRow& row);
// The row's keys or buttons put back to the defaults.
void ResetBinding(const SettingRow& row);
// The names bound to the row as they fit in size bytes (keys as the
// player's keyboard labels them).
void BoundText(const SettingRow& row, char* out, int size);
