// The settings file on disk: what the reader refuses, how the writer
// replaces the file (never through a link, around whatever stands at its
// temporary name), and changes made in the game written at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "game/app/settings.h"
#include "tests/support/temp_folder.h"
#include <vector>

namespace fs = std::filesystem;

// Allocation failure on demand: operator new throws once the countdown
// reaches zero (armed by one test only).
static long g_FailAfter = -1;
// The countdown runs like this: -1 never fails, a positive value is decremented on each
// allocation, and at 0 every allocation throws until the test resets it. With 3, three allocations
// succeed and the fourth and all later ones throw. A zero-byte request is given one byte, so
// malloc returns a distinct pointer.
void* operator new(std::size_t size) {
    if (g_FailAfter == 0) throw std::bad_alloc();
    if (g_FailAfter > 0) --g_FailAfter;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory comes from malloc in the operator new above, so every delete must release it with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Binary mode returns the bytes unchanged, so the file can be compared exactly with the expected
// text.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteText(const fs::path& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the next line uses it.
    std::ofstream(path, std::ios::binary) << text;
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp ends the test before the body runs, so no test touches a path outside
        // the temporary folder.
        ASSERT_FALSE(folder.path.empty());
        dir = folder.path;
        ini = dir / "quellbore.ini";
    }
    // CurrentSettings is global and each test changes it, so the defaults are restored for the
    // tests that follow.
    void TearDown() override { UseDefaultSettings(); }
    TempFolder folder{"qbsettings"};
    fs::path dir, ini;
};

TEST_F(SettingsFile, OneLargerThanAMebibyteIsNeitherUsedNorEverWritten) {
    // The filler alone is MaxSettingsBytes long, so the whole file is larger than the limit even
    // before the two setting lines are counted.
    std::string text = "jump = Space\n" + std::string(MaxSettingsBytes, '#') + "\ndrill = C  # mine\n";
    WriteText(ini, text);
    std::string read;
    EXPECT_EQ(ReadSettingsFile(ini.string(), &read), SettingsTooLarge);
    // The start still succeeds with a file that is too large, but with the defaults. The later
    // change must then leave the file byte for byte as it was.
    ASSERT_TRUE(ApplySettingsAtStart(ini.c_str()));
    EXPECT_EQ(CurrentSettings.keys.codes[ActionJump][0], DefaultSettings().keys.codes[ActionJump][0]);
    CurrentSettings.musicVolume = 10;
    PlayerSettingsChanged();
    EXPECT_EQ(ReadAll(ini), text) << "the file is kept whole";
}

TEST_F(SettingsFile, ALinkedFileStaysALinkAndItsTargetIsUpdated) {
    fs::create_directories(dir / "dotfiles");
    WriteText(dir / "dotfiles/quellbore.ini", "# kept in git\nmusic_volume = 50\n");
    // A relative target is resolved from the link's own folder, so the writer has to follow it
    // there rather than replace the link with a plain file.
    fs::create_symlink("dotfiles/quellbore.ini", ini);  // relative, as dotfile managers make them
    std::string why;
    ASSERT_TRUE(WriteSettingsFile(ini.string(), "music_volume = 0\n", &why)) << why;
    EXPECT_TRUE(fs::is_symlink(ini));
    EXPECT_EQ(ReadAll(dir / "dotfiles/quellbore.ini"), "music_volume = 0\n");
}

// The writer's temporary name is the settings name plus ".new". First a link and then a directory
// occupy it, and each time the save must still land in the settings file.
TEST_F(SettingsFile, WhateverStandsAtTheTemporaryNameIsNeverWrittenThrough) {
    WriteText(ini, "scale = 3\n");
    // A planted link: its target stays as it was.
    WriteText(dir / "victim", "precious\n");
    fs::create_symlink(dir / "victim", dir / "quellbore.ini.new");
    std::string why;
    ASSERT_TRUE(WriteSettingsFile(ini.string(), "scale = 4\n", &why)) << why;
    EXPECT_EQ(ReadAll(dir / "victim"), "precious\n");
    EXPECT_EQ(ReadAll(ini), "scale = 4\n");
    // A directory: stepped around, the save still made, the directory left.
    fs::create_directories(dir / "quellbore.ini.new/inside");
    ASSERT_TRUE(WriteSettingsFile(ini.string(), "scale = 5\n", &why)) << why;
    EXPECT_EQ(ReadAll(ini), "scale = 5\n");
    EXPECT_TRUE(fs::is_directory(dir / "quellbore.ini.new/inside"));
    // Only the settings file, the directory at the temporary name and the victim may remain, so no
    // other temporary file is left behind.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_TRUE(e.path() == ini || e.path().filename() == "quellbore.ini.new" || e.path().filename() == "victim")
            << "left behind: " << e.path();
}

