// The runner's start-up with allocations made to fail by the project's
// shim (libquellbore-failalloc, preloaded): call N alone, for a sample of N
// over the whole start-up, and every call from N on. No run may crash in
// our code or hang; a run that fails ends with status 1 and names memory;
// the save stays as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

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
const char* const SelfCrashing[] = {"libfontconfig", "libexpat", "libvorbis", "libogg", "libfreetype"};

struct Outcome {
    int status = -1;  // exit status, or -1 when ended by a signal
    std::string errors;
};

class OutOfMemory : public ::testing::Test {
protected:
    TempFolder folder{"quellbore-oom-"};
    fs::path dir;
    std::string save = std::string("\x07\x00\x00\x00", 4);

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
    }

    // The runner over two frames with call `failAt` (0: none) failing, and
    // every later one with `persist`.
    Outcome Run(long failAt, bool persist, const fs::path& count = {}) {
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
        // Only the runner takes the shim: env sets it up and becomes it.
        std::string command = "cd '" + dir.string() + "' && timeout 120 env " + env + " '" +
                              (Build / "quellbore-sim").string() + "' --dir '" + dir.string() +
                              "' --frames 2 >out.txt 2>err.txt";
        int raw = std::system(command.c_str());
        Outcome o;
        o.errors = ReadFile(dir / "err.txt");
        // The shell reports a child ended by signal S as 128 + S.
        int code = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        o.status = code > 128 && code != 255 ? -1 : code;
        return o;
    }

    // Checks one run; true when it crashed inside a library of its own.
    bool Judge(long n, bool persist, const Outcome& o) {
        std::string what = (persist ? "every call from " : "call ") + std::to_string(n) + " failing";
        EXPECT_EQ(ReadFile(dir / "data" / "state0.dat"), save) << what << ": the save changed";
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

TEST_F(OutOfMemory, NoFailedAllocationAtStartCrashesOurCodeOrBlamesAnythingElse) {
    fs::path count = dir / "count.txt";
    Outcome plain = Run(0, false, count);
    ASSERT_EQ(plain.status, 0) << plain.errors;
    long calls = 0;
    std::ifstream(count) >> calls;
    // A shim that is not in front of the allocator counts nothing.
    ASSERT_GT(calls, 1000) << "the shim did not see the runner's allocations";

    // Dense at the start, where most places are met once, then spread
    // evenly on a logarithmic scale up to the last call.
    std::set<long> once = {1, 2, 3, 4, 6, 8}, always = {1};
    for (int k = 4; k <= 24; ++k) once.insert(std::lround(std::pow((double)calls, k / 24.0)));
    for (int k = 1; k <= 8; ++k) always.insert(std::lround(std::pow((double)calls, k / 8.0)));
    int libraryCrashes = 0, runs = 0;
    for (long n : once) libraryCrashes += Judge(n, false, Run(n, false)), ++runs;
#ifndef QUELLBORE_UNDER_ASAN
    // Under the sanitizer its own runtime needs the heap to make a thread:
    // with every call failing, nothing of ours would be reached.
    for (long n : always) libraryCrashes += Judge(n, true, Run(n, true)), ++runs;
#endif
    std::printf("%d runs over %ld allocations; %d crashed inside a library of their own\n", runs, calls,
                libraryCrashes);
}
