// The sound layer's parts share this: the sound records, the table under
// the sound lock, and the steps each part offers the others.
//   sound.cpp         playing, querying and stopping a handle
//   sound_table.cpp   the table: adding, finding, deleting, what a handle holds
//   sound_load.cpp    loading: memory sounds, compressed and streamed ones
//   sound_stream.cpp  streamed sounds: refilling and their play
//   sound_thread.cpp  the layer's start and end, and the sound thread
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/files/files.h"
#include "engine/platform/locks.h"
#include "engine/sound/sound.h"

namespace sound {

constexpr int NothingWritten = -800;
constexpr int MemorySound = 0;
constexpr int StreamedSound = 1;

struct StreamEntry {
    int8_t loopCount;
    uint8_t* data;  // the entry's own copy of the file image
    size_t size;
    MemoryStream stream;
    SoundDecoder decoder;
};

// A sound. What a load makes is fixed from then on; the memory-sound
// fields are the game's thread's alone (sound.h says why they need no
// lock); a streamed sound's refill state moves under the sound lock.
struct SoundRecord {
    int check;
    int kind;
    int handle;
    int buffers[SoundMaxBuffers];
    int bufferCount;
    int lastBuffer;
    int volume, pan, frequency;
    SoundWaveFormat format;
    int decoderKind;
    // memory sound: the samples live once, in the platform buffers, shared
    // by the duplicates (the mixer counts the references)
    uint64_t pcmBytes;
    int compressed;  // kept as the file image and decoded as it plays
    // streamed sound
    int streamBuffer;
    uint64_t totalSamples;
    SoundStreamSpans spans;
    StreamEntry* entries[SoundMaxStreamEntries] GUARDED_BY(g_SoundLock);
    int entryCount GUARDED_BY(g_SoundLock);
    int64_t writePos GUARDED_BY(g_SoundLock);
    int64_t guardPos GUARDED_BY(g_SoundLock);
    int prepared GUARDED_BY(g_SoundLock);
    int endOfData GUARDED_BY(g_SoundLock);
    int64_t endOffset GUARDED_BY(g_SoundLock);
    int64_t endCursor GUARDED_BY(g_SoundLock);
    int wrapPending GUARDED_BY(g_SoundLock);  // a loop wrap is written and not yet played past
    int64_t wrapOffset GUARDED_BY(g_SoundLock);
    int64_t wrapCursor GUARDED_BY(g_SoundLock);
    int writtenSinceRewind GUARDED_BY(g_SoundLock);
    int currentEntry GUARDED_BY(g_SoundLock);
    uint64_t entryPos GUARDED_BY(g_SoundLock);
    int loopsDone GUARDED_BY(g_SoundLock);
    int lastPlayType GUARDED_BY(g_SoundLock);
    SoundRecord* nextStream GUARDED_BY(g_SoundLock);
    SoundRecord* prevStream GUARDED_BY(g_SoundLock);
    int inStreamList GUARDED_BY(g_SoundLock);
};

struct SoundLayer {
    int silentBuffer;
    SoundRecord* streams;
};

// The device object exists. Changed only by the game's thread (InitSound,
// EndSound), read without the lock by the memory-sound paths.
extern std::atomic<int> g_SoundRunning;
extern SoundLayer g_Layer GUARDED_BY(g_SoundLock);
extern SoundRecord* g_Slots[SoundTableSize] GUARDED_BY(g_SoundLock);
extern int g_SoundCount GUARDED_BY(g_SoundLock);
extern int g_NextSlot GUARDED_BY(g_SoundLock);
extern int g_NextCheck GUARDED_BY(g_SoundLock);

// Messages ending in a newline go out as they are; others become a line.
void LogLine(const char* text);

// ------------------------------------------------------------- table
SoundRecord* FindSound(int handle) REQUIRES(g_SoundLock);
// The same without the lock, for the game's thread alone: only it changes
// the table (loading and deleting run on it, under the lock).
SoundRecord* FindSoundOnGameThread(int handle);
int AddSound() REQUIRES(g_SoundLock);
void LinkStream(SoundRecord* r) REQUIRES(g_SoundLock);
int DeleteSound(int handle) REQUIRES(g_SoundLock);
void DeleteAllSounds() REQUIRES(g_SoundLock);

// ------------------------------------------------------------ buffers
int IsBufferPlaying(int buffer);
void ApplyControls(const SoundRecord* r, int buffer);
// Plays until the sound has stopped or the program is to quit.
void WaitForEnd(int handle);

// ---------------------------------------------------------- streaming
void PrepareStream(SoundRecord* r) REQUIRES(g_SoundLock);
void RefillStream(SoundRecord* r) REQUIRES(g_SoundLock);
int PlayStreamed(SoundRecord* r, int handle, int playType, int fromStart);

// ------------------------------------------------------------ loading
// Adds one stream entry over a copy of the image (the first one makes the
// stream's buffer). *fatal: see sound_load.cpp.
int AddStreamEntry(SoundRecord* r, const uint8_t* image, size_t size, int* fatal)
    REQUIRES(g_SoundLock);

}  // namespace sound
