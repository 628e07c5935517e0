// The software mixer: secondary buffers with shared sample memory, play
// cursors, volume, pan and frequency, summed into the device's 16-bit
// stereo stream. Both backends link it; they only move the mixed frames to
// a device (SDL callback) or a virtual one (clocked by the virtual time).
#include <pthread.h>
#include <sched.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/platform/audio.h"

namespace {

// The samples a buffer and its duplicates share: memory, or a source that
// makes them on demand.
struct SampleMemory {
    uint8_t* data;
    uint32_t bytes;
    int refs;
    const AudioSourceFunctions* functions;
    void* source;
};

// A source buffer's decoded frames: a ring holding them in play order from
// `start` on (past the last frame, frame 0 again when looping), or, when
// the whole buffer fits, every frame at its own place from 0 on. The feeder
// decodes into the free part outside the mixer lock and then counts it in;
// the mixing side only reads. The cursor is the feeder's alone: it is used
// under the feed lock (in step, under the mixer lock).
struct SourceView {
    void* cursor;
    uint32_t cursorFrame;  // the frame the cursor delivers next
    int cursorEnded;       // it delivers nothing more from cursorFrame on
    uint8_t* ring;
    uint32_t capacity;  // frames
    int whole;          // frame f at slot f; never moves with the play cursor
    // Under the mixer lock:
    uint32_t start;       // the buffer frame at slot `head`
    uint32_t head, count;
    uint32_t generation;  // a decode planned under another one is dropped
};

struct MixBuffer {
    SampleMemory* memory;
    AudioFormat format;
    uint32_t blockAlign;
    uint32_t frames;
    int flags;
    int playing;
    int looping;
    uint64_t position;  // frames, 32.32 fixed point
    int32_t volume;
    int32_t pan;
    uint32_t frequency;  // 0: the buffer's own rate
    float gainLeft, gainRight;
    // Lock staging: the caller writes here, AudioUnlock copies it in, so the
    // mixing side never reads memory that another thread is writing.
    uint8_t* stage;
    uint32_t stageCapacity;
    uint32_t lockOffset, lockBytes;
    int locked;
    SourceView view;  // source buffers only
};

// Enough for every sound of a full sound table with ten buffers each.
constexpr int MaxBuffers = 1 << 19;
constexpr int ChunkFrames = 1024;
// How far ahead of the play cursor the device may already have read.
constexpr uint32_t WriteAheadDeviceFrames = 1024;
constexpr uint32_t KeptStageBytes = 256 * 1024;
// A source buffer's ring: this long at the buffer's own rate, and never
// shorter than ring frames the feeder decodes at a time.
constexpr uint32_t RingMilliseconds = 370;
constexpr uint32_t RingMinFrames = 8192;
constexpr uint32_t FeedPieceFrames = 4096;

// The feed lock (before the mixer lock): a source buffer's cursor and ring
// memory live while it is held, so the feeder decodes outside the mixer
// lock; play, stop, release, start and stop of the mixer take it.
std::mutex g_feedLock;
std::mutex g_mixerLock;
MixBuffer* g_buffers[MaxBuffers];
int g_bufferEnd;  // one past the highest slot in use
int g_running;
int g_rate = AudioDeviceRate;
int g_outputPaused;
int g_feedAhead;  // a feeder fills the rings; mixing only reads them
void (*g_feedWake)();
uint64_t g_underrunFrames;
uint32_t g_bufferLimit;  // 0: none
float g_mix[ChunkFrames * 2];

MixBuffer* FindBuffer(int id) {
    if (id <= 0 || id > MaxBuffers) return nullptr;
    return g_buffers[id - 1];
}

float DecibelGain(int32_t hundredths) {
    if (hundredths <= AudioVolumeMin) return 0.0f;
    if (hundredths >= 0) return 1.0f;
    return std::pow(10.0f, (float)hundredths / 2000.0f);
}

void UpdateGains(MixBuffer* b) {
    float g = DecibelGain(b->volume);
    float left = b->pan > 0 ? DecibelGain(-b->pan) : 1.0f;
    float right = b->pan < 0 ? DecibelGain(b->pan) : 1.0f;
    b->gainLeft = g * left;
    b->gainRight = g * right;
}

uint32_t EffectiveRate(const MixBuffer* b) {
    return b->frequency ? b->frequency : (uint32_t)b->format.sampleRate;
}

uint64_t StepOf(const MixBuffer* b) {
    return ((uint64_t)EffectiveRate(b) << 32) / (uint64_t)g_rate;
}

int FormatOk(const AudioFormat* f) {
    return f && (f->channels == 1 || f->channels == 2) &&
           (f->bitsPerSample == 8 || f->bitsPerSample == 16) &&
           f->sampleRate >= AudioFrequencyMin && f->sampleRate <= AudioFrequencyMax;
}

int NewSlot() {
    if (g_bufferEnd < MaxBuffers) return g_bufferEnd;
    for (int i = 0; i < MaxBuffers; ++i)
        if (!g_buffers[i]) return i;
    return -1;
}

// Closes a source buffer's cursor and frees its ring: a stopped buffer
// holds no decoder.
void CloseView(const SampleMemory* m, SourceView* v) {
    if (v->cursor) m->functions->closeCursor(v->cursor);
    std::free(v->ring);
    *v = SourceView{};
}

// A source buffer's cursor and ring, made outside the mixer lock on the
// thread that plays the buffer. Without memory for them the buffer plays
// silence.
SourceView OpenView(const SampleMemory* m, uint32_t frames, uint32_t blockAlign, uint32_t rate) {
    SourceView v{};
    uint32_t capacity = (uint32_t)((uint64_t)rate * RingMilliseconds / 1000);
    if (capacity < RingMinFrames) capacity = RingMinFrames;
    v.whole = frames <= capacity;
    v.capacity = v.whole ? frames : capacity;
    v.ring = (uint8_t*)std::malloc((size_t)v.capacity * blockAlign);
    if (!v.ring) return SourceView{};
    v.cursor = m->functions->openCursor(m->source);
    v.cursorEnded = v.cursor == nullptr;
    return v;
}

// Where frame `frame` lies in the ring, if it is decoded (mixer lock).
inline int RingSlot(const MixBuffer* b, uint32_t frame, uint32_t* slot) {
    const SourceView& v = b->view;
    if (v.whole) {
        *slot = frame;
        return frame < v.count;
    }
    uint32_t d;
    if (frame >= v.start) d = frame - v.start;
    else if (b->looping) d = b->frames - v.start + frame;
    else return 0;
    if (d >= v.count) return 0;
    d += v.head;
    *slot = d >= v.capacity ? d - v.capacity : d;
    return 1;
}

// Play-order distance from the ring's first frame to `frame`; 0 when the
// frame lies before it.
inline int RingDistance(const MixBuffer* b, uint32_t frame, uint32_t* d) {
    const SourceView& v = b->view;
    if (frame >= v.start) *d = frame - v.start;
    else if (b->looping) *d = b->frames - v.start + frame;
    else return 0;
    return 1;
}

// Drops the frames the play cursor has passed; a cursor outside the ring
// (set elsewhere) empties it there (mixer lock).
void RingFollowPlay(MixBuffer* b) {
    SourceView& v = b->view;
    if (v.whole || !v.ring) return;
    uint32_t frame = (uint32_t)(b->position >> 32);
    uint32_t d = 0;
    if (RingDistance(b, frame, &d) && d <= v.count) {
        v.head = (v.head + d) % v.capacity;
        v.count -= d;
    } else {
        v.head = 0;
        v.count = 0;
        ++v.generation;
    }
    v.start = frame;
}

// Frames decoded ahead of the play cursor (mixer lock).
uint32_t RingAhead(const MixBuffer* b) {
    const SourceView& v = b->view;
    uint32_t frame = (uint32_t)(b->position >> 32);
    if (v.whole) return frame < v.count ? v.count - frame : 0;
    uint32_t d = 0;
    if (!RingDistance(b, frame, &d) || d >= v.count) return 0;
    return v.count - d;
}

// Under half full with frames left to decode (mixer lock).
int RingRunsLow(const MixBuffer* b) {
    const SourceView& v = b->view;
    if (v.whole) return v.count < b->frames && RingAhead(b) < v.capacity / 2;
    return RingAhead(b) < v.capacity / 2 && (b->looping || v.start + v.count < b->frames);
}

// One decode the feeder plans under the mixer lock, runs outside it and
// counts in under it again.
struct FeedPlan {
    MixBuffer* b;
    uint32_t frame;  // the buffer frame decoded first
    uint32_t slot;   // where it goes
    uint32_t frames;
    uint32_t generation;
};

// The next piece of a playing source buffer's ring to decode; 0 when the
// ring is full or holds everything up to the buffer's end (mixer lock).
int PlanFeed(MixBuffer* b, FeedPlan* plan) {
    SourceView& v = b->view;
    if (!b->playing || !v.ring) return 0;
    RingFollowPlay(b);
    uint32_t frame, slot, room;
    if (v.whole) {
        frame = slot = v.count;
        room = b->frames - v.count;
    } else {
        frame = v.start + v.count;
        if (frame >= b->frames) {
            if (!b->looping) return 0;
            frame -= b->frames;
        }
        slot = (v.head + v.count) % v.capacity;
        room = v.capacity - v.count;
        if (room > v.capacity - slot) room = v.capacity - slot;
        if (room > b->frames - frame) room = b->frames - frame;  // not across the loop
    }
    if (room > FeedPieceFrames) room = FeedPieceFrames;
    if (room == 0) return 0;
    *plan = FeedPlan{b, frame, slot, room, v.generation};
    return 1;
}

// Decodes a planned piece: what the source delivers, then silence. Needs
// the cursor (the feed lock), not the mixer lock.
void DecodePlan(const FeedPlan& plan) {
    MixBuffer* b = plan.b;
    SourceView& v = b->view;
    const AudioSourceFunctions* fn = b->memory->functions;
    uint8_t* out = v.ring + (size_t)plan.slot * b->blockAlign;
    const uint32_t frame = plan.frame, count = plan.frames;
    if (frame != v.cursorFrame && v.cursor && !(v.cursorEnded && frame > v.cursorFrame)) {
        v.cursorEnded = fn->seekCursor(v.cursor, frame) != 0;
        v.cursorFrame = frame;
    }
    uint32_t got = 0;
    if (frame == v.cursorFrame) {
        while (got < count && !v.cursorEnded) {
            uint32_t n = fn->readCursor(v.cursor, out + (size_t)got * b->blockAlign, count - got);
            if (n == 0 || n > count - got) {
                v.cursorEnded = 1;
                break;
            }
            got += n;
        }
        v.cursorFrame = frame + got;
    }
    std::memset(out + (size_t)got * b->blockAlign, b->format.bitsPerSample == 8 ? 128 : 0,
                (size_t)(count - got) * b->blockAlign);
}

// Counts a decoded piece in, unless the ring moved meanwhile (mixer lock).
void CommitPlan(const FeedPlan& plan) {
    SourceView& v = plan.b->view;
    if (v.generation == plan.generation) v.count += plan.frames;
}

// Frames of a source buffer that the next `deviceFrames` device frames
// read, from the play cursor on (interpolation reads one more).
uint32_t FramesSpanned(const MixBuffer* b, int deviceFrames) {
    uint64_t reach = (b->position & 0xFFFFFFFFull) + (uint64_t)(deviceFrames - 1) * StepOf(b);
    uint64_t frames = (reach >> 32) + 2;
    return frames > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)frames;
}

