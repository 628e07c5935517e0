// The SDL backend's own state, shared by its lifetime, window, event and
// present files only.
#pragma once

#include <cstdint>
#include <vector>

#include <SDL.h>

#include "engine/platform/platform.h"

struct SdlBackend {
    int initialised = 0;
    int padsInitialised = 0;
    long long gridOriginNs = 0;  // origin of the paced refresh grid
    long long lastPumpNs = 0;    // when SDL's pump last ran
};
extern SdlBackend g_Sdl;

struct SdlWindowState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 id = 0;
    int textureW = 0, textureH = 0;
    Uint32 textureFormat = 0;
    int vsync = 0;               // presents wait for the display's blank
    int vsyncCapable = 0;        // the renderer can wait for the blank
    int presentedSinceWait = 0;  // a present came after the last blank wait
    long long lastPresentNs = 0;
    int hasFocus = 1;  // a window that never hears about focus stays active
    int minimised = 0;
    int active = 1;
    int fullscreen = 0;
    int minimumSet = 0;  // the frame size is the window's smallest size
    PlatformFrame frame = {0, 0, 0, 0};
    // Frames drawn by hand into the window's own surface (no renderer):
    // where OpenGL is only a software rasteriser, as on a machine without a
    // graphics driver, that costs a fraction of drawing through it.
    int useSurface = 0;
    SDL_Surface* clearedSurface = nullptr;  // the surface whose borders are black
    // Frames scaled by the X server: refused for this window, the next
    // frame sent whole with its borders, the window size it was sent for.
    int xRefused = 0;
    int xWhole = 1;
    int xWindowW = 0, xWindowH = 0;
    int clearedW = 0, clearedH = 0;
    Uint32 lutSurfaceFormat = 0;            // the colour table below is for these
    int lutSourceFormat = -1;
    Uint32 lut[65536];                       // source pixel -> surface pixel
    // The frame last drawn into the surface: rows that did not change are
    // neither converted nor sent to the display again.
    std::vector<uint16_t> shown;
    int shownW = 0, shownH = 0;
    int shownValid = 0;
};
extern SdlWindowState g_Win;

// The monotonic clock in nanoseconds, and a sleep to a point of it
// (sdl_platform.cpp).
long long SdlMonotonicNs();
void SdlSleepUntilNs(long long when);
// SDL's error text; SDL gives none when it had no memory to keep one.
const char* SdlErrorText();
// Sets errno to ENOMEM when SDL's error names a failed allocation.
void SdlErrnoFromSdl();

// The window's frame widths read again; the window and its renderer let go
// (sdl_window.cpp).
void SdlUpdateFrame();
void SdlReleaseWindow();

// Drops the window events not yet taken (sdl_events.cpp).
void SdlClearPending();
