// The real game in a real X window (under Xvfb) always ends cleanly: on
// SIGTERM and SIGINT with 0 and its log finished, on a lost X connection
// (the window killed as xkill does, or the X server gone) with 1 and never
// a signal or a core dump; the save is left as it was either way.
#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;


// Status as the shell sees it: the exit code, or 1000 + the signal.
int WaitFor(pid_t child, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > until) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class SdlXvfb : public ::testing::Test {
protected:
    TempFolder folder{"quellbore-xvfb-"};
    fs::path root, work, log, save, dataSave;
    Xvfb x;
    const std::string saved = std::string("\x07\x00\x00\x00", 4);

    void SetUp() override {
        fs::path program = fs::path(QUELLBORE_BUILD_DIR) / "quellbore";
        if (!fs::exists(program)) GTEST_SKIP() << "quellbore is not built";
        if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh)";
        ASSERT_TRUE(x.Start()) << "Xvfb did not start";
        ASSERT_FALSE(folder.path.empty());
        root = folder.path;
        work = root / "work";
        // The data, with a save of its own beside it.
        fs::create_directories(work / "data");
        for (const auto& entry : fs::directory_iterator(QUELLBORE_DATA_DIR))
            if (entry.path().filename() != "state0.dat")
                fs::create_symlink(entry.path(), work / "data" / entry.path().filename());
        dataSave = work / "data" / "state0.dat";
        save = root / "share" / "quellbore" / "state0.dat";
        fs::create_directories(save.parent_path());
        for (const fs::path& p : {dataSave, save}) std::ofstream(p, std::ios::binary) << saved;
    }
    void TearDown() override {
        x.Stop();
    }

    // The game with these arguments, its output into root/<output>.
    pid_t Start(const std::vector<std::string>& args = {}, const std::string& output = "stderr.txt") {
        fs::path program = fs::path(QUELLBORE_BUILD_DIR) / "quellbore";
        std::error_code ec;
        for (const fs::path& p : {work / "Log.txt", root / "state" / "quellbore" / "Log.txt"}) fs::remove(p, ec);
        pid_t child = fork();
        if (child != 0) return child;
        if (chdir(work.c_str()) != 0) _exit(120);
        setenv("DISPLAY", x.display.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_VIDEODRIVER");
        // In a sanitized build: the system libraries (SDL, D-Bus, X) keep
        // memory until exit; the engine's own leaks are checked elsewhere.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
        setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        int out = open((root / output).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(121);
    }

    // The log, wherever this build keeps it.
    std::string Log() {
        for (const fs::path& p : {work / "Log.txt", root / "state" / "quellbore" / "Log.txt"})
            if (fs::exists(p)) return ReadFile(p);
        return "";
    }
    bool WaitForLog(const char* text, int seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (Log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool Running() { return WaitForLog("文字コードバッファの初期化を行います... 完了しました", 30); }
    void ExpectSaveKept() {
        EXPECT_EQ(ReadFile(save), saved);
        EXPECT_EQ(ReadFile(dataSave), saved);
    }
    // The game started with args, its window up and its first frame shown:
    // the window's id ("" when any of it never came).
    std::string StartToFirstFrame(pid_t* game, const std::vector<std::string>& args = {}) {
        *game = Start(args);
        if (*game <= 0 || !Running()) return "";
        const std::string id = WindowId();
        return !id.empty() && WaitForLog("最初の画面を表示しました", 10) ? id : "";
    }
    // The game's window, once it is there ("" when it never came).
    std::string WindowId() {
        std::string id = Xdotool("search --sync --name Quellbore");
        return id.substr(0, id.find('\n'));
    }
    std::string Xdotool(const std::string& args) {
        std::string command = "DISPLAY=" + x.display + " xdotool " + args + " 2>/dev/null";
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, p)) out += line;
            pclose(p);
        }
        return out;
    }
};

