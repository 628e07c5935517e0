// Source buffers decoded ahead of a device that mixes on its own thread:
// the mixing side only reads what the feeder decoded and never reaches the
// source; loops and jumps sound as a straight decode does; a frame not
// decoded in time is silence and counted; stopping and releasing while the
// feeder decodes on another thread is safe.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/files/files.h"
#include "engine/platform/audio.h"
#include "engine/sound/sound.h"
#include "tests/engine/sound/sound_fixtures.h"

namespace {

thread_local bool t_device;  // set while a "device" mixes on this thread

// 16-bit mono frames counting up from 1, of which `available` exist.
struct Probe {
    uint32_t available = 0;
    int readDelayUs = 0;
    std::atomic<int> opens{0}, closes{0}, seeks{0}, reads{0}, releases{0};
    std::atomic<int> onDevice{0};  // calls made from a mixing device
};
struct ProbeCursor {
    Probe* probe;
    uint32_t next;
};

Probe* Called(Probe* p) {
    if (t_device) ++p->onDevice;
    return p;
}
void* OpenProbe(void* s) {
    ++Called((Probe*)s)->opens;
    return new ProbeCursor{(Probe*)s, 0};
}
int SeekProbe(void* c, uint32_t frame) {
    ProbeCursor* k = (ProbeCursor*)c;
    ++Called(k->probe)->seeks;
    k->next = frame;
    return frame <= k->probe->available ? 0 : -1;
}
uint32_t ReadProbe(void* c, void* out, uint32_t frames) {
    ProbeCursor* k = (ProbeCursor*)c;
    ++Called(k->probe)->reads;
    if (k->probe->readDelayUs) std::this_thread::sleep_for(std::chrono::microseconds(k->probe->readDelayUs));
    uint32_t n = 0;
    // At most 700 frames a call, as a decoder gives a packet at a time.
    for (; n < frames && n < 700 && k->next < k->probe->available; ++n, ++k->next) {
        int16_t v = (int16_t)(k->next + 1);
        std::memcpy((uint8_t*)out + 2 * n, &v, 2);
    }
    return n;
}
void CloseProbe(void* c) {
    ++Called(((ProbeCursor*)c)->probe)->closes;
    delete (ProbeCursor*)c;
}
void ReleaseProbe(void* s) { ++Called((Probe*)s)->releases; }

const AudioSourceFunctions ProbeFunctions = {OpenProbe, SeekProbe, ReadProbe, CloseProbe, ReleaseProbe};

// The real decoder chain as a source: an Ogg Vorbis image in memory.
struct OggCursor {
    MemoryStream stream;
    SoundDecoder decoder;
};
void* OpenOgg(void* s) {
    const fixtures::Bytes* image = (const fixtures::Bytes*)s;
    OggCursor* c = new OggCursor{};
    MemoryStreamOpen(&c->stream, image->data(), image->size());
    if (SoundDecoderSetup(&c->decoder, &c->stream) == 0) return c;
    delete c;
    return nullptr;
}
int SeekOgg(void* c, uint32_t frame) { return SoundDecoderSeek(&((OggCursor*)c)->decoder, frame); }
uint32_t ReadOgg(void* c, void* out, uint32_t frames) {
    SoundDecoder* d = &((OggCursor*)c)->decoder;
    return (uint32_t)(SoundDecoderRead(d, out, (size_t)frames * 4) / 4);
}
void CloseOgg(void* c) {
    SoundDecoderEnd(&((OggCursor*)c)->decoder);
    delete (OggCursor*)c;
}
void ReleaseOgg(void*) {}
const AudioSourceFunctions OggFunctions = {OpenOgg, SeekOgg, ReadOgg, CloseOgg, ReleaseOgg};

struct DecodeAhead : ::testing::Test {
    void SetUp() override { MixerStart(44100, 1); }
    void TearDown() override { MixerStop(); }

