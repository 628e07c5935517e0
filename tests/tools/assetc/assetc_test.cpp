// The asset compiler itself: repeatable output, and broken sources refused
// without leaving a file behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/decoded_sound.h"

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

// The samples of a built 16-bit mono effect, as fractions of full scale.
std::vector<double> Samples(const fs::path& wav) {
    const std::string b = Bytes(wav);
    std::vector<double> x;
    const size_t data = b.find("data");
    for (size_t i = data + 8; data != std::string::npos && i + 1 < b.size(); i += 2)
        x.push_back(int16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8) / 32768.0);
    return x;
}

// Amplitude of one frequency over seconds [from, to) of a 44100 Hz signal
// (a single DFT bin, Hann window).
double Tone(const std::vector<double>& x, double freq, double from, double to) {
    const size_t a = size_t(from * 44100), b = std::min(x.size(), size_t(to * 44100));
    double re = 0, im = 0, wsum = 0;
    for (size_t i = a; i < b; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i - a) / double(b - a));
        re += x[i] * w * std::cos(2 * M_PI * freq * double(i) / 44100);
        im += x[i] * w * std::sin(2 * M_PI * freq * double(i) / 44100);
        wsum += w;
    }
    return 2 * std::hypot(re, im) / wsum;
}

// RMS over seconds [from, to).
double Rms(const std::vector<double>& x, double from, double to) {
    const size_t a = size_t(from * 44100), b = std::min(x.size(), size_t(to * 44100));
    double s = 0;
    for (size_t i = a; i < b; ++i) s += x[i] * x[i];
    return std::sqrt(s / double(std::max<size_t>(1, b - a)));
}

// A key heard as one partial standing over another: the first tone (Hz,
// over seconds from..to) more than `factor` times the second.
struct PartialCase {
    const char* why;
    const char* text;
    double freq, from, to, otherFreq, otherFrom, otherTo, factor;
};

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
        {"picture", "a ground row with an argument too many",
         "size 304 16\nproc groundrow 0 3 101010 202020 303030 404040 505050 606060 707070 808080\n"},
        {"picture", "a ground style that does not exist",
         "size 304 16\nproc groundrow 0 7 101010 202020 303030 404040 505050 606060\n"},
        {"sound", "no voice", "# only a comment\n"},
        {"sound", "absurd length", "voice wave=square f=440 len=99\n"},
        {"sound", "a slide with no corner to slide from", "voice wave=saw f=110 len=0.2 cutto=900\n"},
        {"sound", "a resonance that would run away", "voice wave=saw f=110 len=0.2 cut=900 q=0\n"},
        {"sound", "a flutter deeper than silence", "voice wave=sine f=440 len=0.2 trem=8 tremdepth=1.5\n"},
        {"sound", "a negative decay", "voice wave=sine f=440 len=0.2 decay=-1\n"},
        {"sound", "a modulator on a pulse", "voice wave=square f=440 len=0.2 fm=2 index=1\n"},
        {"sound", "a bend with no time", "voice wave=sine f=440 len=0.2 bend=12 bendtime=0\n"},
        {"sound", "a room without its mix", "room 0.3\nvoice wave=sine f=440 len=0.2\n"},
        {"sound", "a slope of neither two nor four poles", "voice wave=saw f=110 len=0.2 cut=900 poles=3\n"},
        {"sound", "a steeper slope with no corner", "voice wave=saw f=110 len=0.2 poles=4\n"},
        {"music", "voices of unequal length", "voice a square\nvoice b triangle\na: c4 d4\nb: c4\n"},
        {"music", "unclosed repeat", "voice a square\na: [c4 d4\n"},
        {"music", "unknown macro", "voice a square\na: $nothing\n"},
        {"music", "a kit that does not exist", "voice d drums kit=jazz\nd: k4\n"},
        {"music", "a kit trait beyond its range", "voice d drums tone=5\nd: k4\n"},
        {"music", "a kit trait that is not a number", "voice d drums decay=long\nd: k4\n"},
        {"music", "a kit on a voice that is not drums", "voice a square kit=hard\na: c4\n"},
        {"music", "a kit's top above its range", "voice d drums top=30000\nd: h4\n"},
        {"music", "room beyond its range", "room 0.5 2\nvoice a square\na: c4\n"},
        {"music", "room without its mix", "room 0.5\nvoice a square\na: c4\n"},
        {"music", "a modulator on a saw", "voice a saw fm=2 index=1\na: c4\n"},
        {"music", "a section with nothing to part it", "voice a saw unison=3\na: c4\n"},
        {"music", "a send to a hall the piece lacks", "voice a saw verb=0.5\na: c4\n"},
        {"music", "a hall too short to be one", "hall 0.1\nvoice a saw verb=0.5\na: c4\n"},
        {"music", "a hall with no length", "hall\nvoice a saw\na: c4\n"},
        {"music", "a plucked string with a modulator", "voice a sine pluck=0.5 fm=1 index=1\na: c4\n"},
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