// Device frames every playing ring can cover at once, up to `frames`.
int SpanRingsCover(int frames) {
    for (int i = 0; i < g_bufferEnd; ++i) {
        const MixBuffer* b = g_buffers[i];
        if (!b || !b->playing || !b->view.ring || b->view.whole) continue;
        uint64_t most = (((uint64_t)(b->view.capacity - 3)) << 32) / StepOf(b);
        if ((uint64_t)frames > most) frames = most > 0 ? (int)most : 1;
    }
    return frames;
}

// In step with the mixing (a clock-driven device): decodes, under the
// mixer lock, until every playing ring covers the next `deviceFrames`.
void FeedInStepLocked(int deviceFrames) {
    for (int i = 0; i < g_bufferEnd; ++i) {
        MixBuffer* b = g_buffers[i];
        if (!b || !b->playing || !b->view.ring) continue;
        uint32_t need = b->view.whole ? b->frames : FramesSpanned(b, deviceFrames);
        FeedPlan plan;
        while (PlanFeed(b, &plan) && (b->view.whole ? b->view.count : RingAhead(b)) < need) {
            DecodePlan(plan);
            CommitPlan(plan);
        }
    }
}

// A buffer played once reaches its end while mixing: it stops with its
// cursor back at 0; the view stays for the next play, stop or release.
void EndOfPlay(MixBuffer* b) {
    b->playing = 0;
    b->position = 0;
}