    static int Make(Probe* p, uint32_t frames) {
        AudioFormat f = {1, 16, 44100};
        return AudioCreateSourceBuffer(&f, frames * 2, AudioBufferStatic, &ProbeFunctions, p);
    }
    // Mixes as the device's callback does.
    static std::vector<int16_t> Device(int frames) {
        std::vector<int16_t> out((size_t)frames * 2);
        t_device = true;
        MixerRender(out.data(), frames);
        t_device = false;
        return out;
    }
};

// What a straight read of the probe gives at each device frame, with the
// same loop, end and jumps.
struct Jump {
    uint32_t atDeviceFrame, toFrame;
};
struct PlayCase {
    const char* name;
    uint32_t frames, available;
    int looping;
    std::vector<Jump> jumps;
};

TEST_F(DecodeAhead, TheDeviceOnlyReadsAndHearsAStraightDecode) {
    // Frame values stay under the output limiter's knee.
    const PlayCase cases[] = {
        {"longer than the ring, looped", 24000, 24000, 1, {}},
        // 3000 lies in the part decoded past the loop point, 12000 outside.
        {"jumps in and out of the ring", 24000, 24000, 1, {{20480, 3000}, {40960, 12000}}},
        {"source short of the buffer", 24000, 19000, 1, {}},
        {"decoded whole", 6000, 6000, 1, {{9216, 5990}}},
        {"played once", 24000, 24000, 0, {{2048, 20000}}},
    };
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        probe.available = c.available;
        int id = Make(&probe, c.frames);
        ASSERT_GT(id, 0);
        ASSERT_EQ(AudioPlay(id, c.looping), 0);
        uint32_t frame = 0;
        int playing = 1;
        size_t nextJump = 0;
        for (uint32_t at = 0; at < 100000; at += 512) {
            if (nextJump < c.jumps.size() && c.jumps[nextJump].atDeviceFrame == at) {
                ASSERT_EQ(AudioSetPosition(id, 2 * c.jumps[nextJump].toFrame), 0);
                frame = c.jumps[nextJump++].toFrame;
            }
            MixerFeed();
            std::vector<int16_t> out = Device(512);
            for (uint32_t k = 0; k < 512; ++k) {
                int want = playing && frame < c.available ? (int)frame + 1 : 0;
                ASSERT_EQ(out[2 * k], want) << "device frame " << at + k;
                if (playing && ++frame == c.frames) {
                    frame = 0;
                    playing = c.looping;
                }
            }
        }
        EXPECT_EQ(probe.onDevice.load(), 0);
        EXPECT_EQ(MixerUnderrunFrames(), 0u);
        EXPECT_LE(probe.seeks.load(), 8);  // the loops and jumps, not every piece
        AudioReleaseBuffer(id);
        EXPECT_EQ(probe.closes.load(), probe.opens.load());
        EXPECT_EQ(probe.releases.load(), 1);
    }
}

TEST_F(DecodeAhead, AFrameNotDecodedInTimeIsCountedSilenceAndPlayGoesOn) {
    Probe probe;
    probe.available = 24000;
    int id = Make(&probe, 24000);
    ASSERT_EQ(AudioPlay(id, 1), 0);  // decodes a first piece before it starts
    const int reads = probe.reads.load();
    EXPECT_GT(reads, 0);
    std::vector<int16_t> out = Device(10000);  // no feeder meanwhile
    EXPECT_EQ(probe.reads.load(), reads);
    uint32_t first = 0;
    while (first < 10000 && out[2 * first] == (int)first + 1) ++first;
    ASSERT_GE(first, 2048u);
    for (uint32_t k = first; k < 10000; ++k) ASSERT_EQ(out[2 * k], 0) << k;
    EXPECT_EQ(MixerUnderrunFrames(), 10000u - first);
    // The play cursor kept time; the feeder picks up where it stands.
    MixerFeed();
    out = Device(100);
    for (int k = 0; k < 100; ++k) ASSERT_EQ(out[2 * (size_t)k], 10000 + k + 1) << k;
    EXPECT_EQ(MixerUnderrunFrames(), 10000u - first);
    EXPECT_EQ(probe.onDevice.load(), 0);
    AudioReleaseBuffer(id);  // before the probe goes
}

