// The installed game: `cmake --install` into a temporary prefix, the
// desktop files checked by their validators, --help without a display, and
// the installed binary started from another folder under Xvfb: it draws
// its title and keeps its files under the player's (temporary) home.
#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reused below as the base name of the icons, the desktop file and the metainfo file, and as the
// text that ties them together: the desktop file's Icon= key and the metainfo's reference to the
// desktop file.
const char AppId[] = "io.github.quellbore.Quellbore";

// The install runs once for the whole suite, into a temporary prefix, and every test reads the
// same root and prefix. SetUp then skips each test when the game isn't built, and fails it with
// the install log when the install failed.
struct Installed : ::testing::Test {
    // Held in an optional so that the folder is made only when the suite starts, and ended by
    // reset() when the suite finishes.
    static inline std::optional<TempFolder> folder;
    static fs::path root, prefix;
    static std::string installLog;
    static int installStatus;

    // ASAN_OPTIONS is set before the first Shell call, so cmake and every program started later in
    // the suite inherit it.
    static void SetUpTestSuite() {
        // For the programs started from here, in a sanitized build: the
        // system libraries (SDL, X) keep memory until exit; the engine's own
        // leaks are checked by the other suites.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        folder.emplace("quellbore-install-");
        // With no folder, the function returns before the install and installStatus keeps its -1,
        // so SetUp fails each test instead of running it against an empty prefix.
        if (folder->path.empty()) return;
        root = folder->path;
        prefix = root / "prefix";
        // The exit status goes to installStatus and the command's output to installLog, which
        // SetUp prints when the status isn't 0.
        installStatus = Shell("cmake --install '" + std::string(QUELLBORE_BUILD_DIR) + "' --prefix '" +
                                prefix.string() + "'",
                            &installLog);
    }
    static void TearDownTestSuite() { folder.reset(); }
    void SetUp() override {
        if (!fs::exists(fs::path(QUELLBORE_BUILD_DIR) / "quellbore")) GTEST_SKIP() << "quellbore is not built";
        ASSERT_EQ(installStatus, 0) << installLog;
    }
};
fs::path Installed::root, Installed::prefix;
std::string Installed::installLog;
// -1 means "not installed" until SetUpTestSuite stores the real status.
int Installed::installStatus = -1;

// Width and height from a PNG's header.
bool PngSize(const fs::path& path, int* width, int* height) {
    std::string bytes = ReadFile(path);
    // 24 bytes cover the 8-byte signature, the 4-byte chunk length, the "IHDR" tag, and then width
    // at 16 and height at 20. Bytes 1 to 3 of the signature spell "PNG".
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return false;
    // Reads four bytes as a big-endian number: 00 00 01 00 gives 256.
    auto be = [&](int at) {
        return (int)((unsigned char)bytes[at] << 24 | (unsigned char)bytes[at + 1] << 16 |
                     (unsigned char)bytes[at + 2] << 8 | (unsigned char)bytes[at + 3]);
    };
    *width = be(16);
    *height = be(20);
    return true;
}

