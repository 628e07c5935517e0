// SDL2 backend: frames to the display (a renderer's texture, the window's
// own surface, or the X server scaling them), the refresh rate and the
// blank waits.
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "engine/platform/platform.h"
#include "engine/platform/sdl/sdl_internal.h"
#include "engine/platform/sdl/sdl_layout.h"
#include "engine/platform/sdl/sdl_state.h"

namespace {

// worked out instead of looked up, which the compiler does many pixels at a
// time, and the result is the table's to the bit.
uint32_t EightBitAlpha(const SDL_PixelFormat* f) {
    if (f->BytesPerPixel != 4 || f->Rmask != 0xFF0000u || f->Gmask != 0xFF00u || f->Bmask != 0xFFu) return 1;
    return f->Amask == 0 || f->Amask == 0xFF000000u ? f->Amask : 1;
}

template <bool R5G6B5>
inline uint32_t XrgbOf(uint32_t p, uint32_t alpha) {
    uint32_t r = R5G6B5 ? p >> 11 : (p >> 10) & 31;
    uint32_t g = R5G6B5 ? (p >> 5) & 63 : (p >> 5) & 31;
    uint32_t b = p & 31;
    g = R5G6B5 ? (g << 2) | (g >> 4) : (g << 3) | (g >> 2);
    return alpha | ((r << 3 | r >> 2) << 16) | (g << 8) | (b << 3 | b >> 2);
}

#if defined(__SSE2__)
// Eight source pixels as the halves of eight surface pixels: green and blue
// in `low`, alpha and red in `high` (interleaved, they are the pixels).
template <bool R5G6B5>
inline void EightXrgb(const uint16_t* src, uint32_t alpha, __m128i* low, __m128i* high) {
    const __m128i five = _mm_set1_epi16(31), six = _mm_set1_epi16(63);
    __m128i p = _mm_loadu_si128((const __m128i*)src);
    __m128i r = R5G6B5 ? _mm_srli_epi16(p, 11) : _mm_and_si128(_mm_srli_epi16(p, 10), five);
    __m128i g = _mm_and_si128(_mm_srli_epi16(p, 5), R5G6B5 ? six : five);
    __m128i b = _mm_and_si128(p, five);
    r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
    g = R5G6B5 ? _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4))
               : _mm_or_si128(_mm_slli_epi16(g, 3), _mm_srli_epi16(g, 2));
    b = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
    *low = _mm_or_si128(_mm_slli_epi16(g, 8), b);
    *high = _mm_or_si128(r, _mm_set1_epi16((short)(alpha >> 16)));
}
#endif

// One source row into two surface rows, each pixel twice. The surface is
// written once a frame and read by the display, not by us: where it lines
// up, eight pixels at a time go past the cache (half the memory traffic of
// ordinary stores, and the game's own data stays cached).
template <bool R5G6B5>
void DoubleRowXrgb(const uint16_t* src, uint8_t* row0, uint8_t* row1, int w, uint32_t alpha) {
    uint32_t* out0 = (uint32_t*)row0;
    uint32_t* out1 = (uint32_t*)row1;
    int x = 0;
#if defined(__SSE2__)
    if ((((uintptr_t)row0 | (uintptr_t)row1) & 15) == 0) {
        for (; x + 8 <= w; x += 8) {
            __m128i low, high;
            EightXrgb<R5G6B5>(src + x, alpha, &low, &high);
            __m128i first = _mm_unpacklo_epi16(low, high), second = _mm_unpackhi_epi16(low, high);
            __m128i q[4] = {_mm_unpacklo_epi32(first, first), _mm_unpackhi_epi32(first, first),
                            _mm_unpacklo_epi32(second, second), _mm_unpackhi_epi32(second, second)};
            for (int k = 0; k < 4; ++k) {
                _mm_stream_si128((__m128i*)(out0 + 2 * x + 4 * k), q[k]);
                _mm_stream_si128((__m128i*)(out1 + 2 * x + 4 * k), q[k]);
            }
        }
        _mm_sfence();
    }
#endif
    for (; x < w; ++x) {
        uint32_t c = XrgbOf<R5G6B5>(src[x], alpha);
        out0[2 * x] = out0[2 * x + 1] = c;
        out1[2 * x] = out1[2 * x + 1] = c;
    }
}

