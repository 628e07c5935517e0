// SDL2 backend: what happens when the X server goes away.
//
// Xlib's answer to a lost connection is exit(), called from inside whatever
// call noticed it, with the program's threads still running. The engine
// ends the program itself instead (its handler does not return).
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdlib>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>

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

// Twice: right after a connection that failed half way, the X server may
// reset the next one.
SdlXAnswer SdlXDisplayAnswers() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        errno = 0;
        if (Display* display = XOpenDisplay(nullptr)) {
            XCloseDisplay(display);
            return SdlXDisplayThere;
        }
        if (errno == ENOMEM) return SdlXOutOfMemory;
    }
    return SdlXNoDisplay;
}

namespace {

// The window's X display and window, asked of SDL once per window (both
// the pump's check and the present need them on every frame).
struct XWindowOf {
    SDL_Window* window = nullptr;
    Display* display = nullptr;  // null: not an X window
    ::Window xWindow = 0;
};
XWindowOf g_XWindow;

const XWindowOf& LookUp(SDL_Window* window) {
    if (window == g_XWindow.window) return g_XWindow;
    g_XWindow = XWindowOf{};
    g_XWindow.window = window;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        g_XWindow.display = info.info.x11.display;
        g_XWindow.xWindow = info.info.x11.window;
    }
    return g_XWindow;
}

}  // namespace

