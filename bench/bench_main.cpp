// quellbore-bench: what one gameplay frame costs, the same draw list through
// SDL2's software blitter, and the programs a player runs measured from
// outside (bench/program_figures.cpp).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "bench/draw_list.h"
#include "bench/program_figures.h"
#include "engine/platform/headless/headless.h"
#include "game/actors/debris.h"
#include "game/actors/enemy.h"
#include "game/actors/explosion.h"
#include "game/actors/item.h"
#include "game/scenes/scenes.h"
#include "game/core/assets.h"
#include "game/core/game_state.h"
#include "game/actors/player.h"

// ------------------------------------------------------------ draw list
namespace {
// Set only around the single recorded frame in the two draw-list benchmarks, so the gameplay
// benchmark's calls go straight through without being stored.
bool g_Recording = false;
std::vector<DrawCall> g_DrawList;
}  // namespace

// With the linker's symbol wrapping, the engine's DrawImageRect calls land here; each call is
// appended to g_DrawList while recording, then always forwarded to the real function, so the
// recorded frame still draws normally.
extern "C" int __wrap__Z13DrawImageRectiiiiiiiii(int x, int y, int srcX, int srcY, int width, int height,
                                                  int image, int transparent, int mirror) {
    if (g_Recording) g_DrawList.push_back({x, y, srcX, srcY, width, height, image, transparent, mirror});
    return __real__Z13DrawImageRectiiiiiiiii(x, y, srcX, srcY, width, height, image, transparent, mirror);
}