TEST_F(SdlXvfb, SigtermAndSigintEndWithZeroTheLogFinishedAndTheWindowRemembered) {
    const bool xdotool = OnPath("xdotool");
    fs::create_directories(root / "config" / "quellbore");
    std::ofstream(root / "config" / "quellbore" / "quellbore.ini") << "# mine\nscale = 3\njump = Space  # easier\n";
    for (int sig : {SIGTERM, SIGINT}) {
        pid_t game = Start();
        ASSERT_GT(game, 0);
        ASSERT_TRUE(Running()) << Log();
        if (xdotool && sig == SIGTERM) {
            // Resized only once the game runs its loop (its first frame is
            // shown), so that the size comes after the game's own.
            for (int i = 0; i < 100 && Log().find("最初の画面を表示しました") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::string id = Xdotool("search --sync --name Quellbore");
            ASSERT_FALSE(id.empty());
            id = id.substr(0, id.find('\n'));
            EXPECT_NE(Xdotool("getwindowgeometry " + id).find("768x768"), std::string::npos) << "scale = 3";
            Xdotool("windowsize " + id + " 900 620");
            // The server takes the size first; the game sees it at its next
            // pump, which a loaded machine may delay.
            for (int i = 0; i < 50 && Xdotool("getwindowgeometry " + id).find("900x620") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
        kill(game, sig);
        EXPECT_EQ(WaitFor(game, 20), 0) << "signal " << sig << "\n" << ReadFile(root / "stderr.txt");
        std::string log = Log();
        for (const char* line : {"ＣＯＭを終了... 完了", "Alloc memory dump"})
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        ExpectSaveKept();
    }
    // The clean end writes the size the player dragged the window to, and
    // keeps the player's own lines.
    std::string ini = ReadFile(root / "config" / "quellbore" / "quellbore.ini");
    EXPECT_EQ(ini.rfind("# mine\nscale = 3\njump = Space  # easier\nfullscreen = no\n", 0), 0u) << ini;
    if (xdotool) {
        EXPECT_NE(ini.find("window = 900x620"), std::string::npos) << ini;
    }
}

// Started from a desktop menu, standard error goes where nobody reads it: a
// failure to start is shown in a box as well, before or after the engine
// starts, and closing the box ends the program as before.
TEST_F(SdlXvfb, AFailureToStartIsShownInABoxWhenNoTerminalSeesIt) {
    if (!OnPath("xdotool") || !OnPath("xwininfo")) GTEST_SKIP() << "xdotool or xwininfo is not installed";
    // The box's window by its title (xdotool's search passes it over).
    auto findBox = [&]() -> std::string {
        std::string tree;
        if (FILE* p = popen(("DISPLAY=" + x.display + " xwininfo -root -tree 2>/dev/null").c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, p)) tree += line;
            pclose(p);
        }
        size_t at = tree.find(" \"Quellbore\": ");
        if (at == std::string::npos) return "";
        size_t start = tree.rfind(' ', tree.find_last_not_of(' ', at - 1)) + 1;
        return tree.substr(start, at - start);
    };
    auto closeBox = [&](pid_t game, const std::string& output) {
        std::string box;
        int status = 0;
        for (int i = 0; i < 200 && box.empty(); ++i) {
            box = findBox();
            if (box.empty() && waitpid(game, &status, WNOHANG) == game) break;  // ended without one
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (box.empty()) {
            ADD_FAILURE() << "no box was shown\n" << ReadFile(root / output);
            WaitFor(game, 10);
            return;
        }
        // Return closes it; the box may not be listening yet when first found.
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            Xdotool("key --window " + box + " Return");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ended = waitpid(game, &status, WNOHANG) == game;
        }
        if (!ended) {
            ADD_FAILURE() << "the box did not close";
            WaitFor(game, 0);
            return;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << ReadFile(root / output);
    };
    // No data where it is pointed: before the engine starts.
    pid_t game = Start({"--data", (root / "nowhere").string()}, "nodata.txt");
    closeBox(game, "nodata.txt");
    EXPECT_NE(ReadFile(root / "nodata.txt").find("quellbore: no game data in"), std::string::npos) << "the line stays";

    // Already running: the engine's own start failure.
    pid_t first = Start();
    ASSERT_TRUE(Running()) << Log();
    pid_t second = Start({}, "second.txt");
    closeBox(second, "second.txt");
    EXPECT_NE(ReadFile(root / "second.txt").find("already running"), std::string::npos);
    kill(first, SIGTERM);
    EXPECT_EQ(WaitFor(first, 20), 0);
    ExpectSaveKept();
}

TEST_F(SdlXvfb, ALostXConnectionEndsWithOneAndNoCoreDump) {
    struct Case {
        const char* how;
        bool needsXdotool;
    } cases[] = {{"windowkill", true}, {"X server stopped", false}};
    for (const Case& c : cases) {
        if (c.needsXdotool && !OnPath("xdotool")) {
            std::printf("skipped \"%s\": xdotool is not installed (scripts/install-deps.sh)\n", c.how);
            continue;
        }
        if (x.pid < 0) {
            ASSERT_TRUE(x.Start());
        }
        pid_t game = Start();
        ASSERT_GT(game, 0);
        ASSERT_TRUE(Running()) << Log();
        if (c.needsXdotool) {
            std::string id = Xdotool("search --sync --name Quellbore");
            ASSERT_FALSE(id.empty());
            Xdotool("windowkill " + id.substr(0, id.find('\n')));
        } else {
            x.Stop();
        }
        EXPECT_EQ(WaitFor(game, 20), 1) << c.how << " (1000 + n is signal n)\n" << ReadFile(root / "stderr.txt");
        EXPECT_NE(ReadFile(root / "stderr.txt").find("connection to the display was lost"), std::string::npos)
            << c.how;
        std::string log = Log();
        EXPECT_NE(log.find("ディスプレイとの接続が失われました"), std::string::npos) << c.how << "\n" << log;
        EXPECT_NE(log.find("ＣＯＭを終了... 完了"), std::string::npos) << c.how << "\n" << log;
        ExpectSaveKept();
    }
}

TEST_F(SdlXvfb, F11CoversTheScreenAndComesBackToTheWindow) {
    // Full screen under X needs a window manager to carry it out.
    if (!OnPath("xdotool") || !OnPath("openbox")) GTEST_SKIP() << "xdotool or openbox is not installed";
    pid_t wm = fork();
    if (wm == 0) {
        setenv("DISPLAY", x.display.c_str(), 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execlp("openbox", "openbox", (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(wm, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    pid_t game = Start();
    ASSERT_GT(game, 0);
    ASSERT_TRUE(Running()) << Log();
    const std::string id = WindowId();
    ASSERT_FALSE(id.empty());
    auto geometryBecomes = [&](const char* size) {
        for (int i = 0; i < 50; ++i) {
            if (Xdotool("getwindowgeometry " + id).find(size) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    EXPECT_TRUE(geometryBecomes("512x512"));
    Xdotool("windowactivate --sync " + id);
    Xdotool("key --window " + id + " F11");
    EXPECT_TRUE(geometryBecomes("1024x768")) << Xdotool("getwindowgeometry " + id);
    Xdotool("key --window " + id + " F11");
    EXPECT_TRUE(geometryBecomes("512x512")) << Xdotool("getwindowgeometry " + id);
    kill(game, SIGTERM);
    EXPECT_EQ(WaitFor(game, 20), 0);
    kill(wm, SIGTERM);
    waitpid(wm, nullptr, 0);
    EXPECT_NE(ReadFile(root / "config" / "quellbore" / "quellbore.ini").find("fullscreen = no"), std::string::npos);
}

TEST_F(SdlXvfb, PauseDownEnterAndTenLeftsLeaveTheMusicAtZeroInTheFile) {
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    fs::create_directories(root / "config" / "quellbore");
    const fs::path ini = root / "config" / "quellbore" / "quellbore.ini";
    std::ofstream(ini) << "# mine\nmusic_volume = 60  # evenings\n";
    pid_t game = Start();
    ASSERT_GT(game, 0);
    ASSERT_TRUE(Running()) << Log();
    const std::string id = WindowId();
    ASSERT_FALSE(id.empty());
    for (int i = 0; i < 100 && Log().find("最初の画面を表示しました") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Held for a tenth of a second: the game reads the keys once a frame.
    auto press = [&](const char* key) {
        Xdotool(std::string("keydown --window ") + id + " " + key);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Xdotool(std::string("keyup --window ") + id + " " + key);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    press("Return");  // start: the stage intro, then play
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    press("p");
    press("Down");
    press("Return");
    for (int i = 0; i < 10; ++i) press("Left");
    // Written at once: in the file while the game still runs.
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text = ReadFile(ini);
        if (text.find("music_volume = 0") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(text, "# mine\nmusic_volume = 0  # evenings\n");
    kill(game, SIGTERM);
    EXPECT_EQ(WaitFor(game, 20), 0) << ReadFile(root / "stderr.txt");
    ExpectSaveKept();
}

// F12 in the real window: the frame as a 256 x 256 PNG in ~/Pictures
// (no user-dirs.dirs here) under Quellbore/, and the log says where.
TEST_F(SdlXvfb, F12WritesThePictureOfTheFrameIntoThePicturesFolder) {
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    pid_t game = 0;
    const std::string id = StartToFirstFrame(&game);
    ASSERT_FALSE(id.empty()) << Log();
    Xdotool("key --window " + id + " F12");
    ASSERT_TRUE(WaitForLog("Picture of the frame written to ", 10)) << Log();
    const fs::path folder = root / "Pictures" / "Quellbore";
    std::vector<fs::path> pictures;
    for (const auto& entry : fs::directory_iterator(folder)) pictures.push_back(entry.path());
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_NE(Log().find("Picture of the frame written to " + pictures[0].string()), std::string::npos) << Log();
    std::string png = ReadFile(pictures[0]);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\1\0\0\0\1\0", 8));  // 256 x 256
    kill(game, SIGTERM);
    EXPECT_EQ(WaitFor(game, 20), 0) << ReadFile(root / "stderr.txt");
    ExpectSaveKept();
}

TEST_F(SdlXvfb, APicturesFolderThatCannotBeWrittenIsToldOnceAndTheGameGoesOn) {
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    // A file stands where the game's pictures folder would be.
    fs::create_directories(root / "Pictures");
    std::ofstream(root / "Pictures" / "Quellbore") << "not a folder";
    pid_t game = 0;
    const std::string id = StartToFirstFrame(&game);
    ASSERT_FALSE(id.empty()) << Log();
    Xdotool("key --window " + id + " F12");
    ASSERT_TRUE(WaitForLog("No picture of the frame: ", 10)) << Log();
    Xdotool("key --window " + id + " F12");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string log = Log();
    const size_t first = log.find("No picture of the frame: ");
    EXPECT_EQ(log.find("No picture of the frame: ", first + 1), std::string::npos) << "told once: " << log;
    EXPECT_EQ(waitpid(game, nullptr, WNOHANG), 0) << "the game goes on";
    kill(game, SIGTERM);
    EXPECT_EQ(WaitFor(game, 20), 0) << ReadFile(root / "stderr.txt");
    ExpectSaveKept();
}

// focus_pause in the real window: the focus goes to the root window and
// back during play; the movie of the run, replayed headless, is in sync
// and shows the pause menu open from the frame the focus came back.
TEST_F(SdlXvfb, TheFocusComingBackInPlayOpensThePauseMenuWithFocusPause) {
    if (!OnPath("xdotool") || !OnPath("xwininfo")) GTEST_SKIP() << "xdotool or xwininfo is not installed";
    fs::create_directories(root / "config" / "quellbore");
    std::ofstream(root / "config" / "quellbore" / "quellbore.ini") << "focus_pause = yes\n";
    const fs::path movie = root / "focus.qbm";
    pid_t game = 0;
    const std::string id = StartToFirstFrame(&game, {"--record", movie.string()});
    ASSERT_FALSE(id.empty()) << Log();
    Xdotool("keydown --window " + id + " Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Xdotool("keyup --window " + id + " Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // the stage intro, into play
    std::string rootWindow;
    if (FILE* p = popen(("DISPLAY=" + x.display + " xwininfo -root 2>/dev/null").c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p))
            if (const char* at = std::strstr(line, "Window id: ")) rootWindow = std::strtok(const_cast<char*>(at + 11), " ");
        pclose(p);
    }
    ASSERT_FALSE(rootWindow.empty());
    Xdotool("windowfocus " + rootWindow);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Xdotool("windowfocus " + id);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(game, SIGTERM);
    ASSERT_EQ(WaitFor(game, 20), 0) << ReadFile(root / "stderr.txt");

    const std::string sim = std::string(QUELLBORE_BUILD_DIR) + "/quellbore-sim";
    const std::string command = "cd '" + work.string() + "' && '" + sim + "' --dir . --replay '" + movie.string() +
                                "' --trace '" + (root / "t.jsonl").string() + "' > '" + (root / "replay.txt").string() + "' 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0) << ReadFile(root / "replay.txt");
    EXPECT_NE(ReadFile(root / "replay.txt").find("in sync"), std::string::npos) << ReadFile(root / "replay.txt");
    const std::string trace = ReadFile(root / "t.jsonl");
    const size_t back = trace.find("\"FocusBack\":1");
    ASSERT_NE(back, std::string::npos) << "the focus never came back in play";
    const size_t line = trace.rfind('\n', back) + 1;
    const std::string frame = trace.substr(line, trace.find('\n', back) - line);
    EXPECT_NE(frame.find("\"scene\":5,"), std::string::npos);
    EXPECT_NE(frame.find("\"Paused\":1,"), std::string::npos) << frame.substr(0, 600);
    ExpectSaveKept();
}

}  // namespace
