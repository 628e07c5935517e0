// Program entry: engine set-up, the main loop with its frame pacing, and
// shut-down.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "game/core/assets.h"
#include "game/app/entry.h"
#include "game/core/game_state.h"
#include "game/core/input_latch.h"
#include "game/core/screenshot.h"
#include "game/core/services.h"
#include "game/app/settings.h"
#include "game/app/movie_session.h"
#include "game/app/run_ahead.h"
#include "game/app/stage_watch.h"
#include "game/app/version.h"
#include "game/scenes/scenes.h"
#include "game/world/my_stages.h"

namespace {

// The real program's window choices (-1 / 0: keep what the set-up chose).
int OverrideWindowed = -1;
int OverrideScale = 0;
// A settings file the runner was given (null: the player's own, or none).
const char* SettingsFileForRun = nullptr;
// The MY STAGES folder (empty: none).
std::string MyStagesFolderForRun;

// MY STAGES, read once a run; each stage that does not load is logged.
void LoadMyStagesForRun() {
    ClearMyStages();
    if (MyStagesFolderForRun.empty()) return;
    std::string report;
    LoadMyStages(MyStagesFolderForRun, &report);
    const char* p = report.c_str();
    while (*p) {
        const char* end = std::strchr(p, '\n');
        std::string line = "右記のマイステージは遊べません：" + std::string(p, end ? end - p : std::strlen(p));
        LogGameLine(line.c_str());
        p = end ? end + 1 : p + std::strlen(p);
    }
}

void ApplyWindowOverrides() {
    if (OverrideWindowed >= 0) ChangeWindowMode(OverrideWindowed);
    if (OverrideScale > 0) SetWindowScale((double)OverrideScale, -1.0);
}

// Waits until a frame's time has passed since the last frame began; a slow
// frame is not made up, and a counter that wrapped counts as elapsed. The
// wait sleeps to the very millisecond instead of spinning.
void WaitForFrameStart() {
    while (TickDiff(GetTickMs(), GameState.LastFrameTick) < FrameMs) SleepUntilTick(TickAfterFrame(GameState.LastFrameTick));
    GameState.LastFrameTick = GetTickMs();
}

template <bool WithHooks>
void MainLoop(const GameLoopHooks* hooks, bool runAhead) {
    if (runAhead) PrepareRunAhead();
    for (int frame = 0;; ++frame) {
        if (WithHooks && hooks->beforePass && !hooks->beforePass(frame)) break;
        if (!MoviePassBegins(frame)) break;
        WaitForInputTime();  // late input: the frame's wait comes before the pump
        if (ProcessWindowMessages() != 0 || (IsKeyDown(KeyEscape) == 1 && EscapeQuits())) break;
        // No pass ahead while a menu stands over the game: the menus write
        // the player's settings and wait for keys, and nothing moves anyway.
        const bool ahead = runAhead && !GameState.Paused && !Scenes.SettingsOpen;
        if (ahead) RealPassDrawsNothing();
        else ClearScreenUnlessCovered();
        WaitForFrameStart();
        PollStageWatch(frame);  // a save of the player's stage, every few frames
        StepFrame({FrameButtons::Read});
        MovieSceneDone(frame);
        if (WithHooks && hooks->afterScene && !hooks->afterScene(frame)) break;
        if (GameState.QuitRequested) break;
        if (ahead) RunAheadPass();  // the picture of the pass to come
        DrawStageWatchFault();
        KeepScreenshots();  // F12: the picture about to be shown
        PresentFrame();
        if (WithHooks && hooks->afterPresent && !hooks->afterPresent(frame)) break;
    }
    MovieLoopEnded();
}

// Ends the movie session on every way out of a run (the main loop ends it
// first on the usual way, with the run's last reads).
struct MovieSessionScope {
    MovieSessionScope() = default;
    MovieSessionScope(const MovieSessionScope&) = delete;
    MovieSessionScope& operator=(const MovieSessionScope&) = delete;
    ~MovieSessionScope() { MovieLoopEnded(); }
};

int Run(const char* startArgument, const GameLoopHooks* hooks) {
    MovieSessionScope movie;
    ResetGameState();  // every field as at program start
    Scenes.SettingsOpen = 0;  // no settings screen left open by an earlier run
    SetQuitRequested(0);
    ClearDataFailure();
    SetWindowCaption(GameCaption);
    SetInstanceName(GameName);  // every version: one save, one settings file, one log
    SetScreenMode(256, 256, 16, 60);
    SetWindowIconId(101);
    ChangeWindowMode(1);
    SetWindowScale(DefaultWindowScale, -1.0);
    // The player's settings file counts for the real game only; the runner
    // and the tests stay reproducible.
    const bool playerSettings = hooks == nullptr;
    if (playerSettings || SettingsFileForRun) {
        if (!ApplySettingsAtStart(SettingsFileForRun)) return 1;  // out of memory, said on stderr
    } else {
        UseDefaultSettings();
    }
    SetEngineModules(EngineModuleInput | EngineModuleSound | EngineModuleGraphics);
    GameState.StartArgument = ParseStartArgument(startArgument);
    ApplyWindowOverrides();  // the command line wins over the settings
    SetLateInput(hooks == nullptr || hooks->lateInput ? 1 : 0);
    if (EngineInit() == -1) return -1;
    SetDrawTarget(BackScreen);
    SetDrawClip(0, 0, 256, 256);
    SetWaitVSync(1);
    MovieEngineStarted();  // a movie sees every value the game reads from here on
    GameState.LastFrameTick = GetTickMs();
    GameState.SceneId = SceneTitle;
    GameState.PrevSceneId = -1;
    SetTransparentColor(0, 0, 0);
    const bool loaded = LoadAllAssets();
    LoadMyStagesForRun();
    PrepareSceneTexts();  // the scenes' Japanese lines, converted once
    if (!loaded) {
        // Nothing is played without its data.
    } else if (hooks) {
        MainLoop<true>(hooks, hooks->runAhead);
    } else {
        MainLoop<false>(nullptr, RunAheadChosen());
    }
    MovieLoopEnded();  // with no main loop (the data did not load), before the engine goes
    EndScreenshots();
    // A game that ended on its data leaves the player's settings as they were.
    const bool dataFailed = DataFailureText()[0] != '\0';
    if (playerSettings && !dataFailed) SaveSettingsAtEnd();
    EngineEnd();
    return dataFailed ? 1 : 0;
}

}  // namespace

