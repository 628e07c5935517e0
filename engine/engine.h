// The engine facade: every operation the game may call. The game includes
// this header and nothing else from engine/.
//
// All operations return int: 0 or a handle on success, -1 on failure.
// Settings made before EngineInit are stored and applied at start-up.
#pragma once

// ------------------------------------------------- lifecycle and window
int SetWindowCaption(const char* text);
// The name the single-instance lock is taken on, per user: programs that
// give the same name (versions of one game over the same files) never run
// at once. "" (the start value): the window class, that is the caption.
int SetInstanceName(const char* name);
int SetWindowIconId(int id);
int ChangeWindowMode(int windowed);
// The window's client area as a multiple of the screen, across and down;
// y <= 0 means the same as x, and a scale that is still <= 0 counts as 1.
int SetWindowScale(double x, double y);
// The engine modules EngineInit starts after the file layer, the log and
// the window, in this order: input, sound, graphics (text and images need
// graphics). Name the ones the program uses before EngineInit; every one
// starts when none are named. -1 for an unknown bit or while running.
enum { EngineModuleInput = 1, EngineModuleSound = 2, EngineModuleGraphics = 4, EngineModulesAll = 7 };
int SetEngineModules(int modules);
int EngineInit();
int EngineEnd();
// The frame's pump: serves the window's messages, applies a window-mode
// change the player asked for (F11, Alt+Enter) and samples the keyboard.
// 0 while the program should go on, -1 once it is to quit.
//
// Queries may pump too: an input question (IsKeyDown, ReadKeyboard,
// ReadPadState) samples the keys afresh when the millisecond counter has
// moved, serving the messages that arrived, and drawing calls and
// questions wait while the window is inactive. Such a pump never changes
// the window mode or the screen: that waits for the next frame's pump.
int ProcessWindowMessages();
// 1: the program goes on while its window is in the background (the pump
// and the drawing calls do not wait; the sound still stands still there),
// for a game that follows a file edited in another window. 0, the start
// value: everything waits until the window is active again. Returns 0.
int SetRunWhileInactive(int on);

// The player's own folders: "<base>/quellbore" under $XDG_DATA_HOME (saves),
// $XDG_STATE_HOME (the log) or $XDG_CONFIG_HOME (settings), each defaulting
// below $HOME as the XDG rules say; created when missing. Writes the path
// with its terminating zero to out; 0 on success, -1 when there is no home,
// the folder cannot be made or size is too small.
// UserFolderPictures: "<pictures>/Quellbore", where <pictures> is
// XDG_PICTURES_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Pictures.
enum { UserFolderData = 0, UserFolderState = 1, UserFolderConfig = 2, UserFolderPictures = 3 };
int GetUserFolder(int which, char* out, int size);
// Why the last GetUserFolder failed, in plain English ("XDG_CONFIG_HOME
// names /x, which is not a folder"); "" after a success.
const char* GetUserFolderProblem();

