// Inputs the fuzzers found, kept as regression tests. They matter most in
// the sanitizer build (make test-sanitize), where undefined behaviour aborts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/sound/sound.h"
#include "game/app/movie_codec.h"
#include "fuzz/harness.h"
#include "tests/engine/sound/sound_fixtures.h"

using namespace fixtures;

namespace {

// MS ADPCM whose nibbles keep the step growing (adaptation 768/256 on every
// sample): the step must saturate rather than overflow int.
TEST(FuzzFindings, MsAdpcmWithAnEverGrowingStepDecodes) {
    Bytes ms;
    Put16(ms, 500);
    Put16(ms, 7);
    const int coefs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    for (const auto& c : coefs) {
        Put16(ms, uint16_t(int16_t(c[0])));
        Put16(ms, uint16_t(int16_t(c[1])));
    }
    Bytes data(256, 0x77);  // nibble 7: the largest adaptation, block after block
    data[0] = 0;            // predictor 0
    data[1] = 0xFF;         // initial step 0x7FFF
    data[2] = 0x7F;
    Bytes wave = Wave(FmtBody(WaveTagMsAdpcm, 1, 22050, 4, 256, 11155, &ms), data);
    MemoryStream stream;
    MemoryStreamOpen(&stream, wave.data(), wave.size());
    SoundDecoder d{};
    ASSERT_EQ(SoundDecoderSetup(&d, &stream), 0);
    EXPECT_EQ(d.kind, SoundDecoderConverted);
    int16_t pcm[1024];
    size_t total = 0;
    for (size_t n; (n = SoundDecoderRead(&d, pcm, sizeof pcm)) != 0;) total += n;
    EXPECT_EQ(total, 500u * 2);
    SoundDecoderEnd(&d);
}

// A damaged Ogg stream on which libvorbisfile's open loses a small block of
// its own (suppressed in tests/lsan.supp): the decoder set-up must refuse
// or decode it without anything of ours left behind, and the whole load
// must leave no sound.
TEST(FuzzFindings, AnOggStreamThatLeaksInsideTheLibraryLoadsCleanly) {
    std::string path = std::string(QUELLBORE_SOURCE_DIR) + "/tests/fuzzreplay/data/vorbis-open-leak.ogg";
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes input;
    for (int c; (c = std::fgetc(f)) != EOF;) input.push_back(uint8_t(c));
    std::fclose(f);
    ASSERT_GT(input.size(), 1000u);
    EXPECT_EQ(FuzzSoundDecoder(input.data(), input.size()), 0);
    EXPECT_EQ(FuzzSoundLoad(input.data(), input.size()), 0);
    EXPECT_EQ(SoundCount(), 0);
}

// Movies whose differences are near the 64-bit limits: a counter step, a
// counter read and a changed value, each added to what came before. They
// must be refused as out of range, never overflow while being added.
TEST(FuzzFindings, MovieDifferencesAtThe64BitLimitAreRefused) {
    MovieHeader header;
    header.version = MovieFormatVersion;
    header.gameVersion = "test";
    const std::string start = MovieEncode(header, {});
    const std::string huge = "\xfe\xff\xff\xff\xff\xff\xff\xff\xff\x01";  // zigzag of INT64_MAX
    const std::string tick5 = std::string("\x00\x0a", 2);                        // a counter read of +5
    const std::string key5 = std::string("\x01\x00\x0a", 3);                    // key 0 read as 5
    struct Case {
        const char* what;
        std::string body;
        const char* message;
    } cases[] = {
        {"counter read", std::string("\x60\x02", 2) + tick5 + std::string("\x00", 1) + huge,
         "frame 0: a counter value out of range"},
        {"counter step", std::string("\x60\x01", 2) + tick5 + std::string("\x00\x40", 2) + huge +
                             std::string("\x00\x00", 2), "frame 1: a value out of range"},
        {"changed value", std::string("\x60\x01", 2) + key5 + std::string("\x00\x40\x00\x01\x00", 5) + huge +
                              std::string("\x00", 1), "frame 1: a value out of range"},
    };
    for (const Case& c : cases) {
        const std::string movie = start + c.body;
        int passes = -1;
        std::string error;
        EXPECT_EQ(MovieCheckAll((const uint8_t*)movie.data(), movie.size(), &passes, &error), MovieStepBad) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(FuzzMovie((const uint8_t*)movie.data(), movie.size()), 0) << c.what;
    }
}

}  // namespace