// A ground row's glow lights only the seams just under an open top: the
// tiles buried on every side and everything outside those rows stay as
// they are without it.
TEST(Assetc, GroundGlowLightsOnlyTheSeamsUnderAnOpenTop) {
    const std::string row = "size 304 16\nformat tga\nproc groundrow 0 3 08060c 1a1424 2c2440 54466e b8402e f08850";
    TempDir t;
    auto build = [&](const std::string& text, const char* name) {
        fs::path src = t.path / (std::string(name) + ".pic"), out = t.path / name;
        std::ofstream(src, std::ios::binary) << text;
        EXPECT_EQ(RunTool("picture", src, out), 0) << name;
        return Bytes(out);
    };
    std::string plain = build(row + "\n", "plain"), glowing = build(row + " d8582e\n", "glowing");
    ASSERT_GE(plain.size(), 18u + 304u * 16u * 3u);
    ASSERT_EQ(glowing.size(), plain.size());
    // Uncompressed TGA after an 18-byte header, rows stored bottom up.
    auto differs = [&](int x, int y) {
        size_t at = 18 + (size_t(15 - y) * 304 + size_t(x)) * 3;
        return plain.compare(at, 3, glowing, at, 3) != 0;
    };
    int lit = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 304; ++x) {
            if (!differs(x, y)) continue;
            int variant = x / 16;  // the neighbour variants with nothing above them
            EXPECT_TRUE(variant == 1 || variant == 2 || variant == 6 || variant == 8 || variant == 9 ||
                        variant == 12 || variant == 14 || variant == 15)
                << "variant " << variant << " has ground above it";
            EXPECT_TRUE(y >= 5 && y <= 9) << "row " << y;
            ++lit;
        }
    EXPECT_GT(lit, 0);
}

namespace {

// One ground style's row (16 variants and the rest, 304 x 16) drawn as an
// uncompressed TGA, for tests that look at single pixels.
std::string GroundRowTga(TempDir& t, int style, const char* name, const char* colours) {
    fs::path src = t.path / (std::string(name) + ".pic"), out = t.path / name;
    std::ofstream(src, std::ios::binary) << "size 304 16\nformat tga\nproc groundrow 0 " << style << " " << colours << "\n";
    EXPECT_EQ(RunTool("picture", src, out), 0) << name;
    std::string img = Bytes(out);
    // a short file fails here and reads as air below, never past its end
    const size_t whole = 18u + 304u * 16u * 3u;
    EXPECT_GE(img.size(), whole) << name;
    if (img.size() < whole) img.resize(whole, '\0');
    return img;
}

// Whether a pixel of such a row is air: the TGA's rows follow an 18-byte
// header bottom up, and pure black is the transparent key.
bool GroundRowAir(const std::string& img, int variant, int x, int y) {
    size_t at = 18 + (size_t(15 - y) * 304 + size_t(variant * 16 + x)) * 3;
    return img.compare(at, 3, std::string(3, '\0')) == 0;
}

}  // namespace