void FreeBuffer(int slot) {
    MixBuffer* b = g_buffers[slot];
    if (!b) return;
    CloseView(b->memory, &b->view);
    if (--b->memory->refs == 0) {
        if (b->memory->source) b->memory->functions->releaseSource(b->memory->source);
        std::free(b->memory->data);
        std::free(b->memory);
    }
    std::free(b->stage);
    std::free(b);
    g_buffers[slot] = nullptr;
    while (g_bufferEnd > 0 && !g_buffers[g_bufferEnd - 1]) --g_bufferEnd;
}

// The samples of one frame; mono gives the same on both sides. A source
// frame not decoded yet is silence, and `missing` says so.
inline void FrameAt(const MixBuffer* b, uint32_t frame, int* left, int* right, int* missing) {
    const uint8_t* d;
    if (!b->memory->source) {
        d = b->memory->data + (size_t)frame * b->blockAlign;
    } else {
        uint32_t slot;
        if (!RingSlot(b, frame, &slot)) {
            *left = *right = 0;
            *missing = b->view.ring != nullptr;  // no ring: no memory, silence
            return;
        }
        d = b->view.ring + (size_t)slot * b->blockAlign;
    }
    if (b->format.bitsPerSample == 8) {
        *left = ((int)d[0] - 128) << 8;
        *right = b->format.channels == 2 ? ((int)d[1] - 128) << 8 : *left;
    } else {
        *left = (int16_t)(d[0] | (d[1] << 8));
        *right = b->format.channels == 2 ? (int16_t)(d[2] | (d[3] << 8)) : *left;
    }
}

