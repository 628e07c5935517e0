// The device callback's work: one 512-frame MixerRender over a typical load
// of the shipped data, a stage tune (kept compressed, decoded ahead into its
// ring outside the timing, as the sound thread does) and six effects.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files/files.h"
#include "engine/platform/audio.h"
#include "engine/sound/sound.h"

namespace {

// Returns an empty vector when the file cannot be opened, reading in 64 KiB pieces otherwise.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> data;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t piece[65536];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) data.insert(data.end(), piece, piece + n);
    std::fclose(f);
    return data;
}

// The decoder over an Ogg image in memory, as a mixer source.
struct OggCursor {
    MemoryStream stream;
    SoundDecoder decoder;
};
// Each open builds its own cursor over the shared image, so several reads need not share a
// position; on a failed setup the cursor is freed and null returned.
void* OpenOgg(void* s) {
    const std::vector<uint8_t>* image = (const std::vector<uint8_t>*)s;
    OggCursor* c = new OggCursor{};
    MemoryStreamOpen(&c->stream, image->data(), image->size());
    if (SoundDecoderSetup(&c->decoder, &c->stream) == 0) return c;
    delete c;
    return nullptr;
}
int SeekOgg(void* c, uint32_t frame) { return SoundDecoderSeek(&((OggCursor*)c)->decoder, frame); }
uint32_t ReadOgg(void* c, void* out, uint32_t frames) {
    SoundDecoder* d = &((OggCursor*)c)->decoder;
    // Frames become bytes via the block alignment and back; with 4-byte frames, 512 frames ask for
    // 2048 bytes, and a partial frame read is dropped by the division.
    const uint32_t k = d->format.blockAlign;
    return (uint32_t)(SoundDecoderRead(d, out, (size_t)frames * k) / k);
}
void CloseOgg(void* c) {
    SoundDecoderEnd(&((OggCursor*)c)->decoder);
    delete (OggCursor*)c;
}
// Nothing to release: the image is the static tune vector owned by BM_MixerRender.
void ReleaseOgg(void*) {}
const AudioSourceFunctions OggFunctions = {OpenOgg, SeekOgg, ReadOgg, CloseOgg, ReleaseOgg};

// A shipped effect (16-bit PCM): its data chunk, found by the engine's
// wave parser, into a buffer of its own.
int LoadEffect(const std::string& path) {
    std::vector<uint8_t> w = ReadAll(path);
    MemoryStream ms;
    MemoryStreamOpen(&ms, w.data(), w.size());
    static SoundWaveInfo info;
    const int parsed = SoundParseWave(&ms, 1, &info);
    MemoryStreamClose(&ms);
    // The data size is rounded down to an even byte count for 16-bit samples, for example 1001 to
    // 1000.
    const uint32_t size = (uint32_t)info.dataPresent & ~1u;
    if (parsed != 0 || info.format.bitsPerSample != 16 || size == 0) return -1;
    AudioFormat f = {info.format.channels, 16, (int)info.format.samplesPerSec};
    int id = AudioCreateBuffer(&f, size, AudioBufferVolumeControl | AudioBufferPanControl);
    void *p1, *p2;
    uint32_t n1, n2;
    if (id <= 0 || AudioLock(id, 0, size, &p1, &n1, &p2, &n2) != 0) return -1;
    // Only the first locked region is filled.
    std::memcpy(p1, &w[(size_t)info.dataStart], n1);
    AudioUnlock(id, p1, n1, p2, n2);
    return id;
}

}  // namespace

void BM_MixerRender(benchmark::State& state) {
    const std::string data = std::string(QUELLBORE_BUILD_DIR) + "/data/";
    // Static, so the tune is read from disk once however often the benchmark runs.
    static const std::vector<uint8_t> tune = ReadAll(data + "bgm/BGM007.ogg");
    MixerStart(AudioDeviceRate, 1);
    int music = -1;
    {
        MemoryStream ms;
        SoundDecoder d;
        MemoryStreamOpen(&ms, tune.data(), tune.size());
        // The decoder here only learns the format and total decoded size and is then ended;
        // decoding during the run goes through OggFunctions over the same image.
        if (!tune.empty() && SoundDecoderSetup(&d, &ms) == 0) {
            AudioFormat f = {d.format.channels, d.format.bitsPerSample, (int)d.format.samplesPerSec};
            uint32_t bytes = (uint32_t)SoundDecoderTotalBytes(&d);
            SoundDecoderEnd(&d);
            music = AudioCreateSourceBuffer(&f, bytes, AudioBufferVolumeControl, &OggFunctions, (void*)&tune);
        }
    }
    const char* effects[] = {"don05", "hit17", "pi31", "wood07", "mizu08", "crash18_d"};
    int playing = 0;
    for (int i = 0; i < 6; ++i) {
        int id = LoadEffect(data + "sound/" + effects[i] + ".wav");
        if (id <= 0) continue;
        // Each effect gets a distinct mix: volume 0 down to -1500, pan -2400 up to 1600.
        AudioSetVolume(id, -300 * i);
        AudioSetPan(id, (i - 3) * 800);
        playing += AudioPlay(id, 1) == 0;
    }
    // Runs only when the tune and all six effects started playing, so every run measures the same
    // load.
    if (music <= 0 || playing != 6 || AudioPlay(music, 1) != 0) {
        MixerStop();
        state.SkipWithError("the shipped data is missing");
        return;
    }
    AudioSetVolume(music, -600);
    std::vector<int16_t> out(512 * 2);
    int n = 0;
    for (auto _ : state) {
        // Every eighth render the mixer is fed with the timer paused.
        if (n++ % 8 == 0) {
            state.PauseTiming();
            MixerFeed();
            state.ResumeTiming();
        }
        MixerRender(out.data(), 512);
        benchmark::DoNotOptimize(out.data());
    }
    // Reports frames the mixer rendered without enough decoded input, showing whether feeding kept
    // up.
    state.counters["underruns"] = (double)MixerUnderrunFrames();
    MixerStop();
}
