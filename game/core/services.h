// What the layers above the core ask of the engine beyond the asset slots
// (assets.h): the clock, the log, the data folder, the window and the raw
// input the key bindings read, in the game's own terms. Only the core
// reaches the engine; the world, the actors and the scenes come here.
#pragma once

// The millisecond clock the frames read (31 bits; see TickDiff).
int NowTick();
// One line for the log, through the effects in use (effects.h); true
// when it went to the log.
bool LogGameLine(const char* text);
// A shipped data file's path as the player's data folder maps it; false
// when it maps to nothing that fits `size`.
bool DataFilePath(const char* path, char* out, int size);
// A rectangle of the screen blended towards a colour, amount 0 ... 256.
void TintScreen(int x1, int y1, int x2, int y2, int r, int g, int b, int amount);
// A line in the current text face (SetDefaultFont), in the engine's
// encoding, in one colour without an edge.
void DrawFaceText(int x, int y, const char* text, int r, int g, int b);
// A UTF-8 text in the engine's encoding; the engine keeps the result.
const char* InEngineEncoding(const char* utf8);
// The window: whether it covers the screen, switching it, its scale, and
// the desktop's size (false when unknown).
bool WindowCoversScreen();
void SetWindowCoversScreen(bool fullScreen);
void SetWindowZoom(int scale);
bool DesktopSize(int* width, int* height);
// The window's size in desktop pixels (its windowed size while it covers
// the screen); false before there is a window.
bool WindowClientSize(int* width, int* height);
// The keyboard's 256 keys and the first pad's button word, as they are;
// Escape's place in the keys.
void ReadRawKeys(char keys[256]);
constexpr int RawKeyEscape = 1;
// The name the player's keyboard layout gives the key at a scan code
// (UTF-8); false when it names none there or it does not fit.
bool KeyLayoutName(int code, char* out, int size);
int ReadRawPad();
