// quellbore-latency: the time from a key press to the screen, measured from
// outside the program as a player would feel it. The probe sends the key
// through XTest and reads the window's pixels through XShm until the
// answer shows:
//   title      Down and Up in turn on the title menu; the answer is the
//              drill cursor (its colours) standing in the next slot.
//   jump       Z in a stage, the player standing; the answer is the first
//              change in the box around the player.
//   reference  a small window of its own that moves a block a known
//              number of milliseconds after it reads the key: the probe's
//              self-check (its figure minus that delay is the probe's and
//              the X server's own share).
// Keys fall at random gaps, so at every phase of the frame. Prints the
// percentiles of the trials.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/app/version.h"

namespace {

const char* const ReferenceCaption = "quellbore-latency reference";
constexpr int Screen = 256;          // the game's picture, in its own pixels
constexpr int CursorX = 56, MenuTop = 144, Cell = 16;
constexpr double TimeoutMs = 500;

double NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

void SleepMs(double ms) {
    if (ms <= 0) return;
    timespec t{(time_t)(ms / 1000), (long)((ms - (double)(long)(ms / 1000) * 1000) * 1e6)};
    nanosleep(&t, nullptr);
}

// ------------------------------------------------------------ the window
// X errors (a window that went away under the probe) are noted, not fatal.
int g_XErrors = 0;
int NoteXError(Display*, XErrorEvent*) {
    ++g_XErrors;
    return 0;
}

bool Viewable(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

Window FindWindow(Display* d, Window w, const char* caption) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool match = std::strcmp(name, caption) == 0;
        XFree(name);
        if (match) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = FindWindow(d, children[i], caption);
    if (children) XFree(children);
    return found;
}

// Where the 256 x 256 picture lies in the window: the largest whole
// multiple that fits, centred.
struct Placement {
    int scale = 1, x = 0, y = 0;
};
Placement PlacePicture(Display* d, Window w) {
    XWindowAttributes a;
    Placement p;
    if (!XGetWindowAttributes(d, w, &a)) return p;
    p.scale = std::max(1, std::min(a.width, a.height) / Screen);
    p.x = (a.width - Screen * p.scale) / 2;
    p.y = (a.height - Screen * p.scale) / 2;
    return p;
}

// One XShm image of a box of the window, read again on every Grab.
struct Reader {
    Display* d = nullptr;
    Window w = 0;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    int x = 0, y = 0;
};

bool OpenReader(Reader* r, Display* d, Window w, int x, int y, int width, int height) {
    r->d = d;
    r->w = w;
    r->x = x;
    r->y = y;
    int screen = DefaultScreen(d);
    r->image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, nullptr, &r->shm,
                               width, height);
    if (!r->image) return false;
    r->shm.shmid = shmget(IPC_PRIVATE, (size_t)r->image->bytes_per_line * height, IPC_CREAT | 0600);
    if (r->shm.shmid < 0) return false;
    r->shm.shmaddr = r->image->data = (char*)shmat(r->shm.shmid, nullptr, 0);
    r->shm.readOnly = False;
    bool ok = XShmAttach(d, &r->shm);
    XSync(d, False);
    shmctl(r->shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
    return ok;
}

void CloseReader(Reader* r) {
    if (!r->image) return;
    XShmDetach(r->d, &r->shm);
    XDestroyImage(r->image);
    shmdt(r->shm.shmaddr);
    r->image = nullptr;
}

bool Grab(Reader* r) {
    int errors = g_XErrors;
    bool ok = XShmGetImage(r->d, r->w, r->image, r->x, r->y, AllPlanes);
    XSync(r->d, False);
    return ok && errors == g_XErrors;
}

unsigned long Pixel(const Reader& r, int x, int y) { return XGetPixel(r.image, x, y); }

// ------------------------------------------------------------ the answers
// The title: a box of two columns of menu cells (the one left of the
// cursor and the cursor's own) by five slots. The cursor's colours are
// those of slot 0 at the start that no other cell of the box holds; it has
// moved when most of them stand in the next slot and fewer than half stay
// in the old one.
constexpr int Slots = 5;

struct CursorWatch {
    int cell = 0;  // a cell's side in window pixels
    std::vector<unsigned long> colours;
    int count = 0;  // pixels of those colours in the cursor's slot
};

bool InList(const std::vector<unsigned long>& list, unsigned long v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

int CountIn(const Reader& r, int slot, int cell, const std::vector<unsigned long>& colours) {
    int n = 0;
    for (int y = 0; y < cell; ++y)
        for (int x = 0; x < cell; ++x) n += InList(colours, Pixel(r, cell + x, slot * cell + y));
    return n;
}

bool LearnCursor(const Reader& r, CursorWatch* w) {
    std::vector<unsigned long> elsewhere;
    for (int y = 0; y < Slots * w->cell; ++y)
        for (int x = 0; x < 2 * w->cell; ++x) {
            if (x >= w->cell && y < w->cell) continue;  // the cursor's cell
            unsigned long v = Pixel(r, x, y);
            if (!InList(elsewhere, v)) elsewhere.push_back(v);
        }
    w->colours.clear();
    for (int y = 0; y < w->cell; ++y)
        for (int x = 0; x < w->cell; ++x) {
            unsigned long v = Pixel(r, w->cell + x, y);
            if (!InList(elsewhere, v) && !InList(w->colours, v)) w->colours.push_back(v);
        }
    w->count = CountIn(r, 0, w->cell, w->colours);
    return w->count >= w->cell;  // a cursor of some size, not a stray pixel
}

bool CursorMoved(const Reader& r, int from, int to, const CursorWatch& w) {
    return CountIn(r, to, w.cell, w.colours) * 2 >= w.count && CountIn(r, from, w.cell, w.colours) * 2 < w.count;
}

// Any pixel of the box that differs from a kept copy.
bool BoxChanged(const Reader& r, const std::vector<unsigned long>& before) {
    size_t i = 0;
    for (int y = 0; y < r.image->height; ++y)
        for (int x = 0; x < r.image->width; ++x)
            if (Pixel(r, x, y) != before[i++]) return true;
    return false;
}

std::vector<unsigned long> CopyBox(const Reader& r) {
    std::vector<unsigned long> v;
    for (int y = 0; y < r.image->height; ++y)
        for (int x = 0; x < r.image->width; ++x) v.push_back(Pixel(r, x, y));
    return v;
}

// ------------------------------------------------------------ keys
void Key(Display* d, KeySym sym, bool down) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down ? True : False, CurrentTime);
    XFlush(d);
}

