// SDL2 backend: SDL's events into the engine's window events, and when
// SDL's pump is worth running.
#include <cstring>

#include "engine/platform/platform.h"
#include "engine/platform/sdl/sdl_internal.h"
#include "engine/platform/sdl/sdl_state.h"

namespace {

constexpr int PendingCapacity = 8;

struct Pending {
    PlatformEventType items[PendingCapacity];
    int count = 0;
};
Pending g_Pending;

void PushPending(PlatformEventType type) {
    if (g_Pending.count < PendingCapacity) g_Pending.items[g_Pending.count++] = type;
}

int PopPending(PlatformEvent* event) {
    if (g_Pending.count == 0) return 0;
    PlatformEventType type = g_Pending.items[0];
    std::memmove(g_Pending.items, g_Pending.items + 1,
                 (size_t)(g_Pending.count - 1) * sizeof g_Pending.items[0]);
    --g_Pending.count;
    if (event) event->type = type;
    return 1;
}

// Active = focused and not minimised; reports the change, if any.
void UpdateActive() {
    int active = (g_Win.hasFocus && !g_Win.minimised) ? 1 : 0;
    if (active == g_Win.active) return;
    g_Win.active = active;
    if (!active) SdlInputReleaseAllKeys();
    PushPending(active ? PlatformEventActivate : PlatformEventDeactivate);
}

// SDL's pump reads the X connection, the pads and SDL's own timers, with
// several system calls each time. It is skipped while the connection holds
// nothing, unless a pad is open (the pump reads its state) or a tenth of a
// second has passed (hot-plugging, signals, SDL's timers).
constexpr long long PumpAtLeastEveryNs = 100000000LL;

bool PumpWanted() {
    if (PlatformJoystickCount() > 0 || SdlMonotonicNs() - g_Sdl.lastPumpNs >= PumpAtLeastEveryNs) return true;
    return !SdlXConnectionQuiet(g_Win.window);
}

}  // namespace

void SdlPushEvent(PlatformEventType type) { PushPending(type); }

void SdlClearPending() { g_Pending.count = 0; }

int PlatformPollEvent(PlatformEvent* event) {
    if (PopPending(event)) return 1;
    if (!g_Sdl.initialised) return 0;
    SDL_Event e;
    bool pumped = false;
    for (;;) {
        if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) {
            if (pumped || !PumpWanted()) return 0;
            SDL_PumpEvents();
            g_Sdl.lastPumpNs = SdlMonotonicNs();
            pumped = true;
            continue;
        }
        if (SdlInputHandleEvent(e)) {
            if (PopPending(event)) return 1;  // a key the window acts on
            continue;
        }
        if (e.type == SDL_QUIT) {
            if (event) event->type = PlatformEventQuit;
            return 1;
        }
        if (e.type != SDL_WINDOWEVENT || !g_Win.window || e.window.windowID != g_Win.id) continue;
        switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                PushPending(PlatformEventClose);
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                g_Win.hasFocus = 1;
                UpdateActive();
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                g_Win.hasFocus = 0;
                UpdateActive();
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                g_Win.minimised = 1;
                UpdateActive();
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                g_Win.minimised = 0;
                UpdateActive();
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                g_Win.clearedSurface = nullptr;  // the borders are drawn again with the next frame
                g_Win.xWhole = 1;
                PushPending(PlatformEventPaint);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                if (!g_Win.fullscreen) PushPending(PlatformEventResized);
                PushPending(PlatformEventPaint);
                break;
            default:
                break;
        }
        if (PopPending(event)) return 1;
    }
    return 0;
}
