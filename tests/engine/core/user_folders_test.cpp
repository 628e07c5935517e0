/*
 * Tests GetUserFolder, which writes a per-kind user folder path into a caller's buffer and returns
 * 0, or returns -1 with a reason left for GetUserFolderProblem. Each case sets HOME and the XDG
 * variables through EnvSet objects scoped to a block, so the values GetUserFolder reads are fixed
 * per check and restored afterwards. The tests check that variables win over defaults, that
 * defaults fall below HOME, and that the returned folder exists on disk after the call. They also
 * check refusals and, for pictures, the XDG_PICTURES_DIR line of user-dirs.dirs.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "tests/support/temp_folder.h"

namespace {

// Sets an environment variable for one scope and puts the old value back.
struct EnvSet {
    // The name is copied so the destructor does not depend on the caller's pointer. The old value
    // is copied at once because a later setenv may invalidate the pointer getenv returned.
    std::string name, old;
    // Tells an unset variable from one set to an empty string, so the destructor unsets it rather
    // than setting it to "".
    bool had;
    EnvSet(const char* n, const char* value) : name(n), had(std::getenv(n) != nullptr) {
        if (had) old = std::getenv(n);
        if (value) setenv(n, value, 1); else unsetenv(n);
    }
    ~EnvSet() {
        // Locals are destroyed in reverse order, so an inner EnvSet of the same name restores the
        // value the outer one set before the outer one restores the original.
        if (had) setenv(name.c_str(), old.c_str(), 1); else unsetenv(name.c_str());
    }
};

// stat fails on a missing path, so this is false both for nothing there and for a regular file.
bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST(UserFolders, VariablesWinDefaultsFallBelowHomeAndFoldersAreMade) {
    TempFolder folder("quellbore-folders-");
    ASSERT_FALSE(folder.path.empty());
    const char* root = folder.path.c_str();
    std::string home = std::string(root) + "/home";
    EnvSet h("HOME", home.c_str());
    EnvSet d("XDG_DATA_HOME", (std::string(root) + "/data/").c_str());
    EnvSet s("XDG_STATE_HOME", "relative/ignored");  // not absolute: the default
    EnvSet c("XDG_CONFIG_HOME", nullptr);
    char out[512];
    ASSERT_EQ(GetUserFolder(UserFolderData, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), std::string(root) + "/data/quellbore");
    ASSERT_EQ(GetUserFolder(UserFolderState, out, sizeof out), 0);
    // The relative XDG_STATE_HOME is ignored, so the default below HOME is used.
    EXPECT_EQ(std::string(out), home + "/.local/state/quellbore");
    ASSERT_EQ(GetUserFolder(UserFolderConfig, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), home + "/.config/quellbore");
    // HOME itself was never created, so this proves the call made the whole chain
    // home/.config/quellbore.
    EXPECT_TRUE(IsFolder(out));
    // Refusals: unknown kind, a buffer too small, no home at all.
    EXPECT_EQ(GetUserFolder(4, out, sizeof out), -1);
    EXPECT_EQ(GetUserFolder(-1, out, sizeof out), -1);
    EXPECT_EQ(GetUserFolder(UserFolderConfig, out, 8), -1);
    EXPECT_STREQ(out, "");
    {
        EnvSet noHome("HOME", nullptr);
        EXPECT_EQ(GetUserFolder(UserFolderConfig, out, sizeof out), -1);
    }
}

// A variable that names a regular file is refused with a reason that names
// it, and so is a default folder that cannot be made.
TEST(UserFolders, AFileWhereTheFolderShouldBeIsToldWithItsPath) {
    TempFolder folder("quellbore-folders-");
    ASSERT_FALSE(folder.path.empty());
    std::string file = folder.path + "/config-file";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    char out[512];
    {
        EnvSet c("XDG_CONFIG_HOME", file.c_str());
        EXPECT_EQ(GetUserFolder(UserFolderConfig, out, sizeof out), -1);
        // The reason names both the variable and the path it held.
        EXPECT_EQ(std::string(GetUserFolderProblem()), "XDG_CONFIG_HOME names " + file + ", which is not a folder");
    }
    {
        EnvSet h("HOME", file.c_str());  // $HOME/.config cannot be made below a file
        EnvSet c("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(GetUserFolder(UserFolderConfig, out, sizeof out), -1);
        // Only the fragment is required, so the reason may carry more text. On failure the whole
        // reason is printed.
        EXPECT_NE(std::string(GetUserFolderProblem()).find(file + " cannot be made a folder"), std::string::npos)
            << GetUserFolderProblem();
    }
    EnvSet h("HOME", folder.path.c_str());
    EXPECT_EQ(GetUserFolder(UserFolderConfig, out, sizeof out), 0);
    // A later success clears the reason left by the earlier failures to "".
    EXPECT_STREQ(GetUserFolderProblem(), "");
}

// The pictures folder: XDG_PICTURES_DIR of user-dirs.dirs ("$HOME/..." or
// absolute), else ~/Pictures; Quellbore/ below it is made.
TEST(UserFolders, PicturesComeFromUserDirsElseBelowHome) {
    TempFolder folder("quellbore-folders-");
    ASSERT_FALSE(folder.path.empty());
    const std::string home = folder.path + "/home", config = folder.path + "/config";
    // The config folder must exist before user-dirs.dirs can be written into it.
    std::filesystem::create_directories(config);
    EnvSet h("HOME", home.c_str());
    EnvSet c("XDG_CONFIG_HOME", config.c_str());
    EnvSet p("XDG_PICTURES_DIR", (folder.path + "/ignored").c_str());  // only the file counts
    struct Case { std::string dirs; std::string expected; } cases[] = {  // "": no file
        {"", home + "/Pictures/Quellbore"},
        {"# xdg-user-dirs\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         home + "/Bilder/Quellbore"},
        {"XDG_PICTURES_DIR=\"" + folder.path + "/shots/\"\n", folder.path + "/shots/Quellbore"},
        {"XDG_PICTURES_DIR=\"relative\"\n", home + "/Pictures/Quellbore"},
        {"XDG_PICTURES_DIR=\"$HOME/unclosed\n", home + "/Pictures/Quellbore"},
    };
    for (const Case& k : cases) {
        // Removing a missing file is not an error, so each case starts with no user-dirs.dirs. The
        // first case ("") writes none.
        std::filesystem::remove(config + "/user-dirs.dirs");
        if (!k.dirs.empty()) {
            FILE* f = std::fopen((config + "/user-dirs.dirs").c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(k.dirs.c_str(), f);
            std::fclose(f);
        }
        char out[512];
        ASSERT_EQ(GetUserFolder(UserFolderPictures, out, sizeof out), 0) << GetUserFolderProblem();
        // A trailing slash in an absolute entry is dropped. A relative entry or an unclosed quote
        // falls back to ~/Pictures.
        EXPECT_EQ(std::string(out), k.expected) << k.dirs;
        EXPECT_TRUE(IsFolder(out));
    }
}