void Focus(Display* d, Window w) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    XWarpPointer(d, None, w, 0, 0, 0, 0, a.width / 2, a.height / 2);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
}

// Polls until done() holds; the milliseconds from 'start', or -1.
template <typename Done>
double WaitFor(Reader* r, double start, Done done) {
    while (NowMs() - start < TimeoutMs) {
        if (Grab(r) && done(*r)) return NowMs() - start;
        SleepMs(0.2);
    }
    return -1;
}

struct Trials {
    std::vector<double> ms;
    int missed = 0;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    size_t i = (size_t)std::min<double>((double)v.size() - 1, p / 100.0 * (double)v.size());
    return v[i];
}

// A gap of 150 to 400 ms, uniform, so that presses fall at every phase.
double Gap(std::mt19937& rng) { return std::uniform_real_distribution<double>(150.0, 400.0)(rng); }

// ------------------------------------------------------------ probes
bool ProbeTitle(Display* d, Window w, int trials, std::mt19937& rng, Trials* out) {
    Placement p = PlacePicture(d, w);
    CursorWatch watch;
    watch.cell = Cell * p.scale;
    Reader r;
    if (!OpenReader(&r, d, w, p.x + (CursorX - Cell) * p.scale, p.y + MenuTop * p.scale, 2 * watch.cell,
                    Slots * watch.cell))
        return false;
    // The title's first frames: the cursor in slot 0.
    double start = NowMs();
    while (!(Grab(&r) && LearnCursor(r, &watch))) {
        if (NowMs() - start > 20000) return false;
        SleepMs(20);
    }
    int at = 0;
    for (int t = 0; t < trials; ++t) {
        SleepMs(Gap(rng));
        KeySym key = at == 0 ? XK_Down : XK_Up;
        int to = 1 - at;
        double pressed = NowMs();
        Key(d, key, true);
        double ms = WaitFor(&r, pressed, [&](const Reader& rr) { return CursorMoved(rr, at, to, watch); });
        SleepMs(30);
        Key(d, key, false);
        if (ms < 0) {
            // Where is it now? Go on from there.
            for (int s = 0; s < 2; ++s)
                if (CountIn(r, s, watch.cell, watch.colours) * 2 >= watch.count) at = s;
            out->missed++;
        } else {
            out->ms.push_back(ms);
            at = to;
        }
    }
    CloseReader(&r);
    return true;
}