// The frames from `frame` on that lie one after the other in memory: their
// start, and how many (0: not decoded yet).
inline uint32_t RunAt(const MixBuffer* b, uint32_t frame, const uint8_t** at) {
    uint32_t run = b->frames - frame;
    if (!b->memory->source) {
        *at = b->memory->data + (size_t)frame * b->blockAlign;
        return run;
    }
    const SourceView& v = b->view;
    uint32_t slot, d;
    if (!RingSlot(b, frame, &slot)) return 0;
    d = v.whole ? frame : (slot >= v.head ? slot - v.head : slot + v.capacity - v.head);
    uint32_t room = v.count - d;
    if (!v.whole && room > v.capacity - slot) room = v.capacity - slot;
    *at = v.ring + (size_t)slot * b->blockAlign;
    return run < room ? run : room;
}

// The common case: 16-bit frames at the device's rate on whole frames. The
// interpolation weight is then 0 throughout, so each frame is added as it
// stands, run by run: the same sums as the general path.
void MixUnitRate16(MixBuffer* b, float* acc, int n) {
    const uint64_t end = (uint64_t)b->frames << 32;
    const float gl = b->gainLeft, gr = b->gainRight;
    const int stereo = b->format.channels == 2;
    for (int f = 0; f < n;) {
        const uint8_t* d = nullptr;
        uint32_t run = RunAt(b, (uint32_t)(b->position >> 32), &d);
        if (run == 0) {
            g_underrunFrames += b->view.ring != nullptr;  // silence for a frame
            run = 1;
        } else {
            if (run > (uint32_t)(n - f)) run = (uint32_t)(n - f);
            float* a = acc + (size_t)f * 2;
            if (stereo) {
                for (uint32_t k = 0; k < run; ++k) {
                    int16_t lr[2];
                    std::memcpy(lr, d + (size_t)k * 4, 4);
                    a[k * 2] += (float)lr[0] * gl;
                    a[k * 2 + 1] += (float)lr[1] * gr;
                }
            } else {
                for (uint32_t k = 0; k < run; ++k) {
                    int16_t m;
                    std::memcpy(&m, d + (size_t)k * 2, 2);
                    a[k * 2] += (float)m * gl;
                    a[k * 2 + 1] += (float)m * gr;
                }
            }
        }
        f += (int)run;
        b->position += (uint64_t)run << 32;
        if (b->position >= end) {
            if (b->looping) {
                b->position %= end;
            } else {
                EndOfPlay(b);
                return;
            }
        }
    }
}

