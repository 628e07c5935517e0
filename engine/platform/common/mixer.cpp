// The software mixer: secondary buffers with shared sample memory, play
// cursors, volume, pan and frequency, summed into the device's 16-bit
// stereo stream. Both backends link it; they only move the mixed frames to
// a device (SDL callback) or a virtual one (clocked by the virtual time).
// This file is the mixing side and the mixer's state; mixer_internal.h
// names the other parts.
#include <pthread.h>
#include <sched.h>

#include <cstring>

#include "engine/platform/common/mixer_internal.h"

using namespace mixer;

constinit EngineMutex g_FeedLock;
constinit EngineMutex g_MixerLock;

namespace mixer {

MixBuffer* g_buffers[MaxBuffers];
int g_bufferEnd;
int g_running;
int g_rate = AudioDeviceRate;
int g_outputPaused;
int g_feedAhead;
void (*g_feedWake)();
uint64_t g_underrunFrames;
uint32_t g_bufferLimit;

}  // namespace mixer

namespace {

float g_mix[ChunkFrames * 2] GUARDED_BY(g_MixerLock);

}  // namespace

// ----------------------------------------------------------- mixing side

// The decoders of what was left close outside the mixer lock.
void MixerStart(int rate, int feedAhead) {
    EngineLockHold<EngineMutex> feed(g_FeedLock);
    ReleaseAllBuffers();
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    g_rate = rate > 0 ? rate : AudioDeviceRate;
    LimiterReset(g_rate);
    g_running = 1;
    g_outputPaused = 0;
    g_feedAhead = feedAhead ? 1 : 0;
    g_underrunFrames = 0;
}

void MixerStop() {
    EngineLockHold<EngineMutex> feed(g_FeedLock);
    {
        // Nothing new is made from here on; what is left goes below.
        EngineLockHold<EngineMutex> hold(g_MixerLock);
        g_running = 0;
        g_bufferLimit = 0;
        g_feedAhead = 0;
    }
    ReleaseAllBuffers();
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
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    MixerRenderLocked(out, frames);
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

void MixerLock() { g_MixerLock.Lock(); }
void MixerUnlock() { g_MixerLock.Unlock(); }

void MixerCatchUp() {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    AudioBackendCatchUpLocked();
}

void MixerSetBufferLimit(uint32_t bytes) {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    g_bufferLimit = bytes;
}

void AudioSetOutputPaused(int paused) {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
    // What was due before the change is mixed as it was.
    AudioBackendCatchUpLocked();
    g_outputPaused = paused ? 1 : 0;
}

int AudioOutputPaused() {
    EngineLockHold<EngineMutex> hold(g_MixerLock);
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
    EngineLockHold<EngineMutex> hold(g_MixerLock);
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

