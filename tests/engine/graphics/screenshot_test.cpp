// Pictures of the frame (F12): the key's request, the copy taken at the
// call and written on a worker, names that never overwrite, and failures
// told as outcomes.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/graphics/graphics_env.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Outcomes(std::vector<int>* kinds) {
    std::vector<std::string> texts;
    char text[4400];
    for (int kind; (kind = TakeScreenshotOutcome(text, sizeof text)) != 0;) {
        kinds->push_back(kind);
        texts.push_back(text);
    }
    return texts;
}

// The picture's size and its pixel at (0, 0) as RGB; false when it is no PNG.
bool ReadPicture(const fs::path& path, int* width, int* height, uint8_t rgb[3]) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
    *width = (int)image.width;
    *height = (int)image.height;
    for (int i = 0; i < 3; ++i) rgb[i] = pixels[(size_t)i];
    return true;
}

}  // namespace

TEST(Screenshot, F12IsTakenOncePerPress) {
    EXPECT_EQ(TakeScreenshotRequest(), 0);
    HeadlessPressScreenshotKey();
    HeadlessPressScreenshotKey();  // twice before the pump: one picture
    ProcessWindowMessages();
    EXPECT_EQ(TakeScreenshotRequest(), 1);
    EXPECT_EQ(TakeScreenshotRequest(), 0);
}

// The frame as it was at the call, though the screen changes at once; a
// second picture of the same second gets a name of its own. The call
// returns well inside a frame: the encoding is the worker's.
TEST(Screenshot, TheFrameIsCopiedAtTheCallAndWrittenBesideTheOthers) {
    TempFolder folder("quellbore-shot-");
    FillScreen((uint16_t)PackColor(255, 0, 0));
    long long fastest = 1LL << 60;
    for (int i = 0; i < 2; ++i) {
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(BeginScreenshot(folder.path.c_str(), "stem"), 0);
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        fastest = std::min(fastest, (long long)took.count());
        FillScreen((uint16_t)PackColor(0, 0, 255));
    }
    RecordProperty("begin_microseconds", (int)fastest);
    EXPECT_LT(fastest, 8000) << "starting a picture should cost a small part of a frame";
    FinishScreenshots();
    std::vector<int> kinds;
    std::vector<std::string> texts = Outcomes(&kinds);
    ASSERT_EQ(kinds, (std::vector<int>{1, 1}));
    const fs::path first = fs::path(folder.path) / "stem.png", second = fs::path(folder.path) / "stem-2.png";
    EXPECT_TRUE((texts[0] == first.string() && texts[1] == second.string()) ||
                (texts[0] == second.string() && texts[1] == first.string()))
        << texts[0] << " " << texts[1];
    struct Expect { fs::path path; uint8_t r, b; } expects[] = {{first, 255, 0}, {second, 0, 255}};
    for (const Expect& e : expects) {
        int w = 0, h = 0;
        uint8_t rgb[3] = {};
        ASSERT_TRUE(ReadPicture(e.path, &w, &h, rgb)) << e.path;
        EXPECT_EQ(w, 256);
        EXPECT_EQ(h, 256);
        EXPECT_EQ(rgb[0], e.r) << e.path;
        EXPECT_EQ(rgb[2], e.b) << e.path;
    }
}

TEST(Screenshot, AFolderThatCannotBeWrittenIsAFailedOutcomeThatSaysWhy) {
    TempFolder folder("quellbore-shot-");
    const fs::path missing = fs::path(folder.path) / "gone";
    ASSERT_EQ(BeginScreenshot(missing.c_str(), "stem"), 0);
    FinishScreenshots();
    std::vector<int> kinds;
    std::vector<std::string> texts = Outcomes(&kinds);
    ASSERT_EQ(kinds, (std::vector<int>{-1}));
    EXPECT_NE(texts[0].find((missing / "stem.png").string()), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("No such file"), std::string::npos) << texts[0];
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(BeginScreenshot(nullptr, "stem"), -1);
}