// Harbour ground keeps air where its shapes stand free: a one-row deck has
// air under its beam, a one-cell column is a piling with air at both sides,
// while a buried quay tile and every other style's tiles stay solid there.
TEST(Assetc, HarbourDecksAndPilingsLeaveAirAroundThem) {
    TempDir t;
    const char* colours = "3a2410 8a6030 c09050 e0b878 d8a860 f4d898";
    const std::string harbour = GroundRowTga(t, 2, "harbour", colours), rock = GroundRowTga(t, 1, "rock", colours);
    auto air = GroundRowAir;
    struct Case {
        int variant, x, y;
        bool harbourAir;
        const char* what;
    };
    const Case cases[] = {
        {6, 8, 15, true, "under a deck"},          {6, 8, 2, false, "a deck's planks"},
        {14, 8, 14, true, "under a deck's end"},   {1, 8, 14, true, "under a lone plank"},
        {7, 1, 8, true, "beside a piling"},        {7, 14, 8, true, "beside a piling, right"},
        {7, 8, 8, false, "a piling's body"},       {13, 1, 4, true, "beside a hanging piling"},
        {12, 14, 12, true, "beside a piling's cap"}, {0, 8, 15, false, "a buried quay tile"},
        {2, 8, 15, false, "a quay's deck over ground"}, {3, 1, 8, false, "a quay's underside"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(air(harbour, c.variant, c.x, c.y), c.harbourAir) << c.what;
        // Rock has no timber: only its ragged underside may open, never its sides.
        if (c.variant == 7 || c.variant == 13 || c.variant == 12)
            EXPECT_FALSE(air(rock, c.variant, c.x, c.y)) << "rock: " << c.what;
    }
}

// Crypt stone is masonry through and through: no timber, no ragged
// underside, no cover spilling down its sides, so every tile, however
// open, is solid stone inside its outline; earth, for contrast, hangs
// roots under an open underside.
TEST(Assetc, CryptStoneIsSolidMasonryInEveryVariant) {
    TempDir t;
    const char* colours = "0c0e10 2a2e32 4a4f52 70756e 9a9a8c c8c6b4";
    const std::string crypt = GroundRowTga(t, 5, "crypt", colours), earth = GroundRowTga(t, 0, "earth", colours);
    auto air = GroundRowAir;
    int earthHoles = 0;
    for (int variant = 0; variant < 16; ++variant)
        for (int y = 1; y < 15; ++y)
            for (int x = 1; x < 15; ++x) {
                EXPECT_FALSE(air(crypt, variant, x, y)) << "variant " << variant << " at " << x << "," << y;
                earthHoles += air(earth, variant, x, y);
            }
    EXPECT_GT(earthHoles, 0);
}

// A ground style and the six colours it is drawn in.
struct GroundColours {
    int style;
    const char* colours;
};

// A wide mass of ground repeats its buried tile (ground on all four sides,
// variant 0), so that tile must sit back: solid, and a step darker than the
// body of a tile under open air (variant 2), whose lit top the player stands
// on. Each style with its own world's colours; a harbour's open top is a
// deck of dark timber over its pale quay stone, so there only solidity holds.
TEST(Assetc, BuriedGroundIsSolidAndDarkerThanTheSurface) {
    TempDir t;
    const GroundColours cases[] = {
        {0, "2a1a10 6b4226 8f5a32 b07a48 3e9a2e 7cd04a"}, {1, "1c1618 42393c 5e5358 867a7e 9a8e8a c4b8ae"},
        {2, "3a2410 8a6030 c09050 e0b878 d8a860 f4d898"}, {3, "100818 24142e 3c2448 6c4a7c d8d0b8 f4f0e0"},
        {4, "162840 3a6a9a 6298c8 9ccbea e8f4fc ffffff"}, {5, "0c0e10 2a2e32 4a4f52 70756e 9a9a8c c8c6b4"},
        {6, "240c0a 5a2420 7a382a a05438 c8862a f0c050"},
    };
    for (const GroundColours& c : cases) {
        const std::string name = "style" + std::to_string(c.style);
        const std::string img = GroundRowTga(t, c.style, name.c_str(), c.colours);
        // Mean brightness of a block of one variant (TGA stores blue, green, red).
        auto mean = [&](int variant, int y0, int y1) {
            double sum = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < 16; ++x) {
                    size_t at = 18 + (size_t(15 - y) * 304 + size_t(variant * 16 + x)) * 3;
                    sum += 0.11 * uint8_t(img[at]) + 0.59 * uint8_t(img[at + 1]) + 0.30 * uint8_t(img[at + 2]);
                }
            return sum / ((y1 - y0) * 16);
        };
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) EXPECT_FALSE(GroundRowAir(img, 0, x, y)) << name << " at " << x << "," << y;
        if (c.style != 2) EXPECT_LT(mean(0, 0, 16), mean(2, 5, 12)) << name;
    }
}