// One source row as is. The memory is shared with the X server, which has
// just read it: stores past the cache spare fetching each line back.
template <bool R5G6B5>
void RowXrgb(const uint16_t* src, uint32_t* out, int w) {
    int x = 0;
#if defined(__SSE2__)
    if (((uintptr_t)out & 15) == 0) {
        for (; x + 8 <= w; x += 8) {
            __m128i low, high;
            EightXrgb<R5G6B5>(src + x, 0, &low, &high);
            _mm_stream_si128((__m128i*)(out + x), _mm_unpacklo_epi16(low, high));
            _mm_stream_si128((__m128i*)(out + x + 4), _mm_unpackhi_epi16(low, high));
        }
        _mm_sfence();
    }
#endif
    for (; x < w; ++x) out[x] = XrgbOf<R5G6B5>(src[x], 0);
}

// The rows last shown, to send only the rows that changed: forgotten when
// the next frame must go whole (new size, cleared or exposed window).
void ForgetShownRows(int w, int h) {
    g_Win.shown.assign((size_t)w * (size_t)h, 0);
    g_Win.shownW = w;
    g_Win.shownH = h;
    g_Win.shownValid = 0;
}

// Whether row y differs from the one shown; it is kept as shown if so.
bool RowChanged(const uint16_t* src, int y, int w) {
    uint16_t* kept = g_Win.shown.data() + (size_t)y * w;
    if (g_Win.shownValid && std::memcmp(kept, src, (size_t)w * sizeof(uint16_t)) == 0) return false;
    std::memcpy(kept, src, (size_t)w * sizeof(uint16_t));
    return true;
}

// The frame to the X server at its own size, scaled there (sdl_x11.cpp),
// only the rows that changed. 1 when this window cannot take it so.
int PresentThroughX(const uint16_t* pixels, int w, int h, int pitch, PlatformPixelFormat format) {
    if (g_Win.xRefused) return 1;
    int framePitch = 0;
    uint32_t* frame = SdlXFrame(g_Win.window, w, h, &framePitch);
    if (!frame) {
        g_Win.xRefused = 1;
        g_Win.clearedSurface = nullptr;  // the surface's first frame is whole
        return 1;
    }
    int windowW = 0, windowH = 0;
    SDL_GetWindowSize(g_Win.window, &windowW, &windowH);
    SdlPictureRect fit = SdlFitWhole(w, h, windowW, windowH);
    const int scale = fit.w / w;
    if (scale < 1) {
        // Smaller than the frame: the surface shrinks it this time.
        g_Win.xWhole = 1;
        g_Win.clearedSurface = nullptr;
        return 1;
    }
    const bool whole = g_Win.xWhole || windowW != g_Win.xWindowW || windowH != g_Win.xWindowH ||
                       g_Win.shownW != w || g_Win.shownH != h;
    if (whole) ForgetShownRows(w, h);
    int firstRow = h, lastRow = -1;
    for (int y = 0; y < h; ++y) {
        const uint16_t* src = pixels + (size_t)y * pitch;
        if (!RowChanged(src, y, w)) continue;
        if (y < firstRow) firstRow = y;
        lastRow = y;
        uint32_t* out = frame + (size_t)y * framePitch;
        if (format == PlatformPixelR5G6B5) RowXrgb<true>(src, out, w); else RowXrgb<false>(src, out, w);
    }
    g_Win.shownValid = 1;
    if (SdlXShowFrame(firstRow, lastRow, fit.x, fit.y, scale, windowW, windowH, whole ? 1 : 0) != 0) return -1;
    g_Win.xWhole = 0;
    g_Win.xWindowW = windowW;
    g_Win.xWindowH = windowH;
    // The surface path, should it take over, starts whole.
    g_Win.clearedSurface = nullptr;
    return 0;
}

