// The one whole-file writer: links kept, planted names never written through.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "game/core/whole_file.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Writes through WriteWholeFile with ".new" as the temporary suffix and keeps only the ok flag.
bool Write(const std::string& path, const std::string& text) {
    return WriteWholeFile(path.c_str(), ".new", text.data(), text.size()).ok;
}

TEST(WholeFile, WritesAFreshFileAndReplacesAnOldOne) {
    TempFolder dir;
    ASSERT_TRUE(Write(dir / "a.ini", "one"));
    ASSERT_TRUE(Write(dir / "a.ini", "two"));
    EXPECT_EQ(ReadFile(dir / "a.ini"), "two");
    // A successful replace leaves nothing under the temporary name.
    EXPECT_FALSE(fs::exists(dir / "a.ini.new"));
}

TEST(WholeFile, ALinkedTargetStaysALinkWithItsFileUpdated) {
    TempFolder dir;
    fs::create_directory(dir / "dotfiles");
    { std::ofstream(dir / "dotfiles/a.ini") << "old"; }
    fs::create_symlink("dotfiles/a.ini", dir / "a.ini");  // relative, as dotfile managers make them
    // b.ini leads to a.ini, which leads relatively into dotfiles. The write must follow both hops
    // and replace only the final file, leaving both links in place.
    fs::create_symlink(dir / "a.ini", dir / "b.ini");      // and a chain of two
    ASSERT_TRUE(Write(dir / "b.ini", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "a.ini"));
    EXPECT_TRUE(fs::is_symlink(dir / "b.ini"));
    EXPECT_EQ(ReadFile(dir / "dotfiles/a.ini"), "new");
}

TEST(WholeFile, WhatStandsAtTheTemporaryNameIsNeverWrittenThrough) {
    TempFolder dir;
    { std::ofstream(dir / "victim") << "keep me"; }
    // A link planted at the temporary name must be removed and not opened, so the file it points
    // to keeps its text.
    fs::create_symlink(dir / "victim", dir / "a.ini.new");
    ASSERT_TRUE(Write(dir / "a.ini", "settings"));
    EXPECT_EQ(ReadFile(dir / "victim"), "keep me");
    EXPECT_EQ(ReadFile(dir / "a.ini"), "settings");

    // A folder at the temporary name is a failure that says so.
    fs::create_directory(dir / "b.ini.new");
    // A folder at the temporary name stops the write at removing it. The result names the step as
    // enum and as text, carries a nonzero error, and the target is never created.
    WholeFileResult r = WriteWholeFile((dir / "b.ini").c_str(), ".new", "x", 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failed, WholeFileRemoveOldTemporary);
    EXPECT_STREQ(r.step, "remove the old temporary file");
    EXPECT_NE(r.error, 0);
    EXPECT_FALSE(fs::exists(dir / "b.ini"));
}

TEST(WholeFile, ALinkLoopOrAnEmptyNameFails) {
    TempFolder dir;
    fs::create_symlink(dir / "y", dir / "x");
    // Two links pointing at each other never resolve, and the failure is reported at the
    // link-resolving step.
    fs::create_symlink(dir / "x", dir / "y");
    EXPECT_FALSE(Write(dir / "x", "loop"));
    WholeFileResult loop = WriteWholeFile((dir / "x").c_str(), ".new", "x", 1);
    EXPECT_EQ(loop.failed, WholeFileResolveLink);
    EXPECT_STREQ(loop.step, WholeFileStepText(WholeFileResolveLink));
    // An empty path fails at the create step.
    WholeFileResult empty = WriteWholeFile("", ".new", "x", 1);
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.failed, WholeFileCreate);
    // Step text for any value outside 0 to WholeFileStepCount minus 1 is an empty string, not an
    // out-of-range read.
    EXPECT_STREQ(WholeFileStepText(WholeFileStep(-1)), "");
    EXPECT_STREQ(WholeFileStepText(WholeFileStepCount), "");
}

}  // namespace
