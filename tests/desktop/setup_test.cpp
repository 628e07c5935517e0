// Setting up from a fresh clone: `make play` asks only for what building
// and running need, `make test` for the test toolchain too, and the game
// and its tools configure without GoogleTest.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string Source = QUELLBORE_SOURCE_DIR;

// The packages the script would install for a set on a machine that has none.
std::string WouldInstall(const TempFolder& folder, const std::string& set) {
    fs::create_directories(folder / "bin");
    std::ofstream(folder / "bin/dpkg-query") << "#!/bin/sh\nexit 1\n";
    fs::permissions(folder / "bin/dpkg-query", fs::perms::owner_all);
    std::string out;
    EXPECT_EQ(Shell("DRY_RUN=1 PATH='" + (folder / "bin") + "':\"$PATH\" bash '" + Source +
                        "/scripts/install-deps.sh' " + set,
                    &out),
              0)
        << out;
    return " " + out.substr(0, out.find('\n')) + " ";
}

const char* const TestToolchain[] = {"libgtest-dev", "libgmock-dev", "libbenchmark-dev", "clang",
                                     "libclang-rt-14-dev", "xvfb", "xdotool", "openbox", "appstream"};
const char* const BuildAndRun[] = {"cmake", "ninja-build", "libsdl2-dev", "libpng-dev", "libvorbis-dev",
                                   "fonts-ipafont-gothic"};

}  // namespace

TEST(Setup, PlayInstallsWhatBuildingAndRunningNeedAndTestAddsTheToolchain) {
    TempFolder folder("quellbore-setup-");
    const std::string play = WouldInstall(folder, "play"), test = WouldInstall(folder, "test");
    for (const char* p : BuildAndRun) {
        EXPECT_NE(play.find(std::string(" ") + p + " "), std::string::npos) << p << " missing from play:" << play;
        EXPECT_NE(test.find(std::string(" ") + p + " "), std::string::npos) << p << " missing from test:" << test;
    }
    for (const char* p : TestToolchain) {
        EXPECT_EQ(play.find(std::string(" ") + p + " "), std::string::npos) << p << " in play:" << play;
        EXPECT_NE(test.find(std::string(" ") + p + " "), std::string::npos) << p << " missing from test:" << test;
    }

    // The make targets ask for their set and build with or without the tests.
    struct Case {
        const char* target;
        const char* set;
        const char* tests;
    } cases[] = {
        {"play", "install-deps.sh play", "-DQUELLBORE_TESTS=OFF"},
        {"install", "install-deps.sh play", "-DQUELLBORE_TESTS=OFF"},
        {"test", "install-deps.sh test", "-DQUELLBORE_TESTS=ON"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(Shell("make -n -C '" + Source + "' BUILD='" + (folder / "build") + "' " + c.target, &out), 0) << out;
        EXPECT_NE(out.find(c.set), std::string::npos) << c.target << ": " << out;
        EXPECT_NE(out.find(c.tests), std::string::npos) << c.target << ": " << out;
    }
}

TEST(Setup, TheGameAndItsToolsConfigureWithoutGoogleTest) {
    TempFolder folder("quellbore-setup-");
    // GoogleTest out of reach, as on a machine without it.
    std::string out;
    ASSERT_EQ(Shell("cmake -S '" + Source + "' -B '" + (folder / "build") +
                        "' -G Ninja -DQUELLBORE_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                    &out),
              0)
        << out;
    std::string targets = "\n";
    ASSERT_EQ(Shell("ninja -C '" + (folder / "build") + "' -t targets all", &targets), 0) << targets;
    for (const char* program : {"quellbore:", "quellbore-sim:", "quellbore-stage:", "data:"})
        EXPECT_NE(targets.find(std::string("\n") + program), std::string::npos) << program;
    EXPECT_EQ(targets.find("test_"), std::string::npos) << "a test is built";
}
