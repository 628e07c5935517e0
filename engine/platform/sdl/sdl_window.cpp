// SDL2 backend: the window, its caption, icon, place, size and full screen.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <iconv.h>

#include "engine/platform/platform.h"
#include "engine/platform/sdl/sdl_internal.h"
#include "engine/platform/sdl/sdl_state.h"

SdlWindowState g_Win;

namespace {

bool ValidUtf8(const char* text) {
    const unsigned char* p = (const unsigned char*)text;
    while (*p) {
        int extra = *p < 0x80 ? 0 : (*p >> 5) == 6 ? 1 : (*p >> 4) == 14 ? 2 : (*p >> 3) == 30 ? 3 : -1;
        if (extra < 0) return false;
        ++p;
        for (int i = 0; i < extra; ++i, ++p)
            if ((*p & 0xC0) != 0x80) return false;
    }
    return true;
}

// Window captions go to SDL as UTF-8; a caption in the engine's Shift-JIS
// is converted first.
void CaptionUtf8(const char* caption, char* out, size_t size) {
    if (!caption) caption = "";
    if (ValidUtf8(caption)) {
        std::snprintf(out, size, "%s", caption);
        return;
    }
    out[0] = 0;
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == (iconv_t)-1) return;
    char* in = const_cast<char*>(caption);
    size_t inLeft = std::strlen(caption);
    char* dst = out;
    size_t outLeft = size - 1;
    iconv(cd, &in, &inLeft, &dst, &outLeft);
    *dst = 0;
    iconv_close(cd);
}

// True when the renderer draws through an OpenGL that rasterises on the
// processor (llvmpipe and its kin): every present then costs several
// threads' work for what a plain copy does.
bool IsSoftwareGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    if (!SDL_GL_GetCurrentContext()) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = (GetString)SDL_GL_GetProcAddress("glGetString");
    if (!getString) return false;
    const char* name = (const char*)getString(0x1F01);  // GL_RENDERER
    if (!name) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SWR"})
        if (std::strstr(name, soft)) return true;
    return false;
}

// The usual surface, 8 bits a channel with red highest: there a colour is

}  // namespace

void SdlUpdateFrame() {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (g_Win.window && SDL_GetWindowBordersSize(g_Win.window, &top, &left, &bottom, &right) == 0)
        g_Win.frame = PlatformFrame{left, top, right, bottom};
}

void SdlReleaseWindow() {
    SdlXReleaseFrame();
    if (g_Win.texture) SDL_DestroyTexture(g_Win.texture);
    if (g_Win.renderer) SDL_DestroyRenderer(g_Win.renderer);
    if (g_Win.window) SDL_DestroyWindow(g_Win.window);
    g_Win = SdlWindowState{};
}

void SdlSetSurfacePresent(int on) {
    if (!g_Win.window) return;
    g_Win.useSurface = on ? 1 : 0;
    g_Win.clearedSurface = nullptr;
    g_Win.xWhole = 1;
}

SDL_Window* SdlWindow() { return g_Win.window; }

// ------------------------------------------------------------------ window

void PlatformGetWindowFrame(PlatformFrame* frame) {
    SdlUpdateFrame();
    if (frame) *frame = g_Win.frame;
}

int PlatformCreateWindow(const char* caption, int iconId, int x, int y, int clientWidth,
                         int clientHeight, int visible) {
    if (!g_Sdl.initialised || clientWidth <= 0 || clientHeight <= 0) return -1;
    if (g_Win.window) SdlReleaseWindow();
    char title[768];
    CaptionUtf8(caption, title, sizeof title);
    // The player may size it; the picture keeps whole multiples (Present).
    Uint32 flags = (visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN) | SDL_WINDOW_RESIZABLE |
                   SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_Window* window = SDL_CreateWindow(title, x, y, clientWidth, clientHeight, flags);
    if (!window) {
        std::fprintf(stderr, "SDL window could not be made: %s\n", SdlErrorText());
        SdlErrnoFromSdl();
        return -1;
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) {
        std::fprintf(stderr, "SDL renderer could not be made: %s\n", SdlErrorText());
        SdlErrnoFromSdl();
        SDL_DestroyWindow(window);
        return -1;
    }
    // A software OpenGL draws each frame on the processor's threads; the
    // window's own surface does the same job for a fraction of it. A
    // renderer the player named (SDL_RENDER_DRIVER) is kept.
    const bool surfaceOnly = !SDL_getenv("SDL_RENDER_DRIVER") && IsSoftwareGl(renderer);
    if (surfaceOnly) {
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
        // The surface itself must not be drawn through OpenGL either.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    g_Win = SdlWindowState{};
    g_Win.window = window;
    g_Win.renderer = renderer;
    g_Win.useSurface = surfaceOnly ? 1 : 0;
    g_Win.id = SDL_GetWindowID(window);
    SDL_RendererInfo info;
    if (renderer && SDL_GetRendererInfo(renderer, &info) == 0) {
        // The software renderer claims nothing it can keep: it never waits.
        g_Win.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) && info.name &&
                      std::strcmp(info.name, "software") != 0;
        g_Win.vsyncCapable = g_Win.vsync;
    }
    PlatformSetWindowIcon(iconId);
    if (renderer) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
    SdlClearPending();
    SdlUpdateFrame();
    return 0;
}

void PlatformDestroyWindow() {
    if (!g_Win.window) return;
    // The program asked for it, so no Destroyed event follows.
    SdlReleaseWindow();
}

int PlatformHasWindow() { return g_Win.window ? 1 : 0; }

void PlatformSetWindowCaption(const char* caption) {
    if (!g_Win.window) return;
    char title[768];
    CaptionUtf8(caption, title, sizeof title);
    SDL_SetWindowTitle(g_Win.window, title);
}

void PlatformSetWindowIcon(int iconId) {
    if (!g_Win.window) return;
    SDL_Surface* icon = SdlCreateIconSurface(iconId);
    if (!icon) return;  // the window system's default icon stays
    SDL_SetWindowIcon(g_Win.window, icon);
    SDL_FreeSurface(icon);
}

void PlatformMoveWindow(int x, int y, int clientWidth, int clientHeight) {
    // Full screen keeps the window's own size and place for later.
    if (!g_Win.window || g_Win.fullscreen) return;
    if (clientWidth > 0 && clientHeight > 0) SDL_SetWindowSize(g_Win.window, clientWidth, clientHeight);
    SDL_SetWindowPosition(g_Win.window, x, y);
    SdlUpdateFrame();
}

void PlatformShowWindow() {
    if (!g_Win.window) return;
    SDL_ShowWindow(g_Win.window);
    SDL_RaiseWindow(g_Win.window);
    SdlUpdateFrame();
}

void PlatformSetScreenSaverEnabled(int enabled) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (enabled)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

void PlatformSetCursorVisible(int visible) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void PlatformSetFullscreen(int on) {
    if (!g_Win.window) return;
    on = on ? 1 : 0;
    if (on == g_Win.fullscreen) return;
    if (SDL_SetWindowFullscreen(g_Win.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        std::fprintf(stderr, "The window could not %s full screen: %s\n", on ? "go" : "leave", SdlErrorText());
        return;
    }
    g_Win.fullscreen = on;
    SdlUpdateFrame();
}

int PlatformGetClientSize(int* width, int* height) {
    if (!g_Win.window) return -1;
    int w = 0, h = 0;
    SDL_GetWindowSize(g_Win.window, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return 0;
}
