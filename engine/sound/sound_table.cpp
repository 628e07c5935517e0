// The sound table: 32768 slots of sound records found by handle, their
// adding and deleting, the list of streamed sounds, and what a handle
// holds. Everything here runs under the sound lock.
#include <cmath>
#include <cstring>

#include "engine/core/core.h"
#include "engine/core/handle.h"
#include "engine/engine.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound_internal.h"

// Recursive, so a thread that already holds the sound lock may take it again without blocking
// itself.
constinit EngineRecursiveMutex g_SoundLock;

namespace sound {

std::atomic<int> g_SoundRunning{0};
SoundLayer g_Layer;
SoundRecord* g_Slots[SoundTableSize];
int g_SoundCount;
// One past the highest slot in use, and never below g_SoundCount; AddSound takes this slot
// directly while it lies inside the table.
int g_NextSlot;
// Stamped into the next record and its handle, so an old handle for a slot that was emptied or
// reused no longer matches.
int g_NextCheck;

// Messages ending in a newline go out as they are; others become a line.
void LogLine(const char* text) {
    size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '\n') LogWrite(text);
    else LogWriteFormat("%s", text);
}

SoundRecord* FindSound(int handle) {
    // A negative slot rejects the handle outright; a record with another check value means the
    // handle is stale.
    const int slot = HandleSlot(handle, HandleKindSound);
    if (slot < 0) return nullptr;
    SoundRecord* r = g_Slots[slot];
    if (!r || r->check != HandleCheck(handle)) return nullptr;
    return r;
}

// The analysis cannot see that only one thread writes the table.
SoundRecord* FindSoundOnGameThread(int handle) NO_THREAD_SAFETY_ANALYSIS {
    return FindSound(handle);
}

int AddSound() {
    // A full table fails here, before any slot search.
    if (g_SoundCount >= SoundTableSize) {
        LogLine("サウンドの数が許容量を越えました\n");
        return -1;
    }
    int slot = g_NextSlot;
    // Freed slots below g_NextSlot are reused only once adding has reached the table's end; then
    // the first empty slot from 0 is taken. For example, with slots 0 to 4 in use, deleting slot 2
    // leaves g_NextSlot at 5, so the next add takes slot 5.
    if (slot >= SoundTableSize) {
        slot = 0;
        while (slot < SoundTableSize && g_Slots[slot]) ++slot;
        if (slot >= SoundTableSize) return -1;
    }
    SoundRecord* r = (SoundRecord*)EngineAllocZeroed(sizeof(SoundRecord));
    if (!r) {
        LogLine("メモリ領域の確保に失敗しました in AddSoundData");
        return -1;
    }
    r->check = g_NextCheck;
    g_NextCheck = NextHandleCheck(g_NextCheck);
    r->handle = MakeHandle(HandleKindSound, r->check, slot);
    // These mark a stream with nothing written yet, the state RefillStream and PrepareStream test
    // for; the zeroed allocation alone would leave 0, which reads as a real position.
    r->writePos = NothingWritten;
    r->guardPos = -1;
    g_Slots[slot] = r;
    ++g_SoundCount;
    if (g_NextSlot < slot + 1) g_NextSlot = slot + 1;
    if (g_NextSlot < g_SoundCount) g_NextSlot = g_SoundCount;
    return r->handle;
}

namespace {

// The inStreamList flag makes this do nothing for records that were never linked, such as memory
// sounds.
void UnlinkStream(SoundRecord* r) REQUIRES(g_SoundLock) {
    if (!r->inStreamList) return;
    if (r->prevStream) r->prevStream->nextStream = r->nextStream;
    else g_Layer.streams = r->nextStream;
    if (r->nextStream) r->nextStream->prevStream = r->prevStream;
    r->nextStream = r->prevStream = nullptr;
    r->inStreamList = 0;
}

}  // namespace

// Pushes at the head of the list; a second call for a linked record changes nothing.
void LinkStream(SoundRecord* r) {
    if (r->inStreamList) return;
    r->nextStream = g_Layer.streams;
    r->prevStream = nullptr;
    if (g_Layer.streams) g_Layer.streams->prevStream = r;
    g_Layer.streams = r;
    r->inStreamList = 1;
}

