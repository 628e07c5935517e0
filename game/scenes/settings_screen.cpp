// The settings screen: a main page of values with links to the KEYS and
// PAD pages, every page built from the settings table (SettingRows and
// SettingsPages), so that a new row there shows here without new code.
#include <cstdio>
#include <cstring>

#include "game/core/services.h"
#include "game/core/assets.h"
#include "game/core/bitmap_text.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"
#include "game/scenes/menu.h"
#include "game/scenes/scenes.h"

namespace {

constexpr int TextX = 40;
constexpr int CursorX = 16;
constexpr int RowStep = 16;
constexpr int HelpY = 208;
constexpr int BoundTextSize = 18;  // what fits beside a label

// One entry of a page.
enum EntryKind { EntrySetting, EntryPage, EntryAllOn, EntryAllOff, EntryBack };
struct PageEntry {
    EntryKind kind;
    int index;  // the setting row or the page
};
constexpr int MaxPageEntries = 64;

bool IsBinding(const SettingRow& row) { return row.kind == SettingKeys || row.kind == SettingPadButtons; }

int OpenPage() {
    int page = Scenes.SettingsPage;
    return page >= 0 && page < SettingsPageCount ? page : SettingsPageMain;
}

// ALL ON and ALL OFF where the page has them, the page's rows in table
// order, the main page's links to the other pages, and BACK.
int PageEntries(int page, PageEntry* out) {
    int n = 0;
    if (SettingsPages[page].allOnOff) {
        out[n++] = {EntryAllOn, 0};
        out[n++] = {EntryAllOff, 0};
    }
    for (int i = 0; i < SettingRowCount && n < MaxPageEntries - 3; ++i)
        if (SettingRows[i].page == page && SettingRows[i].label[0]) out[n++] = {EntrySetting, i};
    for (int p = 0; page == SettingsPageMain && p < SettingsPageCount && n < MaxPageEntries - 3; ++p)
        if (SettingsPages[p].link[0]) out[n++] = {EntryPage, p};
    out[n++] = {EntryBack, 0};
    return n;
}

Menu PageMenu(int page, int count) {
    bool bindings = page == SettingsPageKeys || page == SettingsPagePad;
    // On the binding pages Drill puts a row back to its defaults instead.
    return {count, TextX, SettingsPages[page].top, RowStep, CursorX, 4, MenuWraps, true, true, !bindings};
}

void Changed() {
    PlaySound(SoundCursor);
    PlayerSettingsChanged();
}

// Back to the pause menu, or to the title with its idle time standing
// still for as long as the settings were open.
void CloseSettings() {
    PlaySound(SoundCursor);
    if (Scenes.SettingsOpen == SettingsFromTitle) {
        int open = TickDiff(NowTick(), Scenes.SettingsTick);
        Scenes.TitleIdleTick = TickPlus(Scenes.TitleIdleTick, open);
    }
    Scenes.SettingsOpen = 0;
}

// One page back: to the main page with the cursor on the page's link.
void GoBack(int page) {
    if (page == SettingsPageMain) {
        CloseSettings();
        return;
    }
    PlaySound(SoundCursor);
    PageEntry entries[MaxPageEntries];
    int n = PageEntries(SettingsPageMain, entries);
    Scenes.SettingsPage = SettingsPageMain;
    Scenes.SettingsCursor = 0;
    for (int i = 0; i < n; ++i)
        if (entries[i].kind == EntryPage && entries[i].index == page) Scenes.SettingsCursor = i;
}

// A new value for a number, flag or choice, through the window where it
// holds the setting.
void SetValue(const SettingRow& row, int value) {
    PlayerSettings& s = CurrentSettings;
    if (row.window) {
        if (row.window->apply(&s, value)) Changed();
        return;
    }
    if (s.*row.field == value) return;
    s.*row.field = value;
    Changed();
}

// Left or Right (step -1 or 1; a confirm steps forward) on a value.
void StepSetting(const SettingRow& row, int step) {
    int now = SettingValueInForce(row, CurrentSettings);
    if (row.kind == SettingNumber) {
        int top = row.window && row.window->largest ? row.window->largest() : row.high;
        int v = now + step * row.step;
        SetValue(row, v < row.low ? row.low : (v > top ? top : v));
    } else if (row.kind == SettingFlag) {
        SetValue(row, now ? 0 : 1);
    } else if (row.kind == SettingChoice && row.wordCount > 0) {
        SetValue(row, ((now + step) % row.wordCount + row.wordCount) % row.wordCount);
    }
}

// Every flag of the page on or off; a choice to its second word (the
// extra) or its first (the game's own).
void SetAllFlags(int page, int on) {
    for (int i = 0; i < SettingRowCount; ++i) {
        const SettingRow& row = SettingRows[i];
        if (row.page == page && SettingTakesAllOnOff(row)) SetValue(row, on);
    }
}

void Confirm(int page, const PageEntry& e) {
    switch (e.kind) {
    case EntrySetting: {
        const SettingRow& row = SettingRows[e.index];
        if (IsBinding(row)) {
            PlaySound(SoundCursor);
            StartBindingWait();
        } else if (row.kind != SettingNumber) {
            StepSetting(row, 1);
        }
        break;
    }
    case EntryPage:
        PlaySound(SoundCursor);
        Scenes.SettingsPage = e.index;
        Scenes.SettingsCursor = 0;
        break;
    case EntryAllOn: SetAllFlags(page, 1); break;
    case EntryAllOff: SetAllFlags(page, 0); break;
    case EntryBack: GoBack(page); break;
    }
}

void DrawValue(int x, int y, const SettingRow& row) {
    char text[32];
    int v = SettingValueInForce(row, CurrentSettings);
    switch (row.kind) {
    case SettingNumber: std::snprintf(text, sizeof text, "%d", v); break;
    case SettingFlag: std::snprintf(text, sizeof text, "%s", v ? "ON" : "OFF"); break;
    case SettingChoice: std::snprintf(text, sizeof text, "%s", SettingWord(row, v)); break;
    case SettingKeys:
    case SettingPadButtons: BoundText(row, text, BoundTextSize); break;
    default: text[0] = '\0'; break;
    }
    DrawBitmapText(x, y, text);
}

const char* EntryLabel(const PageEntry& e) {
    switch (e.kind) {
    case EntrySetting: return SettingRows[e.index].label;
    case EntryPage: return SettingsPages[e.index].link;
    case EntryAllOn: return "ALL ON";
    case EntryAllOff: return "ALL OFF";
    default: return "BACK";
    }
}

}  // namespace

