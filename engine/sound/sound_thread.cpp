// The sound layer's start and end, and the sound thread: every 30 ms (or
// when the mixer asks for decoding) it refills the streamed sounds under
// the sound lock and decodes the music ahead outside it.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "engine/core/core.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound_internal.h"

using namespace sound;

constinit EngineMutex g_SoundWakeLock;

namespace {

constexpr uint32_t SilentBufferBytes = 400;

// The sound thread's hand-over at shut-down.
enum SoundThreadState {
    SoundThreadRunning = 0,
    SoundThreadStopAsked = 1,
    SoundThreadStopped = 2,
};

// Made with pthread_create, which reports a failure (no memory, no
// threads left) instead of throwing. Both are the game's thread's alone.
pthread_t g_Thread;
int g_ThreadMade;
std::atomic<int> g_ThreadStop{SoundThreadStopped};
std::atomic<int> g_ThreadPaused{0};

// Never destroyed: a program that exits without EndSound leaves the thread
// waiting on it, and destroying a waited-on condition blocks the exit.
union LastingWake {
    std::condition_variable value;
    LastingWake() : value() {}
    ~LastingWake() {}
};
LastingWake g_LastingWake;
std::condition_variable& g_ThreadWake = g_LastingWake.value;
std::atomic<int> g_FeedAsked{0};

void AskForFeed() {
    g_FeedAsked.store(1);
    g_ThreadWake.notify_all();
}

// Music not decoded in time plays as silence; the log says how much.
void LogUnderruns(uint64_t* logged) {
    uint64_t frames = MixerUnderrunFrames();
    if (frames <= *logged) return;
    LogWriteFormat("音楽のデコードが間に合わず %llu フレームを無音で再生しました",
                   (unsigned long long)(frames - *logged));
    *logged = frames;
}

// The sound thread: a refill pass and a decode-ahead of the music every
// 30 ms until it is asked to stop. The stop request and the mixer asking
// for decoding cut its sleep short.
// Sleeps one period, less when the stop request or the mixer asks.
void SleepUntilWoken() EXCLUDES(g_SoundWakeLock) {
    EngineLockHold<EngineMutex> hold(g_SoundWakeLock);
    // The wait lets go of the lock and takes it again; the hold keeps it.
    std::unique_lock<std::mutex> wait(g_SoundWakeLock.native, std::adopt_lock);
    g_ThreadWake.wait_for(wait, std::chrono::milliseconds(SoundThreadPeriodMs), [] {
        return g_ThreadStop.load() == SoundThreadStopAsked || g_FeedAsked.exchange(0) != 0;
    });
    wait.release();
}

void* SoundThreadMain(void*) {
    AudioRaiseThreadPriority();
    uint64_t underrunsLogged = 0;
    while (g_ThreadStop.load() != SoundThreadStopAsked) {
        if (!g_ThreadPaused.load()) SoundThreadPass();
        // Decoding ahead runs outside the sound lock: play and stop may go on.
        MixerFeed();
        LogUnderruns(&underrunsLogged);
        SleepUntilWoken();
    }
    g_ThreadStop.store(SoundThreadStopped);
    return nullptr;
}

void LogDeviceReport() {
    LogLine("DirectSound デバイスを列挙します\n");
    AudioDeviceInfo devices[8];
    int count = AudioEnumerateDevices(devices, 8);
    for (int i = 0; i < count && i < 8; ++i)
        LogWriteFormat("モジュール名:%15s  ドライバ記述:%s ", devices[i].module, devices[i].description);
    AudioDeviceCaps caps;
    AudioGetCaps(&caps);
    auto yes = [](int v) { return v ? "OK" : "NO"; };
    LogWriteFormat("最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                   caps.maxSecondaryRate / 1000.0, caps.minSecondaryRate / 1000.0);
    LogWriteFormat("総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB ",
                   caps.totalMemoryBytes / 1024.0, caps.freeMemoryBytes / 1024.0);
    LogLine("利用可能サンプリング精度\n");
    LogWriteFormat(" プライマリ １６bit = %s  ８bit = %s ", yes(caps.primary16Bit), yes(caps.primary8Bit));
    LogWriteFormat(" セカンダリ １６bit = %s  ８bit = %s ", yes(caps.secondary16Bit),
                   yes(caps.secondary8Bit));
    LogLine("利用可能チャンネル\n");
    LogWriteFormat(" プライマリ MONO = %s  STEREO = %s ", yes(caps.primaryMono), yes(caps.primaryStereo));
    LogWriteFormat(" セカンダリ MONO = %s  STEREO = %s ", yes(caps.secondaryMono),
                   yes(caps.secondaryStereo));
}

}  // namespace

// ------------------------------------------------------------ interface

void SoundLock() { g_SoundLock.Lock(); }
void SoundUnlock() { g_SoundLock.Unlock(); }

void SoundThreadPass() {
    EngineLockHold<EngineRecursiveMutex> hold(g_SoundLock);
    for (SoundRecord* r = g_Layer.streams; r; r = r->nextStream) RefillStream(r);
}

void SoundSetThreadPaused(int paused) { g_ThreadPaused.store(paused ? 1 : 0); }

int InitSound() {
    if (g_SoundRunning.load()) return -1;
    LogLine("DirectSound の初期化を行います\n");
    LogLine("DirectSound インターフェースの取得を行います....  ");
    LogLine("成功\n");
    LogLine("引き続きインターフェースの初期化処理...  ");
    if (AudioOpenDevice() != 0) {
        LogLine("初期化に失敗しました\n");
        return -1;
    }
    LogLine("成功\n");
    EngineLockHold<EngineRecursiveMutex> hold(g_SoundLock);
    g_SoundRunning.store(1);
    g_Layer.streams = nullptr;

    AudioDeviceCaps caps;
    AudioGetCaps(&caps);
    int channels = caps.primaryStereo ? 2 : 1;
    int bits = caps.primary16Bit ? 16 : 8;
    int rate = caps.maxSecondaryRate < AudioDeviceRate ? caps.maxSecondaryRate : AudioDeviceRate;
    if (AudioSetPrimaryFormat(channels, bits, rate) != 0)
        LogLine("DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");

    // A silent buffer keeps the device stream running all the time.
    AudioFormat silent = {2, 16, AudioDeviceRate};
    g_Layer.silentBuffer = AudioCreateBuffer(&silent, SilentBufferBytes,
                                             AudioBufferStatic | AudioBufferGlobalFocus);
    if (g_Layer.silentBuffer <= 0) {
        LogLine("無音バッファの作成に失敗しました");
        g_Layer.silentBuffer = 0;
    } else {
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        if (AudioLock(g_Layer.silentBuffer, 0, SilentBufferBytes, &p1, &n1, &p2, &n2) != 0) {
            LogLine("無音バッファのロックに失敗しました");
            AudioReleaseBuffer(g_Layer.silentBuffer);
            g_Layer.silentBuffer = 0;
        } else {
            std::memset(p1, 0, n1);
            if (p2) std::memset(p2, 0, n2);
            AudioUnlock(g_Layer.silentBuffer, p1, n1, p2, n2);
            AudioPlay(g_Layer.silentBuffer, 1);
        }
    }
    LogDeviceReport();

    // A fresh layer starts a fresh table.
    DeleteAllSounds();
    g_NextSlot = 0;
    g_NextCheck = 0;
    MixerSetFeedWake(AskForFeed);
    g_ThreadStop.store(SoundThreadRunning);
    if (pthread_create(&g_Thread, nullptr, SoundThreadMain, nullptr) != 0) {
        // Without the thread no stream is refilled: the layer does not run.
        LogLine("サウンドスレッドの作成に失敗しました\n");
        g_ThreadStop.store(SoundThreadStopped);
        if (g_Layer.silentBuffer > 0) AudioReleaseBuffer(g_Layer.silentBuffer);
        g_Layer.silentBuffer = 0;
        g_SoundRunning.store(0);
        AudioCloseDevice();
        return -1;
    }
    g_ThreadMade = 1;
    LogLine("DirectSound の初期化は正常に終了しました\n");
    return 0;
}

int EndSound() {
    if (!g_SoundRunning.load()) return -1;
    if (g_ThreadMade) {
        {
            EngineLockHold<EngineMutex> hold(g_SoundWakeLock);
            g_ThreadStop.store(SoundThreadStopAsked);
        }
        g_ThreadWake.notify_all();
        int quit = 0;
        while (g_ThreadStop.load() != SoundThreadStopped) {
            // Messages are served while waiting, as long as the program is
            // not quitting; the thread is waited for either way.
            if (!quit && !g_Window.ending && EnginePumpWithinCall() != 0) quit = 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pthread_join(g_Thread, nullptr);
        g_ThreadMade = 0;
    }
    {
        EngineLockHold<EngineRecursiveMutex> hold(g_SoundLock);
        DeleteAllSounds();
        if (g_Layer.silentBuffer > 0) AudioReleaseBuffer(g_Layer.silentBuffer);
        g_Layer.silentBuffer = 0;
        g_Layer.streams = nullptr;
        g_SoundRunning.store(0);
    }
    AudioCloseDevice();
    LogLine("DirectSound の終了処理は正常に終了しました\n");
    return 0;
}
