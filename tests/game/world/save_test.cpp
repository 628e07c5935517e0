/*
 * Exercises the save record through WriteSave, LoadSave and ReadSavedStage on data/state0.dat,
 * with a TempWorkDir made for each test. A write goes through data/state0.dat.tmp, and a failed
 * write must leave the old record as it was. LoadSave keeps its last good value when the file is
 * empty, while ReadSavedStage reports only what the file holds now. Both give 0 for a missing file
 * or a stage outside 0 to 30.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/world/save.h"
#include "tests/support/temp_folder.h"

namespace {

class SaveTest : public ::testing::Test {
protected:
    TempWorkDir dir;
    std::string File() const { return dir.Read("data/state0.dat"); }
};

TEST_F(SaveTest, TheRecordIsTwoDigitsABlankAndAZeroByte) {
    struct Case {
        int index;
        std::string bytes;
    } cases[] = {
        {7, std::string("07 \0", 4)},
        {12, std::string("12 \0", 4)},
        {0, std::string("00 \0", 4)},
        {29, std::string("29 \0", 4)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(WriteSave(c.index), 0);
        // Each record is four bytes: the stage as two zero-padded digits, a blank and a zero byte,
        // so 7 is written as '0', '7', ' ', '\0'.
        EXPECT_EQ(File(), c.bytes) << c.index;
        EXPECT_EQ(LoadSave(), c.index);
        EXPECT_EQ(ReadSavedStage(), c.index);
    }
    // Every write goes through this temporary name, and none of the four writes above may leave it
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir.root / "data/state0.dat.tmp"));
}

TEST_F(SaveTest, AMissingFileReadsAsZero) {
    EXPECT_EQ(LoadSave(), 0);
    EXPECT_EQ(ReadSavedStage(), 0);
}

TEST_F(SaveTest, OnlyStagesZeroToThirtyAreRead) {
    struct Case {
        const char* contents;
        int value;
    } cases[] = {
        {"15 ", 15}, {"7", 7},  {" \n03", 3}, {"123", 12}, {"45 ", 0},
        {"30", 30}, {"31", 0}, {"-3", 0}, {"99", 0},    {"+9", 9},
    };
    // At most two characters are read after leading blanks and newlines, so "123" gives 12. A sign
    // counts as one of them, so "+9" gives 9, while "-3", "31" and "99" fall outside 0 to 30 and
    // give 0.
    for (const Case& c : cases) {
        dir.Write("data/state0.dat", c.contents);
        EXPECT_EQ(LoadSave(), c.value) << c.contents;
        EXPECT_EQ(ReadSavedStage(), c.value) << c.contents;
    }
}

TEST_F(SaveTest, AnUnreadableFileGivesThePreviousValue) {
    dir.Write("data/state0.dat", "21");
    EXPECT_EQ(LoadSave(), 21);
    dir.Write("data/state0.dat", "");
    // An empty file leaves LoadSave on its last good value, 21, although a missing file gives 0.
    EXPECT_EQ(LoadSave(), 21);
    // What the file holds now: nothing to compare with.
    EXPECT_EQ(ReadSavedStage(), 0);
}

TEST_F(SaveTest, AFailedWriteLeavesTheOldFile) {
    ASSERT_EQ(WriteSave(14), 0);
    // A directory where the new file would be written makes the write fail.
    std::filesystem::create_directory(dir.root / "data/state0.dat.tmp");
    // The temporary name is now a directory, so the write fails and the record of 14 written above
    // stays untouched.
    EXPECT_EQ(WriteSave(3), -1);
    EXPECT_EQ(File(), std::string("14 \0", 4));
    EXPECT_EQ(LoadSave(), 14);
    std::filesystem::remove(dir.root / "data/state0.dat.tmp");

    // No data folder at all: nothing is written, nothing breaks.
    std::filesystem::remove_all(dir.root / "data");
    EXPECT_EQ(WriteSave(5), -1);
    EXPECT_EQ(LoadSave(), 0);
}

// Without a folder for the save (a read-only home), deleting the save names
// why, not an empty path.
TEST_F(SaveTest, AWriteWithoutASaveFolderNamesWhy) {
    // An empty save path stands for having no save folder, and the reason set next is what the
    // error quotes in parentheses.
    SetSaveFilePath("");
    SetNoSaveReason("/ro/home/.local/share/quellbore cannot be made a folder: Read-only file system");
    testing::internal::CaptureStderr();
    EXPECT_EQ(WriteSave(0), -1);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "quellbore: the game could not be saved: there is no folder for the save "
              "(/ro/home/.local/share/quellbore cannot be made a folder: Read-only file system)\n");
    SetNoSaveReason(nullptr);
    SetSaveFilePath(nullptr);
}

}  // namespace