TEST_F(DecodeAhead, AnOggLoopAndJumpSoundAsADecodeAtLoad) {
    const fixtures::Bytes tune = fixtures::Vorbis(2, 44100, fixtures::Sine(2, 44100, 440, 60000, 0.3));
    MemoryStream ms;
    MemoryStreamOpen(&ms, tune.data(), tune.size());
    SoundDecoder d;
    ASSERT_EQ(SoundDecoderSetup(&d, &ms), 0);
    std::vector<int16_t> ref(SoundDecoderTotalBytes(&d) / 2, 0);
    size_t filled = 0;
    while (size_t got = SoundDecoderRead(&d, (uint8_t*)ref.data() + filled, ref.size() * 2 - filled))
        filled += got;
    SoundDecoderEnd(&d);
    const uint32_t frames = (uint32_t)(ref.size() / 2);
    ASSERT_GT(frames, 50000u);

    AudioFormat f = {2, 16, 44100};
    int id = AudioCreateSourceBuffer(&f, frames * 4, AudioBufferStatic, &OggFunctions, (void*)&tune);
    ASSERT_GT(id, 0);
    ASSERT_EQ(AudioPlay(id, 1), 0);
    uint32_t frame = 0;
    for (int piece = 0; piece < 400; ++piece) {
        if (piece == 300) {  // back into the tune, outside what is decoded
            frame = 1234;
            ASSERT_EQ(AudioSetPosition(id, 4 * frame), 0);
        }
        MixerFeed();
        std::vector<int16_t> out = Device(441);
        for (int k = 0; k < 441; ++k, frame = (frame + 1) % frames) {
            ASSERT_EQ(out[2 * (size_t)k], ref[2 * (size_t)frame]) << "frame " << frame;
            ASSERT_EQ(out[2 * (size_t)k + 1], ref[2 * (size_t)frame + 1]) << "frame " << frame;
        }
    }
    EXPECT_EQ(MixerUnderrunFrames(), 0u);
    AudioReleaseBuffer(id);
}

TEST_F(DecodeAhead, StopAndReleaseWhileTheFeederDecodesAreSafe) {
    std::atomic<bool> running{true};
    std::atomic<int> mixes{0};
    std::thread device([&] {
        std::vector<int16_t> out(512 * 2);
        while (running) {
            t_device = true;
            MixerRender(out.data(), 512);
            t_device = false;
            ++mixes;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::thread feeder([&] {
        while (running) {
            MixerFeed();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < 150; ++i) {
        probes.push_back(std::make_unique<Probe>());
        Probe* p = probes.back().get();
        p->available = 40000;
        p->readDelayUs = 20;  // decodes stay in flight a while
        // EXPECT, not ASSERT: the threads must be joined whatever happens.
        int a = Make(p, 40000);
        int b = AudioDuplicateBuffer(a);
        EXPECT_GT(a, 0);
        EXPECT_GT(b, 0);
        EXPECT_EQ(AudioPlay(a, 1), 0);
        EXPECT_EQ(AudioSetPosition(b, 2 * (uint32_t)(i * 211 % 40000)), 0);
        EXPECT_EQ(AudioPlay(b, i % 2), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(i % 7 * 300));
        if (i % 3 == 0) {
            EXPECT_EQ(AudioStop(a), 0);
        } else if (i % 3 == 1) {
            EXPECT_EQ(AudioSetPosition(a, 2 * 39000), 0);
        }
        AudioReleaseBuffer(a);
        if (i % 2) std::this_thread::sleep_for(std::chrono::microseconds(500));
        AudioReleaseBuffer(b);
    }
    running = false;
    device.join();
    feeder.join();
    EXPECT_GT(mixes.load(), 0);
    for (const auto& p : probes) {
        EXPECT_EQ(p->onDevice.load(), 0);
        EXPECT_EQ(p->opens.load(), 2);
        EXPECT_EQ(p->closes.load(), 2);
        EXPECT_EQ(p->releases.load(), 1);
    }
}

}  // namespace
