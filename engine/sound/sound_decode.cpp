// Sound decoders over a memory stream: PCM wave files, wave files of other
// formats converted to 16-bit PCM, and Ogg Vorbis through libvorbisfile.
#include <vorbis/vorbisfile.h>

#include <cstring>

#include "engine/core/core.h"
#include "engine/sound/sound.h"

namespace {

// Each FillVorbis call decodes at most this many bytes into the work buffer, which
// SoundDecoderSetup allocates once at this size.
constexpr uint32_t VorbisWorkBytes = 4096;
// FillVorbis makes at most this many ov_read calls per fill, so a run of holes or of reads that
// trim to nothing ends the sound instead of looping.
constexpr int VorbisHoleRetries = 64;

// RIFF fields are little-endian: the bytes 44 AC 00 00 read by Get32 give 44100.
uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint64_t BytesLeft(const MemoryStream* s) { return s->size - s->position; }

// Fails without reading when fewer than n bytes remain, so a truncated header fails the parse
// instead of yielding a partial value.
int ReadExact(MemoryStream* s, void* buffer, size_t n) {
    if (BytesLeft(s) < n) return -1;
    return MemoryStreamRead(buffer, 1, n, s) == n ? 0 : -1;
}

// A chunk header is a four-byte id (not NUL-terminated) followed by the body size as a
// little-endian 32-bit value.
int ReadChunkHeader(MemoryStream* s, char id[4], uint32_t* size) {
    uint8_t h[8];
    if (ReadExact(s, h, 8) != 0) return -1;
    std::memcpy(id, h, 4);
    *size = Get32(h + 4);
    return 0;
}

// Skips n bytes; -1 when the stream does not hold them.
int Skip(MemoryStream* s, uint64_t n) {
    // On an overrun the stream is left at its end (origin 2), so any later read finds nothing.
    if (n > BytesLeft(s)) {
        MemoryStreamSeek(s, 0, 2);
        return -1;
    }
    return MemoryStreamSeek(s, (int64_t)n, 1);
}

// Only mono or stereo, 8 or 16 bits, a block align matching the layout and a rate from 100 to
// 200000 pass; stereo 16-bit needs block align 4. Anything else falls to the converted kind.
int DeviceCanPlay(const SoundWaveFormat* f) {
    return (f->channels == 1 || f->channels == 2) &&
           (f->bitsPerSample == 8 || f->bitsPerSample == 16) &&
           f->blockAlign == f->channels * f->bitsPerSample / 8 && f->samplesPerSec >= 100 &&
           f->samplesPerSec <= 200000;
}

// ------------------------------------------------------------ kind 1: PCM

int SetupPcm(SoundDecoder* d) {
    SoundWaveInfo* info = (SoundWaveInfo*)EngineAlloc(sizeof(SoundWaveInfo));
    if (!info) return -1;
    int ok = SoundParseWave(d->stream, 1, info) == 0 && DeviceCanPlay(&info->format);
    if (ok) {
        d->source = info->format;
        d->format = info->format;
        d->format.extraSize = 0;
        // For PCM the rate is fixed by the layout; a wrong header field
        // would otherwise skew the 180-second rule and the stream spans.
        d->format.avgBytesPerSec = d->format.samplesPerSec * d->format.blockAlign;
        d->dataStart = info->dataStart;
        // Only whole frames of the bytes actually present count: 1003 bytes with block align 4
        // give 1000.
        d->totalBytes = info->dataPresent - info->dataPresent % d->format.blockAlign;
        // An empty data chunk fails this kind, so SoundDecoderSetup goes on to the next one.
        ok = d->totalBytes > 0;
    }
    EngineFree(info);
    return ok ? 0 : -1;
}

// The stream is repositioned on every pass from dataStart plus delivered, so the read position
// always follows what SoundDecoderSeek set, whatever else moved the stream.
size_t ReadPcm(SoundDecoder* d, uint8_t* out, size_t bytes) {
    size_t done = 0;
    while (done < bytes && d->delivered < d->totalBytes) {
        uint64_t n = bytes - done;
        if (n > d->totalBytes - d->delivered) n = d->totalBytes - d->delivered;
        // The request was trimmed to whole frames, and avgBytesPerSec is rate times block align
        // here, so each chunk is still whole frames.
        if (n > d->format.avgBytesPerSec) n = d->format.avgBytesPerSec;  // a second at a time
        MemoryStreamSeek(d->stream, (int64_t)(d->dataStart + d->delivered), 0);
        size_t got = MemoryStreamRead(out + done, 1, (size_t)n, d->stream);
        // A stream that yields nothing ends the loop, even if delivered is still short of
        // totalBytes.
        if (got == 0) break;
        done += got;
        d->delivered += got;
    }
    return done;
}

// ---------------------------------------------------- kind 2: converted

int SetupConverted(SoundDecoder* d) {
    SoundWaveInfo* info = (SoundWaveInfo*)EngineAlloc(sizeof(SoundWaveInfo));
    if (!info) return -1;
    // pcmOnly is 0, so any format tag parses; SoundConverterSetup decides whether it can convert
    // it and fills the output format.
    int ok = SoundParseWave(d->stream, 0, info) == 0 &&
             SoundConverterSetup(&d->converter, info, d->stream, &d->format) == 0;
    if (ok) {
        d->source = info->format;
        d->totalBytes = SoundConverterTotalBytes(&d->converter);
        // The work buffer holds one whole converted unit: 1000 frames of 16-bit stereo output (4
        // bytes a frame) need 4000 bytes.
        d->workSize = d->converter.unitFrames * d->format.blockAlign;
        if (d->totalBytes == 0) ok = 0;
    }
    // The converter is released here because SoundDecoderSetup zeroes the record before it tries
    // the next kind.
    if (!ok) SoundConverterEnd(&d->converter);
    EngineFree(info);
    return ok ? 0 : -1;
}

int FillConverted(SoundDecoder* d) {
    SoundConverter* c = &d->converter;
    if (c->nextUnit >= c->unitCount) return 0;
    // nextUnit moves past the unit before it is converted, so SoundDecoderSeek's test of unit + 1
    // against nextUnit finds the unit now held in the work buffer.
    uint32_t frames = SoundConverterUnit(c, c->nextUnit++, (int16_t*)d->work);
    d->workFill = frames * d->format.blockAlign;
    // The rest of a seek into this unit.
    d->workRead = d->pendingSkip < d->workFill ? d->pendingSkip : d->workFill;
    d->pendingSkip = 0;
    return 1;
}

// ---------------------------------------------------- kind 3: Ogg Vorbis

size_t VorbisRead(void* ptr, size_t size, size_t count, void* source) {
    return MemoryStreamRead(ptr, size, count, (MemoryStream*)source);
}
int VorbisSeek(void* source, ogg_int64_t offset, int whence) {
    // Maps C whence values to the MemoryStream origins 0 (start), 1 (current), 2 (end).
    int origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
    return MemoryStreamSeek((MemoryStream*)source, (int64_t)offset, origin);
}
// Closing does nothing, so ov_clear leaves the MemoryStream to its owner.
int VorbisClose(void*) { return 0; }
long VorbisTell(void* source) { return (long)MemoryStreamTell((MemoryStream*)source); }

int SetupVorbis(SoundDecoder* d) {
    // Earlier kinds left the stream somewhere inside the wave parse, so it is rewound first.
    MemoryStreamSeek(d->stream, 0, 0);
    OggVorbis_File* vf = (OggVorbis_File*)EngineAllocZeroed(sizeof(OggVorbis_File));
    if (!vf) return -1;
    ov_callbacks cb = {VorbisRead, VorbisSeek, VorbisClose, VorbisTell};
    if (ov_open_callbacks(d->stream, vf, nullptr, 0, cb) < 0) {
        EngineFree(vf);
        return -1;
    }
    vorbis_info* vi = ov_info(vf, 0);
    // A chained stream plays on only while its links keep the first one's
    // channel count (FillVorbis): its length is theirs.
    ogg_int64_t total = 0;
    // Links stereo, stereo, mono count only the first two; a link of unknown length also stops the
    // sum.
    for (long link = 0; vi && link < ov_streams(vf); ++link) {
        vorbis_info* li = ov_info(vf, (int)link);
        ogg_int64_t samples = ov_pcm_total(vf, (int)link);
        if (!li || li->channels != vi->channels || samples < 0) break;
        total += samples;
    }
    // The rate and channel limits match DeviceCanPlay; the output is always 16-bit.
    if (!vi || vi->channels < 1 || vi->channels > 2 || vi->rate < 100 || vi->rate > 200000 ||
        total <= 0) {
        ov_clear(vf);
        EngineFree(vf);
        return -1;
    }
    d->vorbis = vf;
    d->format.formatTag = WaveTagPcm;
    d->format.channels = (uint16_t)vi->channels;
    d->format.samplesPerSec = (uint32_t)vi->rate;
    d->format.bitsPerSample = 16;
    d->format.blockAlign = (uint16_t)(vi->channels * 2);
    d->format.avgBytesPerSec = d->format.blockAlign * d->format.samplesPerSec;
    d->format.extraSize = 0;
    d->source = d->format;
    // Two bytes a sample: 441000 stereo frames make 1764000 bytes.
    d->totalBytes = (uint64_t)vi->channels * 2 * (uint64_t)total;
    d->workSize = VorbisWorkBytes;
    return 0;
}

int FillVorbis(SoundDecoder* d) {
    OggVorbis_File* vf = (OggVorbis_File*)d->vorbis;
    for (int tries = 0; tries < VorbisHoleRetries; ++tries) {
        int section = 0;
        // Asks for little-endian (0), 2-byte (2), signed (1) samples; section receives the link
        // index the data came from.
        long got = ov_read(vf, (char*)d->work, (int)d->workSize, 0, 2, 1, &section);
        if (got == 0) return 0;
        // A hole counts toward the retry limit like any other try.
        if (got == OV_HOLE) continue;  // a gap in the data: go on after it
        if (got < 0) return 0;         // damaged beyond repair: the end
        vorbis_info* vi = ov_info(vf, section);
        // A chained stream that changes its layout cannot continue here.
        if (!vi || vi->channels != d->format.channels) return 0;
        // Drops a trailing partial frame; a fill left empty by this tries again.
        d->workFill = (uint32_t)(got - got % d->format.blockAlign);
        d->workRead = 0;
        if (d->workFill > 0) return 1;
    }
    return 0;
}

// Serves converted and Vorbis kinds alike, copying from the work buffer and refilling it when
// drained; ended is set once the fill reports no more data.
size_t ReadBuffered(SoundDecoder* d, uint8_t* out, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
        if (d->workRead >= d->workFill) {
            int more = d->kind == SoundDecoderConverted ? FillConverted(d) : FillVorbis(d);
            if (!more) {
                d->ended = 1;
                break;
            }
        }
        size_t n = d->workFill - d->workRead;
        if (n > bytes - done) n = bytes - done;
        std::memcpy(out + done, d->work + d->workRead, n);
        d->workRead += (uint32_t)n;
        done += n;
        d->delivered += n;
    }
    return done;
}

}  // namespace

