/*
 * Maps keyboard scan codes and pad buttons to and from the names the settings file and screen use,
 * and holds the settings in force. Each name lookup scans a fixed table, and the first matching
 * entry wins. DefaultPlayerSettings starts from zeroed settings and fills in the latch keys and
 * each row's default. ApplyPlayerSettings hands the keys, the Escape choice and the volumes to the
 * input and sound code.
 */
#include "game/core/player_settings.h"
#include "game/core/effects.h"

#include <strings.h>

#include <cctype>
#include <cstdio>

#include "game/core/assets.h"
#include "game/core/bitmap_text.h"
#include "game/core/services.h"
#include "game/core/settings_table.h"

namespace {

// Several names may share one code, and both lookups scan from the top, so the first entry wins:
// code 28 is written as Enter, while Return still reads back as 28.
struct KeyName {
    const char* name;
    int code;  // keyboard scan code
};

// Names first in each group are the ones the game writes.
constexpr KeyName KeyNames[] = {
    {"A", 30}, {"B", 48}, {"C", 46}, {"D", 32}, {"E", 18}, {"F", 33}, {"G", 34}, {"H", 35},
    {"I", 23}, {"J", 36}, {"K", 37}, {"L", 38}, {"M", 50}, {"N", 49}, {"O", 24}, {"P", 25},
    {"Q", 16}, {"R", 19}, {"S", 31}, {"T", 20}, {"U", 22}, {"V", 47}, {"W", 17}, {"X", 45},
    {"Y", 21}, {"Z", 44},
    {"1", 2}, {"2", 3}, {"3", 4}, {"4", 5}, {"5", 6}, {"6", 7}, {"7", 8}, {"8", 9}, {"9", 10}, {"0", 11},
    {"Up", 200}, {"Down", 208}, {"Left", 203}, {"Right", 205},
    {"Enter", 28}, {"Return", 28}, {"Space", 57}, {"Tab", 15}, {"Backspace", 14},
    {"LShift", 42}, {"RShift", 54}, {"LCtrl", 29}, {"RCtrl", 157}, {"LAlt", 56}, {"RAlt", 184},
    {"Insert", 210}, {"Delete", 211}, {"Home", 199}, {"End", 207}, {"PageUp", 201}, {"PageDown", 209},
    {"Pause", 197},
    {"Minus", 12}, {"Comma", 51}, {"Period", 52}, {"Slash", 53}, {"Semicolon", 39},
    {"F1", 59}, {"F2", 60}, {"F3", 61}, {"F4", 62}, {"F5", 63}, {"F6", 64}, {"F7", 65},
    {"F8", 66}, {"F9", 67}, {"F10", 68}, {"F12", 88},
    {"KP0", 82}, {"KP1", 79}, {"KP2", 80}, {"KP3", 81}, {"KP4", 75}, {"KP5", 76}, {"KP6", 77},
    {"KP7", 71}, {"KP8", 72}, {"KP9", 73}, {"KPEnter", 156}, {"KPPlus", 78}, {"KPMinus", 74},
    {"KPMultiply", 55}, {"KPDivide", 181}, {"KPPeriod", 83},
};


// Game-controller button names and the pad buttons the engine reports
// them as (bit 4 + button of the pad word); the triggers count as buttons
// pressed past half way.
struct PadName {
    const char* name;
    int button;
};
constexpr PadName PadNames[] = {
    {"a", 0},         {"b", 1},          {"x", 4},         {"y", 2},           {"back", 7},
    {"guide", 10},    {"start", 3},      {"leftstick", 8}, {"rightstick", 9},  {"leftshoulder", 5},
    {"rightshoulder", 6}, {"misc1", 11}, {"paddle1", 12},  {"paddle2", 13},    {"paddle3", 14},
    {"paddle4", 15},  {"touchpad", 16},   {"lefttrigger", 17}, {"righttrigger", 18},
};
// Pad buttons sit above the low four bits of the pad word: button 0 gives 16 and button 7 (back)
// gives 2048, so no name yields bits 0 to 3.
constexpr int PadBitOf(int button) { return 1 << (4 + button); }

}  // namespace

// Case is ignored, so "enter" and "RETURN" both give 28; a null name matches nothing and gives 0.
int KeyCodeFromName(const char* name) {
    for (const KeyName& k : KeyNames)
        if (name && strcasecmp(name, k.name) == 0) return k.code;
    return 0;
}

// No entry has code 0, so an empty key slot gives "".
const char* KeyNameFromCode(int code) {
    for (const KeyName& k : KeyNames)
        if (k.code == code) return k.name;
    return "";
}

void KeyNameShown(int code, char* out, int size) {
    if (!out || size <= 0) return;
    char layout[8];
    int column = 0, row = 0;
    // The layout's name is used only when it is a single byte (a multi-byte UTF-8 character fails
    // the second-byte test) and the font has a cell for it; "w" shows as "W".
    if (KeyLayoutName(code, layout, sizeof layout) && layout[0] && !layout[1] &&
        BitmapFontCell(layout[0], &column, &row)) {
        std::snprintf(out, (size_t)size, "%c", (char)std::toupper((unsigned char)layout[0]));
        return;
    }
    std::snprintf(out, (size_t)size, "%s", KeyNameFromCode(code));
}

int PadBitFromName(const char* name) {
    for (const PadName& p : PadNames)
        if (name && strcasecmp(name, p.name) == 0) return PadBitOf(p.button);
    return 0;
}

// A word with several bits set, or with only low bits, matches no button and gives "".
const char* PadNameFromBit(int bit) {
    for (const PadName& p : PadNames)
        if (PadBitOf(p.button) == bit) return p.name;
    return "";
}


PlayerSettings CurrentSettings = DefaultPlayerSettings();
void (*SettingsChangedHook)() = nullptr;

PlayerSettings DefaultPlayerSettings() {
    PlayerSettings s{};
    s.keys = DefaultLatchKeys();
    for (int i = 0; i < SettingRowCount; ++i) {
        const SettingRow& row = SettingRows[i];
        // Key and pad rows have no field, so the keys stay as DefaultLatchKeys set them; the
        // window row sets both width and height to its default of 0, meaning no dragged size.
        if (row.field) s.*row.field = row.defaultValue;
        if (row.height) s.*row.height = row.defaultValue;
    }
    return s;
}

void ApplyPlayerSettings() {
    SetLatchKeys(CurrentSettings.keys);
    SetEscapeWorksPause(CurrentSettings.escapePauses != 0);
    SetVolumes(CurrentSettings.musicVolume, CurrentSettings.effectVolume);
}

void PlayerSettingsChanged() {
    ApplyPlayerSettings();
    Effects().settingsChanged();
}