// Adds n frames of one buffer into the accumulator and moves its cursor.
void MixOne(MixBuffer* b, float* acc, int n) {
    if (b->frames == 0) {
        b->playing = 0;
        return;
    }
    const uint64_t step = StepOf(b);
    const uint64_t end = (uint64_t)b->frames << 32;
    const float gl = b->gainLeft, gr = b->gainRight;
    const int silent = gl == 0.0f && gr == 0.0f;
    if (!silent && step == (1ull << 32) && (b->position & 0xFFFFFFFFull) == 0 &&
        b->format.bitsPerSample == 16) {
        MixUnitRate16(b, acc, n);
        return;
    }
    for (int f = 0; f < n; ++f) {
        if (!silent) {
            uint32_t i = (uint32_t)(b->position >> 32);
            uint32_t j = i + 1;
            if (j >= b->frames) j = b->looping ? 0 : i;
            int frac = (int)((b->position >> 16) & 0xFFFF);
            int l0, r0, l1, r1, missing = 0;
            FrameAt(b, i, &l0, &r0, &missing);
            if (frac) {
                FrameAt(b, j, &l1, &r1, &missing);
            } else {
                l1 = l0;  // the next frame weighs nothing
                r1 = r0;
            }
            g_underrunFrames += (uint64_t)missing;
            int l = l0 + (((l1 - l0) * frac) >> 16);
            int r = r0 + (((r1 - r0) * frac) >> 16);
            acc[f * 2] += (float)l * gl;
            acc[f * 2 + 1] += (float)r * gr;
        }
        b->position += step;
        if (b->position >= end) {
            if (b->looping) {
                b->position %= end;
            } else {
                EndOfPlay(b);
                return;
            }
        }
    }
}

// Moves a buffer's cursor by n device frames without mixing.
void AdvanceOne(MixBuffer* b, uint64_t n) {
    if (b->frames == 0) {
        b->playing = 0;
        return;
    }
    const uint64_t end = (uint64_t)b->frames << 32;
    const uint64_t step = StepOf(b);
    // n * step may not fit: do it in pieces that do.
    while (n > 0) {
        uint64_t piece = n > 0xFFFFFFull ? 0xFFFFFFull : n;
        unsigned __int128 target = (unsigned __int128)b->position + (unsigned __int128)step * piece;
        if (target >= end) {
            if (!b->looping) {
                EndOfPlay(b);
                return;
            }
            target %= end;
        }
        b->position = (uint64_t)target;
        n -= piece;
    }
}

// The output stage: a stereo-linked peak limiter without look-ahead. Below
// the knee the sum passes untouched; above it the gain follows the peak at
// once and recovers slowly, mapping any level softly under the ceiling, so
// no sample reaches full scale and music and effects keep their balance.
constexpr float LimitKnee = 0.75f * 32768.0f;
constexpr float LimitCeiling = 0.98f * 32768.0f;
constexpr float LimitReleaseSeconds = 0.12f;

struct Limiter {
    float envelope;  // the held peak, in sample units
    float release;   // per-frame decay of the held peak
};
Limiter g_limiter;

void LimiterReset(int rate) {
    g_limiter.envelope = 0.0f;
    g_limiter.release = std::exp(-1.0f / (LimitReleaseSeconds * (float)rate));
}

void LimitOutput(const float* mix, int16_t* out, int frames) {
    Limiter& l = g_limiter;
    for (int f = 0; f < frames; ++f) {
        float a = mix[f * 2], b = mix[f * 2 + 1];
        float peak = std::fmax(std::fabs(a), std::fabs(b));
        l.envelope = std::fmax(peak, l.envelope * l.release);
        if (l.envelope > LimitKnee) {
            // tanh above the knee: slope 1 at the knee, never past the ceiling.
            const float span = LimitCeiling - LimitKnee;
            float limited = LimitKnee + span * std::tanh((l.envelope - LimitKnee) / span);
            float g = limited / l.envelope;
            a *= g;
            b *= g;
        }
        out[f * 2] = (int16_t)std::lrintf(a);
        out[f * 2 + 1] = (int16_t)std::lrintf(b);
    }
}

}  // namespace

// ----------------------------------------------------------- mixing side

void MixerStart(int rate, int feedAhead) {
    std::lock_guard<std::mutex> feed(g_feedLock);
    std::lock_guard<std::mutex> hold(g_mixerLock);
    for (int i = 0; i < g_bufferEnd; ++i) FreeBuffer(i);
    g_bufferEnd = 0;
    g_rate = rate > 0 ? rate : AudioDeviceRate;
    LimiterReset(g_rate);
    g_running = 1;
    g_outputPaused = 0;
    g_feedAhead = feedAhead ? 1 : 0;
    g_underrunFrames = 0;
}

