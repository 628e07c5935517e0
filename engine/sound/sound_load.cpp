// Loading a sound file into a handle: a wave sound decoded whole into its
// platform buffers, an Ogg Vorbis one kept compressed and decoded as it
// plays, or a long one streamed. The whole load runs under the sound lock.
#include <cerrno>
#include <cstring>

#include "engine/core/core.h"
#include "engine/engine.h"
#include "engine/files/files.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound_internal.h"

using namespace sound;

namespace {

// ---------------------------------------------- compressed memory sounds
// An Ogg Vorbis memory sound stays the file image it was loaded from; each
// of its playing buffers decodes it through a cursor of its own, a little
// ahead of its play cursor (the mixer's ring), which gives the samples a
// full decode at load would have given (silence past what the data holds,
// up to the claimed length).

struct CompressedSound {
    uint8_t* image;
    size_t size;
};

struct CompressedCursor {
    MemoryStream stream;
    SoundDecoder decoder;
};

void* OpenCompressedCursor(void* source) {
    const CompressedSound* s = (const CompressedSound*)source;
    CompressedCursor* c = (CompressedCursor*)EngineAllocZeroed(sizeof(CompressedCursor));
    if (!c) return nullptr;
    MemoryStreamOpen(&c->stream, s->image, s->size);
    if (SoundDecoderSetup(&c->decoder, &c->stream) != 0) {
        MemoryStreamClose(&c->stream);
        EngineFree(c);
        return nullptr;
    }
    return c;
}

int SeekCompressedCursor(void* cursor, uint32_t frame) {
    return SoundDecoderSeek(&((CompressedCursor*)cursor)->decoder, frame);
}

uint32_t ReadCompressedCursor(void* cursor, void* out, uint32_t frames) {
    SoundDecoder* d = &((CompressedCursor*)cursor)->decoder;
    const uint32_t k = d->format.blockAlign;
    return (uint32_t)(SoundDecoderRead(d, out, (size_t)frames * k) / k);
}

void CloseCompressedCursor(void* cursor) {
    CompressedCursor* c = (CompressedCursor*)cursor;
    SoundDecoderEnd(&c->decoder);
    MemoryStreamClose(&c->stream);
    EngineFree(c);
}

void ReleaseCompressedSound(void* source) {
    CompressedSound* s = (CompressedSound*)source;
    EngineFree(s->image);
    EngineFree(s);
}

const AudioSourceFunctions CompressedSoundFunctions = {
    OpenCompressedCursor, SeekCompressedCursor, ReadCompressedCursor,
    CloseCompressedCursor, ReleaseCompressedSound,
};

// ------------------------------------------------------------- loading

// Buffer 0 and its duplicates; over a compressed sound when one is given
// (buffer 0 then owns it).
int MakeMemoryBuffers(SoundRecord* r, int n, const SoundWaveFormat* f, uint32_t bytes,
                      CompressedSound* compressed) {
    r->bufferCount = 0;
    if (n <= 0) return 0;
    AudioFormat af = {f->channels, f->bitsPerSample, (int)f->samplesPerSec};
    auto create = [&](int flags) {
        return compressed ? AudioCreateSourceBuffer(&af, bytes, flags, &CompressedSoundFunctions, compressed)
                          : AudioCreateBuffer(&af, bytes, flags);
    };
    int id = create(AudioBufferStatic | AudioBufferVolumeControl | AudioBufferPanControl |
                    AudioBufferFrequencyControl | AudioBufferGlobalFocus);
    if (id <= 0) id = create(AudioBufferStatic | AudioBufferVolumeControl | AudioBufferPanControl);
    if (id <= 0) {
        LogLine("DirectSoundBuffer の作成に失敗しました\n");
        return -1;
    }
    r->buffers[0] = id;
    r->bufferCount = 1;
    for (int i = 1; i < n; ++i) {
        int dup = AudioDuplicateBuffer(id);
        if (dup <= 0) break;
        r->buffers[i] = dup;
        r->bufferCount = i + 1;
    }
    return 0;
}

// The first entry's format becomes the stream's, and its buffer of one
// second is made. -1 with *fatal set when the buffer cannot be made.
int MakeStreamBuffer(SoundRecord* r, const SoundDecoder& decoder, int* fatal) REQUIRES(g_SoundLock) {
    const SoundWaveFormat* f = &decoder.format;
    SoundStreamSpans spans;
    SoundComputeSpans(f->avgBytesPerSec, f->blockAlign, &spans);
    AudioFormat af = {f->channels, f->bitsPerSample, (int)f->samplesPerSec};
    errno = 0;
    const int buffer = AudioCreateBuffer(
        &af, spans.size,
        AudioBufferStatic | AudioBufferVolumeControl | AudioBufferPanControl |
            AudioBufferFrequencyControl | AudioBufferGlobalFocus | AudioBufferAccurateCursor);
    if (buffer <= 0) {
        *fatal = errno == ENOMEM ? 2 : 1;  // 2: the heap, not the device
        return -1;
    }
    r->format = *f;
    r->decoderKind = decoder.kind;
    r->spans = spans;
    r->streamBuffer = buffer;
    r->kind = StreamedSound;
    r->frequency = (int)f->samplesPerSec;
    LinkStream(r);
    return 0;
}

}  // namespace

