/*
 * Runs the built quellbore-stage tool through the shell and checks its exit codes and the PNGs it
 * writes. One test writes a 320-row, 16-cell number file, renders it, and reads pixels back with
 * libpng's simplified API to find the spawn and hidden-block markers. Another checks that a source
 * and its compiled file render to identical bytes, and the last checks refusals. Each test is
 * skipped when the tool binary is absent and keeps its files in a TempWorkDir.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

const std::string Tool = std::string(QUELLBORE_BUILD_DIR) + "/tools/stage/quellbore-stage";

int RunTool(const std::string& args) {
    // The tool path is single-quoted so a build directory with spaces survives the shell, and all
    // output is discarded so only the exit status counts.
    const std::string command = "'" + Tool + "' " + args + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // A run killed by a signal maps to -1, which no real exit code (0..255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Rgb {
    int r, g, b;
};

TEST(StageTool, RendersTheWholeFieldWithSpawnsMarked) {
    if (!std::filesystem::exists(Tool)) GTEST_SKIP() << "quellbore-stage not built";
    TempWorkDir dir;
    // Ground under rows 0..9, an enemy (value 52) at row 3, cell 10; a boss
    // (99) at row 319, cell 15; a hidden block at row 7, cell 12.
    std::string text = "0 0\n";
    // After the "0 0" header, each row becomes one text line of 16 space-separated values.
    for (int r = 0; r < 320; ++r) {
        for (int p = 0; p < 16; ++p) {
            int v = 0;
            if (r < 10 && p == 0) v = 1;
            if (r == 3 && p == 5) v = 52;
            if (r == 319 && p == 0) v = 99;
            if (r == 7 && p == 3) v = 5;
            text += std::to_string(v) + (p == 15 ? "\n" : " ");
        }
    }
    dir.Write("s.dat", text);
    ASSERT_EQ(RunTool("render s.dat out.png --data data"), 0);

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir.root / "out.png").c_str()));
    // The image is 320 rows at 16 pixels each, giving a width of 5120, and 16 cells at 16 pixels
    // each, giving a height of 256.
    EXPECT_EQ(image.width, 5120u);
    EXPECT_EQ(image.height, 256u);
    // Setting the format after begin_read makes libpng convert to 8-bit RGB, so PNG_IMAGE_SIZE is
    // 5120 * 256 * 3 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    auto at = [&](int x, int y) {
        // Pixels are row-major at 3 bytes each; for example, (48, 160) starts at byte (160 * 5120
        // + 48) * 3.
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * 5120 + x) * 3];
        return Rgb{p[0], p[1], p[2]};
    };
    // The enemy's cell outline (cell 10: y 160..175) in red, the boss's in yellow.
    EXPECT_EQ(at(48, 160).r, 255);
    EXPECT_EQ(at(48, 160).b, 64);
    // Row 319 spans x 5104..5119, so (5119, 255) is the image's bottom-right pixel.
    EXPECT_EQ(at(16 * 319 + 15, 255).g, 220);
    EXPECT_EQ(at(16 * 319 + 15, 255).b, 0);
    // The hidden block, dotted cyan.
    EXPECT_EQ(at(112, 192).r, 0);
    EXPECT_EQ(at(112, 192).b, 255);
    // Without pictures everything else stays black.
    EXPECT_EQ(at(2000, 100).r + at(2000, 100).g + at(2000, 100).b, 0);
}

// A source is drawn as its compiled stage is, not read as numbers into an
// empty field.
TEST(StageTool, RendersASourceAsItsCompiledStage) {
    if (!std::filesystem::exists(Tool)) GTEST_SKIP() << "quellbore-stage not built";
    TempWorkDir dir;
    std::string source = "# two forms\nStageKind 0\nGroundRow 0\nmap\n";
    for (int line = 0; line < 13; ++line) source += "\n";
    source += "....a.....*....H....D\n" + std::string(320, '#') + "\n" + std::string(320, '#') + "\n";
    dir.Write("s.txt", source);
    ASSERT_EQ(RunTool("compile s.txt s.dat"), 0);
    ASSERT_EQ(RunTool("render s.txt from-source.png --data data --strips 24"), 0);
    ASSERT_EQ(RunTool("render s.dat from-file.png --data data --strips 24"), 0);
    const std::vector<unsigned char> fromSource = ReadFileBytes((dir.root / "from-source.png").string());
    EXPECT_GT(fromSource.size(), 0u);
    // The two files must match byte for byte, so a source must reach the same pixels and the same
    // PNG encoding as its compiled file.
    EXPECT_EQ(fromSource, ReadFileBytes((dir.root / "from-file.png").string()));
    dir.Write("bad.txt", "StageKind 0\nGroundRow 0\nmap\n" + std::string(3, '?') + "\n");
    // Exit code 1 rejects the input, and no picture may be left behind.
    EXPECT_EQ(RunTool("render bad.txt bad.png --data data"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.root / "bad.png"));
}

TEST(StageTool, RefusesWhatItCannotRead) {
    if (!std::filesystem::exists(Tool)) GTEST_SKIP() << "quellbore-stage not built";
    TempWorkDir dir;
    EXPECT_EQ(RunTool("render missing.dat out.png --data data"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.root / "out.png"));
    // Usage errors give exit code 2, kept apart from code 1 for unreadable input.
    EXPECT_EQ(RunTool("render only-one-argument"), 2);
    EXPECT_EQ(RunTool("render a.dat b.png --data"), 2);
    EXPECT_EQ(RunTool("no-such-command"), 2);
    dir.Write("s.dat", "0 0\n");
    EXPECT_EQ(RunTool("render s.dat out.png --data no-such-folder"), 1);
}

}  // namespace