int DeleteSound(int handle) {
    SoundRecord* r = FindSound(handle);
    if (!r) return -1;
    // Every buffer is stopped before it is released, duplicates included.
    for (int i = 0; i < r->bufferCount; ++i) {
        AudioStop(r->buffers[i]);
        AudioReleaseBuffer(r->buffers[i]);
    }
    if (r->streamBuffer > 0) {
        AudioStop(r->streamBuffer);
        AudioReleaseBuffer(r->streamBuffer);
    }
    for (int i = 0; i < r->entryCount; ++i) {
        StreamEntry* e = r->entries[i];
        if (!e) continue;
        SoundDecoderEnd(&e->decoder);
        MemoryStreamClose(&e->stream);
        if (e->data) EngineFree(e->data);
        EngineFree(e);
    }
    // Unlinked before the record is freed, so the stream list never keeps a pointer to freed
    // memory.
    UnlinkStream(r);
    // FindSound succeeded, so this slot is valid and holds r.
    int slot = HandleSlot(handle, HandleKindSound);
    EngineFree(r);
    g_Slots[slot] = nullptr;
    --g_SoundCount;
    // Deleting the top slot in use pulls g_NextSlot back past the empty slots below it. For
    // example, with slots 0, 1 and 4 in use and g_NextSlot at 5, deleting 4 sets it to 2.
    if (slot + 1 >= g_NextSlot) {
        int end = slot;
        while (end > 0 && !g_Slots[end - 1]) --end;
        g_NextSlot = end;
    }
    return 0;
}

void DeleteAllSounds() {
    // Each DeleteSound empties its own slot, so the walk meets every sound once.
    for (int i = 0; i < SoundTableSize; ++i)
        if (g_Slots[i]) DeleteSound(g_Slots[i]->handle);
}

}  // namespace sound

using namespace sound;

int SoundCount() {
    EngineLockHold<EngineRecursiveMutex> hold(g_SoundLock);
    return g_SoundCount;
}

int SoundDeleteHandle(int handle) {
    EngineLockHold<EngineRecursiveMutex> hold(g_SoundLock);
    return DeleteSound(handle);
}

int SoundGetInfo(int handle, SoundInfo* info) {
    EngineLockHold<EngineRecursiveMutex> hold(g_SoundLock);
    SoundRecord* r = FindSound(handle);
    if (!r || !info) return -1;
    // Zeroed first, so fields not copied, such as buffers past bufferCount, read as 0.
    std::memset(info, 0, sizeof *info);
    info->streamed = r->kind == StreamedSound;
    info->compressed = r->compressed;
    info->bufferCount = r->bufferCount;
    for (int i = 0; i < r->bufferCount; ++i) info->buffers[i] = r->buffers[i];
    info->lastBuffer = r->lastBuffer;
    info->decoderKind = r->decoderKind;
    info->format = r->format;
    info->pcmBytes = r->pcmBytes;
    info->totalSamples = r->totalSamples;
    info->entryCount = r->entryCount;
    info->streamBuffer = r->streamBuffer;
    info->spans = r->spans;
    info->writePosition = r->writePos;
    info->guardPosition = r->guardPos;
    info->prepared = r->prepared;
    info->endOfData = r->endOfData;
    info->currentEntry = r->currentEntry;
    info->entryPosition = r->entryPos;
    info->lastPlayType = r->lastPlayType;
    return 0;
}

// A percentage of the recorded level as the buffers' attenuation in
// hundredths of a decibel (amplitude), on the sound and all its copies.
int SetSoundVolume(int handle, int percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    // Zero percent maps to the minimum, since log10 of 0 is undefined. For example, 50 gives
    // lround(2000 × log10 0.5) = −602, and 100 gives 0.
    int volume = percent == 0 ? AudioVolumeMin : (int)std::lround(2000.0 * std::log10(percent / 100.0));
    // Very low percentages can fall below the platform's floor, so they are clamped to it.
    if (volume < AudioVolumeMin) volume = AudioVolumeMin;
    EngineLockHold<EngineRecursiveMutex> hold(g_SoundLock);
    SoundRecord* r = FindSound(handle);
    if (!r) return -1;
    r->volume = volume;
    for (int i = 0; i < r->bufferCount && i < SoundMaxBuffers; ++i)
        if (r->buffers[i] > 0) AudioSetVolume(r->buffers[i], volume);
    if (r->streamBuffer > 0) AudioSetVolume(r->streamBuffer, volume);
    return 0;
}
