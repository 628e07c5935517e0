// The Audio* buffer interface over the mixer: making, duplicating and
// releasing buffers, play and stop, status, cursors, controls, and the
// lock for writing samples. Each call takes the mixer lock for itself; a
// play, stop or release of a source buffer takes the feed lock first.
#include <cstdlib>
#include <cstring>

#include "engine/platform/common/mixer_internal.h"

using namespace mixer;

namespace {

// How far ahead of the play cursor the device may already have read.
constexpr uint32_t WriteAheadDeviceFrames = 1024;
// A stage larger than this (256 KiB) is freed by AudioUnlock once the write is copied in; smaller
// ones stay with the buffer for its next lock.
constexpr uint32_t KeptStageBytes = 256 * 1024;

// Only 1 or 2 channels of 8 or 16 bits pass, so a frame is always 1, 2 or 4 bytes and never 0.
int FormatOk(const AudioFormat* f) {
    return f && (f->channels == 1 || f->channels == 2) &&
           (f->bitsPerSample == 8 || f->bitsPerSample == 16) &&
           f->sampleRate >= AudioFrequencyMin && f->sampleRate <= AudioFrequencyMax;
}

// The slot just past the highest one in use is taken first; the whole table is scanned for a hole
// only when that end has reached MaxBuffers. Returns -1 when every slot is taken.
int NewSlot() REQUIRES(g_MixerLock) {
    if (g_bufferEnd < MaxBuffers) return g_bufferEnd;
    for (int i = 0; i < MaxBuffers; ++i)
        if (!g_buffers[i]) return i;
    return -1;
}

// A new buffer over memory of its own or over a source. Id or -1.
int CreateBuffer(const AudioFormat* format, uint32_t bytes, int flags,
                 const AudioSourceFunctions* functions, void* source) {
    if (!FormatOk(format)) return -1;
    // Bytes per frame, e.g. stereo 16-bit gives 2 * 16 / 8 = 4 and mono 8-bit gives 1.
    uint32_t blockAlign = (uint32_t)(format->channels * format->bitsPerSample / 8);
    // The size must be whole frames: with 4-byte frames, 10 bytes is refused and 12 bytes makes 3
    // frames.
    if (bytes == 0 || bytes % blockAlign != 0) return -1;
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    if (!g_running) return -1;
    if (g_bufferLimit && bytes > g_bufferLimit) return -1;
    // What was due under the table as it stood is mixed before the new buffer joins it.
    AudioBackendCatchUpLocked();
    int slot = NewSlot();
    if (slot < 0) return -1;
    MixBuffer* b = (MixBuffer*)std::calloc(1, sizeof(MixBuffer));
    SampleMemory* m = (SampleMemory*)std::calloc(1, sizeof(SampleMemory));
    // A buffer over a source has no sample memory of its own; data stays null, which is why
    // AudioLock refuses it.
    uint8_t* data = source ? nullptr : (uint8_t*)std::malloc(bytes);
    // Any failed allocation undoes all three; free of a null pointer does nothing.
    if (!b || !m || (!source && !data)) {
        std::free(b);
        std::free(m);
        std::free(data);
        return -1;
    }
    // Silence: 8-bit samples are unsigned around 128, 16-bit ones are signed around 0.
    if (data) std::memset(data, format->bitsPerSample == 8 ? 128 : 0, bytes);
    m->data = data;
    m->bytes = bytes;
    m->refs = 1;
    m->functions = functions;
    m->source = source;
    b->memory = m;
    b->format = *format;
    b->blockAlign = blockAlign;
    b->frames = bytes / blockAlign;
    b->flags = flags;
    // calloc left volume, pan and frequency at 0 (frequency 0 plays at the format's own rate); the
    // gains are derived from those values.
    UpdateGains(b);
    g_buffers[slot] = b;
    if (slot + 1 > g_bufferEnd) g_bufferEnd = slot + 1;
    // Ids are slot + 1, so 0 never names a buffer and FindBuffer refuses it.
    return slot + 1;
}

// A play, stop or release of a buffer over a source: the feed lock keeps
// the buffer and its view while the mixer lock is let go (plain buffers
// never wait for a decode). The decoder is opened and the ring's first
// piece decoded outside the mixer lock, so that mixing never waits for it.
int PlaySource(int buffer, int looping) REQUIRES(g_FeedLock) EXCLUDES(g_MixerLock) {
    // The mixer lock is taken and let go in steps below; the feed lock, held throughout, keeps the
    // buffer from being released in between, since release takes it too.
    EngineRelockableHold h(g_MixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    if (!b) return -1;
    b->looping = looping ? 1 : 0;
    if (!b->memory->source) {  // made plain meanwhile
        b->playing = 1;
        return 0;
    }
    // A ring that already exists is kept; wasPlaying lets the buffer count as stopped again while
    // its first piece is decoded.
    const int open = !b->view.ring, wasPlaying = b->playing;
    h.Unlock();
    SourceView fresh{};
    // Opening the decoder can be slow, so it runs with only the feed lock held.
    if (open) fresh = OpenView(b->memory, b->frames, b->blockAlign, (uint32_t)b->format.sampleRate);
    FeedPlan plan;
    h.Lock();
    AudioBackendCatchUpLocked();
    // The new view is installed only once the mixer lock is held again, so the mixing side never
    // sees it half made.
    if (open) b->view = fresh;
    b->playing = 1;
    // Nothing more to do when the mixing side decodes for itself, frames are already decoded
    // ahead, or no decode can be planned.
    if (!g_feedAhead || RingAhead(b) > 0 || !PlanFeed(b, &plan)) return 0;
    b->playing = wasPlaying;  // a new play starts with its first frames there
    h.Unlock();
    // Decoding runs with only the feed lock held, so mixing goes on meanwhile.
    DecodePlan(plan);
    h.Lock();
    CommitPlan(plan);
    b->playing = 1;
    return 0;
}

// The decoder closes after the mixer lock: mixing does not wait for it.
int StopSource(int buffer) REQUIRES(g_FeedLock) EXCLUDES(g_MixerLock) {
    // The view is moved out and cleared under the mixer lock, so the mixing side stops reading the
    // ring before it is closed outside that lock.
    SourceView gone{};
    const SampleMemory* memory;
    {
        EngineLockHold<EngineMutex> hold(g_MixerLock);
        AudioBackendCatchUpLocked();
        MixBuffer* b = FindBuffer(buffer);
        if (!b) return -1;
        b->playing = 0;
        gone = b->view;
        b->view = SourceView{};
        memory = b->memory;
    }
    CloseView(memory, &gone);
    return 0;
}

}  // namespace

namespace mixer {

// After the slot is cleared, g_bufferEnd drops past every empty slot at the top: with slots 0 to 2
// and 4 in use and 3 empty, detaching 4 brings it from 5 to 3. The memory is handed back only when
// this was the last buffer over it.
ReleasedBuffer DetachBuffer(int slot) {
    MixBuffer* b = g_buffers[slot];
    if (!b) return ReleasedBuffer{};
    g_buffers[slot] = nullptr;
    while (g_bufferEnd > 0 && !g_buffers[g_bufferEnd - 1]) --g_bufferEnd;
    std::free(b->stage);
    b->stage = nullptr;
    return ReleasedBuffer{b, --b->memory->refs == 0 ? b->memory : nullptr};
}

// The view is closed for every buffer; the source is released and the samples freed only when the
// memory came back from DetachBuffer.
void FinishRelease(ReleasedBuffer gone) {
    if (!gone.buffer) return;
    CloseView(gone.buffer->memory, &gone.buffer->view);
    if (SampleMemory* m = gone.memory) {
        if (m->source) m->functions->releaseSource(m->source);
        std::free(m->data);
        std::free(m);
    }
    std::free(gone.buffer);
}

// One buffer at a time is detached from the top under the mixer lock and finished outside it,
// until g_bufferEnd reaches 0.
void ReleaseAllBuffers() {
    for (;;) {
        ReleasedBuffer gone{};
        {
            EngineLockHold<EngineMutex> hold(g_MixerLock);
            while (g_bufferEnd > 0 && !gone.buffer) gone = DetachBuffer(g_bufferEnd - 1);
        }
        if (!gone.buffer) return;
        FinishRelease(gone);
    }
}

}  // namespace mixer

int AudioCreateBuffer(const AudioFormat* format, uint32_t bytes, int flags) {
    return CreateBuffer(format, bytes, flags, nullptr, nullptr);
}

int AudioCreateSourceBuffer(const AudioFormat* format, uint32_t bytes, int flags,
                            const AudioSourceFunctions* functions, void* source) {
    // A missing callback refuses the buffer before anything is allocated.
    if (!functions || !source || !functions->openCursor || !functions->seekCursor ||
        !functions->readCursor || !functions->closeCursor || !functions->releaseSource)
        return -1;
    return CreateBuffer(format, bytes, flags, functions, source);
}

// The copy shares the sample memory and its count goes up by one; volume, pan and frequency are
// copied, while position, play state, looping and the ring start from zero.
int AudioDuplicateBuffer(int buffer) {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* src = FindBuffer(buffer);
    if (!src || !g_running) return -1;
    int slot = NewSlot();
    if (slot < 0) return -1;
    MixBuffer* b = (MixBuffer*)std::calloc(1, sizeof(MixBuffer));
    if (!b) return -1;
    b->memory = src->memory;
    b->memory->refs++;
    b->format = src->format;
    b->blockAlign = src->blockAlign;
    b->frames = src->frames;
    b->flags = src->flags;
    b->volume = src->volume;
    b->pan = src->pan;
    b->frequency = src->frequency;
    UpdateGains(b);
    g_buffers[slot] = b;
    if (slot + 1 > g_bufferEnd) g_bufferEnd = slot + 1;
    return slot + 1;
}

// Stop's rule: the decoder closes, and the source is released, after the
// mixer lock is let go. Releasing is rare: it waits for the feed lock
// whatever the buffer.
void AudioReleaseBuffer(int buffer) {
    // The feed lock comes before the mixer lock, the same order PlaySource and StopSource use.
    EngineLockHold<EngineMutex> feed(g_FeedLock);
    ReleasedBuffer gone{};
    {
        EngineLockHold<EngineMutex> hold(g_MixerLock);
        AudioBackendCatchUpLocked();
        if (FindBuffer(buffer)) gone = DetachBuffer(buffer - 1);
    }
    FinishRelease(gone);
}

// A plain buffer starts under the mixer lock alone; one over a source
// takes the feed lock first.
int AudioPlay(int buffer, int looping) {
    {
        // A plain buffer is handled under the mixer lock alone; a source buffer lets it go before
        // taking the feed lock, keeping the feed-then-mixer order, and PlaySource then looks the
        // buffer up again.
        EngineLockHold<EngineMutex> hold(g_MixerLock);
        AudioBackendCatchUpLocked();
        MixBuffer* b = FindBuffer(buffer);
        if (!b) return -1;
        if (!b->memory->source) {
            b->looping = looping ? 1 : 0;
            b->playing = 1;
            return 0;
        }
    }
    EngineLockHold<EngineMutex> feed(g_FeedLock);
    return PlaySource(buffer, looping);
}

int AudioStop(int buffer) {
    {
        EngineLockHold<EngineMutex> hold(g_MixerLock);
        AudioBackendCatchUpLocked();
        MixBuffer* b = FindBuffer(buffer);
        if (!b) return -1;
        if (!b->memory->source) {
            b->playing = 0;
            return 0;
        }
    }
    EngineLockHold<EngineMutex> feed(g_FeedLock);
    return StopSource(buffer);
}

int AudioGetStatus(int buffer, uint32_t* status) {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    if (!b || !status) return -1;
    *status = (b->playing ? (uint32_t)AudioStatusPlaying : 0u) |
              (b->playing && b->looping ? (uint32_t)AudioStatusLooping : 0u);
    return 0;
}

int AudioGetPosition(int buffer, uint32_t* playCursor, uint32_t* writeCursor) {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    if (!b) return -1;
    // The integer frame is the upper 32 bits of the 32.32 position: 0x0000000A80000000 is frame
    // 10, so with 4-byte frames the play cursor is byte 40.
    uint32_t frame = (uint32_t)(b->position >> 32);
    if (playCursor) *playCursor = frame * b->blockAlign;
    if (writeCursor) {
        uint32_t ahead = 0;
        if (b->playing)
            ahead = (uint32_t)(((uint64_t)WriteAheadDeviceFrames * EffectiveRate(b) +
                                (uint64_t)g_rate - 1) / (uint64_t)g_rate);
        *writeCursor = (uint32_t)(((uint64_t)frame + ahead) % b->frames) * b->blockAlign;
    }
    return 0;
}

int AudioSetPosition(int buffer, uint32_t playCursor) {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    if (!b) return -1;
    // The byte offset is rounded down to a frame and clamped to the last one; byte 41 with 4-byte
    // frames is frame 10, with no fractional part.
    uint32_t frame = playCursor / b->blockAlign;
    if (frame >= b->frames) frame = b->frames - 1;
    b->position = (uint64_t)frame << 32;
    // The ring holds other frames now: the feeder starts on the new place.
    if (b->playing && b->view.ring && g_feedAhead && g_feedWake) g_feedWake();
    return 0;
}

int AudioSetVolume(int buffer, int32_t volume) {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    // Each control needs its flag given when the buffer was made.
    if (!b || !(b->flags & AudioBufferVolumeControl)) return -1;
    if (volume < AudioVolumeMin || volume > AudioVolumeMax) return -1;
    b->volume = volume;
    UpdateGains(b);
    return 0;
}

int AudioSetPan(int buffer, int32_t pan) {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    if (!b || !(b->flags & AudioBufferPanControl)) return -1;
    if (pan < AudioPanLeft || pan > AudioPanRight) return -1;
    b->pan = pan;
    UpdateGains(b);
    return 0;
}

int AudioSetFrequency(int buffer, uint32_t frequency) {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    if (!b || !(b->flags & AudioBufferFrequencyControl)) return -1;
    // AudioFrequencyOriginal is accepted without the range check.
    if (frequency != AudioFrequencyOriginal &&
        (frequency < (uint32_t)AudioFrequencyMin || frequency > (uint32_t)AudioFrequencyMax))
        return -1;
    b->frequency = frequency;
    return 0;
}

int AudioGetVolume(int buffer, int32_t* volume) {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    MixBuffer* b = FindBuffer(buffer);
    if (!b || !volume) return -1;
    *volume = b->volume;
    return 0;
}

int AudioGetPan(int buffer, int32_t* pan) {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    MixBuffer* b = FindBuffer(buffer);
    if (!b || !pan) return -1;
    *pan = b->pan;
    return 0;
}

// The effective rate is reported, so a buffer on its own rate reports its format's rate.
int AudioGetFrequency(int buffer, uint32_t* frequency) {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    MixBuffer* b = FindBuffer(buffer);
    if (!b || !frequency) return -1;
    *frequency = EffectiveRate(b);
    return 0;
}

// The region is copied into the stage, wrapping past the end: with 1000 bytes, offset 900 and 300
// bytes, part 1 is bytes 900 to 999 and part 2 the first 200. A source buffer or one already
// locked is refused.
int AudioLock(int buffer, uint32_t offset, uint32_t bytes, void** part1,
              uint32_t* bytes1, void** part2, uint32_t* bytes2) {
    if (!part1 || !bytes1) return -1;
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    if (!b || b->locked || !b->memory->data) return -1;
    const uint32_t size = b->memory->bytes;
    if (bytes == 0 || bytes > size || offset >= size) return -1;
    if (bytes > b->stageCapacity) {
        uint8_t* stage = (uint8_t*)std::realloc(b->stage, bytes);
        if (!stage) return -1;
        b->stage = stage;
        b->stageCapacity = bytes;
    }
    uint32_t first = size - offset < bytes ? size - offset : bytes;
    uint32_t second = bytes - first;
    std::memcpy(b->stage, b->memory->data + offset, first);
    if (second) std::memcpy(b->stage + first, b->memory->data, second);
    b->locked = 1;
    b->lockOffset = offset;
    b->lockBytes = bytes;
    *part1 = b->stage;
    *bytes1 = first;
    if (part2) *part2 = second ? b->stage + first : nullptr;
    if (bytes2) *bytes2 = second;
    // A wrapped lock needs somewhere to return part 2; without it the lock is undone and the call
    // fails.
    if (second && (!part2 || !bytes2)) {
        b->locked = 0;
        return -1;
    }
    return 0;
}

int AudioUnlock(int buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    // Only the stage handed out by AudioLock is accepted.
    if (!b || !b->locked || part1 != b->stage) return -1;
    const uint32_t size = b->memory->bytes;
    // The split is worked out again from the stored offset and size, the same way AudioLock made
    // it.
    uint32_t first = size - b->lockOffset < b->lockBytes ? size - b->lockOffset : b->lockBytes;
    uint32_t second = b->lockBytes - first;
    if (bytes1 > first) bytes1 = first;
    if (part2 != nullptr && part2 != b->stage + first) return -1;
    // A null part 2 writes nothing back from the wrapped part; a bytes2 beyond the second part is
    // cut to it.
    if (bytes2 > second || !part2) bytes2 = part2 ? second : 0;
    std::memcpy(b->memory->data + b->lockOffset, b->stage, bytes1);
    if (bytes2) std::memcpy(b->memory->data, b->stage + first, bytes2);
    b->locked = 0;
    if (b->stageCapacity > KeptStageBytes) {
        std::free(b->stage);
        b->stage = nullptr;
        b->stageCapacity = 0;
    }
    return 0;
}
