// The sound layer on the headless device: handles, loading rules, memory
// sound playback, streamed sounds refilled pass by pass on the virtual
// clock, the blocking play, and running without a device.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/core.h"
#include "engine/engine.h"
#include "engine/platform/audio.h"
#include "engine/platform/headless/headless.h"
#include "engine/sound/sound.h"
#include "tests/engine/sound/sound_fixtures.h"

using namespace fixtures;

namespace {

// Each test starts on a freshly reset headless platform with a device, logs into the temp folder,
// and keeps the sound thread paused. Stream refills then happen only when a test calls
// SoundThreadPass. EndSound runs after every test.
struct SoundLayer : ::testing::Test {
    void SetUp() override {
        HeadlessReset();
        HeadlessAudioSetDeviceAvailable(1);
        LogStart(TempDir().c_str());
        // Paused before the layer starts, so no pass can run between start-up and a test's first
        // step.
        SoundSetThreadPaused(1);  // the tests run the passes themselves
        ASSERT_EQ(InitSound(), 0);
    }
    void TearDown() override { EndSound(); }

    static std::string Log() { return ReadText(LogFilePath()); }
    // Moves the virtual clock; 30 ms is 30000 microseconds.
    static void Advance(int ms) { HeadlessAdvanceMicroseconds((uint64_t)ms * 1000u); }
    // A failed lookup is reported through EXPECT but the test goes on with a zeroed SoundInfo.
    static SoundInfo Info(int h) {
        SoundInfo i{};
        EXPECT_EQ(SoundGetInfo(h, &i), 0);
        return i;
    }
    // The play cursor, in bytes from the buffer start.
    static uint32_t Cursor(int buffer) {
        uint32_t play = 0;
        AudioGetPosition(buffer, &play, nullptr);
        return play;
    }
    // The stream buffer read circularly from `from`, as 16-bit samples.
    static std::vector<int16_t> BufferFrom(const SoundInfo& i, uint32_t from) {
        void *p1, *p2;
        uint32_t n1, n2;
        std::vector<int16_t> out;
        // Locks the whole buffer (spans.size bytes) starting at from. When the range wraps, the
        // lock comes back in two pieces: n1 bytes from from to the end, then n2 from the start. A
        // failed lock gives an empty vector.
        if (AudioLock(i.streamBuffer, from, i.spans.size, &p1, &n1, &p2, &n2) != 0) return out;
        out.resize(i.spans.size / 2);
        std::memcpy(out.data(), p1, n1);
        if (p2) std::memcpy((uint8_t*)out.data() + n1, p2, n2);
        AudioUnlock(i.streamBuffer, p1, n1, p2, n2);
        return out;
    }
    static uint32_t Unplayed(const SoundInfo& i) {
        int64_t s = i.spans.size;
        // Bytes written but not yet played: write position minus cursor, taken modulo the size and
        // made non-negative. With size 4000, write 500 and cursor 3500: -3000 % 4000 is -3000,
        // plus 4000 is 1000, and % 4000 leaves 1000.
        return (uint32_t)(((i.writePosition - (int64_t)Cursor(i.streamBuffer)) % s + s) % s);
    }
};

// ------------------------------------------------------------- handles

TEST_F(SoundLayer, HandlesCountFromTheFirstAndRefuseAnythingElse) {
    // 2205 mono 16-bit frames at 22050 Hz is 0.1 s.
    std::string path = WriteFile("blip.wav", PcmWave(1, 22050, 16, 2205));
    int a = LoadSoundFile(path.c_str(), 3, -1);
    int b = LoadSoundFile(path.c_str(), 3, -1);
    // The expected values read as 0x10000000 plus the check number shifted left 16, plus the slot.
    // The first load is slot 0 with check 0; the second is slot 1 with check 1.
    EXPECT_EQ(a, 0x10000000);
    EXPECT_EQ(b, 0x10010001);
    EXPECT_EQ(SoundCount(), 2);
    EXPECT_EQ(PlaySoundHandle(b, 1, 1), 0);
    EXPECT_EQ(IsSoundPlaying(a), 0);  // independent of each other
    EXPECT_EQ(IsSoundPlaying(b), 1);
    // Each value breaks one part: zero and -1, a's check number flipped, b with a stray slot bit,
    // unused slot 7, other top bits, and a negative value. All three calls must answer -1 to each.
    for (int bad : {0, -1, a ^ (1 << 16), b | 0x8000, 0x10000000 | 7, 0x20000000, (int)0x90000000}) {
        EXPECT_EQ(IsSoundPlaying(bad), -1) << std::hex << bad;
        EXPECT_EQ(StopSoundHandle(bad), -1) << std::hex << bad;
        EXPECT_EQ(PlaySoundHandle(bad, 1, 1), -1) << std::hex << bad;
    }
}

TEST_F(SoundLayer, FailedLoadsLeaveOnlyTheirLogLines) {
    std::string missing = TempDir() + "/no-such.wav";
    // A missing file fails at open. The 1000 bytes of 0x42 open but fail conversion. Each failure
    // leaves its own lines in the log.
    EXPECT_EQ(LoadSoundFile(missing.c_str(), 3, -1), -1);
    std::string junk = WriteFile("junk.wav", Bytes(1000, 0x42));
    EXPECT_EQ(LoadSoundFile(junk.c_str(), 3, -1), -1);
    EXPECT_EQ(SoundCount(), 0);
    std::string log = Log();
    EXPECT_NE(log.find("右記のファイルのオープンに失敗しました：" + missing), std::string::npos);
    EXPECT_NE(log.find("右記の音声ファイルのロードに失敗しました_1：" + missing), std::string::npos);
    EXPECT_NE(log.find("音声ファイルのＰＣＭへの変換に失敗しました"), std::string::npos);
    EXPECT_NE(log.find("右記の音声ファイルのロードに失敗しました_2：" + junk), std::string::npos);
    // The half-made handle took slot 0 and check number 0, and gave both back
    // but the check number.
    std::string good = WriteFile("good.wav", PcmWave(1, 8000, 8, 800));
    // Slot 0 is reused with check number 1, because the failed load used up check number 0.
    EXPECT_EQ(LoadSoundFile(good.c_str(), 1, -1), 0x10010000);
}

// The device report written at start-up, matched as exact substrings including spacing and
// full-width characters.
TEST_F(SoundLayer, StartUpWritesTheDeviceReport) {
    std::string log = Log();
    for (const char* line : {"DirectSound の初期化を行います", "DirectSound デバイスを列挙します",
                             "モジュール名:", "最大サンプリングレート:200.00KHz 最小サンプリングレート:0.10KHz",
                             " プライマリ １６bit = OK  ８bit = NO ", " セカンダリ １６bit = OK  ８bit = OK ",
                             " プライマリ MONO = NO  STEREO = OK ", " セカンダリ MONO = OK  STEREO = OK ",
                             "DirectSound の初期化は正常に終了しました"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(InitSound(), -1);  // runs already
}

// ------------------------------------------------------ loading rules

TEST_F(SoundLayer, BufferCountIsCappedAtTenAndZeroCannotPlay) {
    std::string path = WriteFile("count.wav", PcmWave(2, 44100, 16, 441));
    // Asking for 12 buffers gives 10. Asking for 0 still makes a handle, but it cannot play; it
    // reports not playing and stops without error.
    int ten = LoadSoundFile(path.c_str(), 12, -1);
    int none = LoadSoundFile(path.c_str(), 0, -1);
    ASSERT_GT(ten, 0);
    ASSERT_GT(none, 0);
    EXPECT_EQ(Info(ten).bufferCount, 10);
    EXPECT_EQ(Info(none).bufferCount, 0);
    EXPECT_FALSE(Info(none).streamed);
    EXPECT_EQ(PlaySoundHandle(none, 1, 1), -1);
    EXPECT_EQ(IsSoundPlaying(none), 0);
    EXPECT_EQ(StopSoundHandle(none), 0);
}

// At 8000 Hz 8-bit mono a frame is one byte. The cut falls between 181 s less one frame, which
// stays in memory, and 181 s, which is streamed.
TEST_F(SoundLayer, ThreeMinutesStayInMemoryLongerIsStreamed) {
    struct Case {
        const char* name;
        uint64_t frames;
        int streamed;
    } cases[] = {
        {"m180.wav", 8000ull * 180, 0},
        {"m180b.wav", 8000ull * 181 - 1, 0},
        {"m181.wav", 8000ull * 181, 1},
    };
    for (const Case& c : cases) {
        std::string path = WriteFile(c.name, PcmWave(1, 8000, 8, c.frames));
        int h = LoadSoundFile(path.c_str(), 3, -1);
        ASSERT_GT(h, 0) << c.name;
        SoundInfo i = Info(h);
        EXPECT_EQ(i.streamed, c.streamed) << c.name;
        if (c.streamed) {
            EXPECT_EQ(i.bufferCount, 0);
            EXPECT_GT(i.streamBuffer, 0);
            EXPECT_EQ(i.entryCount, 1);
            EXPECT_EQ(i.totalSamples, c.frames);
            // A streamed sound gets a one-second ring of 8000 bytes. Its first fill is three
            // quarters of that: 6000 bytes, with the guard at 0.
            EXPECT_EQ(i.spans.size, 8000u);
            EXPECT_TRUE(i.prepared);
            EXPECT_EQ(i.writePosition, 6000);  // the first fill, written at once
            EXPECT_EQ(i.guardPosition, 0);
        } else {
            EXPECT_EQ(i.bufferCount, 3);
            // A memory sound keeps the whole PCM: one byte per frame here.
            EXPECT_EQ(i.pcmBytes, c.frames);
        }
    }
}

TEST_F(SoundLayer, OggAndConvertedFilesLoadAndSound) {
    // One second of a 440 Hz sine at half scale, stereo, encoded to Ogg Vorbis.
    std::string ogg = WriteFile("tone.ogg", Vorbis(2, 44100, Sine(2, 44100, 440, 44100, 0.5)));
    Bytes mulaw(8000);
    for (size_t i = 0; i < mulaw.size(); ++i) mulaw[i] = (uint8_t)(i & 1 ? 0x80 : 0x00);  // +-32124
    std::string law = WriteFile("law.wav", Wave(FmtBody(7, 1, 8000, 8), mulaw));
    int h = LoadSoundFile(ogg.c_str(), 3, -1);
    int l = LoadSoundFile(law.c_str(), 3, -1);
    ASSERT_GT(h, 0);
    ASSERT_GT(l, 0);
    EXPECT_EQ(Info(h).decoderKind, SoundDecoderVorbis);
    // 44100 frames times 2 channels times 2 bytes.
    EXPECT_EQ(Info(h).pcmBytes, 44100u * 4);
    EXPECT_EQ(Info(l).decoderKind, SoundDecoderConverted);
    EXPECT_EQ(Info(l).format.bitsPerSample, 16);

    std::string out = TempDir() + "/capture.wav";
    // The capture records what the headless device mixes. 500 ms at 44100 Hz stereo 16-bit is
    // 22050 frames of 4 bytes, after a 44-byte header.
    ASSERT_EQ(HeadlessAudioStartCapture(out.c_str()), 0);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    Advance(500);
    HeadlessAudioUpdate();
    HeadlessAudioStopCapture();
    std::string wav = ReadText(out);
    ASSERT_EQ(wav.size(), 44u + 22050u * 4);
    EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
    const int16_t* s = (const int16_t*)(wav.data() + 44);
    double sum = 0;
    for (size_t i = 0; i < 22050u * 2; ++i) sum += (double)s[i] * s[i];
    // The RMS of a sine is its peak over the square root of 2: 16383.5 / 1.414 is about 11585. The
    // margin allows for encoding loss.
    EXPECT_NEAR(std::sqrt(sum / (22050.0 * 2)), 11585, 1500);  // 0.5 full scale sine
}

// ----------------------------------------------------- memory sounds

TEST_F(SoundLayer, FourQuickPlaysOfAThreeBufferEffect) {
    // One second of 88200 bytes, so no play ends within the test's 40 ms.
    std::string path = WriteFile("effect.wav", PcmWave(1, 44100, 16, 44100));
    int h = LoadSoundFile(path.c_str(), 3, -1);
    ASSERT_GT(h, 0);
    SoundInfo i = Info(h);
    ASSERT_EQ(i.bufferCount, 3);
    // Plays at 0, 10, 20 and 30 ms of virtual time; the last Advance leaves the clock at 40 ms.
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
        Advance(10);
    }
    // Buffers were used 1, 2, 0, 1: the fourth play restarted buffer 1.
    EXPECT_EQ(Info(h).lastBuffer, 1);
    // Each 10 ms is 441 mono 16-bit frames, 882 bytes of cursor. Buffer 1 restarted 10 ms ago,
    // buffer 0 started 20 ms ago and buffer 2 30 ms ago.
    EXPECT_EQ(Cursor(i.buffers[1]), 441u * 2);      // 10 ms since its restart
    EXPECT_EQ(Cursor(i.buffers[2]), 441u * 2 * 3);  // 30 ms
    EXPECT_EQ(Cursor(i.buffers[0]), 441u * 2 * 2);  // 20 ms
    int playing = 0;
    for (int k = 0; k < 3; ++k) {
        uint32_t st = 0;
        AudioGetStatus(i.buffers[k], &st);
        playing += (st & AudioStatusPlaying) ? 1 : 0;
    }
    EXPECT_EQ(playing, 3);
    EXPECT_EQ(StopSoundHandle(h), 0);
    EXPECT_EQ(IsSoundPlaying(h), 0);
}

TEST_F(SoundLayer, FromStartZeroLeavesAPlayingBufferAndContinuesAStoppedOne) {
    std::string path = WriteFile("long.wav", PcmWave(1, 44100, 16, 44100));
    int one = LoadSoundFile(path.c_str(), 1, -1);
    ASSERT_EQ(PlaySoundHandle(one, 1, 1), 0);
    Advance(100);
    const int b = Info(one).buffers[0];
    // 100 ms is 4410 frames, 8820 bytes.
    EXPECT_EQ(Cursor(b), 4410u * 2);
    // With the third argument 0, a buffer that is already playing is left where it is.
    EXPECT_EQ(PlaySoundHandle(one, 1, 0), 0);
    EXPECT_EQ(Cursor(b), 4410u * 2);
    EXPECT_EQ(IsSoundPlaying(one), 1);

    int two = LoadSoundFile(path.c_str(), 2, -1);
    SoundInfo i = Info(two);
    // With two buffers, the first play takes buffer 1.
    ASSERT_EQ(PlaySoundHandle(two, 1, 1), 0);  // buffer 1
    Advance(50);
    ASSERT_EQ(StopSoundHandle(two), 0);
    EXPECT_EQ(Cursor(i.buffers[1]), 2205u * 2);  // stopped buffers keep their place
    // Buffer 0 starts at the place where buffer 1 was stopped, not at the beginning.
    ASSERT_EQ(PlaySoundHandle(two, 1, 0), 0);   // buffer 0, from buffer 1's place
    EXPECT_EQ(Cursor(i.buffers[0]), 2205u * 2);
    EXPECT_EQ(IsSoundPlaying(two), 1);
}

TEST_F(SoundLayer, PlayTypeZeroReturnsWhenTheSoundHasEnded) {
    // 8820 stereo frames at 44100 Hz is 200 ms. Play type 0 blocks while the virtual clock runs,
    // so the wait lands between 200 and 210 ms.
    std::string path = WriteFile("short.wav", PcmWave(2, 44100, 16, 8820));
    int h = LoadSoundFile(path.c_str(), 3, -1);
    uint64_t before = HeadlessMicroseconds();
    ASSERT_EQ(PlaySoundHandle(h, 0, 1), 0);
    uint64_t waited = HeadlessMicroseconds() - before;
    EXPECT_GE(waited, 200000u);
    EXPECT_LT(waited, 210000u);
    EXPECT_EQ(IsSoundPlaying(h), 0);
    // A looped play in the background keeps going.
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
    // One second is five times the sound's length, and the looped play is still running.
    Advance(1000);
    EXPECT_EQ(IsSoundPlaying(h), 1);
}

// ---------------------------------------------------- streamed sounds

TEST_F(SoundLayer, StreamSpansAndTheFirstRefillsToTheByte) {
    // 181 s of stereo 16-bit at 44100 Hz, just past the streaming cut.
    std::string path = WriteFile("music.wav", PcmWave(2, 44100, 16, 44100ull * 181));
    int h = LoadSoundFile(path.c_str(), 3, -1);
    ASSERT_GT(h, 0);
    SoundInfo i = Info(h);
    ASSERT_TRUE(i.streamed);
    // The ring holds one second: 44100 × 4 = 176400 bytes. The refill and the first fill are three
    // quarters of it. The step matches 176400 / 8 = 22050 rounded down to a whole 4-byte frame.
    EXPECT_EQ(i.spans.size, 176400u);
    EXPECT_EQ(i.spans.refill, 132300u);
    EXPECT_EQ(i.spans.firstFill, 132300u);
    EXPECT_EQ(i.spans.step, 22048u);
    EXPECT_EQ(i.writePosition, 132300);
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
    // 30 ms is 1323 frames, a cursor of 5292 bytes.
    Advance(30);
    SoundThreadPass();  // cursor 5292 in [0, 132300]: 0.72 s ahead, one step
    i = Info(h);
    // One step is written after the first fill. The guard moves to 22048, and the next write waits
    // until the cursor passes it.
    EXPECT_EQ(i.writePosition, 132300 + 22048);
    EXPECT_EQ(i.guardPosition, 22048);
    Advance(30);
    SoundThreadPass();  // cursor 10584 before the guard: nothing
    EXPECT_EQ(Info(h).writePosition, 132300 + 22048);
    // 130 ms in all is 5733 frames, 22932 bytes, past the guard at 22048.
    Advance(70);
    SoundThreadPass();  // cursor 22932 in the window
    EXPECT_EQ(Info(h).writePosition, 132300 + 2 * 22048);
    // The data written is the file's, frame after frame.
    std::vector<int16_t> data = BufferFrom(Info(h), 0);
    // 176396 bytes is 44099 frames, checked every 997th. The left channel counts up and the right
    // holds the high part, as CountingPcm wrote them.
    for (size_t f = 0; f < (132300u + 2 * 22048u) / 4; f += 997) {
        EXPECT_EQ(data[f * 2], (int16_t)(f & 0x7FFF)) << f;
        EXPECT_EQ(data[f * 2 + 1], (int16_t)(f >> 15)) << f;
    }
}

// 2000 Hz 16-bit mono: S = 4000, L = F = 3000, E = 500 bytes.
constexpr uint64_t StreamFrames = 2000ull * 181 + 500;  // 181.25 s

// Runs 183 s of looped play in 30 ms passes. After the first 300 ms, every pass must find at least
// 1400 of the 4000 ring bytes still unplayed.
TEST_F(SoundLayer, LoopedStreamWrapsSeamlessly) {
    std::string path = WriteFile("loop.wav", PcmWave(1, 2000, 16, StreamFrames));
    int h = LoadSoundFile(path.c_str(), 3, -1);
    ASSERT_TRUE(Info(h).streamed);
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
    const int16_t last = (int16_t)((StreamFrames - 1) & 0x7FFF);
    int sawWrap = 0;
    for (int t = 30; t <= 183000; t += 30) {
        Advance(30);
        SoundThreadPass();
        SoundInfo i = Info(h);
        ASSERT_EQ(IsSoundPlaying(h), 1) << t;
        ASSERT_FALSE(i.endOfData) << t;
        if (t > 300) {
            ASSERT_GE(Unplayed(i), 1400u) << t;  // never starved
        }
        // Checks every 600 ms, and every pass between 180 and 182 s, where the loop point is
        // written.
        if (t % 600 == 0 || (t > 180000 && t < 182000)) {
            // Read from the write position on: the last second written, in
            // order; past the wrap it goes on with frame 0.
            std::vector<int16_t> d = BufferFrom(i, (uint32_t)i.writePosition);
            for (size_t k = 1; k < d.size(); ++k) {
                int16_t expect = (int16_t)((d[k - 1] + 1) & 0x7FFF);
                if (d[k - 1] == last && d[k] == 0) {
                    sawWrap = 1;
                    continue;
                }
                ASSERT_EQ(d[k], expect) << t << " at " << k;
            }
        }
    }
    EXPECT_TRUE(sawWrap);
    // At 183 s the loop is 1.75 s into its second round. Entry 0's position is past one second of
    // data and below three.
    EXPECT_EQ(Info(h).currentEntry, 0);
    EXPECT_LT(Info(h).entryPosition, 2000u * 2 * 3);  // well into the second round
    EXPECT_GT(Info(h).entryPosition, 2000u * 2 * 1);
}

// Without looping, the data runs out at 181.25 s, silence is written after it, and a pass after
// the end is heard stops the sound.
TEST_F(SoundLayer, NonLoopedStreamEndsWithSilenceThenStops) {
    std::string path = WriteFile("once.wav", PcmWave(1, 2000, 16, StreamFrames));
    int h = LoadSoundFile(path.c_str(), 3, -1);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    int stoppedAt = -1, checkedSilence = 0;
    for (int t = 30; t <= 183000 && stoppedAt < 0; t += 30) {
        Advance(30);
        SoundThreadPass();
        if (IsSoundPlaying(h) != 1) {
            stoppedAt = t;
            break;
        }
        SoundInfo i = Info(h);
        if (i.endOfData && t > 181000 && !checkedSilence) {
            // From the end of the data (byte 1000 of the buffer) to the write
            // position: silence.
            std::vector<int16_t> d = BufferFrom(i, 1000);
            // The file is 725000 data bytes, and 725000 mod 4000 = 1000, so its end sits at ring
            // offset 1000. The silent samples run from there to the write position: a write
            // position of 3000 gives 1000 samples.
            uint32_t silent = (uint32_t)((i.writePosition - 1000 + 4000) % 4000) / 2;
            for (uint32_t k = 0; k < silent; ++k) ASSERT_EQ(d[k], 0) << k;
            // Index 1999 is the sample at offset 998, the last one reached after the read wraps
            // round.
            EXPECT_EQ(d[(4000 / 2) - 1], (int16_t)((StreamFrames - 1) & 0x7FFF));  // the last frame, before it
            checkedSilence = 1;
        }
    }
    EXPECT_TRUE(checkedSilence);
    // The end is heard at 181.25 s; the next pass stops it.
    EXPECT_GE(stoppedAt, 181250);
    EXPECT_LE(stoppedAt, 181250 + 30);
    SoundInfo i = Info(h);
    // Stopping at the end resets the stream: it is no longer prepared and its place is back at the
    // start.
    EXPECT_FALSE(i.prepared);
    EXPECT_EQ(i.currentEntry, 0);
    EXPECT_EQ(i.entryPosition, 0u);
    // It plays again from the start.
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    EXPECT_EQ(IsSoundPlaying(h), 1);
    // The replay writes its 3000-byte first fill at once.
    EXPECT_EQ(Info(h).entryPosition, 3000u);
}

TEST_F(SoundLayer, StoppedStreamKeepsItsPlaceOrStartsOver) {
    std::string path = WriteFile("stop.wav", PcmWave(1, 2000, 16, StreamFrames));
    int h = LoadSoundFile(path.c_str(), 3, -1);
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
    // 67 passes, about 2 s of looped play.
    for (int t = 0; t < 2000; t += 30) {
        Advance(30);
        SoundThreadPass();
    }
    ASSERT_EQ(StopSoundHandle(h), 0);
    EXPECT_EQ(IsSoundPlaying(h), 0);
    const SoundInfo stopped = Info(h);
    const uint32_t cursor = Cursor(stopped.streamBuffer);
    ASSERT_EQ(PlaySoundHandle(h, 3, 0), 0);  // continues
    EXPECT_EQ(Cursor(stopped.streamBuffer), cursor);
    EXPECT_EQ(Info(h).entryPosition, stopped.entryPosition);
    ASSERT_EQ(PlaySoundHandle(h, 3, 0), 0);  // playing: left alone
    EXPECT_EQ(Info(h).entryPosition, stopped.entryPosition);
    ASSERT_EQ(StopSoundHandle(h), 0);
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);  // from the beginning
    // Restarting from the beginning resets the cursor. The ring then starts with frames 0 to 1499,
    // each holding its own number.
    EXPECT_EQ(Cursor(stopped.streamBuffer), 0u);
    EXPECT_EQ(Info(h).entryPosition, 3000u);
    std::vector<int16_t> d = BufferFrom(Info(h), 0);
    for (int k = 0; k < 1500; ++k) ASSERT_EQ(d[(size_t)k], k) << k;
}

TEST_F(SoundLayer, SoundThreadKeepsMusicGoingOnItsOwn) {
    std::string path = WriteFile("thread.wav", PcmWave(1, 2000, 16, StreamFrames));
    int h = LoadSoundFile(path.c_str(), 3, -1);
    SoundSetThreadPaused(0);
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
    // Unpaused, the sound thread runs its own passes while the test sleeps. Each round adds 150 ms
    // of virtual time, 3 s in all.
    for (int k = 0; k < 20; ++k) {  // about 3 s of virtual time in real 30 ms steps
        Advance(150);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // Paused again so no pass runs while the results are read.
    SoundSetThreadPaused(1);
    EXPECT_EQ(IsSoundPlaying(h), 1);
    // More than two seconds of the file, 8000 bytes, went through.
    EXPECT_GT(Info(h).entryPosition, 2000u * 2 * 2);
}

// --------------------------------------------------------- no device

TEST(SoundWithoutDevice, EverythingFailsQuietly) {
    // Not a fixture test, so it resets and shuts down the layer itself. Without a device every
    // call answers -1 and a load writes none of its log lines. Once the device is back, start-up,
    // loading and EndSound succeed.
    HeadlessReset();
    LogStart(TempDir().c_str());
    HeadlessAudioSetDeviceAvailable(0);
    EXPECT_EQ(InitSound(), -1);
    EXPECT_NE(ReadText(LogFilePath()).find("初期化に失敗しました"), std::string::npos);
    std::string path = WriteFile("nodev.wav", PcmWave(1, 8000, 8, 800));
    EXPECT_EQ(LoadSoundFile(path.c_str(), 3, -1), -1);
    EXPECT_EQ(ReadText(LogFilePath()).find("右記の音声ファイル"), std::string::npos);
    EXPECT_EQ(PlaySoundHandle(0x10000000, 1, 1), -1);
    EXPECT_EQ(IsSoundPlaying(0x10000000), -1);
    EXPECT_EQ(StopSoundHandle(0x10000000), -1);
    EXPECT_EQ(EndSound(), -1);
    HeadlessAudioSetDeviceAvailable(1);
    // And the layer comes up once there is one.
    EXPECT_EQ(InitSound(), 0);
    EXPECT_GT(LoadSoundFile(path.c_str(), 3, -1), 0);
    EXPECT_EQ(EndSound(), 0);
}

}  // namespace