// The buried tile fills whole masses, so it must be calm: its brightness
// spread small beside a surface tile's (variant 2), or a wall prints a grid
// every tile. A wall tile open on its left (variant 4) keeps the bedrock's
// detail in a rim along that side and is calm toward its buried side.
TEST(Assetc, BuriedGroundIsCalmAndItsOpenSidesKeepTheDetail) {
    TempDir t;
    const GroundColours cases[] = {
        {1, "1c1618 42393c 5e5358 867a7e 9a8e8a c4b8ae"}, {2, "3a2410 8a6030 c09050 e0b878 d8a860 f4d898"},
        {3, "100818 24142e 3c2448 6c4a7c d8d0b8 f4f0e0"}, {4, "162840 3a6a9a 6298c8 9ccbea e8f4fc ffffff"},
        {2, "1a1c24 3e4452 5c6474 8a93a6 6e7a8e a4aec0"},  // the grey quay
    };
    for (const GroundColours& c : cases) {
        const std::string name = "calm" + std::to_string(&c - cases);
        const std::string img = GroundRowTga(t, c.style, name.c_str(), c.colours);
        // Brightness spread (max - min) over a block of one variant.
        auto spread = [&](int variant, int x0, int x1, int y0, int y1) {
            double lo = 1e9, hi = -1e9;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    size_t at = 18 + (size_t(15 - y) * 304 + size_t(variant * 16 + x)) * 3;
                    double l = 0.11 * uint8_t(img[at]) + 0.59 * uint8_t(img[at + 1]) + 0.30 * uint8_t(img[at + 2]);
                    lo = std::min(lo, l);
                    hi = std::max(hi, l);
                }
            return hi - lo;
        };
        double buried = spread(0, 0, 16, 0, 16);
        EXPECT_LT(buried, 24.0) << name;
        EXPECT_LT(buried * 2, spread(2, 1, 15, 5, 12)) << name;
        EXPECT_GT(spread(4, 2, 5, 1, 15), buried) << name << ": the rim by an open side";
        EXPECT_LT(spread(4, 10, 16, 0, 16), 24.0) << name << ": toward the buried side";
    }
}

// Autumn loam is a material of its own, not earth in other colours: with
// one palette the two styles' buried tiles differ over much of the tile.
TEST(Assetc, AutumnLoamIsNotEarthRecoloured) {
    TempDir t;
    const char* colours = "240c0a 5a2420 7a382a a05438 c8862a f0c050";
    const std::string loam = GroundRowTga(t, 6, "loam", colours), earth = GroundRowTga(t, 0, "earth", colours);
    int differ = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            size_t at = 18 + (size_t(15 - y) * 304 + size_t(x)) * 3;
            differ += loam.compare(at, 3, earth, at, 3) != 0;
        }
    EXPECT_GT(differ, 64);
}

