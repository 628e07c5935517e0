// The KEYS and PAD pages' bindings: a key or pad button awaited and added
// to an action, an action put back to its defaults, and the names shown.
#include <cstring>

#include "game/core/services.h"
#include "game/core/assets.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"
#include "game/scenes/menu.h"
#include "game/scenes/scenes.h"

namespace {

constexpr int WaitFramesLimit = 300;  // a wait for a key or button gives up after five seconds
constexpr int PadButtonBits = ~0xF;   // the pad word without the stick's directions
constexpr int PadWordBits = 28;
constexpr int LatchKeyNameSize = 16;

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

bool KeyWasDown(int code) { return (Scenes.PrevKeyBits[code >> 5] >> (code & 31)) & 1u; }

void KeepKeysDown(const char keys[256]) {
    for (unsigned& word : Scenes.PrevKeyBits) word = 0;
    for (int code = 0; code < 256; ++code)
        if (keys[code]) Scenes.PrevKeyBits[code >> 5] |= 1u << (code & 31);
}

// The first key that went down since the last frame: true with its code
// (Escape gives up the wait) when one did.
bool FreshKey(const char keys[256], int action) {
    for (int code = 1; code < 256; ++code) {
        if (!keys[code] || KeyWasDown(code)) continue;
        if (code == RawKeyEscape) return true;
        if (!KeyNameFromCode(code)[0]) continue;  // no name for the file
        if (AddKey(action, code)) {
            PlaySound(SoundCursor);
            PlayerSettingsChanged();
        }
        return true;
    }
    return false;
}

bool FreshPadButton(int padWord, int action) {
    int fresh = padWord & ~Scenes.PrevPad & PadButtonBits;
    if (!fresh) return false;
    int bit = fresh & -fresh;
    if (PadNameFromBit(bit)[0] && AddPadBit(action, bit)) {
        PlaySound(SoundCursor);
        PlayerSettingsChanged();
    }
    return true;
}

}  // namespace

// Remembers what is down now, so that only what goes down later counts.
void StartBindingWait() {
    Scenes.SettingsWaiting = 1;
    Scenes.WaitFrames = 0;
    char keys[256];
    ReadRawKeys(keys);
    KeepKeysDown(keys);
    Scenes.PrevPad = ReadRawPad();
}

void BindingWaitFrame(const SettingRow& row) {
    const int action = row.action >= 0 && row.action < LatchCount ? row.action : ActionConfirm;
    Scenes.WaitFrames += 1;
    char keys[256];
    ReadRawKeys(keys);
    int padWord = ReadRawPad();
    bool done = Scenes.WaitFrames > WaitFramesLimit;
    if (!done) done = row.kind == SettingKeys ? FreshKey(keys, action) : FreshPadButton(padWord, action);
    KeepKeysDown(keys);
    Scenes.PrevPad = padWord;
    if (done) Scenes.SettingsWaiting = 0;
}

void ResetBinding(const SettingRow& row) {
    if (row.action < 0 || row.action >= LatchCount) return;
    LatchKeys d = DefaultLatchKeys();
    LatchKeys& k = CurrentSettings.keys;
    if (row.kind == SettingPadButtons) {
        k.padBits[row.action] = d.padBits[row.action];
    } else {
        for (int i = 0; i < d.count[row.action]; ++i) k.codes[row.action][i] = d.codes[row.action][i];
        k.count[row.action] = d.count[row.action];
    }
}

void BoundText(const SettingRow& row, char* out, int size) {
    out[0] = '\0';
    if (row.action < 0 || row.action >= LatchCount) return;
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
    if (row.kind == SettingPadButtons) {
        for (int b = 0; b < PadWordBits; ++b)
            if (k.padBits[row.action] & (1 << b)) add(PadNameFromBit(1 << b));
    } else {
        char name[LatchKeyNameSize];
        for (int i = 0; i < k.count[row.action] && i < LatchMaxKeys; ++i) {
            KeyNameShown(k.codes[row.action][i], name, sizeof name);
            add(name);
        }
    }
}
