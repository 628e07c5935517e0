// A built sound file decoded the way the engine's loader decodes it: the
// decoder's total size, filled by reads until full or the decoder ends.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/sound/sound.h"

struct DecodedSound {
    int channels = 0, rate = 0;
    std::vector<int16_t> samples;  // interleaved
    size_t Frames() const { return channels ? samples.size() / size_t(channels) : 0; }
    double At(size_t frame, int ch) const { return samples[frame * size_t(channels) + size_t(ch)] / 32768.0; }
};

// False with the reason when the file cannot be read or is not 16-bit PCM.
inline bool DecodeSoundFile(const std::string& path, DecodedSound& out, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.empty()) return why = "missing or empty", false;
    MemoryStream ms;
    MemoryStreamOpen(&ms, image.data(), image.size());
    SoundDecoder d;
    if (SoundDecoderSetup(&d, &ms) != 0) return why = "no decoder takes it", false;
    bool ok = d.format.bitsPerSample == 16 && d.format.channels >= 1;
    const uint64_t total = SoundDecoderTotalBytes(&d);
    if (ok && total > 0 && total < (uint64_t(1) << 31)) {
        out.channels = d.format.channels;
        out.rate = int(d.format.samplesPerSec);
        std::vector<uint8_t> block(static_cast<size_t>(total));
        SoundDecoderSeek(&d, 0);
        size_t filled = 0;
        while (filled < block.size()) {
            size_t got = SoundDecoderRead(&d, block.data() + filled, block.size() - filled);
            if (got == 0) break;
            filled += got;
        }
        block.resize(filled - filled % (2 * size_t(out.channels)));
        out.samples.resize(block.size() / 2);
        for (size_t i = 0; i < out.samples.size(); ++i)
            out.samples[i] = int16_t(block[2 * i] | (block[2 * i + 1] << 8));
    } else {
        why = "not 16-bit PCM or no length";
        ok = false;
    }
    SoundDecoderEnd(&d);
    MemoryStreamClose(&ms);
    return ok && out.Frames() > 0;
}