// The level table beside an effect sets how loud it is built; an effect the
// table leaves out is refused rather than built at a level nobody chose.
TEST(Assetc, EffectsTakeTheirLevelFromTheTable) {
    TempDir t;
    const fs::path src = t.path / "beep.sfx", out = t.path / "beep.wav", table = t.path / "levels.txt";
    std::ofstream(src) << "voice wave=triangle f=440 len=0.3\n";
    // The loudest sample of a built effect.
    auto peak = [&] {
        double best = 0;
        for (double v : Samples(out)) best = std::max(best, std::fabs(v));
        return best;
    };
    std::ofstream(table) << "other 0\n";
    EXPECT_NE(RunTool("sound", src, out), 0) << "an effect missing from the table";
    EXPECT_FALSE(fs::exists(out));
    std::ofstream(table) << "other 0\nbeep 0   # full\n";
    ASSERT_EQ(RunTool("sound", src, out), 0);
    const double full = peak();
    std::ofstream(table) << "beep -6\n";
    ASSERT_EQ(RunTool("sound", src, out), 0);
    EXPECT_NEAR(peak() / full, 0.501, 0.005) << "6 dB under";
    std::ofstream(table) << "beep loud\n";
    EXPECT_NE(RunTool("sound", src, out), 0) << "a level that is not a number";
}