// *fatal is set when the stream's buffer cannot be made (2 when the heap
// had no memory for it, 1 otherwise): the caller ends the process once it
// has let go of the sound lock.
int sound::AddStreamEntry(SoundRecord* r, const uint8_t* image, size_t size, int* fatal) {
    MemoryStream source;
    if (!image) {
        LogLine("ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
        return -1;
    }
    MemoryStreamOpen(&source, image, size);
    int ok = 0;
    StreamEntry* e = nullptr;
    do {
        if (r->entryCount >= SoundMaxStreamEntries) {
            LogLine("ストリーム風サウンドの制御データ領域がいっぱいです\n");
            break;
        }
        if (r->entryCount > 0 && r->kind != StreamedSound) {
            LogLine("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
            break;
        }
        if (r->streamBuffer > 0 && IsBufferPlaying(r->streamBuffer)) {
            LogLine("既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
            break;
        }
        e = (StreamEntry*)EngineAllocZeroed(sizeof(StreamEntry));
        uint8_t* copy = e ? (uint8_t*)EngineAlloc(size ? size : 1) : nullptr;
        if (!copy) {
            LogLine("ストリームの読み込みに必要なメモリの確保に失敗しました");
            LogLine("音声データの読み込みに失敗しました");
            break;
        }
        MemoryStreamRead(copy, 1, size, &source);
        e->data = copy;
        e->size = size;
        e->loopCount = 0;
        MemoryStreamOpen(&e->stream, e->data, e->size);
        if (SoundDecoderSetup(&e->decoder, &e->stream) != 0) {
            LogLine("音声データのオープンに失敗しました");
            break;
        }
        const SoundWaveFormat* f = &e->decoder.format;
        if (r->entryCount == 0) {
            if (MakeStreamBuffer(r, e->decoder, fatal) != 0) break;
        } else if (std::memcmp(f, &r->format, sizeof *f) != 0) {
            LogLine("フォーマットの違う音声データは同時に使うことは出来ません");
            break;
        }
        ok = 1;
    } while (0);
    if (!ok) {
        if (e) {
            SoundDecoderEnd(&e->decoder);
            if (e->data) EngineFree(e->data);
            EngineFree(e);
        }
        if (!*fatal) LogLine("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        MemoryStreamClose(&source);
        return -1;
    }
    r->entries[r->entryCount++] = e;
    r->totalSamples = 0;
    for (int i = 0; i < r->entryCount; ++i)
        r->totalSamples += SoundDecoderTotalBytes(&r->entries[i]->decoder) / r->format.blockAlign;
    MemoryStreamClose(&source);
    PrepareStream(r);
    return 0;
}

namespace {

// An Ogg Vorbis memory sound: the buffers take over the file image.
int MakeCompressedSound(SoundRecord* r, uint8_t** image, size_t size, const SoundWaveFormat* format,
                        uint64_t total, int bufferCount, int* fatal) REQUIRES(g_SoundLock) {
    CompressedSound* compressed = (CompressedSound*)EngineAllocZeroed(sizeof(CompressedSound));
    if (!compressed) {
        LogLine("音声ファイルを格納するメモリ領域の確保に失敗しました");
        return -1;
    }
    compressed->image = *image;
    compressed->size = size;
    if (MakeMemoryBuffers(r, bufferCount, format, (uint32_t)total, compressed) != 0) {
        EngineFree(compressed);
        return AddStreamEntry(r, *image, size, fatal) == 0 ? r->handle : -1;
    }
    if (r->bufferCount > 0) *image = nullptr;  // owned by the buffers now
    else EngineFree(compressed);            // no buffer: nothing plays it
    r->kind = MemorySound;
    r->compressed = 1;
    r->frequency = (int)format->samplesPerSec;
    r->format = *format;
    r->pcmBytes = total;
    return r->handle;
}

// Makes the sound from a whole file image; the handle it made (possibly
// half-made on failure) goes to *made. A compressed memory sound takes the
// image over and clears *image.
int MakeSoundFromImage(uint8_t** image, size_t size, int bufferCount, int* made, int* fatal)
    REQUIRES(g_SoundLock) {
    *made = -1;
    int handle = AddSound();
    if (handle < 0) return -1;
    *made = handle;
    SoundRecord* r = FindSound(handle);

    MemoryStream ms;
    MemoryStreamOpen(&ms, *image, size);
    SoundDecoder dec;
    if (SoundDecoderSetup(&dec, &ms) != 0) {
        LogLine("音声ファイルのＰＣＭへの変換に失敗しました");
        return -1;
    }
    const SoundWaveFormat format = dec.format;
    const uint64_t total = SoundDecoderTotalBytes(&dec);
    r->decoderKind = dec.kind;
    // The length the decoder reports decides before anything is decoded:
    // a sound longer than 180 seconds (or one that only claims to be) is
    // streamed, and is never held whole.
    if (SoundWouldStream(total, format.avgBytesPerSec)) {
        SoundDecoderEnd(&dec);
        MemoryStreamClose(&ms);
        return AddStreamEntry(r, *image, size, fatal) == 0 ? handle : -1;
    }
    if (dec.kind == SoundDecoderVorbis) {
        SoundDecoderEnd(&dec);
        MemoryStreamClose(&ms);
        return MakeCompressedSound(r, image, size, &format, total, bufferCount, fatal);
    }

    // Wave data: decoded once into the platform buffer, which holds the
    // only copy (at most 180 seconds, bounded by the data chunk).
    uint8_t* pcm = (uint8_t*)EngineAlloc((size_t)total);
    if (!pcm) {
        LogLine("音声ファイルを格納するメモリ領域の確保に失敗しました");
        SoundDecoderEnd(&dec);
        return -1;
    }
    SoundDecoderSeek(&dec, 0);
    uint64_t filled = 0;
    while (filled < total) {
        size_t got = SoundDecoderRead(&dec, pcm + filled, (size_t)(total - filled));
        if (got == 0) break;
        filled += got;
    }
    if (filled < total)
        std::memset(pcm + filled, format.bitsPerSample == 8 ? 128 : 0, (size_t)(total - filled));
    SoundDecoderEnd(&dec);
    MemoryStreamClose(&ms);

    if (MakeMemoryBuffers(r, bufferCount, &format, (uint32_t)total, nullptr) != 0) {
        EngineFree(pcm);
        return AddStreamEntry(r, *image, size, fatal) == 0 ? handle : -1;
    }
    r->kind = MemorySound;
    r->frequency = (int)format.samplesPerSec;
    r->format = format;
    r->pcmBytes = total;
    // Duplicates share buffer 0's sample memory: one copy fills them all.
    int result = handle;
    if (r->bufferCount > 0) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        if (AudioLock(r->buffers[0], 0, (uint32_t)total, &p1, &n1, &p2, &n2) != 0) {
            LogLine("サウンドデータの転送に失敗しました_1");
            result = -1;
        } else {
            std::memcpy(p1, pcm, n1);
            if (p2 && n2) std::memcpy(p2, pcm + n1, n2);
            if (AudioUnlock(r->buffers[0], p1, n1, p2, n2) != 0) {
                LogLine("サウンドデータの転送に失敗しました_2");
                result = -1;
            }
        }
    }
    EngineFree(pcm);
    return result;
}

// Reads a whole file through the file layer. 0, -1 open failed, -2 no memory.
int ReadWholeFile(const char* path, uint8_t** image, size_t* size) {
    int fh = FileOpen(path, 0, 1, 0);
    if (fh == 0) return -1;
    FileSeek(fh, 0, 2);
    int64_t n = FileTell(fh);
    FileSeek(fh, 0, 0);
    if (n < 0) n = 0;
    uint8_t* data = (uint64_t)n < (uint64_t)SIZE_MAX ? (uint8_t*)EngineAlloc((size_t)n + 1) : nullptr;
    if (!data) {
        FileClose(fh);
        return -2;
    }
    size_t got = n > 0 ? FileRead(data, 1, (size_t)n, fh) : 0;
    FileClose(fh);
    *image = data;
    *size = got;
    return 0;
}

}  // namespace

int LoadSoundFile(const char* path, int bufferCount, int unionHandle) {
    (void)unionHandle;  // no union: every load makes its own handle
    const EngineLoad load = EngineLoadBegins();
    if (!g_SoundRunning.load() || !path) return -1;
    if (bufferCount > SoundMaxBuffers) bufferCount = SoundMaxBuffers;
    if (bufferCount < 0) bufferCount = 0;
    int handle = -1;
    int fatal = 0;
    {
        EngineLockHold<EngineRecursiveMutex> hold(g_SoundLock);
        uint8_t* image = nullptr;
        size_t size = 0;
        int read = ReadWholeFile(path, &image, &size);
        if (read != 0) {
            if (read == -1) LogWriteFormat("右記のファイルのオープンに失敗しました：%s", path);
            else LogWriteFormat("右記のファイルのロードに必要なメモリの確保に失敗しました：%s", path);
            LogWriteFormat("右記の音声ファイルのロードに失敗しました_1：%s", path);
            EngineLoadFailed(load, path, read == -1 ? "the file cannot be opened" : "out of memory");
            return -1;
        }
        int made = -1;
        handle = MakeSoundFromImage(&image, size, bufferCount, &made, &fatal);
        if (handle < 0 && !fatal) {
            LogWriteFormat("右記の音声ファイルのロードに失敗しました_2：%s", path);
            if (made >= 0) DeleteSound(made);
            EngineLoadFailed(load, path, "the sound cannot be decoded");
        }
        if (image) EngineFree(image);
    }
    // Outside the sound lock: the shut-down waits for the sound thread,
    // which may be waiting for it.
    if (fatal == 2) EngineFatalOutOfMemory("ストリーム風サウンドバッファの作成に失敗しました");
    if (fatal) EngineFatal("ストリーム風サウンドバッファの作成に失敗しました");
    return handle;
}

// The memory-sound path runs without the sound lock; sound.h says why
