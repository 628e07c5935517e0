// Headless backend: scripted keyboard and joysticks.
#include <cstdio>
#include <cstring>

#include "engine/platform/headless/headless.h"
#include "engine/platform/platform.h"

void HeadlessResetInput();

namespace {

struct Pad {
    PlatformJoystickInfo info;
    PlatformJoystickState state;
    uint32_t tapped;  // buttons tapped since the last keyboard sample
    uint32_t sampledTaps;  // those of the last sample
    int readFails;
    int reads;
};

constexpr int KeyNameSize = 16;

struct Input {
    // A scripted name per virtual key; an empty entry makes PlatformKeyName fall back to the US
    // layout.
    char keyNames[256][KeyNameSize];  // a scripted layout's names; "" for the US one
    // 0x80 marks a key held down, the value PlatformGetKeyboardState reports per key.
    uint8_t keys[256];
    uint8_t tapped[256];  // keys tapped since the last sample
    int keyboardReads;
    int padCount;
    // Counts every change of padCount, so a shrink and a regrow both register as plugging events.
    int padChanges;
    Pad pads[PlatformMaxJoysticks];
};
Input g_In;

bool ValidPad(int pad) { return pad >= 0 && pad < PlatformMaxJoysticks; }

// The memset also clears reads, readFails and both tap masks; hat -1 is centred.
void MakePad(int index) {
    Pad& pad = g_In.pads[index];
    std::memset(&pad, 0, sizeof pad);
    std::snprintf(pad.info.name, sizeof pad.info.name, "Headless Pad %d", index + 1);
    pad.info.axes = 6;
    pad.info.buttons = PlatformMaxJoyButtons;
    pad.info.hats = 1;
    pad.state.hat = -1;
}

}  // namespace

void HeadlessResetInput() {
    // Every pad slot gets its defaults, but padCount is 0, so no pad is visible until
    // HeadlessSetJoystickCount.
    std::memset(&g_In, 0, sizeof g_In);
    for (int i = 0; i < PlatformMaxJoysticks; ++i) MakePad(i);
}

void HeadlessSetKey(int virtualKey, int down) {
    if (virtualKey < 0 || virtualKey > 255) return;
    g_In.keys[virtualKey] = down ? 0x80 : 0;
}
void HeadlessTapKey(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return;
    // Kept apart from keys so the next keyboard sample reads it once and then clears it.
    g_In.tapped[virtualKey] = 0x80;
}
void HeadlessClearKeys() {
    std::memset(g_In.keys, 0, sizeof g_In.keys);
    std::memset(g_In.tapped, 0, sizeof g_In.tapped);
}
int HeadlessKeyboardReadCount() { return g_In.keyboardReads; }

void HeadlessSetJoystickCount(int count) {
    if (count < 0) count = 0;
    if (count > PlatformMaxJoysticks) count = PlatformMaxJoysticks;
    // Pads beyond the old count are new: they start centred.
    for (int i = g_In.padCount; i < count; ++i) MakePad(i);
    // Pads dropped by a shrink keep their state, but growing back over them rebuilds them from
    // defaults.
    if (count != g_In.padCount) ++g_In.padChanges;
    g_In.padCount = count;
}

void HeadlessSetJoystickAxis(int pad, int axis, int value) {
    if (!ValidPad(pad) || axis < 0 || axis >= 6) return;
    if (value < -32768) value = -32768;
    if (value > 32767) value = 32767;
    g_In.pads[pad].state.axis[axis] = value;
}

void HeadlessSetJoystickButton(int pad, int button, int down) {
    if (!ValidPad(pad) || button < 0 || button >= PlatformMaxJoyButtons) return;
    g_In.pads[pad].state.button[button] = down ? 1 : 0;
}

void HeadlessTapJoystickButton(int pad, int button) {
    if (!ValidPad(pad) || button < 0 || button >= PlatformMaxJoyButtons) return;
    g_In.pads[pad].tapped |= 1u << button;
}

void HeadlessSetJoystickHat(int pad, int value) {
    if (!ValidPad(pad)) return;
    g_In.pads[pad].state.hat = value;
}

