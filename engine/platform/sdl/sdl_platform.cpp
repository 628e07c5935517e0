// SDL2 backend: lifetime, the start-failure box, clocks, system facts, the
// single-instance lock.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "engine/platform/common/linux_system.h"
#include "engine/platform/platform.h"
#include "engine/platform/sdl/sdl_internal.h"
#include "engine/platform/sdl/sdl_state.h"

namespace {
constexpr Uint32 OwnSubsystems = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
constexpr Uint32 PadSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;
}  // namespace

SdlBackend g_Sdl;

long long SdlMonotonicNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void SdlSleepUntilNs(long long when) {
    struct timespec ts;
    ts.tv_sec = (time_t)(when / 1000000000LL);
    ts.tv_nsec = (long)(when % 1000000000LL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// SDL's error text; SDL gives none when it had no memory to keep one.
const char* SdlErrorText() {
    const char* text = SDL_GetError();
    return text ? text : "Out of memory";
}
// SDL names a failed allocation in its error text; the engine reads a
// shortage of memory from errno.
void SdlErrnoFromSdl() {
    if (std::strstr(SdlErrorText(), "Out of memory")) errno = ENOMEM;
}

// ---------------------------------------------------------------- lifetime

namespace {
// SDL tells no reason when the display would not open, and a failed
// allocation inside the X library looks the same as no X server. Where the
// X server named by DISPLAY still answers, or memory ran out asking it, the
// shortage was the cause (errno becomes ENOMEM). A driver named other than
// X is not judged by X.
void BlameMemoryWhereTheDisplayAnswers() {
    const char* named = SDL_getenv("SDL_VIDEODRIVER");
    if (errno == ENOMEM || !SDL_getenv("DISPLAY") || (named && SDL_strcasecmp(named, "x11") != 0)) return;
    if (SdlXDisplayAnswers() != SdlXNoDisplay) errno = ENOMEM;
}
}  // namespace

int PlatformInit() {
    if (g_Sdl.initialised) return 0;
    // The engine ends the program itself after a close request.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    if (SDL_InitSubSystem(OwnSubsystems) != 0) {
        std::fprintf(stderr, "SDL video could not start: %s\n", SdlErrorText());
        SdlErrnoFromSdl();
        BlameMemoryWhereTheDisplayAnswers();
        return -1;
    }
    // With no display answering, SDL falls back on its invisible offscreen
    // driver and the player would see nothing; only a request by name runs
    // without a screen.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "offscreen") == 0 && !SDL_getenv("SDL_VIDEODRIVER")) {
        SDL_QuitSubSystem(OwnSubsystems);
        errno = 0;
        BlameMemoryWhereTheDisplayAnswers();
        return -1;
    }
    // Key presses are read as keys; no text input method.
    SDL_StopTextInput();
    if (driver && std::strcmp(driver, "x11") == 0) SdlWatchXConnection();
    g_Sdl.padsInitialised = SDL_InitSubSystem(PadSubsystems) == 0;
    if (g_Sdl.padsInitialised) SdlInputOpenJoysticks();
    g_Sdl.gridOriginNs = SdlMonotonicNs();
    SdlClearPending();
    g_Sdl.initialised = 1;
    return 0;
}

void PlatformShutdown() {
    if (!g_Sdl.initialised) return;
    SdlReleaseWindow();
    SdlInputCloseJoysticks();
    if (g_Sdl.padsInitialised) SDL_QuitSubSystem(PadSubsystems);
    SDL_QuitSubSystem(OwnSubsystems);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    PlatformReleaseInstanceLock();
    SdlClearPending();
    g_Sdl = SdlBackend{};
}

// A display named by the player as none at all (SDL_VIDEODRIVER) has no box
// either: SDL would look for an X server of its own accord.
int PlatformShowMessageBox(const char* title, const char* text) {
    const char* driver = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (SDL_strcasecmp(driver, "dummy") == 0 || SDL_strcasecmp(driver, "offscreen") == 0)) return -1;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0 ? 0 : -1;
}

// ------------------------------------------------------------------ clocks

uint32_t PlatformTickMs() { return (uint32_t)(SdlMonotonicNs() / 1000000LL); }
uint64_t PlatformCounter() { return (uint64_t)SdlMonotonicNs(); }
uint64_t PlatformCounterFrequency() { return 1000000000u; }

uint64_t PlatformCycleCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
}

void PlatformSleepMs(int ms) {
    if (ms <= 0) {
        sched_yield();
        return;
    }
    SdlSleepUntilNs(SdlMonotonicNs() + (long long)ms * 1000000LL);
}

void PlatformSleepUntilTickMs(uint32_t tick31, int maxAheadMs) {
    long long now = SdlMonotonicNs();
    long long ms = now / 1000000LL;
    uint32_t ahead = (tick31 - (uint32_t)(ms & 0x7FFFFFFF)) & 0x7FFFFFFFu;
    if (ahead == 0 || maxAheadMs < 0 || ahead > (uint32_t)maxAheadMs) return;
    // The absolute clock wakes at the tick itself, never before it.
    SdlSleepUntilNs((ms + ahead) * 1000000LL);
}

int PlatformTimerMinPeriod() { return 1; }

// ---------------------------------------------------------- system facts

void PlatformGetSystemInfo(PlatformSystemInfo* info) { LinuxGetSystemInfo(info); }

void PlatformGetDesktop(int* width, int* height, int* colourBits) {
    int w = 1024, h = 768, bits = 32;
    SDL_DisplayMode mode;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        w = mode.w;
        h = mode.h;
        // Colour depth as storage per pixel: an X server of depth 24 keeps
        // 4 bytes a pixel, which is a 32-bit desktop, not packed 24-bit.
        int bytes = SDL_BYTESPERPIXEL(mode.format);
        bits = bytes >= 4 ? 32 : bytes == 3 ? 24 : bytes == 2 ? 16 : bytes == 1 ? 8 : 32;
    }
    if (width) *width = w;
    if (height) *height = h;
    if (colourBits) *colourBits = bits;
}

// ------------------------------------------------------- single instance

int PlatformAcquireInstanceLock(const char* className) { return LinuxAcquireInstanceLock(className); }
void PlatformReleaseInstanceLock() { LinuxReleaseInstanceLock(); }