// The shaping keys of an effect's voice do what the sources rely on: a
// high-pass takes out a low tone, a resonant corner lifts the partials at
// it, a sliding corner opens the sound up, an exponential decay lets a note
// ring out, a flutter reaches silence at full depth, a stepped sweep holds
// its first pitch, a pitch kick falls back to the note, a modulator and
// saturation add partials, and a room rings on after the voices.
TEST(Assetc, EffectVoicesAreShapedByTheirKeys) {
    TempDir t;
    const fs::path src = t.path / "v.sfx", out = t.path / "v.wav";
    std::ofstream(t.path / "levels.txt") << "v -6\n";
    auto build = [&](const std::string& text) {
        std::ofstream(src) << text;
        EXPECT_EQ(RunTool("sound", src, out), 0) << text;
        return Samples(out);
    };
    std::vector<double> x = build("voice wave=sine f=150 len=0.3 hp=2000\nvoice wave=sine f=3000 len=0.3 hp=2000\n");
    EXPECT_LT(Tone(x, 150, 0.05, 0.25), 0.05 * Tone(x, 3000, 0.05, 0.25)) << "high-pass";
    x = build("voice wave=triangle f=440 len=0.6 a=0.001 d=0 s=1 r=0.01 decay=0.05\n");
    EXPECT_LT(Rms(x, 0.3, 0.4), 0.05 * Rms(x, 0.0, 0.1)) << "decay";
    x = build("voice wave=sine f=440 len=0.5 trem=10 tremdepth=1\n");
    double quietest = 1, loudest = 0;
    for (double at = 0.1; at < 0.4; at += 0.005) {
        quietest = std::min(quietest, Rms(x, at, at + 0.005));
        loudest = std::max(loudest, Rms(x, at, at + 0.005));
    }
    EXPECT_LT(quietest, 0.05 * loudest) << "flutter";
    const PartialCase partials[] = {
        // A 100 Hz saw's 15th partial against its 7th: under 0.3 with a
        // plain corner at 1500 Hz, far over it when the corner rings.
        {"resonance", "voice wave=saw f=100 len=0.4 cut=1500 q=10\n", 1500, 0.05, 0.35, 700, 0.05, 0.35, 1.5},
        {"sliding corner", "voice wave=saw f=100 len=0.6 cut=300 cutto=4000\n", 2000, 0.45, 0.55, 2000, 0.05, 0.15, 10},
        {"stepped sweep", "voice wave=sine f=500 to=1000 len=1 quant=2\n", 500, 0.05, 0.45, 600, 0.05, 0.45, 5},
        // A pitch kick starts an octave up and is back at the note within a
        // few of its time constants.
        {"bend at the start", "voice wave=sine f=400 len=0.5 a=0.001 d=0 s=1 bend=12 bendtime=0.02\n", 780, 0, 0.012,
         400, 0, 0.012, 3},
        {"bend settled", "voice wave=sine f=400 len=0.5 a=0.001 d=0 s=1 bend=12 bendtime=0.02\n", 400, 0.2, 0.45, 800,
         0.2, 0.45, 20},
        // A modulator at a quarter of the pitch puts sidebands 100 Hz either
        // side of it (about 0.44 of the carrier at index 1), which a plain
        // sine lacks.
        {"fm sidebands", "voice wave=sine f=400 len=0.5 a=0.001 d=0 s=1 fm=0.25 index=1\n", 500, 0.05, 0.45, 400, 0.05,
         0.45, 0.3},
        // Saturation adds odd partials to a pure tone.
        {"drive", "voice wave=sine f=300 len=0.5 a=0.001 d=0 s=1 drive=4\n", 900, 0.05, 0.45, 300, 0.05, 0.45, 0.1},
    };
    for (const auto& c : partials) {
        x = build(c.text);
        EXPECT_GT(Tone(x, c.freq, c.from, c.to), c.factor * Tone(x, c.otherFreq, c.otherFrom, c.otherTo)) << c.why;
    }
    // Four poles leave the pass band as two do and fall twice as steeply
    // above the corner: a 100 Hz saw's 30th partial against its 3rd lies
    // about 19 dB lower, even when the corner slides.
    for (const char* slide : {"", " cutto=1200"}) {
        auto partials = [&](const char* poles) {
            x = build(std::string("voice wave=saw f=100 len=0.4 a=0.001 d=0 s=1 cut=1000") + slide + poles + "\n");
            return std::pair{Tone(x, 3000, 0.05, 0.35) / Tone(x, 300, 0.05, 0.35),
                             Tone(x, 300, 0.05, 0.35) / Tone(x, 100, 0.05, 0.35)};
        };
        const auto [top2, pass2] = partials("");
        const auto [top4, pass4] = partials(" poles=4");
        EXPECT_GT(20 * std::log10(top2 / top4), 14) << "four poles" << slide;
        EXPECT_NEAR(pass4, pass2, 0.05 * pass2) << "four poles in the pass band" << slide;
    }
    // A room lengthens the effect and rings on after the voice has stopped,
    // then dies away to silence at the end.
    x = build("voice wave=square f=1000 len=0.1 a=0.001 d=0 s=1 r=0.005\nroom 0.3 0.6\n");
    ASSERT_GT(x.size(), size_t(0.4 * 44100)) << "room tail";
    EXPECT_GT(Rms(x, 0.12, 0.2), 0.01 * Rms(x, 0.02, 0.09)) << "room rings";
    EXPECT_LT(Rms(x, double(x.size()) / 44100 - 0.03, double(x.size()) / 44100), 0.01 * Rms(x, 0.02, 0.09))
        << "room dies away";
}

