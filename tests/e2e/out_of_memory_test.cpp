// The start-up of the runner and of the game itself (SDL's dummy driver,
// replaying a movie that quits at once) with allocations made to fail by
// the project's shim (libquellbore-failalloc, preloaded): call N alone, for
// a sample of N over the whole start-up, and every call from N on. No run
// may crash in our code or hang; a run that fails ends with status 1 and
// names memory; the save stays as it was, and so do the player's settings
// after a failed run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELLBORE_UNDER_ASAN 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

const fs::path Build = QUELLBORE_BUILD_DIR;
const fs::path Shim = Build / "libquellbore-failalloc.so";
const fs::path Data = QUELLBORE_DATA_DIR;

// Libraries that crash on their own when an allocation fails; noted in
// docs/fuzzing.md, not worked around.
const char* const SelfCrashing[] = {"libfontconfig", "libexpat", "libvorbis", "libogg", "libfreetype", "libSDL2"};

struct Outcome {
    int status = -1;  // exit status, or -1 when ended by a signal
    std::string errors;
};

class OutOfMemory : public ::testing::Test {
protected:
    TempFolder folder{"quellbore-oom-"};
    fs::path dir;
    std::string save = std::string("\x07\x00\x00\x00", 4);
    fs::path settingsFile;
    std::string settings = "# the player's own\n";

    void SetUp() override {
        if (!fs::exists(Shim) || !fs::exists(Build / "quellbore-sim") || !fs::exists(Data / "stage01.dat"))
            GTEST_SKIP() << "build quellbore-sim, quellbore-failalloc and the data first";
        ASSERT_FALSE(folder.path.empty());
        dir = folder.path;
        // The data as links, with a save of its own that no run may touch.
        std::string copy = "cp -as '" + Data.string() + "' '" + (dir / "data").string() + "'";
        ASSERT_EQ(std::system(copy.c_str()), 0);
        fs::remove(dir / "data" / "state0.dat");
        std::ofstream(dir / "data" / "state0.dat", std::ios::binary) << save;
        settingsFile = dir / "home" / ".config" / "quellbore" / "quellbore.ini";
        fs::create_directories(settingsFile.parent_path());
        std::ofstream(settingsFile, std::ios::binary) << settings;
    }

    // The program with call `failAt` (0: none) failing, and every later one
    // with `persist`: the runner over two frames, or the game replaying.
    // On `display` (an X server), standard error a terminal (script's), so
    // that no failure waits in a box for a click; else SDL's dummy driver.
    // The X library may hang for good once an allocation failed inside it:
    // such a run is cut short.
    Outcome Run(const std::string& program, long failAt, bool persist, const fs::path& count = {},
                const std::string& display = {}) {
        std::ofstream(settingsFile, std::ios::binary) << settings;  // a normal end may rewrite them
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string env = "QUELLBORE_FAIL_ALLOC=" + std::to_string(failAt) +
                          " QUELLBORE_FAIL_ALLOC_PERSIST=" + (persist ? "1" : "0") + " LD_PRELOAD='" +
                          Shim.string() + "'" +
                          // The shim stands before a shared sanitizer runtime and
                          // reports crashes itself; the sanitizers' own errors
                          // keep a status of their own.
                          " ASAN_OPTIONS='" + (asan ? std::string(asan) + ":" : std::string()) +
                          "verify_asan_link_order=0:handle_segv=0:handle_abort=0:detect_leaks=0:exitcode=86:"
                          "symbolize=0'"
                          " UBSAN_OPTIONS='print_stacktrace=1:halt_on_error=1:exitcode=86'";
        if (!count.empty()) env += " QUELLBORE_FAIL_ALLOC_COUNT='" + count.string() + "'";
        std::string args = program == "quellbore-sim"
                               ? "--dir '" + dir.string() + "' --frames 2"
                               : "--data '" + (dir / "data").string() + "' --replay '" + (dir / "quit.movie").string() + "'";
        // Only the program takes the shim: env sets it up and becomes it.
        std::string run = "env " + env + " '" + (Build / program).string() + "' " + args;
        std::string where = display.empty() ? "SDL_VIDEODRIVER=dummy timeout 120 " + run + " >out.txt 2>err.txt"
                                            : "DISPLAY=" + display + " timeout " + (failAt ? "5" : "30") +
                                                  " script -qec \"" + run +
                                                  "\" /dev/null >err.txt 2>&1";
        std::string command = "cd '" + dir.string() + "' && HOME='" + (dir / "home").string() +
                              "' XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_STATE_HOME= XDG_RUNTIME_DIR='" + dir.string() +
                              "' SDL_AUDIODRIVER=dummy " + where;
        int raw = std::system(command.c_str());
        Outcome o;
        o.errors = ReadFile(dir / "err.txt");
        // The shell reports a child ended by signal S as 128 + S.
        int code = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        o.status = code > 128 && code != 255 ? -1 : code;
        return o;
    }

    void Sweep(const std::string& program, int steps);

