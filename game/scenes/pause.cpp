// The pause menu over a stage, and the settings screen behind it and
// behind the title's pause key. While either is open the scene under it
// does not run: the stage stands still.
#include <cstdio>
#include <cstring>

#include "game/core/services.h"
#include "game/core/assets.h"
#include "game/core/bitmap_text.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"
#include "game/scenes/scenes.h"

namespace {

enum PauseEntry { PauseResume, PauseSettings, PauseTitle, PauseExit, PauseEntryCount };
const char* const PauseTexts[PauseEntryCount] = {"RESUME", "SETTINGS", "TITLE", "EXIT"};

enum SettingsRow { RowMusic, RowEffects, RowFullScreen, RowScale, RowFlashing, RowEscape, RowKeys, RowPad, RowBack, RowCount };
const char* const RowTexts[RowCount] = {"MUSIC", "EFFECTS", "FULL SCREEN", "SCALE", "FLASHING", "ESCAPE", "KEYS", "PAD", "BACK"};

// The actions on the KEYS and PAD pages, in latch order; the pad page
// lists the buttons' actions only (the stick and d-pad stay fixed).
const char* const ActionTexts[LatchCount] = {"UP", "DOWN", "LEFT", "RIGHT", "CONFIRM", "JUMP", "DRILL", "PAUSE"};
constexpr int PadActions[] = {ActionConfirm, ActionJump, ActionDrill, ActionPause};
constexpr int PadActionCount = 4;

constexpr int VolumeStep = 10;
constexpr int WaitFramesLimit = 300;  // a wait for a key or button gives up after five seconds
constexpr int DimAmount = 160;        // the paused stage shows darkened

// The keyboard and pad as they were in the previous frame, to see what
// went down while a binding is awaited.
char g_PrevKeys[256];
int g_PrevPad = 0;

bool Pressed(int latch) { return latch == LatchPressed; }

void MoveCursor(int* cursor, int count) {
    if (Pressed(GameState.ButtonUp)) {
        *cursor = (*cursor + count - 1) % count;
        PlaySound(SoundCursor);
    }
    if (Pressed(GameState.ButtonDown)) {
        *cursor = (*cursor + 1) % count;
        PlaySound(SoundCursor);
    }
}

void DrawCursorAt(int x, int y) { DrawSprite(DrillImageSlot, x, y - 4, 0, 0, 16, 16); }

// ------------------------------------------------------------ pause menu

void OpenPause() {
    GameState.Paused = 1;
    Scenes.PauseCursor = PauseResume;
    Scenes.PauseTick = NowTick();
    StopAllEffects();
    SetMusicHushed(true);
}

void ClosePause() {
    // The drill's recharge counts milliseconds of play only.
    int paused = TickDiff(NowTick(), Scenes.PauseTick);
    GameState.DrillRechargeTick = TickPlus(GameState.DrillRechargeTick, paused);
    GameState.Paused = 0;
    SetMusicHushed(false);
}

void OpenSettings(int from) {
    Scenes.SettingsOpen = from;
    Scenes.SettingsPage = SettingsMain;
    Scenes.SettingsCursor = 0;
    Scenes.SettingsWaiting = 0;
    Scenes.SettingsTick = NowTick();
}

void DrawPauseMenu() {
    DrawGameplayPicture();
    TintScreen(0, 0, 256, 256, 0, 0, 0, DimAmount);
    DrawBitmapText(108, 80, "PAUSE");
    for (int i = 0; i < PauseEntryCount; ++i) DrawBitmapText(96, 104 + 16 * i, PauseTexts[i]);
    DrawCursorAt(72, 104 + 16 * Scenes.PauseCursor);
}

void PauseMenuFrame() {
    DrawPauseMenu();
    if (Pressed(GameState.ButtonPause) || Pressed(GameState.ButtonDrill)) {
        ClosePause();
        return;
    }
    MoveCursor(&Scenes.PauseCursor, PauseEntryCount);
    if (!Pressed(GameState.ButtonConfirm) && !Pressed(GameState.ButtonJump)) return;
    switch (Scenes.PauseCursor) {
    case PauseResume:
        ClosePause();
        break;
    case PauseSettings:
        PlaySound(SoundCursor);
        OpenSettings(SettingsFromPause);
        break;
    case PauseTitle:
        // The run ends; lives and the save stay as they were.
        GameState.Paused = 0;
        SetMusicHushed(false);
        StopAllMusic();
        ChangeScene(SceneTitle);
        break;
    default:
        GameState.Paused = 0;
        SetMusicHushed(false);
        StopAllMusic();
        SetQuitRequested(1);
        break;
    }
}

// --------------------------------------------------------- settings screen

void Changed() { PlayerSettingsChanged(); }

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

int LargestScale() {
    int w = 0, h = 0;
    if (!DesktopSize(&w, &h) || w < 256 || h < 256) return 2;
    int k = (w < h ? w : h) / 256;
    return k < 1 ? 1 : (k > 16 ? 16 : k);
}

void StepVolume(int* volume, int step) {
    int v = *volume + step;
    v = v < 0 ? 0 : (v > 100 ? 100 : v);
    if (v == *volume) return;
    *volume = v;
    PlaySound(SoundCursor);
    Changed();
}

// Left or Right (or Confirm, which steps forward) on a row of the main page.
void ChangeRow(int row, int step) {
    PlayerSettings& s = CurrentSettings;
    switch (row) {
    case RowMusic: StepVolume(&s.musicVolume, step * VolumeStep); break;
    case RowEffects: StepVolume(&s.effectVolume, step * VolumeStep); break;
    case RowFullScreen:
        s.fullscreen = WindowCoversScreen() ? 0 : 1;
        SetWindowCoversScreen(s.fullscreen != 0);
        PlaySound(SoundCursor);
        Changed();
        break;
    case RowScale: {
        int top = LargestScale();
        int k = s.scale + step;
        k = k < 1 ? 1 : (k > top ? top : k);
        if (k == s.scale && s.windowWidth == 0) break;
        s.scale = k;
        s.windowWidth = s.windowHeight = 0;  // a whole multiple again
        SetWindowZoom(k);
        PlaySound(SoundCursor);
        Changed();
        break;
    }
    case RowFlashing:
        s.reducedFlashing = !s.reducedFlashing;
        PlaySound(SoundCursor);
        Changed();
        break;
    case RowEscape:
        s.escapePauses = !s.escapePauses;
        PlaySound(SoundCursor);
        Changed();
        break;
    default: break;
    }
}

const char* OnOff(int flag) { return flag ? "ON" : "OFF"; }

// A value without leading zeros.
void DrawValue(int x, int y, int value) {
    char text[12];
    std::snprintf(text, sizeof text, "%d", value);
    DrawBitmapText(x, y, text);
}

void DrawMainPage() {
    const PlayerSettings& s = CurrentSettings;
    DrawBitmapText(96, 32, "SETTINGS");
    for (int i = 0; i < RowCount; ++i) {
        int y = 56 + 16 * i;
        DrawBitmapText(40, y, RowTexts[i]);
        switch (i) {
        case RowMusic: DrawValue(176, y, s.musicVolume); break;
        case RowEffects: DrawValue(176, y, s.effectVolume); break;
        case RowFullScreen: DrawBitmapText(176, y, OnOff(WindowCoversScreen())); break;
        case RowScale: DrawValue(176, y, s.scale); break;
        case RowFlashing: DrawBitmapText(176, y, s.reducedFlashing ? "REDUCED" : "FULL"); break;
        case RowEscape: DrawBitmapText(176, y, s.escapePauses ? "PAUSE" : "QUIT"); break;
        default: break;
        }
    }
    DrawCursorAt(16, 56 + 16 * Scenes.SettingsCursor);
}

void MainPageFrame() {
    if (Pressed(GameState.ButtonPause) || Pressed(GameState.ButtonDrill)) {
        CloseSettings();
        return;
    }
    MoveCursor(&Scenes.SettingsCursor, RowCount);
    int row = Scenes.SettingsCursor;
    if (Pressed(GameState.ButtonLeft)) ChangeRow(row, -1);
    if (Pressed(GameState.ButtonRight)) ChangeRow(row, 1);
    if (Pressed(GameState.ButtonConfirm) || Pressed(GameState.ButtonJump)) {
        if (row == RowKeys || row == RowPad) {
            PlaySound(SoundCursor);
            Scenes.SettingsPage = row == RowKeys ? SettingsKeys : SettingsPad;
            Scenes.SettingsCursor = 0;
        } else if (row == RowBack) {
            CloseSettings();
        } else if (row != RowMusic && row != RowEffects) {
            ChangeRow(row, 1);
        }
    }
}

// ----------------------------------------------------- key and pad pages

// Actions that may not share a key: all but confirm and jump, which the
// pad's defaults share (one is read in menus, the other in play).
bool MayShare(int a, int b) {
    return (a == ActionConfirm && b == ActionJump) || (a == ActionJump && b == ActionConfirm);
}

int KeyIndex(const LatchKeys& k, int action, int code) {
    for (int i = 0; i < k.count[action]; ++i)
        if (k.codes[action][i] == code) return i;
    return -1;
}

void RemoveKey(LatchKeys& k, int action, int index) {
    for (int i = index; i + 1 < k.count[action]; ++i) k.codes[action][i] = k.codes[action][i + 1];
    k.count[action] -= 1;
}

int BitCount(int bits) {
    int n = 0;
    for (; bits; bits &= bits - 1) ++n;
    return n;
}

// Binds a key to an action: it leaves every other action that may not
// share it, unless it is that action's only key (then nothing changes).
bool AddKey(int action, int code) {
    LatchKeys k = CurrentSettings.keys;
    if (KeyIndex(k, action, code) >= 0) return false;
    for (int a = 0; a < LatchCount; ++a) {
        if (a == action || MayShare(a, action)) continue;
        int at = KeyIndex(k, a, code);
        if (at < 0) continue;
        if (k.count[a] == 1) return false;
        RemoveKey(k, a, at);
    }
    if (k.count[action] == LatchMaxKeys) RemoveKey(k, action, 0);  // the oldest makes room
    k.codes[action][k.count[action]++] = code;
    CurrentSettings.keys = k;
    return true;
}

bool AddPadBit(int action, int bit) {
    LatchKeys k = CurrentSettings.keys;
    if (k.padBits[action] & bit) return false;
    for (int a = 0; a < LatchCount; ++a) {
        if (a == action || MayShare(a, action) || !(k.padBits[a] & bit)) continue;
        if (BitCount(k.padBits[a]) == 1) return false;
        k.padBits[a] &= ~bit;
    }
    if (BitCount(k.padBits[action]) >= LatchMaxKeys) k.padBits[action] &= k.padBits[action] - 1;  // lowest goes
    k.padBits[action] |= bit;
    CurrentSettings.keys = k;
    return true;
}

void ResetAction(int action, bool pad) {
    LatchKeys d = DefaultLatchKeys();
    LatchKeys& k = CurrentSettings.keys;
    if (pad) {
        k.padBits[action] = d.padBits[action];
    } else {
        for (int i = 0; i < d.count[action]; ++i) k.codes[action][i] = d.codes[action][i];
        k.count[action] = d.count[action];
    }
}

int PageActionCount() { return Scenes.SettingsPage == SettingsKeys ? LatchCount : PadActionCount; }
int PageAction(int row) { return Scenes.SettingsPage == SettingsKeys ? row : PadActions[row]; }

// The names bound to an action, as they fit on a row.
void BoundText(int action, bool pad, char* out, int size) {
    out[0] = '\0';
    int used = 0;
    auto add = [&](const char* name) {
        int n = (int)std::strlen(name);
        if (used + n + 1 >= size) return;
        if (used) out[used++] = ' ';
        std::memcpy(out + used, name, (size_t)n);
        used += n;
        out[used] = '\0';
    };
    const LatchKeys& k = CurrentSettings.keys;
    if (pad) {
        for (int b = 0; b < 28; ++b)
            if (k.padBits[action] & (1 << b)) add(PadNameFromBit(1 << b));
    } else {
        for (int i = 0; i < k.count[action]; ++i) add(KeyNameFromCode(k.codes[action][i]));
    }
}

void DrawBindingPage() {
    bool pad = Scenes.SettingsPage == SettingsPad;
    DrawBitmapText(pad ? 112 : 108, 24, pad ? "PAD" : "KEYS");
    int count = PageActionCount();
    char text[32];
    for (int i = 0; i <= count; ++i) {
        int y = 48 + 16 * i;
        if (i == count) {
            DrawBitmapText(40, y, "BACK");
            continue;
        }
        int action = PageAction(i);
        DrawBitmapText(40, y, ActionTexts[action]);
        if (Scenes.SettingsWaiting && Scenes.SettingsCursor == i) {
            DrawBitmapText(112, y, pad ? "PRESS A BUTTON" : "PRESS A KEY");
        } else {
            BoundText(action, pad, text, 18);
            DrawBitmapText(112, y, text);
        }
    }
    DrawBitmapText(16, 208, pad ? "CONFIRM ADDS A BUTTON" : "CONFIRM ADDS A KEY");
    DrawBitmapText(16, 224, "DRILL RESETS THE ROW");
    DrawCursorAt(16, 48 + 16 * Scenes.SettingsCursor);
}

// Remembers what is down now, so that only what goes down later counts.
void NoteInputsDown() {
    ReadRawKeys(g_PrevKeys);
    g_PrevPad = ReadRawPad();
}

void WaitingFrame() {
    bool pad = Scenes.SettingsPage == SettingsPad;
    int action = PageAction(Scenes.SettingsCursor);
    Scenes.WaitFrames += 1;
    char keys[256];
    ReadRawKeys(keys);
    int padWord = ReadRawPad();
    int fresh = padWord & ~g_PrevPad & ~0xF;  // buttons only
    bool done = Scenes.WaitFrames > WaitFramesLimit;
    if (!pad) {
        for (int code = 1; code < 256 && !done; ++code) {
            if (!keys[code] || g_PrevKeys[code]) continue;
            if (code == RawKeyEscape) {
                done = true;  // Escape gives up the wait
            } else if (KeyNameFromCode(code)[0]) {
                if (AddKey(action, code)) {
                    PlaySound(SoundCursor);
                    Changed();
                }
                done = true;
            }
        }
    } else if (fresh) {
        int bit = fresh & -fresh;
        if (PadNameFromBit(bit)[0] && AddPadBit(action, bit)) {
            PlaySound(SoundCursor);
            Changed();
        }
        done = true;
    }
    std::memcpy(g_PrevKeys, keys, sizeof keys);
    g_PrevPad = padWord;
    if (done) Scenes.SettingsWaiting = 0;
}

void BindingPageFrame() {
    if (Scenes.SettingsWaiting) {
        WaitingFrame();
        return;
    }
    int count = PageActionCount();
    MoveCursor(&Scenes.SettingsCursor, count + 1);
    int row = Scenes.SettingsCursor;
    bool onBack = row == count;
    if (Pressed(GameState.ButtonPause)) {
        PlaySound(SoundCursor);
        Scenes.SettingsCursor = Scenes.SettingsPage == SettingsKeys ? RowKeys : RowPad;
        Scenes.SettingsPage = SettingsMain;
        return;
    }
    if (Pressed(GameState.ButtonDrill) && !onBack) {
        ResetAction(PageAction(row), Scenes.SettingsPage == SettingsPad);
        PlaySound(SoundCursor);
        Changed();
        return;
    }
    if (Pressed(GameState.ButtonConfirm) || Pressed(GameState.ButtonJump)) {
        PlaySound(SoundCursor);
        if (onBack) {
            Scenes.SettingsCursor = Scenes.SettingsPage == SettingsKeys ? RowKeys : RowPad;
            Scenes.SettingsPage = SettingsMain;
        } else {
            Scenes.SettingsWaiting = 1;
            Scenes.WaitFrames = 0;
            NoteInputsDown();
        }
    }
}

}  // namespace