// -------------------------------------------------------------- parsing

int SoundParseWave(MemoryStream* s, int pcmOnly, SoundWaveInfo* info) {
    // Zeroing leaves extra, extraBytes and extraSize at 0 unless the fmt body supplies them.
    std::memset(info, 0, sizeof *info);
    MemoryStreamSeek(s, 0, 0);
    uint8_t h[16];
    // The RIFF size field in these first eight bytes is never checked.
    if (ReadExact(s, h, 8) != 0 || std::memcmp(h, "RIFF", 4) != 0) return -1;
    if (ReadExact(s, h, 4) != 0 || std::memcmp(h, "WAVE", 4) != 0) return -1;
    char id[4];
    uint32_t size = 0;
    if (ReadChunkHeader(s, id, &size) != 0) return -1;
    // Only a single bext chunk may come before fmt; any other chunk there fails the parse.
    if (std::memcmp(id, "bext", 4) == 0) {
        // Bodies are padded to even length: a size of 5 skips 6 bytes.
        if (Skip(s, (uint64_t)size + (size & 1)) != 0) return -1;
        if (ReadChunkHeader(s, id, &size) != 0) return -1;
    }
    if (std::memcmp(id, "fmt ", 4) != 0) return -1;
    if (size < 16 || size > BytesLeft(s)) return -1;
    if (ReadExact(s, h, 16) != 0) return -1;
    SoundWaveFormat* f = &info->format;
    f->formatTag = Get16(h);
    f->channels = Get16(h + 2);
    f->samplesPerSec = Get32(h + 4);
    f->avgBytesPerSec = Get32(h + 8);
    f->blockAlign = Get16(h + 12);
    f->bitsPerSample = Get16(h + 14);
    info->fmtBodyBytes = size;
    // An 18-byte or longer body carries the extra-size field and extra bytes; a 50-byte body gives
    // rest 32, all kept, while bytes past 1024 are skipped.
    if (size >= 18) {
        if (ReadExact(s, h, 2) != 0) return -1;
        f->extraSize = Get16(h);
        uint32_t rest = size - 18;
        uint32_t keep = rest < (uint32_t)SoundWaveExtraMax ? rest : (uint32_t)SoundWaveExtraMax;
        if (ReadExact(s, info->extra, keep) != 0) return -1;
        info->extraBytes = keep;
        if (Skip(s, rest - keep) != 0) return -1;
    } else if (size > 16) {
        if (Skip(s, size - 16) != 0) return -1;
    }
    if (pcmOnly && f->formatTag != WaveTagPcm) return -1;
    // For a 16-byte PCM header, bits come from the layout: block align 4 over 2 channels gives 16.
    // Zero channels give 0, rejected below.
    if (f->formatTag == WaveTagPcm && size == 16) {
        // Old writers leave this field wrong; the layout is what counts.
        f->bitsPerSample = f->channels ? (uint16_t)(f->blockAlign / f->channels * 8) : 0;
        f->extraSize = 0;
    }
    if (size & 1) Skip(s, 1);  // RIFF pads odd bodies; a missing pad at the end is harmless
    // Chunks between fmt and data are skipped; running out before a data chunk fails the parse.
    for (;;) {
        if (ReadChunkHeader(s, id, &size) != 0) return -1;
        if (std::memcmp(id, "data", 4) == 0) break;
        if (Skip(s, (uint64_t)size + (size & 1)) != 0) return -1;
    }
    info->dataStart = s->position;
    info->dataBytes = size;
    uint64_t left = BytesLeft(s);
    // A truncated file keeps what it has.
    info->dataPresent = size < left ? size : left;
    if (f->channels == 0 || f->blockAlign == 0 || f->samplesPerSec == 0) return -1;
    return 0;
}

