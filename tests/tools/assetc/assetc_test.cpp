// The asset compiler itself: repeatable output, and broken sources refused
// without leaving a file behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kTool = std::string(QUELLBORE_BUILD_DIR) + "/assetc";
const std::string kAssets = std::string(QUELLBORE_SOURCE_DIR) + "/assets";

std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int RunTool(const std::string& mode, const fs::path& src, const fs::path& out) {
    std::string cmd = "'" + kTool + "' " + mode + " '" + src.string() + "' '" + out.string() + "' 2>/dev/null";
    return std::system(cmd.c_str());
}

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("assetc-test-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

// A few sources covering each writer: grids and copies (PNG), BMP, TGA,
// procedural drawing, a sound and the shortest music piece.
TEST(Assetc, SameSourcesGiveTheSameBytes) {
    struct Case {
        const char* mode;
        const char* source;
        const char* built;
    } cases[] = {
        {"picture", "pictures/enemy.pic", "enemy.dat"}, {"picture", "pictures/block.pic", "block.dat"},
        {"picture", "pictures/door.pic", "door.dat"},   {"picture", "pictures/back7.pic", "back7.dat"},
        {"sound", "sound/bom24.sfx", "sound/bom24.wav"}, {"music", "bgm/BGM004.mus", "bgm/BGM004.ogg"},
    };
    TempDir a, b;
    for (const Case& c : cases) {
        fs::path src = fs::path(kAssets) / c.source;
        ASSERT_EQ(RunTool(c.mode, src, a.path / "out"), 0) << c.source;
        ASSERT_EQ(RunTool(c.mode, src, b.path / "out"), 0) << c.source;
        std::string first = Bytes(a.path / "out");
        EXPECT_FALSE(first.empty()) << c.source;
        EXPECT_EQ(first, Bytes(b.path / "out")) << c.source;
        // The build used the same tool on the same sources.
        EXPECT_EQ(first, Bytes(fs::path(QUELLBORE_DATA_DIR) / c.built)) << c.source;
    }
}

TEST(Assetc, RefusesBrokenSourcesAndWritesNothing) {
    struct Case {
        const char* mode;
        const char* why;
        const char* text;
    } cases[] = {
        {"picture", "pure black is the transparent colour", "size 4 4\npalette\n  a 000000\nend\n"},
        {"picture", "near black would look transparent", "size 4 4\npalette\n  a 040204\nend\n"},
        {"picture", "colour not in the palette", "size 4 4\npalette\n  a 101010\nend\ngrid 0 0\nab\nend\n"},
        {"picture", "grid outside the picture", "size 2 2\npalette\n  a 101010\nend\ngrid 0 0\naaa\nend\n"},
        {"picture", "grid never closed", "size 2 2\npalette\n  a 101010\nend\ngrid 0 0\naa\n"},
        {"picture", "no size first", "palette\n  a 101010\nend\n"},
        {"picture", "unknown procedure", "size 8 8\nproc nothing 1 2\n"},
        {"picture", "scenery colour not in the palette", "size 8 8\nproc wisps 1 6 1 3 a b c d e\n"},
        {"picture", "scenery number that is not one", "size 8 8\nproc rays 4 x 3 1 8 90 30 101010\n"},
        {"picture", "a glow with no colour", "size 8 8\nproc glow 4 4 3 3\n"},
        {"sound", "no voice", "# only a comment\n"},
        {"sound", "absurd length", "voice wave=square f=440 len=99\n"},
        {"music", "voices of unequal length", "voice a square\nvoice b triangle\na: c4 d4\nb: c4\n"},
        {"music", "unclosed repeat", "voice a square\na: [c4 d4\n"},
        {"music", "unknown macro", "voice a square\na: $nothing\n"},
        {"music", "room beyond its range", "room 0.5 2\nvoice a square\na: c4\n"},
        {"music", "room without its mix", "room 0.5\nvoice a square\na: c4\n"},
    };
    TempDir t;
    for (const Case& c : cases) {
        fs::path src = t.path / "broken.src", out = t.path / "broken.out";
        {
            std::ofstream f(src, std::ios::binary);
            f << c.text;
        }
        EXPECT_NE(RunTool(c.mode, src, out), 0) << c.why;
        EXPECT_FALSE(fs::exists(out)) << c.why;
        EXPECT_FALSE(fs::exists(out.string() + ".tmp")) << c.why;
    }
}

// The level table beside an effect sets how loud it is built; an effect the
// table leaves out is refused rather than built at a level nobody chose.
TEST(Assetc, EffectsTakeTheirLevelFromTheTable) {
    TempDir t;
    const fs::path src = t.path / "beep.sfx", out = t.path / "beep.wav", table = t.path / "levels.txt";
    std::ofstream(src) << "voice wave=triangle f=440 len=0.3\n";
    // The loudest sample of a built 16-bit effect.
    auto peak = [&] {
        const std::string wav = Bytes(out);
        const size_t data = wav.find("data");
        int best = 0;
        for (size_t i = data + 8; data != std::string::npos && i + 1 < wav.size(); i += 2)
            best = std::max(best, std::abs(int(int16_t(uint8_t(wav[i]) | uint8_t(wav[i + 1]) << 8))));
        return best;
    };
    std::ofstream(table) << "other 0\n";
    EXPECT_NE(RunTool("sound", src, out), 0) << "an effect missing from the table";
    EXPECT_FALSE(fs::exists(out));
    std::ofstream(table) << "other 0\nbeep 0   # full\n";
    ASSERT_EQ(RunTool("sound", src, out), 0);
    const int full = peak();
    std::ofstream(table) << "beep -6\n";
    ASSERT_EQ(RunTool("sound", src, out), 0);
    EXPECT_NEAR(double(peak()) / full, 0.501, 0.005) << "6 dB under";
    std::ofstream(table) << "beep loud\n";
    EXPECT_NE(RunTool("sound", src, out), 0) << "a level that is not a number";
}