// ------------------------------------------------------------- dispatch

bool RunPauseAndSettings(int sceneId, bool entered) {
    if (Scenes.SettingsOpen) {
        // Over the dimmed stage from the pause menu; alone from the title.
        if (Scenes.SettingsOpen == SettingsFromPause) {
            DrawGameplayPicture();
            TintScreen(0, 0, 256, 256, 0, 0, 0, 192);
        }
        if (Scenes.SettingsPage == SettingsMain) {
            MainPageFrame();
        } else {
            BindingPageFrame();
        }
        if (Scenes.SettingsOpen) {
            if (Scenes.SettingsPage == SettingsMain) DrawMainPage(); else DrawBindingPage();
        }
        return true;
    }
    if (GameState.Paused) {
        PauseMenuFrame();
        return true;
    }
    if (entered || !Pressed(GameState.ButtonPause)) return false;
    if (sceneId == SceneGameplay) {
        OpenPause();
        DrawPauseMenu();
        return true;
    }
    if (sceneId == SceneTitle) {
        PlaySound(SoundCursor);
        OpenSettings(SettingsFromTitle);
        DrawMainPage();
        return true;
    }
    return false;
}

bool EscapeQuits() {
    if (!CurrentSettings.escapePauses) return true;
    return GameState.SceneId != SceneGameplay && !GameState.Paused && Scenes.SettingsOpen != SettingsFromPause;
}
