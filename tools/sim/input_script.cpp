// Input script parsing and playback onto the headless keyboard and pad.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/platform/headless/headless.h"
#include "tools/sim/input_script.h"

namespace {

// F12 is a key and, going down, the window's request for a picture.
constexpr int F12Key = 0x7B;

// Used for tapped keys: the key goes down and up in a single call, and F12 also raises the
// window's screenshot request, so a tapped "f12" yields one picture.
void PressKey(int code) {
    HeadlessTapKey(code);
    if (code == F12Key) HeadlessPressScreenshotKey();
}

// Used for held keys as their state changes; F12 asks for a picture only on going down, so its
// release does not ask for a second one.
void SetKey(int code, int down) {
    HeadlessSetKey(code, down);
    if (code == F12Key && down) HeadlessPressScreenshotKey();
}

struct NamedInput {
    const char* name;
    ScriptInput input;
};

// Windows virtual-key codes.
const NamedInput NamedKeys[] = {
    {"up", {ScriptKey, 0x26}},    {"down", {ScriptKey, 0x28}}, {"left", {ScriptKey, 0x25}},
    {"right", {ScriptKey, 0x27}}, {"z", {ScriptKey, 0x5A}},    {"x", {ScriptKey, 0x58}},
    {"enter", {ScriptKey, 0x0D}}, {"esc", {ScriptKey, 0x1B}},  {"space", {ScriptKey, 0x20}},
    {"c", {ScriptKey, 0x43}},     {"a", {ScriptKey, 0x41}},    {"s", {ScriptKey, 0x53}},
    {"q", {ScriptKey, 0x51}},     {"w", {ScriptKey, 0x57}},
    {"p", {ScriptKey, 0x50}},     {"pause", {ScriptKey, 0x13}},
    {"f12", {ScriptKey, F12Key}},
    {"focus", {ScriptWindowFocus, 0}},
    {"padup", {ScriptPadDirection, 0}},   {"paddown", {ScriptPadDirection, 1}},
    {"padleft", {ScriptPadDirection, 2}}, {"padright", {ScriptPadDirection, 3}},
};
// Script input indices put these 22 named inputs first, then the 24 pad buttons, for 46 in all.
constexpr int NamedKeyCount = (int)(sizeof NamedKeys / sizeof NamedKeys[0]);
constexpr int PadButtonCount = 24;

// Names "pad0" to "pad23", at most six bytes with the NUL, and the matching pad-button inputs,
// filled on first use.
char g_PadNames[PadButtonCount][8];
ScriptInput g_PadInputs[PadButtonCount];

void BuildPadNames() {
    // A non-empty first name marks the tables as already built, so every later call returns at
    // once.
    if (g_PadNames[0][0]) return;
    for (int i = 0; i < PadButtonCount; ++i) {
        std::snprintf(g_PadNames[i], sizeof g_PadNames[i], "pad%d", i);
        g_PadInputs[i] = {ScriptPadButton, i};
    }
}

// Reads an unsigned decimal and moves p past its digits, stopping at the first non-digit; for
// "12-30" it yields 12 and leaves p on '-'. It fails with no digit at all, or once the value
// passes one billion, before it could overflow an int.
bool ParseFrame(const char*& p, int* value) {
    if (!std::isdigit((unsigned char)*p)) return false;
    long v = 0;
    while (std::isdigit((unsigned char)*p)) {
        v = v * 10 + (*p++ - '0');
        if (v > 1000000000L) return false;
    }
    *value = (int)v;
    return true;
}

}  // namespace

int ScriptInputCount() { return NamedKeyCount + PadButtonCount; }

const char* ScriptInputName(int index) {
    BuildPadNames();
    // An index outside the table gets an empty name, which no parsed key name can equal.
    if (index < 0 || index >= ScriptInputCount()) return "";
    return index < NamedKeyCount ? NamedKeys[index].name : g_PadNames[index - NamedKeyCount];
}

const ScriptInput& ScriptInputAt(int index) {
    BuildPadNames();
    // An index outside the table falls back to entry 0, the "up" key.
    if (index < 0 || index >= ScriptInputCount()) index = 0;
    return index < NamedKeyCount ? NamedKeys[index].input : g_PadInputs[index - NamedKeyCount];
}

// Linear search by exact, case-sensitive name; the parser lowercases each word before it gets
// here.
int FindScriptInput(const char* name) {
    for (int i = 0; i < ScriptInputCount(); ++i)
        if (std::strcmp(ScriptInputName(i), name) == 0) return i;
    return -1;
}