// ------------------------------------------------------------- decoders

int SoundDecoderSetup(SoundDecoder* d, MemoryStream* stream) {
    // Each kind starts from a clean record and the start of the stream.
    int found = 0;
    // Kinds are tried in order PCM, converted, Vorbis, and the first that sets up wins, so a wave
    // the device can play always takes kind 1.
    for (int kind = SoundDecoderPcm; kind <= SoundDecoderVorbis && !found; ++kind) {
        std::memset(d, 0, sizeof *d);
        d->stream = stream;
        int r = kind == SoundDecoderPcm         ? SetupPcm(d)
                : kind == SoundDecoderConverted ? SetupConverted(d)
                                                : SetupVorbis(d);
        if (r == 0) {
            d->kind = kind;
            found = 1;
        }
    }
    // The failure leaves a zeroed record of kind None, which Seek and Read refuse.
    if (!found) {
        std::memset(d, 0, sizeof *d);
        return -1;
    }
    // Only the converted and Vorbis kinds set workSize; PCM reads straight from the stream.
    if (d->workSize > 0) {
        d->work = (uint8_t*)EngineAlloc(d->workSize);
        if (!d->work) {
            SoundDecoderEnd(d);
            return -1;
        }
    }
    SoundDecoderSeek(d, 0);
    return 0;
}