// The colour table for the surface's format and the frame's, made again
// (and the surface's borders with it) when either changed.
void UpdateColourTable(const SDL_PixelFormat* surfaceFormat, PlatformPixelFormat format) {
    if (g_Win.lutSurfaceFormat == surfaceFormat->format && g_Win.lutSourceFormat == (int)format) return;
    for (uint32_t p = 0; p < 65536; ++p) {
        uint32_t c = format == PlatformPixelR5G6B5 ? XrgbOf<true>(p, 0) : XrgbOf<false>(p, 0);
        g_Win.lut[p] = SDL_MapRGB(surfaceFormat, (Uint8)(c >> 16), (Uint8)(c >> 8), (Uint8)c);
    }
    g_Win.lutSurfaceFormat = surfaceFormat->format;
    g_Win.lutSourceFormat = (int)format;
    g_Win.clearedSurface = nullptr;
}

// The surface black whenever it is new or resized; true when it was made so.
bool ClearNewSurface(SDL_Surface* surface) {
    if (g_Win.clearedSurface == surface && g_Win.clearedW == surface->w && g_Win.clearedH == surface->h)
        return false;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    g_Win.clearedSurface = surface;
    g_Win.clearedW = surface->w;
    g_Win.clearedH = surface->h;
    return true;
}

// One source row into `scale` surface rows, each pixel `scale` times.
void ScaleRow(const uint16_t* src, uint8_t* row, int w, int scale, SDL_Surface* surface, int pictureW,
              PlatformPixelFormat format, uint32_t alpha) {
    const int bytes = surface->format->BytesPerPixel;
    if (scale == 2 && alpha != 1) {
        // The common window: each pixel twice, both rows at once.
        uint8_t* next = row + surface->pitch;
        if (format == PlatformPixelR5G6B5) DoubleRowXrgb<true>(src, row, next, w, alpha);
        else DoubleRowXrgb<false>(src, row, next, w, alpha);
        return;
    } else if (bytes == 4 && scale == 2) {
        // Each pixel twice, as one 64-bit store.
        uint8_t* out = row;
        for (int x = 0; x < w; ++x, out += 8) {
            uint64_t pair = (uint64_t)g_Win.lut[src[x]] * 0x100000001ULL;
            std::memcpy(out, &pair, sizeof pair);
        }
    } else if (bytes == 4) {
        Uint32* out = (Uint32*)row;
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < scale; ++k) *out++ = g_Win.lut[src[x]];
    } else {
        Uint16* out = (Uint16*)row;
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < scale; ++k) *out++ = (Uint16)g_Win.lut[src[x]];
    }
    for (int k = 1; k < scale; ++k) std::memcpy(row + (size_t)k * surface->pitch, row, (size_t)pictureW * bytes);
}

// A window smaller than the picture: shrunk by nearest neighbour.
void ShrinkInto(SDL_Surface* surface, const uint16_t* pixels, int w, int h, int pitch, SdlPictureRect fit) {
    const int bytes = surface->format->BytesPerPixel;
    uint8_t* base = (uint8_t*)surface->pixels;
    for (int dy = 0; dy < fit.h; ++dy) {
        const uint16_t* src = pixels + (size_t)((long long)dy * h / fit.h) * pitch;
        uint8_t* row = base + (size_t)(fit.y + dy) * surface->pitch + (size_t)fit.x * bytes;
        for (int dx = 0; dx < fit.w; ++dx) {
            Uint32 c = g_Win.lut[src[(long long)dx * w / fit.w]];
            if (bytes == 4) ((Uint32*)row)[dx] = c; else ((Uint16*)row)[dx] = (Uint16)c;
        }
    }
}