void HeadlessSetJoystickShape(int pad, const char* name, int axes, int buttons, int hats) {
    if (!ValidPad(pad)) return;
    PlatformJoystickInfo& info = g_In.pads[pad].info;
    if (name) std::snprintf(info.name, sizeof info.name, "%s", name);
    // The state holds six axes, so more cannot be reported; buttons above the state's count simply
    // leave the zeroing loop in PlatformJoystickRead empty.
    info.axes = axes < 0 ? 0 : (axes > 6 ? 6 : axes);
    info.buttons = buttons < 0 ? 0 : buttons;
    info.hats = hats < 0 ? 0 : hats;
}

void HeadlessSetJoystickReadFails(int pad, int fail) {
    if (ValidPad(pad)) g_In.pads[pad].readFails = fail ? 1 : 0;
}

int HeadlessJoystickReadCount(int pad) { return ValidPad(pad) ? g_In.pads[pad].reads : 0; }

// ---------------------------------------------------------------- platform

void PlatformGetKeyboardState(uint8_t state[256]) {
    // Taps are ORed in and then cleared: after HeadlessTapKey(65), this sample reads state[65] as
    // 0x80 and the next reads 0 unless the key is held.
    ++g_In.keyboardReads;
    if (state)
        for (int i = 0; i < 256; ++i) state[i] = (uint8_t)(g_In.keys[i] | g_In.tapped[i]);
    std::memset(g_In.tapped, 0, sizeof g_In.tapped);
    // Pad taps move into sampledTaps, so every PlatformJoystickRead until the next keyboard sample
    // sees the tapped buttons down.
    for (Pad& pad : g_In.pads) {
        pad.sampledTaps = pad.tapped;
        pad.tapped = 0;
    }
}

void HeadlessSetKeyName(int virtualKey, const char* name) {
    if (virtualKey < 0 || virtualKey > 255) return;
    // Names longer than 15 characters are cut to fit KeyNameSize.
    std::snprintf(g_In.keyNames[virtualKey], KeyNameSize, "%s", name ? name : "");
}

int PlatformKeyName(int virtualKey, char* out, int size) {
    if (!out || size <= 0 || virtualKey < 0 || virtualKey > 255) return -1;
    const char* name = g_In.keyNames[virtualKey];
    // For letters and digits the virtual-key code equals the character, so the code itself serves
    // as the one-character name.
    char us[2] = {(char)virtualKey, '\0'};
    bool usNamed = (virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9');
    if (!name[0] && usNamed) name = us;
    // The name plus its terminator must fit: "A" with size 1 fails because strlen 1 >= 1.
    if (!name[0] || (int)std::strlen(name) >= size) return -1;
    std::memcpy(out, name, std::strlen(name) + 1);
    return 0;
}

int PlatformJoystickCount() { return g_In.padCount; }
int PlatformJoystickChangeCount() { return g_In.padChanges; }
int PlatformAddControllerMappings(const char*) { return 0; }

int PlatformJoystickGetInfo(int index, PlatformJoystickInfo* info) {
    // Slots at or above padCount exist in memory but count as unplugged.
    if (index < 0 || index >= g_In.padCount || !info) return -1;
    *info = g_In.pads[index].info;
    return 0;
}

int PlatformJoystickRead(int index, PlatformJoystickState* state) {
    if (index < 0 || index >= g_In.padCount || !state) return -1;
    Pad& pad = g_In.pads[index];
    // A failed read leaves the read count unchanged.
    if (pad.readFails) return -1;
    *state = pad.state;
    // Axes the pad does not have read as centred, buttons beyond its count up.
    for (int a = pad.info.axes; a < 6; ++a) state->axis[a] = 0;
    // Taps are applied before the buttons past the pad's count are cleared, so a tapped button the
    // pad does not have still reads up.
    for (int b = 0; b < PlatformMaxJoyButtons; ++b)
        if (pad.sampledTaps & (1u << b)) state->button[b] = 1;
    for (int b = pad.info.buttons; b < PlatformMaxJoyButtons; ++b) state->button[b] = 0;
    if (pad.info.hats == 0) state->hat = -1;
    ++pad.reads;
    return 0;
}
