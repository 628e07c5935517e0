// Streamed sounds: one looping buffer of a second that the sound thread
// keeps refilled from the stream entries, between about 0.375 and 0.875
// seconds ahead of the play cursor, and their play. All of it under the
// sound lock.
#include <cstring>

#include "engine/core/core.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound_internal.h"

namespace sound {

namespace {

uint32_t StreamSize(const SoundRecord* r) { return r->spans.size; }

uint32_t PlayCursor(const SoundRecord* r) {
    uint32_t play = 0;
    AudioGetPosition(r->streamBuffer, &play, nullptr);
    return play;
}

// Whether the cursor, noted at `from`, has since reached `target`.
int CursorPassed(uint32_t size, int64_t from, int64_t target, uint32_t cursor) {
    int64_t s = size;
    int64_t toTarget = ((target - from) % s + s) % s;
    int64_t moved = (((int64_t)cursor - from) % s + s) % s;
    return moved >= toTarget;
}

// Whether the cursor lies in the span from the guard to the write position.
int CursorInWindow(int64_t guard, int64_t write, uint32_t cursor) {
    int64_t c = cursor;
    if (guard <= write) return c >= guard && c <= write;
    return c >= guard || c <= write;
}

void Rewind(SoundRecord* r) REQUIRES(g_SoundLock) {
    r->currentEntry = 0;
    r->entryPos = 0;
    r->loopsDone = 0;
    r->prepared = 0;
    r->endOfData = 0;
    r->wrapPending = 0;
    r->writtenSinceRewind = 0;
}

void FillSilence(const SoundRecord* r, uint8_t* p, size_t n) {
    std::memset(p, r->format.bitsPerSample == 8 ? 128 : 0, n);
}

int EntryStart(StreamEntry* e) { return SoundDecoderSeek(&e->decoder, 0); }

// Fills one locked piece at buffer offset `at` from the stream entries.
// Returns the bytes written; fewer than asked only when a loop wrap would
// come before the cursor has played past the previous one.
size_t FillFromStream(SoundRecord* r, uint8_t* p, size_t n, uint32_t at)
    REQUIRES(g_SoundLock) {
    size_t done = 0;
    int emptyWraps = 0;
    while (done < n) {
        if (r->endOfData) {
            FillSilence(r, p + done, n - done);
            return n;
        }
        StreamEntry* e = r->currentEntry < r->entryCount ? r->entries[r->currentEntry] : nullptr;
        size_t got = e ? SoundDecoderRead(&e->decoder, p + done, n - done) : 0;
        if (got > 0) {
            done += got;
            r->entryPos += got;
            r->writtenSinceRewind = 1;
            emptyWraps = 0;
            continue;
        }
        // The entry is exhausted: loop it, take the next, or wrap.
        int ended = 0;
        if (e && (e->loopCount < 0 || r->loopsDone < e->loopCount)) {
            ++r->loopsDone;
            r->entryPos = 0;
            EntryStart(e);
            ended = ++emptyWraps > 2;
        } else if (r->currentEntry + 1 < r->entryCount) {
            ++r->currentEntry;
            r->loopsDone = 0;
            r->entryPos = 0;
            EntryStart(r->entries[r->currentEntry]);
        } else if (r->lastPlayType == 3) {
            if (r->wrapPending) return done;
            ended = ++emptyWraps > 1;  // nothing decodes at all
            if (!ended) {
                r->currentEntry = 0;
                r->loopsDone = 0;
                r->entryPos = 0;
                if (r->entryCount > 0) EntryStart(r->entries[0]);
                r->wrapPending = 1;
                r->wrapOffset = (int64_t)((at + done) % StreamSize(r));
                r->wrapCursor = PlayCursor(r);
            }
        } else {
            ended = 1;
        }
        if (ended) {
            r->endOfData = 1;
            r->endOffset = (int64_t)((at + done) % StreamSize(r));
            r->endCursor = PlayCursor(r);
        }
    }
    return done;
}

// Writes n bytes at the write position (0 when nothing is written yet),
// then moves the write and guard positions on.
void WriteStream(SoundRecord* r, uint32_t n, int silence) REQUIRES(g_SoundLock) {
    if (n == 0 || r->streamBuffer <= 0) return;
    const uint32_t size = StreamSize(r);
    if (n > size) n = size;
    uint32_t at = r->writePos == NothingWritten ? 0 : (uint32_t)r->writePos;
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (AudioLock(r->streamBuffer, at, n, &p1, &n1, &p2, &n2) != 0) return;
    size_t written;
    if (silence) {
        FillSilence(r, (uint8_t*)p1, n1);
        if (p2) FillSilence(r, (uint8_t*)p2, n2);
        written = n1 + n2;
    } else {
        written = FillFromStream(r, (uint8_t*)p1, n1, at);
        if (written == n1 && p2 && n2) written += FillFromStream(r, (uint8_t*)p2, n2, 0);
    }
    AudioUnlock(r->streamBuffer, p1, n1, p2, n2);
    r->writePos = (int64_t)((at + written) % size);
    r->guardPos = ((r->writePos - (int64_t)r->spans.refill) % (int64_t)size + size) % size;
}

}  // namespace

void RefillStream(SoundRecord* r) {
    if (!r->prepared || r->streamBuffer <= 0) return;
    const uint32_t a = r->format.avgBytesPerSec;
    const uint32_t k = r->format.blockAlign;
    if (r->endOfData) {
        uint32_t c = PlayCursor(r);
        if (CursorPassed(StreamSize(r), r->endCursor, r->endOffset, c)) {
            AudioStop(r->streamBuffer);
            Rewind(r);
            return;
        }
        if (CursorInWindow(r->guardPos, r->writePos, c)) WriteStream(r, r->spans.step, 1);
        return;
    }
    if (!IsBufferPlaying(r->streamBuffer)) {
        if (r->writePos != NothingWritten) return;
        WriteStream(r, r->spans.firstFill, 0);
        r->guardPos = 0;
        return;
    }
    uint32_t c = PlayCursor(r);
    if (r->wrapPending && CursorPassed(StreamSize(r), r->wrapCursor, r->wrapOffset, c))
        r->wrapPending = 0;
    if (r->writePos == NothingWritten || !CursorInWindow(r->guardPos, r->writePos, c)) return;
    const int64_t size = StreamSize(r);
    const uint64_t unplayed = (uint64_t)(((r->writePos - (int64_t)c) % size + size) % size);
    const uint64_t v = unplayed * 512 / a;
    uint32_t n;
    if (v > 191) n = r->spans.step;
    else n = (uint32_t)(k * (((192 - v) * a / 512) / k));
    WriteStream(r, n, 0);
}

void PrepareStream(SoundRecord* r) {
    if (r->prepared || IsBufferPlaying(r->streamBuffer)) return;
    AudioSetPosition(r->streamBuffer, 0);
    r->writePos = NothingWritten;
    r->guardPos = -1;
    r->wrapPending = 0;
    if (r->currentEntry < r->entryCount) {
        StreamEntry* e = r->entries[r->currentEntry];
        SoundDecoderSeek(&e->decoder, r->entryPos / r->format.blockAlign);
    }
    r->prepared = 1;
    RefillStream(r);
}

namespace {

// Starts the stream under the lock; 0, 1 when it plays on already, -1.
int StartStreamed(SoundRecord* r, int playType, int fromStart) {
    EngineLockHold<EngineRecursiveMutex> hold(g_SoundLock);
    if (!fromStart && IsBufferPlaying(r->streamBuffer)) return 1;
    AudioStop(r->streamBuffer);
    if (((playType ^ r->lastPlayType) & 2) && r->endOfData) Rewind(r);
    if (fromStart) {
        r->endOfData = 0;
        if (r->writtenSinceRewind) Rewind(r);
    }
    r->lastPlayType = playType;
    if (!r->prepared) PrepareStream(r);
    ApplyControls(r, r->streamBuffer);
    return AudioPlay(r->streamBuffer, 1) != 0 ? -1 : 0;
}

}  // namespace

int PlayStreamed(SoundRecord* r, int handle, int playType, int fromStart) {
    const int started = StartStreamed(r, playType, fromStart);
    if (started != 0) return started > 0 ? 0 : -1;
    // The wait runs outside the lock so that the sound thread can refill.
    if (playType == 0) WaitForEnd(handle);
    return 0;
}

}  // namespace sound