void OpenSettings(int from) {
    Scenes.SettingsOpen = from;
    Scenes.SettingsPage = SettingsPageMain;
    Scenes.SettingsCursor = 0;
    Scenes.SettingsWaiting = 0;
    Scenes.SettingsTick = NowTick();
}

void SettingsScreenFrame() {
    const int page = OpenPage();
    PageEntry entries[MaxPageEntries];
    const Menu menu = PageMenu(page, PageEntries(page, entries));
    if (Scenes.SettingsWaiting) {
        int at = Scenes.SettingsCursor;
        if (at >= 0 && at < menu.count && entries[at].kind == EntrySetting) BindingWaitFrame(SettingRows[entries[at].index]);
        else Scenes.SettingsWaiting = 0;
        return;
    }
    MenuInput in = ReadMenu(menu, &Scenes.SettingsCursor);
    if (in == MenuBack) {
        GoBack(page);
        return;
    }
    const PageEntry& e = entries[Scenes.SettingsCursor];
    if (e.kind == EntrySetting) {
        const SettingRow& row = SettingRows[e.index];
        if (IsBinding(row) && Pressed(GameState.ButtonDrill)) {
            ResetBinding(row);
            Changed();
            return;
        }
        if (Pressed(GameState.ButtonLeft)) StepSetting(row, -1);
        if (Pressed(GameState.ButtonRight)) StepSetting(row, 1);
    }
    if (in == MenuConfirmed) Confirm(page, e);
}

void DrawSettingsPage() {
    const int page = OpenPage();
    const SettingsPage& p = SettingsPages[page];
    PageEntry entries[MaxPageEntries];
    const Menu menu = PageMenu(page, PageEntries(page, entries));
    DrawBitmapText((256 - 8 * (int)std::strlen(p.title)) / 2, p.top - 24, p.title);
    for (int i = 0; i < menu.count; ++i) {
        int y = MenuEntryY(menu, i);
        DrawBitmapText(menu.textX, y, EntryLabel(entries[i]));
        if (entries[i].kind != EntrySetting) continue;
        const SettingRow& row = SettingRows[entries[i].index];
        if (Scenes.SettingsWaiting && Scenes.SettingsCursor == i)
            DrawBitmapText(p.valueX, y, row.kind == SettingPadButtons ? "PRESS A BUTTON" : "PRESS A KEY");
        else
            DrawValue(p.valueX, y, row);
    }
    for (int k = 0; k < 2; ++k) DrawBitmapText(16, HelpY + 16 * k, p.help[k]);
    DrawMenuCursor(menu, Scenes.SettingsCursor);
}