// ------------------------------------------------ where files are found
// The folder the game's relative names "data/..." and "./data/..." stand
// for, from now on (file layer and ResolveDataPath); null or "" for the
// working directory's data/, the start value. -1 when it is too long.
int SetDataFolder(const char* folder);
// Writes the path a game name stands for under the data folder to out
// (the name itself when it is not under "data/"). 0, or -1 when it does
// not fit.
int ResolveDataPath(const char* path, char* out, int size);
// 1 when the file layer can open the name for reading (archives
// included), else 0.
int CanOpenFile(const char* path);
// Where EngineInit writes Log.txt: null for the working directory (the
// start value), "" for no log file at all.
int SetLogFolder(const char* folder);
// From now on, C++'s operator new that finds no memory ends the program:
// "<programName>: out of memory; ..." on the terminal and in the log, exit
// status 1, nothing saved. Call it first thing in main. Returns 0.
int SetOutOfMemoryExit(const char* programName);
// Why the last EngineInit failed, in plain English; "" when it did not.
// A start that failed after memory ran out says so.
const char* GetStartFailureText();
// The same as a kind, for a caller that answers each differently.
enum StartFailureKind {
    StartFailureNone = 0,
    StartFailureAlreadyRunning,  // another copy holds the instance lock
    StartFailureFileLayer,
    StartFailureNoDisplay,
    StartFailureColourMode,      // a 24-bit desktop
    StartFailureWindow,
    StartFailureModule,          // input or graphics
    StartFailureOutOfMemory,     // memory ran out on the way, whatever step gave up
};
StartFailureKind GetStartFailureKind();
// Shows a failure to start in the window system's simple message box too
// (no window or renderer needed) when standard error is not a terminal, as
// for a game started from a desktop menu; the caller still prints its line.
// Waits until the player closes the box. 0 when shown; -1 when standard
// error is a terminal or no box can be shown (no display, say).
int ShowStartFailure(const char* title, const char* text);
// One line in the engine's log (Log.txt), for the game's own failures
// (a stage or save file that cannot be read or written). UTF-8 text,
// without the line break. 0, or -1 for an empty text.
int WriteLogLine(const char* text);

// ------------------------------------------------------------------ time
// Milliseconds since system start with bit 31 cleared. The argument is
// ignored (the game passes one).
int GetTickMs(int unused = 0);
// Sleeps until GetTickMs reaches tick (31-bit, across the wrap); returns at
// once when it has, or when tick lies more than a second ahead. Returns 0.
int SleepUntilTick(int tick);

// --------------------------------------------------------------- screen
enum { BackScreen = -2, FrontScreen = -4 };
int SetScreenMode(int width, int height, int colourBits, int refreshRate);
int SetDrawTarget(int target);
int SetDrawClip(int x1, int y1, int x2, int y2);
int SetWaitVSync(int flag);
int ClearScreen();
int PresentFrame();
// Where the frame's wait for the display stands. 0 (the start value):
// PresentFrame waits for the display (its blank, or the 60 Hz pace where
// it has none) and then shows the picture. 1: PresentFrame shows it as
// soon as it is drawn (on a display with a blank, at the blank) and
// WaitForInputTime does the waiting instead, so that the input read after
// it is the freshest the frame can show.
int SetLateInput(int on);
// With late input: sleeps until the next frame's input is due, the next
// step of the 60 Hz pace, or after a blank the next blank less the frame's
// measured work and a margin. Without it, returns at once. Returns 0.
int WaitForInputTime();
// Pictures of the frame (F12). 1 once for each press since the last call,
// else 0.
int TakeScreenshotRequest();
// Copies the screen and writes it as a PNG on a worker thread, so that the
// frame goes on at once: into folder, as "<stem>.png" (or "<stem>-2.png"
// ... when taken). 0 when started; -1 when no screen, or four pictures are
// still being written.
int BeginScreenshot(const char* folder, const char* stem);
// The outcome of one finished picture: 1 written (out holds its path), -1
// failed (out holds why), 0 none finished since the last call.
int TakeScreenshotOutcome(char* out, int size);
// Waits for the pictures still being written; their outcomes stay to be
// taken.
int FinishScreenshots();
// Colour as a pixel value of the screen's format (R5G6B5 on 16 bits).
int PackColor(int r, int g, int b);
// Mixes the draw target's pixels in the rectangle (x2, y2 exclusive; the
// clip applies) toward the colour by amount / 256 (0 ... 256): dims the
// picture under a menu, or brightens it. -1 for an amount out of range.
int BlendScreenRect(int x1, int y1, int x2, int y2, int r, int g, int b, int amount);

// --------------------------------------------------------------- images
int LoadImageFile(const char* path, int noTexture = 0);
int SetTransparentColor(int r, int g, int b);
int DrawImageRect(int x, int y, int srcX, int srcY, int width, int height,
                  int image, int transparent, int mirror);