void MixerStop() {
    std::lock_guard<std::mutex> feed(g_feedLock);
    std::lock_guard<std::mutex> hold(g_mixerLock);
    for (int i = g_bufferEnd - 1; i >= 0; --i) FreeBuffer(i);
    g_bufferEnd = 0;
    g_running = 0;
    g_bufferLimit = 0;
    g_feedAhead = 0;
}

void MixerRenderLocked(int16_t* out, int frames) {
    int low = 0;
    while (frames > 0) {
        int n = frames > ChunkFrames ? ChunkFrames : frames;
        std::memset(g_mix, 0, sizeof(float) * 2 * (size_t)n);
        if (g_running && !g_outputPaused) {
            if (!g_feedAhead) {
                n = SpanRingsCover(n);
                FeedInStepLocked(n);
            }
            for (int i = 0; i < g_bufferEnd; ++i) {
                MixBuffer* b = g_buffers[i];
                if (!b || !b->playing) continue;
                MixOne(b, g_mix, n);
                if (g_feedAhead && b->view.ring && b->playing && RingRunsLow(b)) low = 1;
            }
        }
        LimitOutput(g_mix, out, n);
        out += n * 2;
        frames -= n;
    }
    // A ring running low calls the feeder now rather than at its next pass.
    if (low && g_feedAhead && g_feedWake) g_feedWake();
}

void MixerRender(int16_t* out, int frames) {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    MixerRenderLocked(out, frames);
}

// A piece at a time, each under the feed lock: a play or stop of a source
// buffer waits for one piece at most.
void MixerFeed() {
    for (int slot = 0;;) {
        std::lock_guard<std::mutex> feed(g_feedLock);
        FeedPlan plan;
        {
            std::lock_guard<std::mutex> hold(g_mixerLock);
            if (!g_feedAhead) return;
            while (slot < g_bufferEnd && !(g_buffers[slot] && PlanFeed(g_buffers[slot], &plan))) ++slot;
            if (slot >= g_bufferEnd) return;
        }
        DecodePlan(plan);
        std::lock_guard<std::mutex> hold(g_mixerLock);
        CommitPlan(plan);
    }
}

void MixerSetFeedWake(void (*wake)()) {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    g_feedWake = wake;
}

uint64_t MixerUnderrunFrames() {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    return g_underrunFrames;
}

// Advances every playing buffer as if n frames had been mixed.
void MixerAdvanceLocked(uint64_t frames) {
    if (!g_running || g_outputPaused) return;
    for (int i = 0; i < g_bufferEnd; ++i) {
        MixBuffer* b = g_buffers[i];
        if (b && b->playing) AdvanceOne(b, frames);
    }
}

// Whether any buffer is playing (a clock-driven device may then skip).
int MixerAnyPlayingLocked() {
    for (int i = 0; i < g_bufferEnd; ++i)
        if (g_buffers[i] && g_buffers[i]->playing) return 1;
    return 0;
}

void MixerLock() { g_mixerLock.lock(); }
void MixerUnlock() { g_mixerLock.unlock(); }

void MixerCatchUp() {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    AudioBackendCatchUpLocked();
}

void MixerSetBufferLimit(uint32_t bytes) {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    g_bufferLimit = bytes;
}

void AudioSetOutputPaused(int paused) {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    // What was due before the change is mixed as it was.
    AudioBackendCatchUpLocked();
    g_outputPaused = paused ? 1 : 0;
}

int AudioOutputPaused() {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    return g_outputPaused;
}

// ------------------------------------------------------- shared services

void AudioGetCaps(AudioDeviceCaps* caps) {
    if (!caps) return;
    std::memset(caps, 0, sizeof *caps);
    caps->minSecondaryRate = AudioFrequencyMin;
    caps->maxSecondaryRate = AudioFrequencyMax;
    // The device stream is 16-bit stereo; buffers may be any of the four.
    caps->primary16Bit = 1;
    caps->primary8Bit = 0;
    caps->primaryMono = 0;
    caps->primaryStereo = 1;
    caps->secondary16Bit = caps->secondary8Bit = 1;
    caps->secondaryMono = caps->secondaryStereo = 1;
}

