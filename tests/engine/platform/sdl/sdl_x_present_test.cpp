// Frames scaled by the X server (RENDER over shared memory), read back
// from a real X window under Xvfb: every pixel of the window must be the
// frame's, scaled by the whole multiple that fits and centred on black, after
// partial changes, a resize and an exposed window.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/platform/sdl/sdl_internal.h"
#include "tests/engine/platform/sdl/expected_colour.h"
#include "tests/support/xvfb.h"

namespace {

constexpr int W = 40, H = 24;

class SdlXPresent : public ::testing::Test {
protected:
    Xvfb server;
    std::vector<uint16_t> frame = std::vector<uint16_t>(W * H);

    void SetUp() override {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
        if (!server.Start()) GTEST_SKIP() << "Xvfb did not start";
        setenv("DISPLAY", server.display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(PlatformInit(), 0);
        ASSERT_EQ(PlatformCreateWindow("x present test", 0, 0, 0, W * 2, H * 2, 1), 0);
        SdlSetSurfacePresent(1);
        for (int i = 0; i < W * H; ++i) frame[i] = (uint16_t)(i * 2654435761u >> 16);
    }
    void TearDown() override {
        PlatformShutdown();
        unsetenv("SDL_VIDEODRIVER");
        server.Stop();
    }

    int Present() { return PlatformPresent(frame.data(), W, H, W, PlatformPixelR5G6B5); }

    Display* GameDisplay(::Window* window) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(SdlWindow(), &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
        *window = info.info.x11.window;
        return info.info.x11.display;
    }

    // The window's pixels against the frame; the count that differ.
    int Mismatches() {
        ::Window window = 0;
        Display* display = GameDisplay(&window);
        if (!display) return -1;
        XSync(display, False);  // everything sent has been drawn
        XWindowAttributes a;
        XGetWindowAttributes(display, window, &a);
        XImage* image = XGetImage(display, window, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
        if (!image) return -1;
        int scale = std::min(a.width / W, a.height / H);
        int x0 = (a.width - W * scale) / 2, y0 = (a.height - H * scale) / 2;
        int bad = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                unsigned long want = 0;
                int fx = (x - x0) / scale, fy = (y - y0) / scale;
                if (x >= x0 && y >= y0 && fx < W && fy < H) want = ExpectedRgb(frame[fy * W + fx], PlatformPixelR5G6B5);
                if ((XGetPixel(image, x, y) & 0xFFFFFF) != want) ++bad;
            }
        XDestroyImage(image);
        return bad;
    }
    void Pump() {
        PlatformEvent e;
        for (int i = 0; i < 20; ++i) {
            while (PlatformPollEvent(&e)) {
            }
            SDL_Delay(10);
        }
    }
};

TEST_F(SdlXPresent, TheWindowShowsTheFrameAfterChangesAResizeAndAnExpose) {
    ASSERT_EQ(Present(), 0);
    EXPECT_EQ(Mismatches(), 0) << "first frame";
    for (int x = 0; x < W; ++x) frame[3 * W + x] ^= 0xFFFF, frame[(H - 1) * W + x] += 77;
    frame[9 * W + 5] = 0xF800;
    ASSERT_EQ(Present(), 0);
    EXPECT_EQ(Mismatches(), 0) << "rows 3, 9 and the last changed";
    ASSERT_EQ(Present(), 0);
    EXPECT_EQ(Mismatches(), 0) << "the same frame again";

    // Three times the frame, black bands around it.
    SDL_SetWindowSize(SdlWindow(), W * 3 + 10, H * 3 + 6);
    Pump();
    ASSERT_EQ(Present(), 0);
    EXPECT_EQ(Mismatches(), 0) << "after the resize";

    // Something scribbled over the window; the display says it is exposed.
    ::Window window = 0;
    Display* display = GameDisplay(&window);
    ASSERT_NE(display, nullptr);
    XSetWindowBackground(display, window, 0xFFFFFF);
    XClearArea(display, window, 0, 0, 0, 0, True);
    Pump();
    ASSERT_EQ(Present(), 0);
    EXPECT_EQ(Mismatches(), 0) << "after the window was exposed";
}

}  // namespace