// Clears the script first, but a failure leaves behind the holds of the lines before the bad one.
bool ParseInputScript(const std::string& text, InputScript* script, std::string* error) {
    script->holds.clear();
    script->usesPad = false;
    size_t pos = 0;
    int lineNumber = 0;
    // Runs once past the last newline so a last line without one is still read; a trailing newline
    // produces an empty final line that ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        const char* p = line.c_str();
        while (std::isspace((unsigned char)*p)) ++p;
        // Blank and comment-only lines are skipped; at the end of the text they end the loop.
        if (!*p) {
            if (end == text.size()) break;
            continue;
        }
        auto fail = [&](const std::string& why) {
            *error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        int first = 0, last = 0;
        if (!ParseFrame(p, &first)) return fail("expected a frame number");
        last = first;
        if (*p == '-') {
            ++p;
            if (!ParseFrame(p, &last)) return fail("expected the last frame after '-'");
            if (last < first) return fail("the range ends before it starts");
        }
        // Rejects text stuck to the frames, such as "5z".
        if (*p && !std::isspace((unsigned char)*p)) return fail("expected a blank after the frames");
        int keys = 0;
        bool tap = false;
        for (;;) {
            while (std::isspace((unsigned char)*p)) ++p;
            if (!*p) break;
            const char* start = p;
            while (*p && !std::isspace((unsigned char)*p)) ++p;
            std::string name(start, p);
            for (char& c : name) c = (char)std::tolower((unsigned char)c);
            // "tap" counts only as the first word after the frames and only once; anywhere else it
            // is looked up as a key name and fails as unknown.
            if (name == "tap" && keys == 0 && !tap) {
                tap = true;
                continue;
            }
            int index = FindScriptInput(name.c_str());
            if (index < 0) return fail("unknown key \"" + name + "\"");
            const ScriptInputKind kind = ScriptInputAt(index).kind;
            // Pad directions drive axes and focus is an event, so neither has a press and release
            // to tap.
            if (tap && (kind == ScriptPadDirection || kind == ScriptWindowFocus))
                return fail("\"" + name + "\" cannot be tapped");
            // Tells main to attach one joystick before the run.
            if (kind == ScriptPadButton || kind == ScriptPadDirection) script->usesPad = true;
            // One hold per key name, each sharing the line's frame range and tap flag; naming the
            // same key twice adds two holds.
            script->holds.push_back({first, last, index, tap});
            ++keys;
        }
        if (!keys) return fail("no keys named");
        if (end == text.size()) break;
    }
    return true;
}

void ApplyInputScript(const InputScript& script, int frame, std::vector<char>* held) {
    int count = ScriptInputCount();
    std::vector<char>& state = *held;
    // The first call sizes the state to every input, all released.
    if ((int)state.size() != count) state.assign((size_t)count, 0);
    // Indexed by input; 64 entries cover the 46 inputs.
    char down[64] = {};
    for (const ScriptHold& h : script.holds) {
        if (frame < h.first || frame > h.last || h.input < 0 || h.input >= count) continue;
        if (ScriptInputAt(h.input).kind == ScriptWindowFocus) {
            // Away and back before this frame's pump: both events wait in its queue.
            HeadlessSetActive(0);
            HeadlessSetActive(1);
            continue;
        }
        // Held inputs only mark this frame's wanted state; the changes are sent in the loop below.
        if (!h.tap) {
            down[h.input] = 1;
            continue;
        }
        const ScriptInput& in = ScriptInputAt(h.input);
        // Taps are sent right away and never enter the held state, so the next frame needs no
        // release.
        if (in.kind == ScriptKey)
            PressKey(in.code);
        else if (in.kind == ScriptPadButton)
            HeadlessTapJoystickButton(0, in.code);
    }
    bool directionChanged = false;
    // Sends only the inputs whose state differs from the last frame, so the release goes out on
    // the first frame after a hold's range ends.
    for (int i = 0; i < count; ++i) {
        if (down[i] == state[i]) continue;
        state[i] = down[i];
        const ScriptInput& in = ScriptInputAt(i);
        if (in.kind == ScriptKey) {
            SetKey(in.code, down[i]);
        } else if (in.kind == ScriptPadButton) {
            HeadlessSetJoystickButton(0, in.code, down[i]);
        } else if (in.kind == ScriptPadDirection) {
            directionChanged = true;
        }
    }
    // Both axes are rebuilt from all four direction states whenever any of them changed.
    if (directionChanged) {
        auto isDown = [&](int direction) {
            for (int i = 0; i < count; ++i) {
                const ScriptInput& in = ScriptInputAt(i);
                if (in.kind == ScriptPadDirection && in.code == direction && state[i]) return true;
            }
            return false;
        };
        // Left gives -32768 and right 32767; with both held the sum is -1, close to centre.
        int x = (isDown(2) ? -32768 : 0) + (isDown(3) ? 32767 : 0);
        int y = (isDown(0) ? -32768 : 0) + (isDown(1) ? 32767 : 0);
        HeadlessSetJoystickAxis(0, 0, x);
        HeadlessSetJoystickAxis(0, 1, y);
    }
}
