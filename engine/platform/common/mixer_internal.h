// The software mixer's parts share this: the buffer records, the mixer's
// state under its lock, and the steps each part offers the others.
//   mixer.cpp          the mixing side: start, stop, render, the state
//   mixer_kernels.cpp  summing one buffer into the mix, the output limiter
//   mixer_rings.cpp    source buffers: cursors, rings, decoding ahead
//   mixer_buffers.cpp  the Audio* buffer interface
#pragma once

#include <cstdint>

#include "engine/platform/audio.h"
#include "engine/platform/locks.h"

namespace mixer {

// The samples a buffer and its duplicates share: memory, or a source that
// makes them on demand. Fixed once made, but for the count of buffers over
// it (mixer lock).
struct SampleMemory {
    uint8_t* data;
    uint32_t bytes;
    int refs GUARDED_BY(g_MixerLock);
    const AudioSourceFunctions* functions;
    void* source;
};

// A source buffer's decoded frames: a ring holding them in play order from
// `start` on (past the last frame, frame 0 again when looping), or, when
// the whole buffer fits, every frame at its own place from 0 on. The feeder
// decodes into the free part outside the mixer lock and then counts it in;
// the mixing side only reads. The cursor is the feeder's alone. The ring's
// memory, capacity and shape change only with both locks held, so either
// lock keeps them still.
struct SourceView {
    void* cursor GUARDED_BY(g_FeedLock);
    uint32_t cursorFrame GUARDED_BY(g_FeedLock);  // the frame the cursor delivers next
    int cursorEnded GUARDED_BY(g_FeedLock);       // nothing more from cursorFrame on
    uint8_t* ring;
    uint32_t capacity;  // frames
    int whole;          // frame f at slot f; never moves with the play cursor
    uint32_t start GUARDED_BY(g_MixerLock);  // the buffer frame at slot `head`
    uint32_t head GUARDED_BY(g_MixerLock);
    uint32_t count GUARDED_BY(g_MixerLock);
    uint32_t generation GUARDED_BY(g_MixerLock);  // a decode planned under another one is dropped
};

// A platform buffer. Its memory, format and flags are fixed when it is
// made; the rest changes under the mixer lock.
struct MixBuffer {
    SampleMemory* memory;
    AudioFormat format;
    uint32_t blockAlign;
    uint32_t frames;
    int flags;
    int playing GUARDED_BY(g_MixerLock);
    int looping GUARDED_BY(g_MixerLock);
    uint64_t position GUARDED_BY(g_MixerLock);  // frames, 32.32 fixed point
    int32_t volume GUARDED_BY(g_MixerLock);
    int32_t pan GUARDED_BY(g_MixerLock);
    uint32_t frequency GUARDED_BY(g_MixerLock);  // 0: the buffer's own rate
    float gainLeft GUARDED_BY(g_MixerLock);
    float gainRight GUARDED_BY(g_MixerLock);
    // Lock staging: the caller writes here, AudioUnlock copies it in, so the
    // mixing side never reads memory that another thread is writing.
    uint8_t* stage GUARDED_BY(g_MixerLock);
    uint32_t stageCapacity GUARDED_BY(g_MixerLock);
    uint32_t lockOffset GUARDED_BY(g_MixerLock);
    uint32_t lockBytes GUARDED_BY(g_MixerLock);
    int locked GUARDED_BY(g_MixerLock);
    SourceView view;  // source buffers only
};

// Enough for every sound of a full sound table with ten buffers each.
constexpr int MaxBuffers = 1 << 19;
constexpr int ChunkFrames = 1024;

struct Limiter {
    float envelope;  // the held peak, in sample units
    float release;   // per-frame decay of the held peak
};

extern MixBuffer* g_buffers[MaxBuffers] GUARDED_BY(g_MixerLock);
extern int g_bufferEnd GUARDED_BY(g_MixerLock);  // one past the highest slot in use
extern int g_running GUARDED_BY(g_MixerLock);
extern int g_rate GUARDED_BY(g_MixerLock);
extern int g_outputPaused GUARDED_BY(g_MixerLock);
extern int g_feedAhead GUARDED_BY(g_MixerLock);  // a feeder fills the rings; mixing only reads them
extern void (*g_feedWake)() GUARDED_BY(g_MixerLock);
extern uint64_t g_underrunFrames GUARDED_BY(g_MixerLock);
extern uint32_t g_bufferLimit GUARDED_BY(g_MixerLock);  // 0: none
extern Limiter g_limiter GUARDED_BY(g_MixerLock);

inline MixBuffer* FindBuffer(int id) REQUIRES(g_MixerLock) {
    if (id <= 0 || id > MaxBuffers) return nullptr;
    return g_buffers[id - 1];
}

inline uint32_t EffectiveRate(const MixBuffer* b) REQUIRES(g_MixerLock) {
    return b->frequency ? b->frequency : (uint32_t)b->format.sampleRate;
}

inline uint64_t StepOf(const MixBuffer* b) REQUIRES(g_MixerLock) {
    return ((uint64_t)EffectiveRate(b) << 32) / (uint64_t)g_rate;
}

// Play-order distance from the ring's first frame to `frame`; 0 when the
// frame lies before it.
inline int RingDistance(const MixBuffer* b, uint32_t frame, uint32_t* d) REQUIRES(g_MixerLock) {
    const SourceView& v = b->view;
    if (frame >= v.start) *d = frame - v.start;
    else if (b->looping) *d = b->frames - v.start + frame;
    else return 0;
    return 1;
}

// Where frame `frame` lies in the ring, if it is decoded.
inline int RingSlot(const MixBuffer* b, uint32_t frame, uint32_t* slot) REQUIRES(g_MixerLock) {
    const SourceView& v = b->view;
    if (v.whole) {
        *slot = frame;
        return frame < v.count;
    }
    uint32_t d;
    if (!RingDistance(b, frame, &d) || d >= v.count) return 0;
    d += v.head;
    *slot = d >= v.capacity ? d - v.capacity : d;
    return 1;
}

// ------------------------------------------------------------ kernels
void UpdateGains(MixBuffer* b) REQUIRES(g_MixerLock);
// Adds n frames of one buffer into the accumulator and moves its cursor.
void MixOne(MixBuffer* b, float* acc, int n) REQUIRES(g_MixerLock);
// Moves a buffer's cursor by n device frames without mixing.
void AdvanceOne(MixBuffer* b, uint64_t n) REQUIRES(g_MixerLock);
void LimiterReset(int rate) REQUIRES(g_MixerLock);
// The summed frames through the limiter into the device's samples.
void LimitOutput(const float* mix, int16_t* out, int frames) REQUIRES(g_MixerLock);

// -------------------------------------------------------------- rings
// A source buffer's cursor and ring, made outside the mixer lock on the
// thread that plays the buffer. Without memory for them the buffer plays
// silence.
SourceView OpenView(const SampleMemory* m, uint32_t frames, uint32_t blockAlign, uint32_t rate)
    REQUIRES(g_FeedLock) EXCLUDES(g_MixerLock);
// Closes a detached view's cursor and frees its ring, outside the mixer
// lock: mixing never waits for a decoder.
void CloseView(const SampleMemory* m, SourceView* v) REQUIRES(g_FeedLock) EXCLUDES(g_MixerLock);
// Frames decoded ahead of the play cursor.
uint32_t RingAhead(const MixBuffer* b) REQUIRES(g_MixerLock);
// Under half full with frames left to decode.
int RingRunsLow(const MixBuffer* b) REQUIRES(g_MixerLock);

// One decode the feeder plans under the mixer lock, runs outside it and
// counts in under it again.
struct FeedPlan {
    MixBuffer* b;
    uint32_t frame;  // the buffer frame decoded first
    uint32_t slot;   // where it goes
    uint32_t frames;
    uint32_t generation;
};
int PlanFeed(MixBuffer* b, FeedPlan* plan) REQUIRES(g_MixerLock);
void DecodePlan(const FeedPlan& plan) REQUIRES(g_FeedLock);
void CommitPlan(const FeedPlan& plan) REQUIRES(g_MixerLock);
// Device frames every playing ring can cover at once, up to `frames`.
int SpanRingsCover(int frames) REQUIRES(g_MixerLock);
// In step with the mixing (a clock-driven device): decodes, under the
// mixer lock, until every playing ring covers the next `deviceFrames`.
void FeedInStepLocked(int deviceFrames) REQUIRES(g_MixerLock);

// ------------------------------------------------------------ buffers
// What a released buffer leaves to be closed once the mixer lock is let go.
struct ReleasedBuffer {
    MixBuffer* buffer;
    SampleMemory* memory;  // set when it was the last buffer over it
};
// Takes the buffer in `slot` out of the table.
ReleasedBuffer DetachBuffer(int slot) REQUIRES(g_MixerLock);
// Closes its decoder, releases the source and frees it all.
void FinishRelease(ReleasedBuffer gone) REQUIRES(g_FeedLock) EXCLUDES(g_MixerLock);
// Releases every buffer, the last first, each closed outside the mixer lock.
void ReleaseAllBuffers() REQUIRES(g_FeedLock) EXCLUDES(g_MixerLock);

}  // namespace mixer
