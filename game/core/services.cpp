/*
 * Thin wrappers that put the engine's calls in the game's terms, turning the engine's 0-on-success
 * results into true and false.
 */
#include "game/core/services.h"

#include "engine/engine.h"
#include "game/core/effects.h"

int NowTick() { return GetTickMs(0); }

bool LogGameLine(const char* text) { return Effects().log(text); }

bool DataFilePath(const char* path, char* out, int size) { return ResolveDataPath(path, out, size) == 0; }

void TintScreen(int x1, int y1, int x2, int y2, int r, int g, int b, int amount) {
    BlendScreenRect(x1, y1, x2, y2, r, g, b, amount);
}

void DrawFaceText(int x, int y, const char* text, int r, int g, int b) {
    DrawTextString(x, y, text, PackColor(r, g, b), 0);
}

const char* InEngineEncoding(const char* utf8) { return ShiftJisText(utf8); }

// Window mode 0 means covering the screen, and SetWindowCoversScreen uses the same value.
bool WindowCoversScreen() { return GetWindowMode() == 0; }

void SetWindowCoversScreen(bool fullScreen) { ChangeWindowMode(fullScreen ? 0 : 1); }

void SetWindowZoom(int scale) { SetWindowScale((double)scale, -1.0); }

bool DesktopSize(int* width, int* height) { return GetDesktopSize(width, height) == 0; }

bool WindowClientSize(int* width, int* height) { return GetWindowClientSize(width, height) == 0; }

// Stops the build if the Escape index the game compares against differs from the engine's.
static_assert(RawKeyEscape == KeyEscape, "Escape's place in the engine's key table");

void ReadRawKeys(char keys[256]) { ReadKeyboard(keys); }

int ReadRawPad() { return ReadPadState(1); }

bool KeyLayoutName(int code, char* out, int size) { return GetKeyLayoutName(code, out, size) == 0; }
