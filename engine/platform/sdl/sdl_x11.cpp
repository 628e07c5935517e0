// SDL2 backend: what happens when the X server goes away.
//
// Xlib's answer to a lost connection is exit(), called from inside whatever
// call noticed it, with the program's threads still running. The engine
// ends the program itself instead (its handler does not return).
#include <poll.h>

#include <cstdlib>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "engine/platform/platform.h"
#include "engine/platform/sdl/sdl_internal.h"

namespace {

void (*g_DisplayLost)() = nullptr;

int OnConnectionLost(Display*) {
    if (g_DisplayLost) g_DisplayLost();
    std::_Exit(1);
}

}  // namespace

void SdlWatchXConnection() { XSetIOErrorHandler(OnConnectionLost); }

void PlatformSetDisplayLostHandler(void (*handler)()) { g_DisplayLost = handler; }

bool SdlXConnectionQuiet(SDL_Window* window) {
    if (!window) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return false;
    Display* display = info.info.x11.display;
    // Xlib's own count of events it has read: no system call, unlike
    // XEventsQueued. Requests still unsent go with the next present.
    if (XQLength(display) > 0) return false;
    pollfd p = {ConnectionNumber(display), POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}