uint64_t SoundDecoderTotalBytes(const SoundDecoder* d) { return d->totalBytes; }

int SoundDecoderSeek(SoundDecoder* d, uint64_t sample) {
    if (d->kind == SoundDecoderNone) return -1;
    // sample counts frames: frame 1000 of 16-bit stereo is byte 4000, clamped to totalBytes.
    const uint32_t k = d->format.blockAlign;
    uint64_t target = sample * k;
    if (target > d->totalBytes) target = d->totalBytes;
    // Saved before the reset below, for the converted kind's reuse test.
    const uint32_t heldFill = d->workFill;  // converted: the unit before nextUnit
    d->ended = 0;
    d->workFill = d->workRead = 0;
    d->pendingSkip = 0;
    d->delivered = target;
    switch (d->kind) {
    case SoundDecoderPcm:
        MemoryStreamSeek(d->stream, (int64_t)(d->dataStart + target), 0);
        return 0;
    case SoundDecoderConverted: {
        SoundConverter* c = &d->converter;
        uint64_t frame = target / k;
        // With 505 frames a unit, frame 1200 lies in unit 2, 190 frames in, so skip is 190 times
        // the block align.
        uint64_t unit = frame / c->unitFrames;
        uint64_t skip = (frame % c->unitFrames) * k;
        // A seek into the unit already converted keeps it: an ADPCM block
        // may hold many thousand frames.
        if (heldFill > 0 && unit + 1 == c->nextUnit) {
            d->workFill = heldFill;
            d->workRead = (uint32_t)(skip < heldFill ? skip : heldFill);
            return 0;
        }
        // Otherwise the unit is converted when it is first read: a decoder
        // set up (at position 0) only to learn its format converts nothing.
        c->nextUnit = unit;
        d->pendingSkip = (uint32_t)skip;
        return 0;
    }
    case SoundDecoderVorbis: {
        OggVorbis_File* vf = (OggVorbis_File*)d->vorbis;
        // ov_pcm_seek takes a frame number, so the byte target is divided back by the block align.
        return ov_pcm_seek(vf, (ogg_int64_t)(target / k)) == 0 ? 0 : -1;
    }
    }
    return -1;
}