// The frame scaled by a whole multiple into the window's surface, centred;
// the borders are made black whenever the surface is new or resized.
int PresentToSurface(const uint16_t* pixels, int w, int h, int pitch, PlatformPixelFormat format) {
    SDL_Surface* surface = SDL_GetWindowSurface(g_Win.window);
    if (!surface || surface->w <= 0 || surface->h <= 0) return -1;
    const int bytes = surface->format->BytesPerPixel;
    if (bytes != 4 && bytes != 2) return -1;
    UpdateColourTable(surface->format, format);
    g_Win.xWhole = 1;  // should the X server take frames again
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return -1;
    const bool cleared = ClearNewSurface(surface);
    if (cleared || g_Win.shownW != w || g_Win.shownH != h) ForgetShownRows(w, h);
    SdlPictureRect fit = SdlFitWhole(w, h, surface->w, surface->h);
    const int scale = fit.w / w;
    const uint32_t alpha = EightBitAlpha(surface->format);  // 1: not such a surface
    uint8_t* base = (uint8_t*)surface->pixels;
    int firstRow = h, lastRow = -1;
    for (int y = 0; y < h && scale > 0; ++y) {
        const uint16_t* src = pixels + (size_t)y * pitch;
        if (!RowChanged(src, y, w)) continue;
        if (y < firstRow) firstRow = y;
        lastRow = y;
        uint8_t* row = base + (size_t)(fit.y + y * scale) * surface->pitch + (size_t)fit.x * bytes;
        ScaleRow(src, row, w, scale, surface, fit.w, format, alpha);
    }
    g_Win.shownValid = scale > 0;
    if (scale == 0) ShrinkInto(surface, pixels, w, h, pitch, fit);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    // The whole surface after a clear, else the rows that changed (nothing
    // when the frame is the one shown: the window keeps its picture, and an
    // exposed window is drawn whole again).
    if (cleared) return SDL_UpdateWindowSurface(g_Win.window) == 0 ? 0 : -1;
    SDL_Rect area = {fit.x, fit.y, fit.w, fit.h};
    if (scale > 0) {
        if (lastRow < 0) return 0;
        area.y = fit.y + firstRow * scale;
        area.h = (lastRow - firstRow + 1) * scale;
    }
    return SDL_UpdateWindowSurfaceRects(g_Win.window, &area, 1) == 0 ? 0 : -1;
}

}  // namespace

// ----------------------------------------------------------------- display