// The keys that give a music voice its instrument: each is heard as one
// partial standing over another (left channel, a 440 Hz note held from 0
// to 0.9 s, then 1 s of rest).
TEST(Assetc, MusicVoicesAreShapedByTheirKeys) {
    TempDir t;
    const fs::path src = t.path / "v.mus", out = t.path / "v.ogg";
    auto build = [&](const std::string& voice, const std::string& notes) {
        std::ofstream(src) << "tempo 120\nvoice a " << voice << "\na: " << notes << "\n";
        EXPECT_EQ(RunTool("music", src, out), 0) << voice;
        DecodedSound d;
        std::string why;
        EXPECT_TRUE(DecodeSoundFile(out.string(), d, why)) << why;
        std::vector<double> x;
        for (size_t i = 0; i < d.Frames(); ++i) x.push_back(d.At(i, 0));
        return x;
    };
    // Mean amplitude over a band of bins, steadier than one bin for noise.
    auto band = [](const std::vector<double>& x, double lo, double hi, double from, double to) {
        double sum = 0;
        int bins = 0;
        for (double f = lo; f <= hi; f += 25, ++bins) sum += Tone(x, f, from, to);
        return sum / bins;
    };
    const PartialCase partials[] = {
        // A modulator at the pitch puts partials at its multiples; they die
        // away over fmdecay down to what fmsus keeps.
        {"fm strike", "sine fm=1 index=2 fmdecay=10 fmsus=1", 880, 0.1, 0.8, 440, 0.1, 0.8, 0.3},
        {"fm mellows", "sine fm=1 index=2 fmdecay=0.03", 440, 0.5, 0.8, 880, 0.5, 0.8, 20},
        {"drive", "sine drive=4", 1320, 0.1, 0.8, 440, 0.1, 0.8, 0.1},
        {"sub-octave", "sine sub=1", 220, 0.1, 0.8, 440, 0.1, 0.8, 0.5},
        // Three oscillators spread over a semitone: the middle one sounds,
        // which a pair lacks.
        {"unison", "sine detune=100 unison=3", 452.9, 0.05, 0.85, 440, 0.05, 0.85, 0.5},
        {"a pair", "sine detune=100", 466.2, 0.05, 0.85, 452.9, 0.05, 0.85, 5},
        // Transposing moves every note by its semitones.
        {"an octave up", "sine transpose=12", 880, 0.1, 0.8, 440, 0.1, 0.8, 20},
        {"an octave down", "sine transpose=-12", 220, 0.1, 0.8, 440, 0.1, 0.8, 20},
    };
    for (const auto& c : partials) {
        const std::vector<double> x = build(c.text, "a2 r2");
        EXPECT_GT(Tone(x, c.freq, c.from, c.to), c.factor * Tone(x, c.otherFreq, c.otherFrom, c.otherTo)) << c.why;
    }
    // A chiff is air at the attack, a breath air under the whole note; the
    // plain tone has neither.
    std::vector<double> x = build("sine a=0.001 d=0 s=1 chiff=2 chifftime=0.02", "a2 r2");
    EXPECT_GT(band(x, 2500, 3500, 0.0, 0.03), 5 * band(x, 2500, 3500, 0.4, 0.43)) << "chiff";
    const double plain = band(build("sine", "a2 r2"), 2500, 3500, 0.1, 0.8);
    EXPECT_GT(band(build("sine breath=0.5", "a2 r2"), 2500, 3500, 0.1, 0.8), 5 * plain) << "breath";
    // Saturating a narrow pulse bends it off centre; none of that offset
    // may linger after the note (the loop's mean taken out over its rests).
    x = build("square duty=0.125 drive=4", "a2 r2");
    EXPECT_LT(Rms(x, 1.4, 1.9), 0.01 * Rms(x, 0.1, 0.8)) << "drive leaves no offset";
    // An accent opens the filter: the loud note's fourth partial stands
    // higher over its fundamental than the soft note's.
    x = build("saw cut=100 cutenv=3000 cutdecay=10", "v15 a2 v3 a2");
    EXPECT_GT(Tone(x, 1760, 0.1, 0.8) / Tone(x, 440, 0.1, 0.8), 1.5 * Tone(x, 1760, 1.1, 1.8) / Tone(x, 440, 1.1, 1.8))
        << "accent";
}

