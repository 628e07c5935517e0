// The engine's locks as types the thread-safety analysis knows (the C++
// library's own mutexes carry no annotations here), and the scoped holds
// that take them. Plain wrappers: the same mutexes, no cost.
#pragma once

#include <mutex>

#include "engine/platform/thread_safety.h"

struct CAPABILITY("mutex") EngineMutex {
    std::mutex native;
    void Lock() ACQUIRE() { native.lock(); }
    void Unlock() RELEASE() { native.unlock(); }
};

// Taken again by the thread that holds it. The analysis does not count
// nesting: a function takes it once, and what it calls with it held says
// REQUIRES; a nested take through another entry point stays invisible.
struct CAPABILITY("mutex") EngineRecursiveMutex {
    std::recursive_mutex native;
    void Lock() ACQUIRE() { native.lock(); }
    void Unlock() RELEASE() { native.unlock(); }
};

// Holds a lock from here to the end of the scope.
template <class Mutex>
struct SCOPED_CAPABILITY EngineLockHold {
    Mutex& mutex;
    explicit EngineLockHold(Mutex& m) ACQUIRE(m) : mutex(m) { mutex.Lock(); }
    ~EngineLockHold() RELEASE() { mutex.Unlock(); }
    EngineLockHold(const EngineLockHold&) = delete;
    EngineLockHold& operator=(const EngineLockHold&) = delete;
};

// The same, but may let go and take the lock again inside the scope; it
// is let go at the end only when held.
struct SCOPED_CAPABILITY EngineRelockableHold {
    EngineMutex& mutex;
    bool held;
    explicit EngineRelockableHold(EngineMutex& m) ACQUIRE(m) : mutex(m), held(true) {
        mutex.Lock();
    }
    ~EngineRelockableHold() RELEASE() {
        if (held) mutex.Unlock();
    }
    void Unlock() RELEASE() {
        mutex.Unlock();
        held = false;
    }
    void Lock() ACQUIRE() {
        mutex.Lock();
        held = true;
    }
    EngineRelockableHold(const EngineRelockableHold&) = delete;
    EngineRelockableHold& operator=(const EngineRelockableHold&) = delete;
};

// ------------------------------------------------------------ lock order
// Every lock of the engine, in the one order they may be taken; a thread
// holding one never waits for an earlier one. The clang build checks it
// (-Wthread-safety): a lock taken out of this order, or a guarded field
// touched without its lock, does not compile.
//   1. the call lock (engine/core/call_lock.cpp): EngineInit, EngineEnd,
//      the message pump; InitSound and EndSound run under it. Re-entrant.
//   2. the sound lock (engine/sound, recursive): the sound table, the
//      streamed sounds and their refill state (sound.h tells what else).
//   3. the sound thread's wake lock (engine/sound): only around its sleep.
//   4. the feed lock (engine/platform/common): the cursors of the source
//      buffers, and their rings' lives. The sound thread holds it while it
//      decodes ahead (taking the mixer lock only around each piece); play,
//      stop, release and the mixer's start and stop take it first.
//   5. the mixer lock (engine/platform/common): the platform buffers and
//      the device stream. The device's callback takes it and nothing after
//      it, and only mixes: it never decodes, allocates, frees or touches a
//      file (a source buffer's frames are decoded ahead by the sound
//      thread; a frame not there yet plays as silence). A device mixing in
//      step with a clock decodes under it instead. Decoders are closed and
//      sources released after it is let go.
//   6. the allocator's lock (engine/core/alloc.cpp): the block list and
//      the totals. A failed allocation writes its report to the log under it.
//   7. the log's lock (engine/core/log.cpp): the log state. A log write
//      takes nothing after it and never the heap: its text goes through a
//      fixed buffer (a longer text is cut) straight to the file.

// The call lock is a lock of its own kind (served in arrival order); this
// stands for it in the annotations.
struct CAPABILITY("mutex") EngineLockRole {};

extern EngineLockRole g_CallLock;
extern EngineRecursiveMutex g_SoundLock ACQUIRED_AFTER(g_CallLock);
extern EngineMutex g_SoundWakeLock ACQUIRED_AFTER(g_SoundLock);
extern EngineMutex g_FeedLock ACQUIRED_AFTER(g_SoundWakeLock);
extern EngineMutex g_MixerLock ACQUIRED_AFTER(g_FeedLock);
extern EngineRecursiveMutex g_AllocLock ACQUIRED_AFTER(g_MixerLock);
extern EngineRecursiveMutex g_LogLock ACQUIRED_AFTER(g_AllocLock);