int PlatformPresent(const uint16_t* pixels, int w, int h, int pitch, PlatformPixelFormat format) {
    if ((!g_Win.renderer && !g_Win.useSurface) || !pixels || w <= 0 || h <= 0 || pitch < w) return -1;
    if (w > 16384 || h > 16384) return -1;
    if (format != PlatformPixelR5G6B5 && format != PlatformPixelX1R5G5B5) return -1;
    if (g_Win.useSurface) {
        if (!g_Win.minimumSet) {
            SDL_SetWindowMinimumSize(g_Win.window, w, h);
            g_Win.minimumSet = 1;
        }
        int viaX = PresentThroughX(pixels, w, h, pitch, format);
        if (viaX < 0 || (viaX > 0 && PresentToSurface(pixels, w, h, pitch, format) != 0)) return -1;
        g_Win.presentedSinceWait = 1;
        g_Win.lastPresentNs = SdlMonotonicNs();
        return 0;
    }
    Uint32 sdlFormat;
    if (format == PlatformPixelR5G6B5)
        sdlFormat = SDL_PIXELFORMAT_RGB565;
    else if (format == PlatformPixelX1R5G5B5)
        sdlFormat = SDL_PIXELFORMAT_RGB555;  // X1R5G5B5: the top bit means nothing
    else
        return -1;
    if (!g_Win.texture || g_Win.textureW != w || g_Win.textureH != h ||
        g_Win.textureFormat != sdlFormat) {
        if (g_Win.texture) SDL_DestroyTexture(g_Win.texture);
        g_Win.texture = SDL_CreateTexture(g_Win.renderer, sdlFormat, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!g_Win.texture) return -1;
        SDL_SetTextureScaleMode(g_Win.texture, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(g_Win.texture, SDL_BLENDMODE_NONE);
        g_Win.textureW = w;
        g_Win.textureH = h;
        g_Win.textureFormat = sdlFormat;
    }
    if (!g_Win.minimumSet) {
        SDL_SetWindowMinimumSize(g_Win.window, w, h);
        g_Win.minimumSet = 1;
    }
    if (SDL_UpdateTexture(g_Win.texture, nullptr, pixels, pitch * (int)sizeof(uint16_t)) != 0) return -1;
    // The largest whole multiple that fits the drawable pixels (HiDPI
    // included), centred on black; nearest neighbour keeps it crisp.
    int outW = 0, outH = 0;
    if (SDL_GetRendererOutputSize(g_Win.renderer, &outW, &outH) != 0 || outW <= 0 || outH <= 0) return -1;
    SdlPictureRect fit = SdlFitWhole(w, h, outW, outH);
    SDL_Rect dst = {fit.x, fit.y, fit.w, fit.h};
    SDL_SetRenderDrawColor(g_Win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_Win.renderer);
    if (SDL_RenderCopy(g_Win.renderer, g_Win.texture, nullptr, &dst) != 0) return -1;
    SDL_RenderPresent(g_Win.renderer);
    g_Win.presentedSinceWait = 1;
    g_Win.lastPresentNs = SdlMonotonicNs();
    return 0;
}

int PlatformRefreshRate() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    SDL_DisplayMode mode;
    int display = g_Win.window ? SDL_GetWindowDisplayIndex(g_Win.window) : 0;
    if (display < 0) display = 0;
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

namespace {
// Sleeps to the next boundary of a grid of the given period from origin.
void SleepToGrid(long long origin, long long period) {
    long long now = SdlMonotonicNs();
    long long elapsed = now - origin;
    long long next = origin + (elapsed >= 0 ? (elapsed / period + 1) * period : 0);
    if (next <= now) next = now + period;
    SdlSleepUntilNs(next);
}
}  // namespace

// Blanks here come from the refresh rate or the 60 Hz grid that stands in
// for an unknown one, so watching them would only find that period again.
long long PlatformKnownFramePeriodUs() {
    int rate = PlatformRefreshRate();
    return 1000000LL / (rate > 0 ? rate : 60);
}

// A real clock gives the processor's speed within a few percent in 10 ms.
int PlatformSpeedProbeMs() { return 10; }

void PlatformWaitPacedBlank(int hz) {
    if (hz <= 0) hz = 60;
    SleepToGrid(g_Sdl.gridOriginNs, 1000000000LL / hz);
}

void PlatformSetPresentVSync(int on) {
    int want = on && g_Win.vsyncCapable ? 1 : 0;
    if (!g_Win.renderer || want == g_Win.vsync) return;
    if (SDL_RenderSetVSync(g_Win.renderer, want) == 0) g_Win.vsync = want;
}

void PlatformWaitVerticalBlank() {
    // With a display that paces presents, the next present blocks until the
    // blank: return at once. Without one, or when waited for again with no
    // present between (as when measuring the refresh period), sleep to the
    // next boundary of the refresh grid.
    if (g_Win.vsync && g_Win.presentedSinceWait) {
        g_Win.presentedSinceWait = 0;
        return;
    }
    g_Win.presentedSinceWait = 0;
    int rate = PlatformRefreshRate();
    if (rate <= 0) rate = 60;
    long long period = 1000000000LL / rate;
    long long origin = (g_Win.vsync && g_Win.lastPresentNs) ? g_Win.lastPresentNs : g_Sdl.gridOriginNs;
    SleepToGrid(origin, period);
}