// Each PlayerSettingsChanged rewrites the file at once. A changed value is edited in place with
// its comment kept, and a setting with no line yet is appended at the end.
TEST_F(SettingsFile, AChangeMadeInTheGameIsInTheFileAtOnceWithThePlayersLines) {
    const std::string mine = "# my settings\njump = Space  # easier\nmusic_volume = 70  # quieter\n";
    WriteText(ini, mine);
    ASSERT_TRUE(ApplySettingsAtStart(ini.c_str()));
    EXPECT_EQ(CurrentSettings.musicVolume, 70);
    CurrentSettings.musicVolume = 0;
    PlayerSettingsChanged();
    EXPECT_EQ(ReadAll(ini), "# my settings\njump = Space  # easier\nmusic_volume = 0  # quieter\n");
    CurrentSettings.reducedFlashing = 1;
    PlayerSettingsChanged();
    EXPECT_EQ(ReadAll(ini), "# my settings\njump = Space  # easier\nmusic_volume = 0  # quieter\nflashing = reduced\n");
    // Without a file, the first change writes the defaults with it.
    fs::remove(ini);
    ASSERT_TRUE(ApplySettingsAtStart(ini.c_str()));
    CurrentSettings.escapePauses = 1;
    PlayerSettingsChanged();
    PlayerSettings back = ParseSettings(ReadAll(ini), nullptr);
    EXPECT_EQ(back.escapePauses, 1);
    // That comment comes from the default text, so its presence shows the defaults were written
    // along with the change.
    EXPECT_NE(ReadAll(ini).find("# Volumes in percent"), std::string::npos);
}

TEST_F(SettingsFile, RunningOutOfMemoryWhileReadingStopsTheStartAndSaysSo) {
    WriteText(ini, "jump = Space\nmusic_volume = 40\n");
    testing::internal::CaptureStderr();
    // Three allocations succeed and then every one fails until reset. The countdown is set back
    // before GetCapturedStderr, which allocates itself.
    g_FailAfter = 3;
    bool started = ApplySettingsAtStart(ini.c_str());
    g_FailAfter = -1;
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(started);
    EXPECT_NE(said.find("out of memory"), std::string::npos) << said;
    // The failed start must leave the player's file untouched.
    EXPECT_EQ(ReadAll(ini), "jump = Space\nmusic_volume = 40\n");
}

// The parser and the writer over text: a key list of a million commas in
// one pass, the player's control characters never reaching the terminal,
// every duplicated line updated with its comment kept.
TEST(SettingsText, HostileLinesAreReadInOnePassAndReportedPrintably) {
    std::vector<std::string> problems;
    // Empty entries between commas are skipped without a problem, leaving the single key Space.
    // Its code is 57, the same code KeyNamesBothWays gives for Space.
    PlayerSettings s = ParseSettings("jump = " + std::string(1000000, ',') + "Space\n", &problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(s.keys.count[ActionJump], 1);
    EXPECT_EQ(s.keys.codes[ActionJump][0], 57);

    problems.clear();
    ParseSettings("jump = \x1b]0;owned\x07\x1b[2J\nscale = " + std::string(5000, '9') + "\n", &problems);
    ASSERT_EQ(problems.size(), 2u);
    for (const std::string& p : problems) {
        // No byte below 0x20 may reach a message, so ESC and BEL must be shown as escapes.
        for (char c : p) EXPECT_GE((unsigned char)c, 0x20u) << p;
        EXPECT_LT(p.size(), 200u) << "long values are cut";
    }
    // The control bytes appear as the four-character escapes, followed by the rest of the value.
    EXPECT_NE(problems[0].find("\\x1b]0;owned\\x07"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("..."), std::string::npos) << problems[1];
}

TEST(SettingsText, DuplicatedLinesAllChangeAndKeepTheirComments) {
    const std::string twice =
        "fullscreen = no  # first\n"
        "window = 700x600  # dragged\n"
        "fullscreen = no  # second\n";
    // 512x512 is the plain size at the default scale, just as 768x768 is at scale 3 in the
    // settings test. The window line is therefore dropped, but its comment stays as a line of its
    // own. Both fullscreen lines change.
    EXPECT_EQ(UpdateSettingsText(twice, 1, 512, 512),
              "fullscreen = yes  # first\n"
              "# dragged\n"
              "fullscreen = yes  # second\n");
    PlayerSettings now = ParseSettings(twice, nullptr);
    now.musicVolume = 30;
    now.keys.padBits[ActionPause] = PadBitFromName("start") | PadBitFromName("back");
    // The lines already in the text match the values, so they stay as they are. The two changed
    // settings are appended, pad_pause before music_volume, with the pad names written as
    // lowercase words separated by spaces.
    EXPECT_EQ(SettingsTextFor(twice, now), twice + "pad_pause = start back\nmusic_volume = 30\n");
}

}  // namespace
