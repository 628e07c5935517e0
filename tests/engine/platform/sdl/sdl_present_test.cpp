// Frames drawn into the window's own surface (the path taken where OpenGL
// rasterises in software): only changed rows are converted again, so the
// surface must still hold the last frame whole after partial changes, a
// resize and an exposed window.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/platform/sdl/sdl_internal.h"
#include "tests/engine/platform/sdl/expected_colour.h"

namespace {

constexpr int W = 32, H = 16;

class SdlSurfacePresent : public ::testing::Test {
protected:
    std::vector<uint16_t> frame = std::vector<uint16_t>(W * H);
    PlatformPixelFormat format = PlatformPixelR5G6B5;

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (PlatformInit() != 0) GTEST_SKIP() << "SDL's dummy video driver did not start";
        if (PlatformCreateWindow("present test", 0, 0, 0, W * 2, H * 2, 1) != 0) GTEST_SKIP() << "no window over SDL's dummy driver";
        SdlSetSurfacePresent(1);
        for (int i = 0; i < W * H; ++i) frame[i] = (uint16_t)(i * 2654435761u >> 16);
    }
    void TearDown() override { PlatformShutdown(); }

    int Present() { return PlatformPresent(frame.data(), W, H, W, format); }

    // Every surface pixel against the frame, scaled by the whole multiple
    // that fits and centred, black around it. Returns the pixels that differ.
    int Mismatches() {
        SDL_Surface* s = SDL_GetWindowSurface(SdlWindow());
        if (!s || s->format->BytesPerPixel != 4) return -1;
        int scale = std::min(s->w / W, s->h / H);
        int x0 = (s->w - W * scale) / 2, y0 = (s->h - H * scale) / 2;
        int bad = 0;
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) {
                Uint32 want = SDL_MapRGB(s->format, 0, 0, 0);
                int fx = (x - x0) / scale, fy = (y - y0) / scale;
                if (x >= x0 && y >= y0 && fx < W && fy < H) {
                    uint32_t c = ExpectedRgb(frame[fy * W + fx], format);
                    want = SDL_MapRGB(s->format, (Uint8)(c >> 16), (Uint8)(c >> 8), (Uint8)c);
                }
                Uint32 got = ((const Uint32*)((const uint8_t*)s->pixels + (size_t)y * s->pitch))[x];
                if ((got & 0xFFFFFF) != (want & 0xFFFFFF)) ++bad;
            }
        return bad;
    }
    void Pump() {
        PlatformEvent e;
        while (PlatformPollEvent(&e)) {
        }
    }
};

TEST_F(SdlSurfacePresent, TheSurfaceHoldsTheLastFrameWholeAfterPartialChanges) {
    ASSERT_EQ(Present(), 0);
    EXPECT_EQ(Mismatches(), 0) << "first frame";
    // A few rows change, then nothing changes.
    for (int x = 0; x < W; ++x) frame[3 * W + x] ^= 0xFFFF, frame[(H - 1) * W + x] += 77;
    frame[9 * W + 5] = 0xF800;
    ASSERT_EQ(Present(), 0);
    EXPECT_EQ(Mismatches(), 0) << "rows 3, 9 and the last changed";
    ASSERT_EQ(Present(), 0);
    EXPECT_EQ(Mismatches(), 0) << "the same frame again";
}

TEST_F(SdlSurfacePresent, EveryColourOfBothFormatsComesOutAsSdlMapsIt) {
    for (PlatformPixelFormat f : {PlatformPixelR5G6B5, PlatformPixelX1R5G5B5}) {
        format = f;
        for (int first = 0; first < 65536; first += W * H) {
            for (int i = 0; i < W * H; ++i) frame[i] = (uint16_t)(first + i);
            ASSERT_EQ(Present(), 0);
            ASSERT_EQ(Mismatches(), 0) << "format " << f << ", colours from " << first;
        }
    }
}

TEST_F(SdlSurfacePresent, AResizedOrExposedWindowIsDrawnWholeEvenForTheSameFrame) {
    ASSERT_EQ(Present(), 0);
    // A larger window: a new surface, three times the picture, borders.
    SDL_SetWindowSize(SdlWindow(), W * 3 + 10, H * 3 + 6);
    Pump();
    ASSERT_EQ(Present(), 0);
    EXPECT_EQ(Mismatches(), 0) << "after the resize";
    // The display lost the window's picture (here: the surface scribbled
    // over) and says so: the unchanged frame is drawn again, borders too.
    SDL_Surface* s = SDL_GetWindowSurface(SdlWindow());
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 255, 255, 255));
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    e.window.windowID = SDL_GetWindowID(SdlWindow());
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    Pump();
    ASSERT_EQ(Present(), 0);
    EXPECT_EQ(Mismatches(), 0) << "after the window was exposed";
}

}  // namespace