int AudioSetPrimaryFormat(int channels, int bitsPerSample, int sampleRate) {
    if (!AudioDeviceIsOpen()) return -1;
    return channels == AudioDeviceChannels && bitsPerSample == AudioDeviceBits &&
                   sampleRate == g_rate
               ? 0
               : -1;
}

int AudioRaiseThreadPriority() {
    sched_param p{};
    p.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0) return 0;
    p.sched_priority = sched_get_priority_max(SCHED_RR);
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &p) == 0) return 0;
    return -1;
}

// ---------------------------------------------------------------- buffers

namespace {

// A new buffer over memory of its own or over a source. Id or -1.
int CreateBuffer(const AudioFormat* format, uint32_t bytes, int flags,
                 const AudioSourceFunctions* functions, void* source) {
    if (!FormatOk(format)) return -1;
    uint32_t blockAlign = (uint32_t)(format->channels * format->bitsPerSample / 8);
    if (bytes == 0 || bytes % blockAlign != 0) return -1;
    std::lock_guard<std::mutex> hold(g_mixerLock);
    if (!g_running) return -1;
    if (g_bufferLimit && bytes > g_bufferLimit) return -1;
    AudioBackendCatchUpLocked();
    int slot = NewSlot();
    if (slot < 0) return -1;
    MixBuffer* b = (MixBuffer*)std::calloc(1, sizeof(MixBuffer));
    SampleMemory* m = (SampleMemory*)std::calloc(1, sizeof(SampleMemory));
    uint8_t* data = source ? nullptr : (uint8_t*)std::malloc(bytes);
    if (!b || !m || (!source && !data)) {
        std::free(b);
        std::free(m);
        std::free(data);
        return -1;
    }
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
    UpdateGains(b);
    g_buffers[slot] = b;
    if (slot + 1 > g_bufferEnd) g_bufferEnd = slot + 1;
    return slot + 1;
}

}  // namespace

int AudioCreateBuffer(const AudioFormat* format, uint32_t bytes, int flags) {
    return CreateBuffer(format, bytes, flags, nullptr, nullptr);
}

int AudioCreateSourceBuffer(const AudioFormat* format, uint32_t bytes, int flags,
                            const AudioSourceFunctions* functions, void* source) {
    if (!functions || !source || !functions->openCursor || !functions->seekCursor ||
        !functions->readCursor || !functions->closeCursor || !functions->releaseSource)
        return -1;
    return CreateBuffer(format, bytes, flags, functions, source);
}

