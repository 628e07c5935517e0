// Shared between the files of the SDL backend only.
#pragma once

#include <SDL.h>

#include "engine/platform/platform.h"

// Queues a window event for PlatformPollEvent (sdl_platform.cpp).
void SdlPushEvent(PlatformEventType type);

// Keyboard table and joysticks (sdl_input.cpp).
void SdlInputOpenJoysticks();
void SdlInputCloseJoysticks();
// Takes key events into the virtual-key table; 1 when the event was one.
int SdlInputHandleEvent(const SDL_Event& event);
// Lifts every key (focus lost: the keys' releases go elsewhere).
void SdlInputReleaseAllKeys();

// The built-in icon picture for an icon id, or null when there is none
// (sdl_icon.cpp). The caller frees the surface.
SDL_Surface* SdlCreateIconSurface(int iconId);

// Under X11: a lost connection to the display calls the handler given to
// PlatformSetDisplayLostHandler instead of Xlib's exit() (sdl_x11.cpp).
void SdlWatchXConnection();
// Opens the X display named by DISPLAY once and closes it again, to tell a
// display that is not there from one that memory ran short opening.
enum SdlXAnswer { SdlXNoDisplay, SdlXDisplayThere, SdlXOutOfMemory };
SdlXAnswer SdlXDisplayAnswers();
// Whether the window's X connection holds nothing for SDL's pump: no event
// already read into Xlib's queue and nothing waiting on the socket. False
// for a window that is not on X (SDL's pump is then always wanted).
bool SdlXConnectionQuiet(SDL_Window* window);
// Frames scaled by the X server (sdl_x11.cpp): the w x h frame's rows in
// shared memory (32-bit, 8 bits a channel, red highest; pitch in pixels),
// or null where the window's X server cannot take them so (the caller then
// draws the window's surface itself).
uint32_t* SdlXFrame(SDL_Window* window, int w, int h, int* pitchPixels);
// Sends rows firstRow..lastRow of that frame, scaled by a whole multiple at
// (x, y) in the window, and with `borders` paints black around it.
int SdlXShowFrame(int firstRow, int lastRow, int x, int y, int scale, int windowW, int windowH, int borders);
// Lets the server's resources for it go (before the window goes).
void SdlXReleaseFrame();

// Tests: frames drawn by hand into the window's own surface whatever the
// renderer (as where OpenGL rasterises in software), and the window itself.
void SdlSetSurfacePresent(int on);
SDL_Window* SdlWindow();
