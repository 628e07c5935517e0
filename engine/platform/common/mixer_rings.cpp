// Source buffers: each playing one reads its source through a cursor of
// its own into a ring of decoded frames ahead of its play cursor. The
// feeder (the sound thread, MixerFeed) plans a piece under the mixer lock,
// decodes it under the feed lock alone and counts it in under the mixer
// lock again; a device mixing in step with a clock decodes under the
// mixer lock instead.
#include <cstdlib>
#include <cstring>

#include "engine/platform/common/mixer_internal.h"

using namespace mixer;

namespace {

// A source buffer's ring: this long at the buffer's own rate, and never
// shorter than ring frames the feeder decodes at a time.
constexpr uint32_t RingMilliseconds = 370;
constexpr uint32_t RingMinFrames = 8192;
constexpr uint32_t FeedPieceFrames = 4096;

// In step no feeder runs (MixerFeed returns at once): the mixer lock,
// held, stands in for the feed lock.
void FeedRoleInStep() REQUIRES(g_MixerLock) ASSERT_CAPABILITY(g_FeedLock) {}

// Drops the frames the play cursor has passed; a cursor outside the ring
// (set elsewhere) empties it there.
void RingFollowPlay(MixBuffer* b) REQUIRES(g_MixerLock) {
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

// Frames of a source buffer that the next `deviceFrames` device frames
// read, from the play cursor on (interpolation reads one more).
uint32_t FramesSpanned(const MixBuffer* b, int deviceFrames) REQUIRES(g_MixerLock) {
    uint64_t reach = (b->position & 0xFFFFFFFFull) + (uint64_t)(deviceFrames - 1) * StepOf(b);
    uint64_t frames = (reach >> 32) + 2;
    return frames > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)frames;
}

}  // namespace

namespace mixer {

void CloseView(const SampleMemory* m, SourceView* v) {
    if (v->cursor) m->functions->closeCursor(v->cursor);
    std::free(v->ring);
    *v = SourceView{};
}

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

uint32_t RingAhead(const MixBuffer* b) {
    const SourceView& v = b->view;
    uint32_t frame = (uint32_t)(b->position >> 32);
    if (v.whole) return frame < v.count ? v.count - frame : 0;
    uint32_t d = 0;
    if (!RingDistance(b, frame, &d) || d >= v.count) return 0;
    return v.count - d;
}

int RingRunsLow(const MixBuffer* b) {
    const SourceView& v = b->view;
    if (v.whole) return v.count < b->frames && RingAhead(b) < v.capacity / 2;
    return RingAhead(b) < v.capacity / 2 && (b->looping || v.start + v.count < b->frames);
}

// The next piece of a playing source buffer's ring to decode; 0 when the
// ring is full or holds everything up to the buffer's end.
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

// Counts a decoded piece in, unless the ring moved meanwhile.
void CommitPlan(const FeedPlan& plan) {
    SourceView& v = plan.b->view;
    if (v.generation == plan.generation) v.count += plan.frames;
}

int SpanRingsCover(int frames) {
    for (int i = 0; i < g_bufferEnd; ++i) {
        const MixBuffer* b = g_buffers[i];
        if (!b || !b->playing || !b->view.ring || b->view.whole) continue;
        uint64_t most = (((uint64_t)(b->view.capacity - 3)) << 32) / StepOf(b);
        if ((uint64_t)frames > most) frames = most > 0 ? (int)most : 1;
    }
    return frames;
}

void FeedInStepLocked(int deviceFrames) {
    FeedRoleInStep();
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

}  // namespace mixer

// A piece at a time, each under the feed lock: a play or stop of a source
// buffer waits for one piece at most.
void MixerFeed() {
    for (int slot = 0;;) {
        EngineLockHold<EngineMutex> feed(g_FeedLock);
        FeedPlan plan;
        {
            EngineLockHold<EngineMutex> hold(g_MixerLock);
            if (!g_feedAhead) return;
            while (slot < g_bufferEnd && !(g_buffers[slot] && PlanFeed(g_buffers[slot], &plan))) ++slot;
            if (slot >= g_bufferEnd) return;
        }
        DecodePlan(plan);
        EngineLockHold<EngineMutex> hold(g_MixerLock);
        CommitPlan(plan);
    }
}

void MixerSetFeedWake(void (*wake)()) {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    g_feedWake = wake;
}

uint64_t MixerUnderrunFrames() {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    return g_underrunFrames;
}