bool SdlXConnectionQuiet(SDL_Window* window) {
    Display* display = LookUp(window).display;
    if (!display) return false;
    // Xlib's own count of events it has read: no system call, unlike
    // XEventsQueued. Requests still unsent go with the next present.
    if (XQLength(display) > 0) return false;
    pollfd p = {ConnectionNumber(display), POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

// ------------------------------------------------- frames scaled by X
//
// Where the window's own surface is the way to the screen (OpenGL only in
// software), the frame goes to the X server at its own size, through shared
// memory into a pixmap, and RENDER scales it into the window by nearest
// neighbour: a quarter of the bytes of a picture scaled on our side, and no
// wait for the server's answer (SDL's surface waits on every frame).

namespace {

struct XPresenter {
    Display* display = nullptr;
    ::Window window = 0;
    int w = 0, h = 0;  // the frame
    XShmSegmentInfo shm = {};
    XImage* image = nullptr;
    Pixmap pixmap = 0;
    Picture source = 0, target = 0;
    GC gc = nullptr;
    int scale = 0;  // the transform on the source
    // False with display, window and size set: X refused this frame in this
    // window, and is not asked again until one of them changes.
    bool made = false;
};
XPresenter g_X;

int g_TrappedErrors = 0;
int TrapError(Display*, XErrorEvent*) {
    ++g_TrappedErrors;
    return 0;
}

void FreePresenter() {
    XPresenter& p = g_X;
    if (p.display) {
        if (p.target) XRenderFreePicture(p.display, p.target);
        if (p.source) XRenderFreePicture(p.display, p.source);
        if (p.pixmap) XFreePixmap(p.display, p.pixmap);
        if (p.gc) XFreeGC(p.display, p.gc);
        if (p.shm.shmaddr) XShmDetach(p.display, &p.shm);
        if (p.image) {
            p.image->data = nullptr;
            XDestroyImage(p.image);
        }
        XSync(p.display, False);
    }
    if (p.shm.shmaddr) shmdt(p.shm.shmaddr);
    p = XPresenter{};
}

// The server's resources for a w x h frame in the window; false (and the
// window remembered as refused) where X lacks what it takes.
bool MakePresenter(Display* display, ::Window window, int w, int h) {
    XPresenter& p = g_X;
    p.display = display;
    p.window = window;
    p.w = w;
    p.h = h;
    int major = 0, minor = 0, event = 0, error = 0;
    Bool pixmaps = False;
    XWindowAttributes a;
    if (!XShmQueryVersion(display, &major, &minor, &pixmaps) || !XRenderQueryExtension(display, &event, &error) ||
        !XGetWindowAttributes(display, window, &a) || a.depth != 24)
        return false;
    XRenderPictFormat* windowFormat = XRenderFindVisualFormat(display, a.visual);
    XRenderPictFormat* frameFormat = XRenderFindStandardFormat(display, PictStandardRGB24);
    if (!windowFormat || !frameFormat) return false;
    p.image = XShmCreateImage(display, a.visual, 24, ZPixmap, nullptr, &p.shm, (unsigned)w, (unsigned)h);
    if (!p.image || p.image->bits_per_pixel != 32 || p.image->red_mask != 0xFF0000 ||
        p.image->green_mask != 0xFF00 || p.image->blue_mask != 0xFF || p.image->byte_order != LSBFirst)
        return false;
    p.shm.shmid = shmget(IPC_PRIVATE, (size_t)p.image->bytes_per_line * (size_t)h, IPC_CREAT | 0600);
    if (p.shm.shmid < 0) return false;
    void* at = shmat(p.shm.shmid, nullptr, 0);
    if (at == (void*)-1) {
        shmctl(p.shm.shmid, IPC_RMID, nullptr);
        return false;
    }
    p.shm.shmaddr = p.image->data = (char*)at;
    p.shm.readOnly = False;
    // A server that cannot reach the memory (another machine, another
    // namespace) answers with an error: caught here, not fatal.
    XSync(display, False);
    g_TrappedErrors = 0;
    XErrorHandler previous = XSetErrorHandler(TrapError);
    XShmAttach(display, &p.shm);
    p.pixmap = XCreatePixmap(display, window, (unsigned)w, (unsigned)h, 24);
    p.gc = XCreateGC(display, p.pixmap, 0, nullptr);
    p.source = XRenderCreatePicture(display, p.pixmap, frameFormat, 0, nullptr);
    p.target = XRenderCreatePicture(display, window, windowFormat, 0, nullptr);
    XRenderSetPictureFilter(display, p.source, FilterNearest, nullptr, 0);
    XSync(display, False);
    XSetErrorHandler(previous);
    shmctl(p.shm.shmid, IPC_RMID, nullptr);  // gone once both sides let go
    if (g_TrappedErrors) {
        p.shm.shmaddr = nullptr;  // never attached on the server's side
        shmdt(at);
        return false;
    }
    p.made = true;
    return true;
}

}  // namespace

uint32_t* SdlXFrame(SDL_Window* window, int w, int h, int* pitchPixels) {
    XPresenter& p = g_X;
    const XWindowOf& x = LookUp(window);
    if (!x.display) return nullptr;
    if (p.display != x.display || p.window != x.xWindow || p.w != w || p.h != h) {
        FreePresenter();
        if (!MakePresenter(x.display, x.xWindow, w, h)) {
            FreePresenter();
            g_X.display = x.display;
            g_X.window = x.xWindow;
            g_X.w = w;
            g_X.h = h;
        }
    }
    if (!p.made) return nullptr;
    *pitchPixels = p.image->bytes_per_line / 4;
    return (uint32_t*)p.image->data;
}

int SdlXShowFrame(int firstRow, int lastRow, int x, int y, int scale, int windowW, int windowH, int borders) {
    XPresenter& p = g_X;
    if (!p.made || scale <= 0) return -1;
    if (scale != p.scale) {
        const XFixed step = XDoubleToFixed(1.0 / scale);
        XTransform t = {{{step, 0, 0}, {0, step, 0}, {0, 0, XDoubleToFixed(1.0)}}};
        XRenderSetPictureTransform(p.display, p.source, &t);
        p.scale = scale;
    }
    if (borders) {
        // Black around the picture, never over it (no flicker).
        const int pw = p.w * scale, ph = p.h * scale;
        XRectangle bands[4] = {{0, 0, (unsigned short)windowW, (unsigned short)(y > 0 ? y : 0)},
                               {0, (short)(y + ph), (unsigned short)windowW,
                                (unsigned short)(windowH - y - ph > 0 ? windowH - y - ph : 0)},
                               {0, (short)y, (unsigned short)(x > 0 ? x : 0), (unsigned short)ph},
                               {(short)(x + pw), (short)y, (unsigned short)(windowW - x - pw > 0 ? windowW - x - pw : 0),
                                (unsigned short)ph}};
        XRenderColor black = {0, 0, 0, 0xFFFF};
        XRenderFillRectangles(p.display, PictOpSrc, p.target, &black, bands, 4);
    }
    if (lastRow >= firstRow) {
        const int rows = lastRow - firstRow + 1;
        XShmPutImage(p.display, p.pixmap, p.gc, p.image, 0, firstRow, 0, firstRow, (unsigned)p.w, (unsigned)rows, False);
        XRenderComposite(p.display, PictOpSrc, p.source, None, p.target, 0, firstRow * scale, 0, 0, x,
                         y + firstRow * scale, (unsigned)(p.w * scale), (unsigned)(rows * scale));
    }
    XFlush(p.display);
    return 0;
}

void SdlXReleaseFrame() {
    FreePresenter();
    g_XWindow = XWindowOf{};  // the next window is asked about afresh
}