int ParseStartArgument(const char* text) {
    if (!text || !*text) return -1;
    // atoi's reading, without its undefined overflow: out-of-range values
    // stop at the int limits.
    const char* p = text;
    while (std::isspace((unsigned char)*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return (int)value;
}

void JoinArguments(int argc, char** argv, char* out, int size) {
    if (!out || size <= 0) return;
    out[0] = '\0';
    int used = 0;
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        if (i > 1 && used < size - 1) out[used++] = ' ';
        for (const char* s = argv[i]; *s && used < size - 1; ++s) out[used++] = *s;
    }
    out[used] = '\0';
}

void UseMyStagesFolder(const char* folder) { MyStagesFolderForRun = folder ? folder : ""; }

void UseSettingsFile(const char* path) { SettingsFileForRun = path && *path ? path : nullptr; }

void SetWindowOverrides(int windowed, int scale) {
    OverrideWindowed = windowed < 0 ? -1 : (windowed ? 1 : 0);
    OverrideScale = scale > 0 ? scale : 0;
}

int GameMain(const char* startArgument) { return Run(startArgument, nullptr); }

int GameMainWithHooks(const char* startArgument, const GameLoopHooks* hooks) {
    return Run(startArgument, hooks);
}

int GameMainFromArgs(int argc, char** argv) {
    // The whole command line after the program name.
    size_t total = 1;
    for (int i = 1; i < argc && argv[i]; ++i) total += std::strlen(argv[i]) + 1;
    std::string text(total, '\0');
    JoinArguments(argc, argv, text.data(), (int)total);
    return GameMain(text.c_str());
}