    // Checks one run; true when it crashed inside a library of its own.
    bool Judge(long n, bool persist, const Outcome& o) {
        std::string what = (persist ? "every call from " : "call ") + std::to_string(n) + " failing";
        EXPECT_EQ(ReadFile(dir / "data" / "state0.dat"), save) << what << ": the save changed";
        if (o.status != 0) {
            EXPECT_EQ(ReadFile(settingsFile), settings) << what << ": the settings changed";
        }
        if (o.status == -1) {
            size_t at = o.errors.find("failalloc: signal ");
            size_t in = o.errors.find(" in ", at == std::string::npos ? 0 : at);
            std::string object = at == std::string::npos || in == std::string::npos
                                     ? std::string("an unknown place")
                                     : o.errors.substr(in + 4, o.errors.find('\n', in) - in - 4);
            for (const char* library : SelfCrashing)
                if (object.rfind(library, 0) == 0) return true;
            ADD_FAILURE() << what << ": crashed in " << object << "\n" << o.errors;
        } else if (o.status == 86 && o.errors.find("AddressSanitizer: CHECK failed") != std::string::npos) {
            return true;  // the sanitizer's runtime itself found no memory (thread set-up)
        } else if (o.status == 124) {
            ADD_FAILURE() << what << ": the run hung";
        } else if (o.status == 1) {
            EXPECT_NE(o.errors.find("memory"), std::string::npos) << what << ": the reason names no memory\n"
                                                                  << o.errors;
        } else {
            EXPECT_EQ(o.status, 0) << what << "\n" << o.errors;
        }
        return false;
    }
};

}  // namespace

// Dense at the start, where most places are met once, then spread evenly
// on a logarithmic scale up to the last call.
std::set<long> Sample(long calls, int steps, std::set<long> first) {
    for (int k = steps / 6; k <= steps; ++k) first.insert(std::lround(std::pow((double)calls, (double)k / steps)));
    return first;
}

void OutOfMemory::Sweep(const std::string& program, int steps) {
    fs::path count = dir / "count.txt";
    Outcome plain = Run(program, 0, false, count);
    ASSERT_EQ(plain.status, 0) << plain.errors;
    long calls = 0;
    std::ifstream(count) >> calls;
    // A shim that is not in front of the allocator counts nothing.
    ASSERT_GT(calls, 1000) << "the shim did not see the allocations of " << program;
    int libraryCrashes = 0, runs = 0;
    for (long n : Sample(calls, steps, {1, 2, 3, 4, 6, 8})) libraryCrashes += Judge(n, false, Run(program, n, false)), ++runs;
#ifndef QUELLBORE_UNDER_ASAN
    // Under the sanitizer its own runtime needs the heap to make a thread:
    // with every call failing, nothing of ours would be reached.
    for (long n : Sample(calls, steps / 3, {1})) libraryCrashes += Judge(n, true, Run(program, n, true)), ++runs;
#endif
    std::printf("%s: %d runs over %ld allocations; %d crashed inside a library of their own\n", program.c_str(), runs,
                calls, libraryCrashes);
}

TEST_F(OutOfMemory, TheRunnersStartNeitherCrashesInOurCodeNorBlamesAnythingElse) { Sweep("quellbore-sim", 24); }

// A movie that quits on its third frame, for the game to replay.
bool RecordQuitMovie(const fs::path& dir) {
    std::ofstream(dir / "quit.txt") << "2-3 esc\n";
    std::string record = "cd '" + dir.string() + "' && '" + (Build / "quellbore-sim").string() + "' --dir '" +
                         dir.string() + "' --frames 10 --input quit.txt --record quit.movie >/dev/null 2>&1";
    return std::system(record.c_str()) == 0;
}

TEST_F(OutOfMemory, TheGamesStartNeitherCrashesInOurCodeNorBlamesAnythingElse) {
    if (!fs::exists(Build / "quellbore")) GTEST_SKIP() << "build quellbore first";
    ASSERT_TRUE(RecordQuitMovie(dir));
    Sweep("quellbore", 18);
}

// Through the opening of a real display (Xvfb), one allocation failing at a
// time: a start that fails once memory ran out inside the X library says
// so, never that there is no display.
TEST_F(OutOfMemory, MemoryShortWhileTheDisplayOpensIsNeverCalledNoDisplay) {
    if (!fs::exists(Build / "quellbore")) GTEST_SKIP() << "build quellbore first";
    if (!OnPath("Xvfb") || !OnPath("script")) GTEST_SKIP() << "Xvfb or script is not installed";
    Xvfb x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    ASSERT_TRUE(RecordQuitMovie(dir));
    Outcome plain = Run("quellbore", 0, false, {}, x.display);
    ASSERT_EQ(plain.status, 0) << plain.errors;
    // With the instance lock held here, the game stops right before the
    // window's start: the calls made up to there.
    std::vector<int> held;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".lock") continue;
        int fd = open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) held.push_back(fd);
    }
    ASSERT_FALSE(held.empty()) << "the game's instance lock was not found";
    fs::path count = dir / "count.txt";
    Outcome turnedAway = Run("quellbore", 0, false, count, x.display);
    for (int fd : held) close(fd);
    ASSERT_NE(turnedAway.errors.find("already running"), std::string::npos) << turnedAway.errors;
    long before = 0;
    std::ifstream(count) >> before;
    ASSERT_GT(before, 100) << "the shim counted the calls";
    // SDL's video, the X connection and the window: about two hundred.
    constexpr long WindowStartCalls = 200;
    int memory = 0;
    for (long n = before; n < before + WindowStartCalls; ++n) {
        Outcome o = Run("quellbore", n, false, {}, x.display);
        EXPECT_EQ(o.errors.find("quellbore: no display"), std::string::npos) << "call " << n << " failing\n"
                                                                             << o.errors;
        memory += o.errors.find("not enough memory to start") != std::string::npos;
    }
    EXPECT_GT(memory, 0) << "some calls in the window's start are met";
}