// The string, the ensemble and the hall: a plucked string sounds at its
// note and dulls as it rings, a drifting voice leaves its exact pitch, and
// a hall rings on after the note (on both sides, unalike) and round the
// loop into its start.
TEST(Assetc, MusicStringsEnsemblesAndHall) {
    TempDir t;
    const fs::path src = t.path / "v.mus", out = t.path / "v.ogg";
    DecodedSound d;
    auto build = [&](const std::string& head, const std::string& voice, const std::string& notes) {
        std::ofstream(src) << "tempo 120\n" << head << "voice a " << voice << "\na: " << notes << "\n";
        EXPECT_EQ(RunTool("music", src, out), 0) << voice;
        std::string why;
        EXPECT_TRUE(DecodeSoundFile(out.string(), d, why)) << why;
        std::vector<double> x;
        for (size_t i = 0; i < d.Frames(); ++i) x.push_back(d.At(i, 0));
        return x;
    };
    // Strings from low to high stay in tune: the loop filter's delay is
    // taken off the line (a semitone flat or sharp would show here).
    for (const char* note : {"o2 a2 r2", "o4 a2 r2", "o6 a2 r2"}) {
        const double f = note[1] == '2' ? 110 : note[1] == '4' ? 440 : 1760;
        const std::vector<double> x = build("", "sine pluck=0.6 a=0.001 d=0 s=1", note);
        EXPECT_GT(Tone(x, f, 0.02, 0.4), 5 * Tone(x, f * 1.0595, 0.02, 0.4)) << note << " not flat";
        EXPECT_GT(Tone(x, f, 0.02, 0.4), 5 * Tone(x, f / 1.0595, 0.02, 0.4)) << note << " not sharp";
    }
    // A bright pick mellows: its fifth partial falls faster than its note.
    std::vector<double> x = build("", "sine pluck=1 a=0.001 d=0 s=1", "a2 r2");
    EXPECT_GT(Tone(x, 2200, 0.0, 0.1) / Tone(x, 440, 0.0, 0.1), 3 * Tone(x, 2200, 0.6, 0.85) / Tone(x, 440, 0.6, 0.85))
        << "string mellows";
    EXPECT_GT(Tone(x, 2200, 0.0, 0.1), 0.05 * Tone(x, 440, 0.0, 0.1)) << "a bright pick has a top";
    // Drift pulls a held sine off its pitch; without it the pitch stays put.
    const double steady = Tone(build("", "sine", "a2 r2"), 440, 0.05, 0.85);
    EXPECT_LT(Tone(build("", "sine drift=50", "a2 r2"), 440, 0.05, 0.85), 0.5 * steady) << "drift";
    // A short note: dry, it is gone 100 ms after; in a hall it rings on.
    const std::vector<double> dry = build("hall 2\n", "sine a=0.001 d=0 s=1 r=0.01", "a16 r16 r8 r4 r2 r1");
    const std::vector<double> wet = build("hall 2\n", "sine a=0.001 d=0 s=1 r=0.01 verb=1", "a16 r16 r8 r4 r2 r1");
    EXPECT_LT(Rms(dry, 0.3, 0.8), 0.001 * Rms(dry, 0.0, 0.1)) << "dry";
    EXPECT_GT(Rms(wet, 0.3, 0.8), 0.03 * Rms(wet, 0.0, 0.1)) << "hall rings";
    EXPECT_LT(Rms(wet, 1.6, 2.0), 0.5 * Rms(wet, 0.3, 0.8)) << "hall dies away";
    double same = 0, apart = 0;
    for (size_t i = size_t(0.3 * 44100); i < size_t(0.8 * 44100); ++i) {
        same += d.At(i, 0) * d.At(i, 0) + d.At(i, 1) * d.At(i, 1);
        apart += (d.At(i, 0) - d.At(i, 1)) * (d.At(i, 0) - d.At(i, 1));
    }
    EXPECT_GT(apart, 0.5 * same) << "the tail differs between the sides";
    // A note at the loop's end rings on over its start.
    x = build("hall 2\n", "sine a=0.001 d=0 s=1 r=0.01 verb=1", "r1 r2 r4 r8 a16 r16");
    EXPECT_GT(Rms(x, 0.05, 0.4), 0.03 * Rms(x, 3.88, 3.95)) << "hall wraps round the loop";
}