// "start" on the title, then the first stage: the player stands at its
// left end; a box of the picture around him and the sky above (nothing
// else moves there) shows the first frame of a jump.
bool ProbeJump(Display* d, Window w, int trials, std::mt19937& rng, Trials* out) {
    Placement p = PlacePicture(d, w);
    Reader r;
    const int bx = 8, by = 100, bw = 32, bh = 92;
    if (!OpenReader(&r, d, w, p.x + bx * p.scale, p.y + by * p.scale, bw * p.scale, bh * p.scale)) return false;
    SleepMs(1500);  // the title's first frames
    Key(d, XK_Return, true);
    SleepMs(50);
    Key(d, XK_Return, false);
    SleepMs(4000);  // the stage intro
    for (int t = 0; t < trials; ++t) {
        // Landed and still: two reads a few frames apart agree.
        SleepMs(400);
        std::vector<unsigned long> before;
        bool still = false;
        for (int i = 0; i < 50 && !still; ++i) {
            Grab(&r);
            before = CopyBox(r);
            SleepMs(40);
            Grab(&r);
            still = !BoxChanged(r, before);
        }
        if (!still) {
            out->missed++;
            continue;
        }
        SleepMs(std::uniform_real_distribution<double>(0.0, 17.0)(rng));
        double pressed = NowMs();
        Key(d, XK_z, true);
        double ms = WaitFor(&r, pressed, [&](const Reader& rr) { return BoxChanged(rr, before); });
        SleepMs(30);
        Key(d, XK_z, false);
        if (ms < 0) out->missed++; else out->ms.push_back(ms);
    }
    CloseReader(&r);
    return true;
}

// The reference: a window laid out as the game's (picture at scale 2) with
// a block in slot 0 or 1 of the menu; on each key press the block moves to
// the other slot delayMs after the press was read.
[[noreturn]] void RunReference(const char* displayName, double delayMs) {
    Display* d = XOpenDisplay(displayName);
    if (!d) _exit(1);
    int s = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, s), 0, 0, 2 * Screen, 2 * Screen, 0, BlackPixel(d, s),
                                   BlackPixel(d, s));
    XStoreName(d, w, ReferenceCaption);
    XSelectInput(d, w, KeyPressMask | ExposureMask);
    XMapWindow(d, w);
    GC gc = XCreateGC(d, w, 0, nullptr);
    XColor colour;
    colour.red = 0xFFFF;
    colour.green = 0x8000;
    colour.blue = 0x2000;
    colour.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(d, DefaultColormap(d, s), &colour);
    int at = 0;
    auto draw = [&]() {
        XSetForeground(d, gc, BlackPixel(d, s));
        XFillRectangle(d, w, gc, 0, 0, 2 * Screen, 2 * Screen);
        XSetForeground(d, gc, colour.pixel);
        XFillRectangle(d, w, gc, 2 * CursorX, 2 * (MenuTop + Cell * at), 2 * Cell, 2 * Cell);
        XSync(d, False);
    };
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == Expose) draw();
        if (e.type != KeyPress) continue;
        SleepMs(delayMs);
        at = 1 - at;
        draw();
    }
}