// 1 when the image is at least width x height pixels and every pixel of it
// is drawn (none keyed out, no alpha of its own): drawing it over that area
// hides whatever was there. 0 otherwise, or for an invalid handle.
int IsImageOpaqueOver(int image, int width, int height);

// ----------------------------------------------------------------- text
int SetTextFace(const char* name, int charSet);
int SetTextSize(int size);
int SetTextThickness(int thickness);
int SetTextStyle(int style);
// text is Shift-JIS; (x, y) is the top-left corner of the line.
int DrawTextString(int x, int y, const char* text, int colour, int edgeColour);
// The engine's Shift-JIS form of a UTF-8 text, converted on the first call
// and kept for the whole run (call it once at start-up, not per frame).
// Characters without a Shift-JIS form become '?'; "" when the pool is full.
const char* ShiftJisText(const char* utf8);

// Why the last LoadImageFile or LoadSoundFile failed, in plain English
// ("./data/item.dat could not be loaded: out of memory"); "" when it did
// not fail, or when there was nothing to load it into (no sound device).
const char* GetLoadFailureText();
// 1 when the last load failed for want of memory.
int LoadFailedForMemory();

// ---------------------------------------------------------------- sound
int LoadSoundFile(const char* path, int bufferCount, int unionHandle);
// playType: 0 wait until it ends, 1 in the background, 3 looped.
int PlaySoundHandle(int handle, int playType, int fromStart);
int StopSoundHandle(int handle);
int IsSoundPlaying(int handle);

// ---------------------------------------------------------------- input
// code: keyboard scan code 0 ... 255, or KeyFocusBack: down (1) in the
// frame whose pump found that the window got its focus back after losing
// it (ReadKeyboard leaves it out).
enum {
    KeyEscape = 1, KeyEnter = 28, KeyZ = 44, KeyX = 45,
    KeyUp = 200, KeyLeft = 203, KeyRight = 205, KeyDown = 208,
    KeyFocusBack = 256,
};
int IsKeyDown(int code);
int ReadKeyboard(char* buffer256);
// The name the player's keyboard layout gives the key at scan code (what
// its cap shows: "W" for the key a US keyboard calls Z, on a French one),
// UTF-8, into out. 0, or -1 when the layout names no key there or the
// name does not fit.
int GetKeyLayoutName(int code, char* out, int size);
// Bit 0 down, 1 left, 2 right, 3 up, bits 4 ... 27 pad buttons 0 ... 23.
int ReadPadState(int inputType);

// ------------------------------------------- player settings (desktop)
// The window's client size in pixels of the desktop as the player left it
// (the windowed size, also while full screen) and the mode: 1 windowed,
// 0 full screen. -1 before the first window.
int GetWindowClientSize(int* width, int* height);
int GetWindowMode();
// The desktop's size in pixels; -1 before the window exists.
int GetDesktopSize(int* width, int* height);
// A file of extra controller layouts (SDL's mapping text) read when input
// starts, or at once when it runs already.
int SetControllerMappingFile(const char* path);
// Playback volume of a sound and its copies, 0 ... 100 percent (100 is
// the sound as recorded).
int SetSoundVolume(int handle, int percent);
// ------------------------------------------------------------ input tap
// A movie's view of what the game reads. While a tap is set, every value
// that GetTickMs, IsKeyDown, ReadKeyboard and ReadPadState return passes
// through it with the live value: a recording keeps it, a replay gives its
// own instead. sleep decides whether SleepUntilTick waits on the live clock
// (1) or returns at once (0). Every pointer must be set.
struct InputTap {
    int (*tick)(int live);
    int (*key)(int code, int live);
    int (*keyboard)(char* buffer256, int live);
    int (*pad)(int inputType, int live);
    int (*sleep)(int tick);
};
// null removes the tap. Returns 0.
int SetInputTap(const InputTap* tap);
// The tap in place, null when none.
const InputTap* CurrentInputTap();
