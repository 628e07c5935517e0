// Sound handles played, queried and stopped. A memory sound plays its
// buffers in turn (an effect started again overlaps itself); a streamed
// one goes to sound_stream.cpp. The threads and locks are described in
// sound.h; the other parts are named in sound_internal.h.
#include "engine/core/core.h"
#include "engine/engine.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound_internal.h"

namespace sound {

int IsBufferPlaying(int buffer) {
    uint32_t status = 0;
    if (AudioGetStatus(buffer, &status) != 0) return 0;
    return (status & AudioStatusPlaying) ? 1 : 0;
}

void ApplyControls(const SoundRecord* r, int buffer) {
    AudioSetVolume(buffer, r->volume);
    AudioSetPan(buffer, r->pan);
    AudioSetFrequency(buffer, (uint32_t)r->frequency);
}

void WaitForEnd(int handle) {
    for (;;) {
        if (EnginePumpWithinCall() != 0) break;
        if (IsSoundPlaying(handle) != 1) break;
        PlatformSleepMs(1);
    }
}

}  // namespace sound

using namespace sound;

// The memory-sound path runs without the sound lock; sound.h says why
// that is safe.
int PlaySoundHandle(int handle, int playType, int fromStart) {
    if (!g_SoundRunning.load()) return -1;
    SoundRecord* r = FindSoundOnGameThread(handle);
    if (!r) return -1;
    if (r->kind == StreamedSound) return PlayStreamed(r, handle, playType, fromStart);

    uint32_t cursor = 0;
    if (r->lastBuffer < r->bufferCount) AudioGetPosition(r->buffers[r->lastBuffer], &cursor, nullptr);
    int next = r->lastBuffer + 1;
    if (next >= r->bufferCount) next = 0;
    if (next >= r->bufferCount) return -1;
    r->lastBuffer = next;
    const int b = r->buffers[next];
    uint32_t status = 0;
    if (AudioGetStatus(b, &status) == 0) {
        if (status & AudioStatusPlaying) {
            if (!fromStart) return 0;
            AudioStop(b);
        }
        AudioSetPosition(b, fromStart ? 0 : cursor);
        ApplyControls(r, b);
    }
    if (AudioPlay(b, playType == 3) != 0) return -1;
    if (playType == 0) WaitForEnd(handle);
    return 0;
}

int IsSoundPlaying(int handle) {
    if (!g_SoundRunning.load()) return -1;
    SoundRecord* r = FindSoundOnGameThread(handle);
    if (!r) return -1;
    if (r->kind == StreamedSound) return IsBufferPlaying(r->streamBuffer);
    for (int i = 0; i < r->bufferCount; ++i)
        if (IsBufferPlaying(r->buffers[i])) return 1;
    return 0;
}

int StopSoundHandle(int handle) {
    if (!g_SoundRunning.load()) return -1;
    SoundRecord* r = FindSoundOnGameThread(handle);
    if (!r) return -1;
    if (r->kind == StreamedSound) {
        EngineLockHold<EngineRecursiveMutex> hold(g_SoundLock);
        uint32_t status = 0;
        if (AudioGetStatus(r->streamBuffer, &status) != 0) return -1;
        if (status & AudioStatusPlaying) AudioStop(r->streamBuffer);
        return 0;
    }
    for (int i = 0; i < r->bufferCount; ++i) {
        uint32_t status = 0;
        if (AudioGetStatus(r->buffers[i], &status) != 0) return -1;
        if (status & AudioStatusPlaying) AudioStop(r->buffers[i]);
    }
    return 0;
}