int AudioDuplicateBuffer(int buffer) {
    std::lock_guard<std::mutex> hold(g_mixerLock);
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

namespace {

// The locks a play, stop or release holds: the feed lock only for a buffer
// over a source (its cursor and ring change), so plain buffers never wait
// for a decode; then the mixer lock, caught up.
struct BufferHold {
    std::unique_lock<std::mutex> feed, mixer;
};

MixBuffer* HoldBuffer(int id, BufferHold* h) {
    for (;;) {
        h->mixer = std::unique_lock<std::mutex>(g_mixerLock);
        AudioBackendCatchUpLocked();
        MixBuffer* b = FindBuffer(id);
        if (!b || !b->memory->source || h->feed.owns_lock()) return b;
        h->mixer.unlock();  // the feed lock comes first
        h->feed = std::unique_lock<std::mutex>(g_feedLock);
    }
}

}  // namespace

void AudioReleaseBuffer(int buffer) {
    BufferHold h;
    if (HoldBuffer(buffer, &h)) FreeBuffer(buffer - 1);
}

// A source buffer's cursor is opened and its ring's first piece decoded
// here, outside the mixer lock, so that it starts without a gap; the feed
// lock keeps the buffer from going meanwhile.
int AudioPlay(int buffer, int looping) {
    BufferHold h;
    MixBuffer* b = HoldBuffer(buffer, &h);
    if (!b) return -1;
    b->looping = looping ? 1 : 0;
    if (!b->memory->source) {
        b->playing = 1;
        return 0;
    }
    const int open = !b->view.ring, wasPlaying = b->playing;
    h.mixer.unlock();
    SourceView fresh{};
    if (open) fresh = OpenView(b->memory, b->frames, b->blockAlign, (uint32_t)b->format.sampleRate);
    FeedPlan plan;
    h.mixer.lock();
    AudioBackendCatchUpLocked();
    if (open) b->view = fresh;
    b->playing = 1;
    if (!g_feedAhead || RingAhead(b) > 0 || !PlanFeed(b, &plan)) return 0;
    b->playing = wasPlaying;  // a new play starts with its first frames there
    h.mixer.unlock();
    DecodePlan(plan);
    h.mixer.lock();
    CommitPlan(plan);
    b->playing = 1;
    return 0;
}

int AudioStop(int buffer) {
    BufferHold h;
    MixBuffer* b = HoldBuffer(buffer, &h);
    if (!b) return -1;
    b->playing = 0;
    if (!b->memory->source) return 0;
    // The decoder closes after the mixer lock: mixing does not wait for it
    // (the feed lock keeps the buffer).
    SourceView gone = b->view;
    b->view = SourceView{};
    h.mixer.unlock();
    CloseView(b->memory, &gone);
    return 0;
}

int AudioGetStatus(int buffer, uint32_t* status) {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    if (!b || !status) return -1;
    *status = (b->playing ? (uint32_t)AudioStatusPlaying : 0u) |
              (b->playing && b->looping ? (uint32_t)AudioStatusLooping : 0u);
    return 0;
}

int AudioGetPosition(int buffer, uint32_t* playCursor, uint32_t* writeCursor) {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    if (!b) return -1;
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
    std::lock_guard<std::mutex> hold(g_mixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    if (!b) return -1;
    uint32_t frame = playCursor / b->blockAlign;
    if (frame >= b->frames) frame = b->frames - 1;
    b->position = (uint64_t)frame << 32;
    // The ring holds other frames now: the feeder starts on the new place.
    if (b->playing && b->view.ring && g_feedAhead && g_feedWake) g_feedWake();
    return 0;
}

int AudioSetVolume(int buffer, int32_t volume) {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    if (!b || !(b->flags & AudioBufferVolumeControl)) return -1;
    if (volume < AudioVolumeMin || volume > AudioVolumeMax) return -1;
    b->volume = volume;
    UpdateGains(b);
    return 0;
}

int AudioSetPan(int buffer, int32_t pan) {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    if (!b || !(b->flags & AudioBufferPanControl)) return -1;
    if (pan < AudioPanLeft || pan > AudioPanRight) return -1;
    b->pan = pan;
    UpdateGains(b);
    return 0;
}

int AudioSetFrequency(int buffer, uint32_t frequency) {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    if (!b || !(b->flags & AudioBufferFrequencyControl)) return -1;
    if (frequency != AudioFrequencyOriginal &&
        (frequency < (uint32_t)AudioFrequencyMin || frequency > (uint32_t)AudioFrequencyMax))
        return -1;
    b->frequency = frequency;
    return 0;
}

int AudioGetVolume(int buffer, int32_t* volume) {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    MixBuffer* b = FindBuffer(buffer);
    if (!b || !volume) return -1;
    *volume = b->volume;
    return 0;
}

int AudioGetPan(int buffer, int32_t* pan) {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    MixBuffer* b = FindBuffer(buffer);
    if (!b || !pan) return -1;
    *pan = b->pan;
    return 0;
}

int AudioGetFrequency(int buffer, uint32_t* frequency) {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    MixBuffer* b = FindBuffer(buffer);
    if (!b || !frequency) return -1;
    *frequency = EffectiveRate(b);
    return 0;
}

int AudioLock(int buffer, uint32_t offset, uint32_t bytes, void** part1,
              uint32_t* bytes1, void** part2, uint32_t* bytes2) {
    if (!part1 || !bytes1) return -1;
    std::lock_guard<std::mutex> hold(g_mixerLock);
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
    if (second && (!part2 || !bytes2)) {
        b->locked = 0;
        return -1;
    }
    return 0;
}

int AudioUnlock(int buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    AudioBackendCatchUpLocked();
    MixBuffer* b = FindBuffer(buffer);
    if (!b || !b->locked || part1 != b->stage) return -1;
    const uint32_t size = b->memory->bytes;
    uint32_t first = size - b->lockOffset < b->lockBytes ? size - b->lockOffset : b->lockBytes;
    uint32_t second = b->lockBytes - first;
    if (bytes1 > first) bytes1 = first;
    if (part2 != nullptr && part2 != b->stage + first) return -1;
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
