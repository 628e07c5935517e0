// Every setting of the player's, described once: its name in the settings
// file, its label and page on the settings screen, the comment above it in
// a file the game makes, its default and its range or words. The file's
// reader and writer (game/app/settings.cpp), the file made when there is
// none and the settings screen (game/scenes) all walk SettingRows.
//
// A new setting is a field in PlayerSettings and one row below, placed
// where it is to stand in a new file and on its page. A new page of the
// screen is one row in SettingsPages; its rows name it.
#pragma once

#include "game/core/player_settings.h"

enum SettingKind {
    SettingKeys,        // key names of the latch `action`
    SettingPadButtons,  // pad button names of the latch `action`
    SettingNumber,      // a whole number low ... high; the screen steps it by `step`
    SettingFlag,        // yes or no in the file, ON or OFF on the screen
    SettingChoice,      // one of `words`, kept as its index
    SettingWindowSize,  // WIDTHxHEIGHT (low ... high each): the size the window was dragged to
};

// The pages of the settings screen; a row on no page is in the file only.
enum SettingsPageId { SettingsPageNone = -1, SettingsPageMain, SettingsPageKeys, SettingsPagePad, SettingsPageExtras,
                      SettingsPageCount };

struct SettingsPage {
    const char* title;    // centred above the rows
    const char* link;     // its entry on the main page ("" for the main page)
    int top;              // y of the first row
    int valueX;           // x of the rows' values
    const char* help[2];  // lines at the foot of the page ("" none)
    bool allOnOff;        // ALL ON and ALL OFF, first on the page, set every flag of it
                          // (and a choice to its second word or its first)
};
extern const SettingsPage SettingsPages[SettingsPageCount];

// A setting the window holds: the screen shows and steps the value in
// force (a command line's --scale, a switch by F11), and a change goes
// to the window at once.
struct WindowHeldSetting {
    int (*inForce)();
    int (*largest)();  // the screen's top value; null for the row's high
    // Puts the value into the settings and the window; false when
    // nothing changed.
    bool (*apply)(PlayerSettings* s, int value);
};

struct SettingRow {
    const char* name;     // in the file
    const char* label;    // on the screen
    int page;             // SettingsPageId
    const char* comment;  // the line above it in a new file ("" none)
    SettingKind kind;
    int PlayerSettings::*field = nullptr;   // number, flag, choice; the width of a size
    int PlayerSettings::*height = nullptr;  // the height of a size
    int defaultValue = 0;
    int low = 0, high = 0, step = 1;
    const char* const* words = nullptr;  // a choice's words, in the file and on the screen
    int wordCount = 0;
    int action = 0;                      // keys and pad buttons: the latch
    const WindowHeldSetting* window = nullptr;
};
extern const SettingRow SettingRows[];
extern const int SettingRowCount;

// The row of a file name (lower case); null when there is none.
const SettingRow* FindSettingRow(const char* name);
// A number, flag or choice of the settings (0 for the other kinds).
int SettingValue(const SettingRow& row, const PlayerSettings& s);
// The value shown and stepped on the screen: the window's where it holds
// the setting, else the settings'.
int SettingValueInForce(const SettingRow& row, const PlayerSettings& s);
// A choice's word for a value; "" outside its words.
const char* SettingWord(const SettingRow& row, int value);
// ALL ON and ALL OFF set the row (on a page that has them) to 1 or 0: a
// flag, or a choice between its first word (the game's own) and its second.
bool SettingTakesAllOnOff(const SettingRow& row);
