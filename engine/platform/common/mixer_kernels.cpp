// The mixer's kernels: one buffer summed into the mix (the general path
// with rate conversion and the common 16-bit unit-rate path), a cursor
// moved without mixing, and the output limiter. All run under the mixer
// lock, in the device's callback among others: no locks, no allocation.
#include <cmath>
#include <cstring>

#include "engine/platform/common/mixer_internal.h"

namespace mixer {

namespace {

float DecibelGain(int32_t hundredths) {
    if (hundredths <= AudioVolumeMin) return 0.0f;
    if (hundredths >= 0) return 1.0f;
    return std::pow(10.0f, (float)hundredths / 2000.0f);
}

// A buffer played once reaches its end while mixing: it stops with its
// cursor back at 0; the view stays for the next play, stop or release.
void EndOfPlay(MixBuffer* b) REQUIRES(g_MixerLock) {
    b->playing = 0;
    b->position = 0;
}

// A cursor at or past the end: a looping buffer wraps, one played once
// stops. 0 when it stopped.
inline int WrapOrEnd(MixBuffer* b, uint64_t end) REQUIRES(g_MixerLock) {
    if (!b->looping) {
        EndOfPlay(b);
        return 0;
    }
    b->position %= end;
    return 1;
}

// The samples of one frame; mono gives the same on both sides. A source
// frame not decoded yet is silence, and `missing` says so.
inline void FrameAt(const MixBuffer* b, uint32_t frame, int* left, int* right, int* missing)
    REQUIRES(g_MixerLock) {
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
inline uint32_t RunAt(const MixBuffer* b, uint32_t frame, const uint8_t** at)
    REQUIRES(g_MixerLock) {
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
void MixUnitRate16(MixBuffer* b, float* acc, int n) REQUIRES(g_MixerLock) {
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
        if (b->position >= end && !WrapOrEnd(b, end)) return;
    }
}

}  // namespace

void UpdateGains(MixBuffer* b) {
    float g = DecibelGain(b->volume);
    float left = b->pan > 0 ? DecibelGain(-b->pan) : 1.0f;
    float right = b->pan < 0 ? DecibelGain(b->pan) : 1.0f;
    b->gainLeft = g * left;
    b->gainRight = g * right;
}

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
        if (b->position >= end && !WrapOrEnd(b, end)) return;
    }
}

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

Limiter g_limiter;

void LimiterReset(int rate) {
    g_limiter.envelope = 0.0f;
    g_limiter.release = std::exp(-1.0f / (LimitReleaseSeconds * (float)rate));
}

void LimitOutput(const float* mix, int16_t* out, int frames) {
    // The held peak in a local: the compiler need not reload it after every
    // read of `mix`, which might otherwise point at it.
    float envelope = g_limiter.envelope;
    const float release = g_limiter.release;
    for (int f = 0; f < frames; ++f) {
        float a = mix[f * 2], b = mix[f * 2 + 1];
        float peak = std::fmax(std::fabs(a), std::fabs(b));
        envelope = std::fmax(peak, envelope * release);
        if (envelope > LimitKnee) {
            // tanh above the knee: slope 1 at the knee, never past the ceiling.
            const float span = LimitCeiling - LimitKnee;
            float limited = LimitKnee + span * std::tanh((envelope - LimitKnee) / span);
            float g = limited / envelope;
            a *= g;
            b *= g;
        }
        out[f * 2] = (int16_t)std::lrintf(a);
        out[f * 2 + 1] = (int16_t)std::lrintf(b);
    }
    g_limiter.envelope = envelope;
}

}  // namespace mixer