size_t SoundDecoderRead(SoundDecoder* d, void* buffer, size_t bytes) {
    if (d->kind == SoundDecoderNone || d->format.blockAlign == 0) return 0;
    // A request smaller than one frame returns 0 without marking the decoder ended.
    bytes -= bytes % d->format.blockAlign;
    if (bytes == 0) return 0;
    size_t got = d->kind == SoundDecoderPcm ? ReadPcm(d, (uint8_t*)buffer, bytes)
                                            : ReadBuffered(d, (uint8_t*)buffer, bytes);
    // Nothing delivered for a request of at least one frame marks the end.
    if (got == 0) d->ended = 1;
    return got;
}

// Frees the Vorbis state, the converter and the work buffer, then zeroes the record so its kind
// reads as None.
void SoundDecoderEnd(SoundDecoder* d) {
    if (d->vorbis) {
        ov_clear((OggVorbis_File*)d->vorbis);
        EngineFree(d->vorbis);
    }
    SoundConverterEnd(&d->converter);
    if (d->work) EngineFree(d->work);
    std::memset(d, 0, sizeof *d);
}

const char* SoundDecoderKindName(int kind) {
    switch (kind) {
    case SoundDecoderPcm: return "PCM";
    case SoundDecoderConverted: return "converted";
    case SoundDecoderVorbis: return "Ogg Vorbis";
    }
    return "none";
}

// ---------------------------------------------------------------- rules

int SoundWouldStream(uint64_t pcmBytes, uint32_t avgBytesPerSec) {
    // A zero rate counts as streamed.
    if (avgBytesPerSec == 0) return 1;
    // Whole seconds are compared: at 176400 bytes a second, 31752000 bytes (180 s) stay in memory
    // while 31929400 (181 s) are streamed.
    return pcmBytes / avgBytesPerSec > (uint64_t)SoundMemorySecondsMax;
}

// Every span is a multiple of k. With a = 176400 and k = 4: three quarters is 132300, so size
// 176400, refill and first fill 132300, and step 22048 (an eighth, 22050, rounded down).
void SoundComputeSpans(uint32_t a, uint32_t k, SoundStreamSpans* s) {
    if (k == 0) k = 1;
    const uint64_t a64 = a;
    const uint64_t quarter3 = (a64 * 192) >> 8;
    // Size keeps the low 24 bits of a, rounded up to a whole frame.
    s->size = (uint32_t)(k * (((a64 & 0xFFFFFF) + k - 1) / k));
    s->refill = (uint32_t)(k * ((quarter3 + k - 1) / k));
    s->firstFill = (uint32_t)(k * (quarter3 / k));
    s->step = (uint32_t)(k * (a64 / 8 / k));
}