TEST_F(Installed, PutsEveryFileInItsPlaceAndTheValidatorsAcceptThem) {
    for (const char* file : {"bin/quellbore", "share/quellbore/jumper.dat", "share/quellbore/sound/bom24.wav",
                             "share/quellbore/bgm/BGM016.ogg", "share/quellbore/stageexboss.dat",
                             "share/man/man6/quellbore.6", "bin/quellbore-stage", "share/man/man1/quellbore-stage.1"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    EXPECT_FALSE(fs::exists(prefix / "share/quellbore/state0.dat")) << "no save is shipped";
    EXPECT_FALSE(fs::exists(prefix / "share/quellbore/Log.txt"));
    // Each icon's header size must match its folder: 48x48/apps/<AppId>.png must be 48 by 48.
    // ASSERT stops at the first icon that is missing or isn't a PNG.
    for (int size : {16, 32, 48, 64, 128, 256}) {
        fs::path icon = prefix / "share/icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size)) /
                        "apps" / (std::string(AppId) + ".png");
        int w = 0, h = 0;
        ASSERT_TRUE(PngSize(icon, &w, &h)) << icon;
        EXPECT_EQ(w, size);
        EXPECT_EQ(h, size);
    }
    fs::path desktop = prefix / "share/applications" / (std::string(AppId) + ".desktop");
    fs::path metainfo = prefix / "share/metainfo" / (std::string(AppId) + ".metainfo.xml");
    ASSERT_TRUE(fs::exists(desktop));
    ASSERT_TRUE(fs::exists(metainfo));
    EXPECT_NE(ReadFile(desktop).find(std::string("Icon=") + AppId), std::string::npos);
    EXPECT_NE(ReadFile(metainfo).find(std::string(AppId) + ".desktop"), std::string::npos);

    std::string out;
    // A missing validator fails the test but lets the other checks run. A missing groff only skips
    // the manual-page checks.
    if (OnPath("desktop-file-validate")) {
        EXPECT_EQ(Shell("desktop-file-validate '" + desktop.string() + "'", &out), 0) << out;
    } else {
        ADD_FAILURE() << "desktop-file-validate is missing (scripts/install-deps.sh installs it)";
    }
    out.clear();
    if (OnPath("appstreamcli")) {
        EXPECT_EQ(Shell("appstreamcli validate --no-net '" + metainfo.string() + "'", &out), 0) << out;
    } else {
        ADD_FAILURE() << "appstreamcli is missing (scripts/install-deps.sh installs it)";
    }
    out.clear();
    if (OnPath("groff")) {
        for (const char* page : {"share/man/man6/quellbore.6", "share/man/man1/quellbore-stage.1"}) {
            out.clear();
            // -ww turns on every warning and -z throws away the formatted output, so any text that
            // reaches out is treated as a warning.
            EXPECT_EQ(Shell("groff -man -ww -z '" + (prefix / page).string() + "'", &out), 0) << page;
            EXPECT_EQ(out, "") << page << " has no warnings";
        }
    }
}

// The installed stage tool, from another folder: a new stage of each world
// lints clean and compiles; an existing file is not overwritten.
TEST_F(Installed, StageToolMakesAStartingStageThatLintsClean) {
    // Each command is run with cd into a separate designer folder, so the tool is checked from
    // outside the prefix.
    std::string tool = (prefix / "bin/quellbore-stage").string();
    fs::path work = root / "designer";
    fs::create_directories(work);
    std::string cd = "cd '" + work.string() + "' && ";
    std::string out;
    for (const char* kind : {"0", "cave", "harbour", "3", "ice"}) {
        std::string name = std::string("mine-") + kind + ".txt";
        out.clear();
        // ASSERT here because lint and compile need the file that new makes.
        ASSERT_EQ(Shell(cd + tool + " new " + name + " --kind " + kind, &out), 0) << out;
        out.clear();
        EXPECT_EQ(Shell(cd + tool + " lint " + name, &out), 0) << out;
        EXPECT_NE(out.find("1 stage clean"), std::string::npos) << out;
        EXPECT_EQ(Shell(cd + tool + " compile " + name + " " + name + ".dat", &out), 0) << out;
    }
    EXPECT_NE(ReadFile(work / "mine-ice.txt").find("StageKind 4"), std::string::npos);
    std::string before = ReadFile(work / "mine-0.txt");
    out.clear();
    // 2>&1 captures the message from stderr. A second new on an existing name must exit 1 and
    // leave the file byte for byte as before.
    EXPECT_EQ(Shell(cd + tool + " new mine-0.txt --kind ice 2>&1", &out), 1);
    EXPECT_NE(out.find("already exists"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(work / "mine-0.txt"), before);
    // An unknown kind exits 2 and creates no file.
    EXPECT_EQ(Shell(cd + tool + " new other.txt --kind lava 2>/dev/null", &out), 2);
    EXPECT_FALSE(fs::exists(work / "other.txt"));
}

// Every run uses cd / with no DISPLAY, no WAYLAND_DISPLAY and a HOME that doesn't exist. So these
// answers must come without a display, a home or data in the working folder.
TEST_F(Installed, HelpVersionAndMistakesNeedNoDisplay) {
    std::string bin = (prefix / "bin/quellbore").string();
    std::string env = "cd / && env -u DISPLAY -u WAYLAND_DISPLAY HOME=/nonexistent ";
    std::string out;
    EXPECT_EQ(Shell(env + bin + " --help", &out), 0);
    // rfind(..., 0) == 0 means the output starts with that text.
    EXPECT_EQ(out.rfind("Usage: quellbore", 0), 0u) << out;
    EXPECT_NE(out.find("--extra-stage N"), std::string::npos);
    out.clear();
    EXPECT_EQ(Shell(env + bin + " --version", &out), 0);
    EXPECT_EQ(out.rfind("Quellbore ", 0), 0u) << out;
    out.clear();
    // The first run discards stderr and checks only the status. The second discards stdout, so out
    // must hold the error and the usage, which are expected on stderr.
    EXPECT_EQ(Shell(env + bin + " --frobnicate 2>/dev/null", &out), 2);
    out.clear();
    EXPECT_EQ(Shell(env + bin + " --frobnicate >/dev/null", &out), 2);
    EXPECT_NE(out.find("unknown option '--frobnicate'"), std::string::npos) << out;
    EXPECT_NE(out.find("Usage:"), std::string::npos) << "with the usage";

    // No data where it is pointed: one line saying where and how, exit 1.
    out.clear();
    // "2>&1 >/dev/null" points stderr at the captured stdout before stdout goes to /dev/null, so
    // only stderr is captured.
    EXPECT_EQ(Shell(env + bin + " --data /nonexistent/q 2>&1 >/dev/null", &out), 1);
    EXPECT_NE(out.find("no game data in /nonexistent/q"), std::string::npos) << out;
    EXPECT_NE(out.find("--data"), std::string::npos) << out;
    // Exactly one newline, so the message is a single line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;

    // No display at all: one line saying so, exit 1, no invisible window.
    out.clear();
    fs::path home = root / "nodisplay";
    // SDL_VIDEODRIVER is unset so no driver can be forced. The dummy audio driver means that sound
    // isn't what stops the game.
    EXPECT_EQ(Shell("cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME='" +
                        home.string() + "' XDG_RUNTIME_DIR='" + root.string() + "' " + bin + " 2>&1 >/dev/null",
                    &out),
              1);
    EXPECT_NE(out.find("quellbore: no display could be opened"), std::string::npos) << out;

    // A copy of the program with no data anywhere near: where it looked, exit 1.
    fs::path lonely = root / "lonely/bin/quellbore";
    fs::create_directories(lonely.parent_path());
    // The copy sits in lonely/bin with no data next to it, and the working folder is lonely. The
    // message must name <root>/lonely/data.
    fs::copy_file(bin, lonely, fs::copy_options::overwrite_existing);
    out.clear();
    EXPECT_EQ(Shell("cd '" + (root / "lonely").string() + "' && env -u DISPLAY HOME=/nonexistent '" +
                        lonely.string() + "' 2>&1 >/dev/null",
                    &out),
              1);
    EXPECT_NE(out.find("the game's data was not found (looked in " + (root / "lonely/data").string()),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("--data DIR"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

TEST_F(Installed, CPackMakesADebOfTheSameFiles) {
    // Skipped rather than failed, unlike the validators above.
    if (!OnPath("cpack") || !OnPath("dpkg-deb")) GTEST_SKIP() << "cpack or dpkg-deb is missing";
    fs::path out = root / "deb";
    std::string log;
    ASSERT_EQ(Shell("cpack -G DEB --config '" + std::string(QUELLBORE_BUILD_DIR) + "/CPackConfig.cmake' -B '" +
                        out.string() + "'",
                    &log),
              0)
        << log;
    // If cpack left several .deb files, the last one the iterator yields is checked.
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_FALSE(deb.empty()) << log;
    std::string contents, control;
    // dpkg-deb -c lists the archive with paths like ./usr/bin/quellbore. Each expected file is
    // matched as a substring of that listing.
    ASSERT_EQ(Shell("dpkg-deb -c '" + deb.string() + "'", &contents), 0);
    std::vector<std::string> files = {"./usr/bin/quellbore", "./usr/share/quellbore/jumper.dat",
                                      "./usr/share/man/man6/quellbore.6", "./usr/bin/quellbore-stage",
                                      "./usr/share/man/man1/quellbore-stage.1",
                                      std::string("./usr/share/applications/") + AppId + ".desktop",
                                      std::string("./usr/share/metainfo/") + AppId + ".metainfo.xml",
                                      std::string("./usr/share/icons/hicolor/256x256/apps/") + AppId + ".png"};
    for (const std::string& file : files)
        EXPECT_NE(contents.find(file), std::string::npos) << file;
    EXPECT_EQ(contents.find("state0.dat"), std::string::npos);
    // -f prints only the named control fields, one "Field: value" line each.
    ASSERT_EQ(Shell("dpkg-deb -f '" + deb.string() + "' Package Section Depends", &control), 0);
    EXPECT_NE(control.find("Package: quellbore"), std::string::npos) << control;
    EXPECT_NE(control.find("Section: games"), std::string::npos) << control;
    EXPECT_NE(control.find("libsdl2"), std::string::npos) << control;
}

// ---------------------------------------------------------- under Xvfb

struct Screen {
    int width = 0, height = 0;
    // Row-major, width times height entries, with the top byte always 0.
    std::vector<uint32_t> pixels;  // 0xRRGGBB
};

// The caller must ensure that at + 3 is inside b.
uint32_t Be32(const std::string& b, size_t at) {
    return (uint32_t)(unsigned char)b[at] << 24 | (uint32_t)(unsigned char)b[at + 1] << 16 |
           (uint32_t)(unsigned char)b[at + 2] << 8 | (uint32_t)(unsigned char)b[at + 3];
}

// Xvfb's screen file (-fbdir) is an XWD image: a big-endian header, a
// colour map, then the pixels (32 bits per pixel at depth 24).
bool ReadXwd(const fs::path& path, Screen* screen) {
    std::string b = ReadFile(path);
    // The fields read below end at offset 80, so a shorter file is rejected before any of them is
    // read.
    if (b.size() < 100) return false;
    uint32_t headerSize = Be32(b, 0), width = Be32(b, 16), height = Be32(b, 20), byteOrder = Be32(b, 28);
    uint32_t bitsPerPixel = Be32(b, 44), bytesPerLine = Be32(b, 48), colours = Be32(b, 76);
    // The 8192 limits keep the size products below in range. A line must hold at least width
    // 32-bit pixels.
    if (bitsPerPixel != 32 || width > 8192 || height > 8192 || bytesPerLine < width * 4) return false;
    // The pixels follow the header and a colour map of 12-byte entries: a 100-byte header with 256
    // colours puts them at 3172.
    size_t start = (size_t)headerSize + (size_t)colours * 12;
    // A file too short for every row returns false, and the caller's loop tries again.
    if (start + (size_t)bytesPerLine * height > b.size()) return false;
    screen->width = (int)width;
    screen->height = (int)height;
    screen->pixels.resize((size_t)width * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = (const unsigned char*)b.data() + start + (size_t)y * bytesPerLine + x * 4;
            // Byte order 0 stores each pixel as B, G, R, X, so bytes 10 20 30 00 give 0x302010.
            // Otherwise it is X, R, G, B.
            uint32_t v = byteOrder == 0 ? (p[0] | p[1] << 8 | p[2] << 16) : (p[3] | p[2] << 8 | p[1] << 16);
            screen->pixels[(size_t)y * width + x] = v & 0xFFFFFF;
        }
    return true;
}

void WritePng(const Screen& s, const fs::path& path) {
    FILE* f = fopen(path.c_str(), "wb");
    // If the file can't be opened, no picture is written and no error is reported.
    if (!f) return;
    // With no error handlers given, libpng jumps back to the setjmp below on an error.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Nonzero only when libpng jumps back after an error. The writer and the file are then
    // released, and any partial file is left as it is.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, s.width, s.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row((size_t)s.width * 3);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            uint32_t v = s.pixels[(size_t)y * s.width + x];
            // Splits 0xRRGGBB into the three 8-bit samples of an RGB row.
            row[x * 3] = v >> 16, row[x * 3 + 1] = (v >> 8) & 255, row[x * 3 + 2] = v & 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

// Starts Xvfb on a free display with its screen in fbdir; the display
// number, or -1 (pid in *server).
int StartXvfb(const fs::path& fbdir, pid_t* server) {
    int fds[2];
    // -displayfd makes Xvfb choose a free display and write its number, followed by a newline, to
    // the pipe.
    if (pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-fbdir",
               fbdir.c_str(), "-nolisten", "tcp", (char*)nullptr);
        // Reached only if exec fails. The pipe then closes with nothing written, and the parent
        // returns -1.
        _exit(127);
    }
    // Closing the parent's write end lets read() see end-of-file when Xvfb exits or never starts,
    // instead of waiting forever.
    close(fds[1]);
    *server = child;
    char text[32] = {};
    ssize_t n = 0, got;
    // Reads until a newline or 31 bytes. text starts zeroed, so it stays terminated.
    while (n < (ssize_t)sizeof text - 1 && (got = read(fds[0], text + n, sizeof text - 1 - n)) > 0) {
        n += got;
        if (text[n - 1] == '\n') break;
    }
    close(fds[0]);
    // "12\n" gives 12. *server is set even when this returns -1, so the caller can reap the child.
    return n > 0 ? std::atoi(text) : -1;
}

// Polls every 20 ms. It returns the exit code, -2000 if the child ended without exiting (for
// example by a signal), or -1000 after a timeout, in which case it kills and reaps the child.
int WaitFor(pid_t child, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -2000;
        if (std::chrono::steady_clock::now() > until) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Key presses through the X server's test extension, loaded at run time so
// that the tests need no X development files. Empty when it is missing.
struct FakeKeys {
    void* x11 = nullptr;
    void* xtst = nullptr;
    // An X Display pointer, kept untyped because no X headers are included.
    void* display = nullptr;
    int (*flush)(void*) = nullptr;
    unsigned char (*keycode)(void*, unsigned long) = nullptr;
    int (*key)(void*, unsigned, int, unsigned long) = nullptr;

    bool Open(int number) {
        // The versioned runtime names are used, so the unversioned development links aren't
        // needed.
        x11 = dlopen("libX11.so.6", RTLD_NOW);
        xtst = dlopen("libXtst.so.6", RTLD_NOW);
        // On any false return, the handles opened so far are closed by the destructor.
        if (!x11 || !xtst) return false;
        auto open = (void* (*)(const char*))dlsym(x11, "XOpenDisplay");
        flush = (int (*)(void*))dlsym(x11, "XFlush");
        keycode = (unsigned char (*)(void*, unsigned long))dlsym(x11, "XKeysymToKeycode");
        key = (int (*)(void*, unsigned, int, unsigned long))dlsym(xtst, "XTestFakeKeyEvent");
        auto motion = (int (*)(void*, int, int, int, unsigned long))dlsym(xtst, "XTestFakeMotionEvent");
        if (!open || !flush || !keycode || !key || !motion) return false;
        display = open((":" + std::to_string(number)).c_str());
        if (!display) return false;
        // 512, 384 is the middle of the 1024x768 screen that StartXvfb asks for.
        motion(display, 0, 512, 384, 0);  // keyboard focus follows the pointer
        flush(display);
        return true;
    }
    // Holds the key for a few frames, then lets it go.
    void Press(unsigned long keysym) {
        unsigned code = keycode(display, keysym);
        // 1 presses and 0 releases. The last argument is a delay of 0 ms.
        key(display, code, 1, 0);
        flush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        key(display, code, 0, 0);
        flush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    ~FakeKeys() {
        // XCloseDisplay is looked up only here. display is set only after x11 was loaded.
        if (display) ((int (*)(void*))dlsym(x11, "XCloseDisplay"))(display);
        if (xtst) dlclose(xtst);
        if (x11) dlclose(x11);
    }
};

// One game run checks several things in turn: the title drawn under Xvfb, the old save carried to
// home, a save written under home through fake keys, a clean exit on SIGTERM, and nothing written
// outside home.
TEST_F(Installed, RunsFromAnotherFolderDrawsItsTitleAndKeepsItsFilesUnderHome) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed; the windowed run is not checked";
    fs::path fbdir = root / "fb", home = root / "home", elsewhere = root / "elsewhere", run = root / "run";
    for (const fs::path& p : {fbdir, home, elsewhere, run}) fs::create_directories(p);
    // An old save where older versions kept it, beside the data.
    fs::path oldSave = prefix / "share/quellbore/state0.dat";
    // The length 4 keeps the trailing NUL byte, which a plain C string would drop.
    std::ofstream(oldSave, std::ios::binary) << std::string("07 \0", 4);

    pid_t server = -1;
    int display = StartXvfb(fbdir, &server);
    // If Xvfb was started but gave no display number, it is reaped before the test is skipped.
    if (display < 0) {
        if (server > 0) WaitFor(server, 1);
        GTEST_SKIP() << "Xvfb did not start";
    }
    pid_t game = fork();
    if (game == 0) {
        // Exit codes 120 and 121 mark a failed chdir or exec. WaitFor then returns that code
        // instead of 0.
        if (chdir(elsewhere.c_str()) != 0) _exit(120);
        setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        // With these unset, the game must fall back to the folders under HOME that the checks
        // below read: .local/share and .local/state.
        for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "SDL_VIDEODRIVER"})
            unsetenv(name);
        // The game's stdout and stderr go to game.err, which is printed when a check fails.
        int err = open((root / "game.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 1);
        dup2(err, 2);
        std::string bin = (prefix / "bin/quellbore").string();
        execl(bin.c_str(), bin.c_str(), (char*)nullptr);
        _exit(121);
    }
    // The title is up once the window shows many colours in its middle.
    fs::path log = home / ".local/state/quellbore/Log.txt";
    Screen screen;
    int colours = 0, lit = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 250 ms, for up to 30 s, until 16 distinct colours are seen.
    while (std::chrono::steady_clock::now() < until && colours < 16) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (!ReadXwd(fbdir / "Xvfb_screen0", &screen)) continue;
        std::set<uint32_t> seen;
        lit = 0;
        // A 400 by 400 square around the centre: on 1024x768 that is rows 184 to 583 and columns
        // 312 to 711.
        for (int y = screen.height / 2 - 200; y < screen.height / 2 + 200; ++y)
            for (int x = screen.width / 2 - 200; x < screen.width / 2 + 200; ++x) {
                uint32_t v = screen.pixels[(size_t)y * screen.width + x];
                if (v) ++lit;
                seen.insert(v);
            }
        colours = (int)seen.size();
    }
    fs::path shot = fs::path(QUELLBORE_BUILD_DIR) / "test-output" / "installed-title.png";
    fs::create_directories(shot.parent_path());
    // A picture is saved only if the screen file was read at least once.
    if (screen.width) WritePng(screen, shot);
    EXPECT_GE(colours, 16) << "the title is drawn; see " << shot << "\n" << ReadFile(root / "game.err");
    // More than half of the 160000 pixels in the square must be non-black, that is over 80000.
    EXPECT_GT(lit, 400 * 400 / 2);

    // "option", "yes": the save is written again, under home.
    fs::path save = home / ".local/share/quellbore/state0.dat";
    EXPECT_EQ(ReadFile(save), std::string("07 \0", 4)) << "the old save is carried over at start-up";
    bool pressed = false;
    {
        // The block ends the key sender, closing the display and unloading the libraries, before
        // the wait for the save.
        FakeKeys keys;
        if (keys.Open(display)) {
            const unsigned long Down = 0xFF54, Return = 0xFF0D;
            for (unsigned long k : {Down, Down, Down, Return, Down, Return}) keys.Press(k);
            pressed = true;
        }
    }
    // If the libraries or the display weren't available, no keys were sent and the save check is
    // skipped.
    if (pressed) {
        auto saved = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 50 ms, for up to 10 s, until the save holds the four bytes "00 \0".
        while (ReadFile(save) != std::string("00 \0", 4) && std::chrono::steady_clock::now() < saved)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(ReadFile(save), std::string("00 \0", 4)) << "the deleted save is written under home";
    }

    // SIGTERM must end the game with exit 0 within 20 s, or WaitFor kills it and returns -1000.
    kill(game, SIGTERM);
    EXPECT_EQ(WaitFor(game, 20), 0) << ReadFile(root / "game.err");
    kill(server, SIGTERM);
    WaitFor(server, 10);

    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing is written into the working folder";
    // The log must exist under home and contain this line.
    EXPECT_NE(ReadFile(log).find("Alloc memory dump"), std::string::npos) << "the log is under home";
    EXPECT_EQ(ReadFile(oldSave), std::string("07 \0", 4)) << "and left where it was";
    std::set<std::string> written;
    // Walks the whole data tree, so a Log.txt at any depth is found.
    for (const auto& entry : fs::recursive_directory_iterator(prefix / "share/quellbore"))
        written.insert(entry.path().filename().string());
    EXPECT_EQ(written.count("Log.txt"), 0u) << "nothing is written into the data folder";
    // Removes the old save so the shared prefix doesn't keep a save file after this test; the
    // first test checks that none is shipped.
    fs::remove(oldSave);
}

}  // namespace