int Usage() {
    std::fprintf(stderr,
                 "usage: quellbore-latency [--display D] [--trials N] [--seed S] title|jump|reference [DELAY_MS]\n"
                 "  title, jump: the game's window (\"%s\") must be on the display, on the title\n"
                 "  or standing in a stage; reference starts its own window, answering after DELAY_MS\n",
                 GameCaption);
    return 2;
}

void Print(const char* what, const Trials& t) {
    std::printf("%s: trials %zu, missed %d, p50 %.1f ms, p90 %.1f ms, p99 %.1f ms, min %.1f ms, max %.1f ms\n",
                what, t.ms.size(), t.missed, Percentile(t.ms, 50), Percentile(t.ms, 90), Percentile(t.ms, 99),
                Percentile(t.ms, 0), Percentile(t.ms, 100));
}

}  // namespace

int main(int argc, char** argv) {
    const char* displayName = nullptr;
    int trials = 120;
    unsigned seed = (unsigned)time(nullptr);
    std::string mode;
    double delayMs = 10.0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--display" && i + 1 < argc) displayName = argv[++i];
        else if (a == "--trials" && i + 1 < argc) trials = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seed" && i + 1 < argc) seed = (unsigned)std::strtoul(argv[++i], nullptr, 10);
        else if (mode.empty() && (a == "title" || a == "jump" || a == "reference")) mode = a;
        else if (mode == "reference" && std::isdigit((unsigned char)a[0])) delayMs = std::atof(a.c_str());
        else return Usage();
    }
    if (mode.empty()) return Usage();
    pid_t reference = 0;
    if (mode == "reference") {
        reference = fork();
        if (reference == 0) RunReference(displayName, delayMs);
    }
    Display* d = XOpenDisplay(displayName);
    int event, error, major, minor;
    Bool pixmaps;
    if (!d || !XTestQueryExtension(d, &event, &error, &major, &minor) || !XShmQueryVersion(d, &major, &minor, &pixmaps)) {
        std::fprintf(stderr, "quellbore-latency: no display with XTest and XShm\n");
        if (reference > 0) kill(reference, SIGTERM);
        return 1;
    }
    const char* caption = mode == "reference" ? ReferenceCaption : GameCaption;
    XSetErrorHandler(NoteXError);
    // The window shown and the same for half a second (a program may make
    // its window again while it starts; one that is closing goes away).
    Window w = 0;
    for (double start = NowMs(), same = 0; NowMs() - start < 20000; SleepMs(50)) {
        Window found = FindWindow(d, DefaultRootWindow(d), caption);
        if (!found || found != w || !Viewable(d, found)) same = NowMs();
        w = found;
        if (w && NowMs() - same >= 500) break;
    }
    if (w && !Viewable(d, w)) w = 0;
    if (!w) {
        std::fprintf(stderr, "quellbore-latency: no window \"%s\"\n", caption);
        if (reference > 0) kill(reference, SIGTERM);
        return 1;
    }
    Focus(d, w);
    std::mt19937 rng(seed);
    Trials t;
    bool ok = mode == "jump" ? ProbeJump(d, w, trials, rng, &t) : ProbeTitle(d, w, trials, rng, &t);
    if (reference > 0) {
        kill(reference, SIGTERM);
        waitpid(reference, nullptr, 0);
    }
    if (!ok) {
        std::fprintf(stderr, "quellbore-latency: the window never showed what the probe watches\n");
        return 1;
    }
    std::string what = mode == "reference" ? "reference (answers " + std::to_string((int)delayMs) + " ms after the key)"
                                           : mode;
    Print(what.c_str(), t);
    XCloseDisplay(d);
    return t.ms.empty() ? 1 : 0;
}