namespace {

// ------------------------------------------------------------ busy stage
constexpr int Enemies = 40, Items = 12, DebrisBursts = 6, Explosions = 6;
// Survives between benchmarks, so the engine is initialised and the assets loaded once per
// process; main ends the engine only if this is set.
bool g_EngineUp = false;

// Counts the enemy pool slots whose active flag is set; main also reports this as the enemies
// counter after the gameplay run.
int CountActive() {
    int n = 0;
    for (const Enemy& e : EnemyPool) n += e.active;
    return n;
}

// Positions are relative to the player's scroll, so the crowd stays on screen.
void Populate() {
    int left = Player.scrollX;
    // Spawns until Enemies are active, trying at most 400 times, so a spawn that fails cannot loop
    // forever. Example i = 3: kind 3, x = left + 24 + 111 = left + 135, y = 32 + 159 = 191, last
    // argument 1. The x offsets span 24 to 231 and y spans 32 to 191.
    for (int i = 0; CountActive() < Enemies && i < 400; ++i)
        SpawnEnemyAt(i % 6, left + 24 + (i * 37) % 208, 32 + (i * 53) % 160, i & 1);
    for (int i = 0; i < Items; ++i) SpawnItem(i % 2, left + 16 + i * 18, 64 + (i % 3) * 40);
    for (int i = 0; i < DebrisBursts; ++i) SpawnDebris(1, left + 40 + i * 30, 80 + (i % 2) * 50);
    for (int i = 0; i < Explosions; ++i) SpawnExplosion(i % 2, left + 30 + i * 36, 100 + (i % 3) * 30);
}

// The engine over the headless backend and the shipped data, the game on
// its first stage with the pools filled.
bool StartBusyStage() {
    // The engine setup runs only once; the stage reset below runs on every call, so a restart
    // needs no second EngineInit.
    if (!g_EngineUp) {
        // Assets are loaded by relative path, so failing to enter the build folder is reported as
        // a failed start.
        if (chdir(QUELLBORE_BUILD_DIR) != 0) return false;
        HeadlessReset();
        ResetGameState();
        SetScreenMode(256, 256, 16, 60);
        if (EngineInit() == -1) return false;
        SetDrawTarget(BackScreen);
        SetDrawClip(0, 0, 256, 256);
        SetTransparentColor(0, 0, 0);
        LoadAllAssets();
        PrepareSceneTexts();
        g_EngineUp = true;
    }
    GameState.ExtraMode = 0;
    GameState.StageIndex = 0;
    GameState.Lives = 3;
    GameState.SceneId = SceneGameplay;
    // Passing true enters the gameplay scene fresh; GameFrame passes false to advance it one
    // frame.
    GameplayScene(true);
    Populate();
    return true;
}

// Keeps the stage busy: refills the pools and restarts a lost stage.
void KeepBusy() {
    // If the player is no longer alive the whole stage is started again; otherwise only the pools
    // are topped up.
    if (Player.state != PlayerAlive) StartBusyStage();
    else Populate();
}

void GameFrame() {
    ClearScreen();
    GameplayScene(false);
}

void BM_GameplayFrame(benchmark::State& state) {
    if (!StartBusyStage()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        GameFrame();
        // Every 30th frame the pools are refilled with the timer paused, so refilling never counts
        // toward a frame's cost but the enemy count does not drain.
        if (++n % 30 == 0) {
            state.PauseTiming();
            KeepBusy();
            state.ResumeTiming();
        }
    }
    // Read after the loop, it shows how busy the last measured frames were.
    state.counters["enemies"] = CountActive();
}

void BM_SdlBlitSameDrawList(benchmark::State& state) {
    if (!StartBusyStage()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    // Exactly one gameplay frame is recorded, cleared first so a list left from an earlier
    // benchmark is not mixed in.
    g_DrawList.clear();
    g_Recording = true;
    GameFrame();
    g_Recording = false;
    SdlDrawList* sdl = SdlPrepare(g_DrawList);
    // The result goes through DoNotOptimize so the blit loop cannot be dropped by the optimiser.
    for (auto _ : state) benchmark::DoNotOptimize(SdlBlit(sdl));
    SdlFinish(sdl);
    state.counters["draws"] = double(g_DrawList.size());
}

// The engine's blitter on the very same list (no game update), for the ratio.
void BM_EngineBlitSameDrawList(benchmark::State& state) {
    if (!StartBusyStage()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    g_DrawList.clear();
    g_Recording = true;
    GameFrame();
    g_Recording = false;
    for (auto _ : state) {
        // Clearing each iteration matches GameFrame's own ClearScreen, so both blitters start
        // every pass from the same empty target.
        ClearScreen();
        // Calls the real function directly, so replaying does not append to the list while
        // iterating it.
        for (const DrawCall& c : g_DrawList)
            __real__Z13DrawImageRectiiiiiiiii(c.x, c.y, c.srcX, c.srcY, c.width, c.height, c.image, c.transparent,
                                              c.mirror);
    }
    state.counters["draws"] = double(g_DrawList.size());
}

}  // namespace

// bench/mixer_bench.cpp; first, while the engine is not up: it runs the
// mixer on its own.
void BM_MixerRender(benchmark::State& state);
// Benchmarks run in the order registered here.
BENCHMARK(BM_MixerRender)->Unit(benchmark::kMicrosecond);
// bench/stage_load_bench.cpp
void BM_StageSourceLoad(benchmark::State& state);
BENCHMARK(BM_StageSourceLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameplayFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlBlitSameDrawList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineBlitSameDrawList)->Unit(benchmark::kMicrosecond);

// The table, then the goals: frame under 50 us, at least twice as fast as
// SDL's blitter on the same list, start-up under 1 s.
namespace {
struct Collect : benchmark::ConsoleReporter {
    Collect() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> us;   // wall time
    std::map<std::string, double> cpu;  // processor time of this process
    std::map<std::string, double> counter;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // With --benchmark_repetitions the median stands for the
            // repetitions (it is reported after them); other aggregates
            // are left out.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            std::string name = r.run_name.function_name;
            // Times are stored in microseconds: a run reported in milliseconds is scaled by 1000,
            // any other unit is taken as is.
            double scale = r.time_unit == benchmark::kMillisecond ? 1000.0 : 1.0;
            us[name] = r.GetAdjustedRealTime() * scale;
            cpu[name] = r.GetAdjustedCPUTime() * scale;
            // Counters are keyed by name alone, so a name two benchmarks share, such as draws,
            // keeps the value of the last one reported.
            for (const auto& c : r.counters) counter[c.first] = c.second;
        }
    }
};
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collect report;
    benchmark::RunSpecifiedBenchmarks(&report);
    // Processor time for the in-process figures (wall time suffers on a
    // shared machine); wall time for start-up, which runs another process.
    auto get = [&](std::map<std::string, double>& m, const char* name) { return m.count(name) ? m[name] : -1.0; };
    double frame = get(report.cpu, "BM_GameplayFrame"), sdl = get(report.cpu, "BM_SdlBlitSameDrawList"),
           engine = get(report.cpu, "BM_EngineBlitSameDrawList");
    const double stageLoad = get(report.cpu, "BM_StageSourceLoad");
    // The engine is shut down before the outside programs are launched.
    if (g_EngineUp) EngineEnd();
    g_EngineUp = false;
    auto row = [](const char* name, double v, const char* unit, const char* goal) {
        // Negative values mean no figure and are printed as n/a, keeping the columns aligned.
        if (v < 0) std::printf("%-50s %12s %12s\n", name, "n/a", goal);
        else std::printf("%-50s %9.1f %-2s %12s\n", name, v, unit, goal);
    };
    // --in-process: the figures above only, without running the programs.
    for (int i = 1; i < argc; ++i) {
        // benchmark::Initialize has already taken its own flags out of argv, so only the remaining
        // arguments are checked here.
        if (std::strcmp(argv[i], "--in-process") != 0) continue;
        std::printf("\n%-50s %12s %12s\n", "figure", "value", "goal");
        row("gameplay frame, draw + update (CPU)", frame, "us", "< 35 us");
        row("mixer: 512 frames, tune + 6 effects (CPU)", get(report.cpu, "BM_MixerRender"), "us", "");
        row("player's stage: load a source, stage30.txt (CPU)", stageLoad, "us", "< 50 ms");
        benchmark::Shutdown();
        return 0;
    }
    std::printf("\nmeasuring quellbore in a window and quellbore-sim (about 3 min) ...\n");
    std::fflush(stdout);
    ProgramFigures p = MeasurePrograms();
    std::printf("\n%-50s %12s %12s\n", "figure", "value", "goal");
    row("gameplay frame, draw + update (CPU)", frame, "us", "< 35 us");
    row("mixer: 512 frames, tune + 6 effects (CPU)", get(report.cpu, "BM_MixerRender"), "us", "");
    row("player's stage: load a source, stage30.txt (CPU)", stageLoad, "us", "< 50 ms");
    // The ratio is printed only when both blit figures exist; for example 120 us over 40 us prints
    // 3.00x.
    if (sdl > 0 && engine > 0) {
        row("its draw list, engine blitter (CPU)", engine, "us", "");
        row("its draw list, SDL_BlitSurface (CPU)", sdl, "us", "");
        std::printf("%-50s %10.2fx %12s\n", "SDL / engine on the same draw list", sdl / engine, ">= 2x");
    }
    // A non-empty reason means the window figures were not measured, and the reason is printed in
    // their place.
    if (!p.windowSkipped.empty()) {
        std::printf("%-50s %s\n", "quellbore in a window", p.windowSkipped.c_str());
    } else {
        row("window: CPU on the title, 8 s", p.titleCpu, "%", "<= 3 %");
        row("window: CPU walking in stage 1, 8 s", p.stageCpu, "%", "<= 3 %");
        row("window: of it the main thread, title", p.titleMainCpu, "%", "");
        row("window: of it the main thread, stage 1", p.stageMainCpu, "%", "");
        row("window: exec to first presented title frame", p.windowFirstFrameMs, "ms", "<= 300 ms");
        row("window: anonymous resident memory", p.windowAnonMb, "MB", "<= 85 MB");
        row("window: total resident memory", p.windowTotalMb, "MB", "");
        std::printf("window: key to screen, goal p50 <= 17 ms, p99 <= 34 ms\n  %s\n  %s\n  %s\n",
                    p.titleLatency.c_str(), p.jumpLatency.c_str(), p.referenceLatency.c_str());
    }
    row("sim: exec to first presented title frame", p.simFirstFrameMs, "ms", "<= 150 ms");
    row("sim: anonymous resident memory over stage 1", p.simAnonMb, "MB", "<= 45 MB");
    benchmark::Shutdown();
    return 0;
}
