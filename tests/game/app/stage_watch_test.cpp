// --watch in the game's own loop over the headless backend: the stage file
// rewritten at known frames while the game runs, the checks at fixed frame
// intervals, so every run sees the same frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/platform/headless/headless.h"
#include "game/app/entry.h"
#include "game/app/stage_watch.h"
#include "game/core/game_state.h"
#include "game/world/player_stage.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A floor, the key and the door; kind tells the versions apart in play
// (meadow and ice have a light sky under the counters, harbour and cave not).
std::string Version(int kind) {
    std::string t = "# watched\nStageKind " + std::to_string(kind) + "\nGroundRow 0\nmap\n";
    for (int line = 0; line < 13; ++line) t += "\n";
    return t + std::string(29, '.') + "*" + std::string(9, '.') + "D\n" + std::string(320, '#') + "\n" +
           std::string(320, '#') + "\n";
}

struct Frame {
    int scene, entered, kind;
    bool fault;
    bool bandDark;  // the rows under the counters dark across the screen
};

struct WatchRun {
    fs::path file;
    std::vector<Frame> frames;
    // (frame, text) to write before that frame's pass; an empty text
    // removes the file, a text starting with '>' is renamed over it.
    std::vector<std::pair<int, std::string>> writes;
};
WatchRun* g_Run;

bool BandDark() {
    int w = 0, h = 0, pitch = 0, format = 0;
    const uint16_t* p = HeadlessLastFrame(&w, &h, &pitch, &format);
    if (!p || h < 32) return false;
    for (int y = 25; y < 31; ++y)
        for (int x = 0; x < w; ++x) {
            const uint16_t v = p[y * pitch + x];
            if (((v >> 11) & 31) > 8 || ((v >> 5) & 63) > 16 || (v & 31) > 8) return false;
        }
    return true;
}

bool BeforePass(int frame) {
    for (const auto& [at, text] : g_Run->writes) {
        if (at != frame) continue;
        if (text.empty()) {
            fs::remove(g_Run->file);
        } else if (text[0] == '>') {
            const fs::path fresh = g_Run->file.string() + ".new";
            std::ofstream(fresh, std::ios::binary) << text.substr(1);
            fs::rename(fresh, g_Run->file);  // an editor's save by rename
        } else {
            std::ofstream(g_Run->file, std::ios::binary | std::ios::trunc) << text;
        }
    }
    return frame < 760;
}
bool AfterScene(int) { return true; }
bool AfterPresent(int) {
    g_Run->frames.push_back({GameState.SceneId, GameState.SceneEntered, GameState.StageKind,
                             !StageWatchFault().empty(), BandDark()});
    return true;
}

// The first frame at or after from where play (re)started, or -1.
int RestartAt(const std::vector<Frame>& frames, int from) {
    for (int i = from; i < (int)frames.size(); ++i)
        if (frames[i].scene == SceneGameplay && frames[i].entered) return i;
    return -1;
}

}  // namespace

TEST(StageWatch, ASaveRestartsTheStageABrokenOneKeepsItPlayingWithItsFaultsUntilAGoodOne) {
    TempFolder folder{"quellbore-watch-"};
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path);
    HeadlessReset();
    SetDataFolder(QUELLBORE_DATA_DIR);  // the font, so the faults are drawn

    WatchRun run;
    run.file = fs::path(folder.path) / "stage.txt";
    std::ofstream(run.file, std::ios::binary) << Version(2);
    std::string message;
    ASSERT_TRUE(UsePlayerStage(run.file.c_str(), 0, &message)) << message;
    WatchPlayerStage(run.file.c_str(), "test");
    const std::string broken = Version(3).substr(0, 120);  // half written: the map cut short
    run.writes = {{300, Version(0)}, {400, broken}, {500, ">" + Version(4)}, {600, ""}, {603, ">" + Version(1)}};
    g_Run = &run;
    GameLoopHooks hooks = {BeforePass, AfterScene, AfterPresent, false, true};
    const int code = GameMainWithHooks("", &hooks);

    StopWatchingStage();
    PlayerStage = PlayerStagePlay{};
    SetDataFolder(nullptr);
    fs::current_path(previous);
    HeadlessReset();
    ASSERT_EQ(code, 0);
    const std::vector<Frame>& f = run.frames;
    ASSERT_EQ(f.size(), 760u);

    const int first = RestartAt(f, 0);
    ASSERT_GT(first, 0);
    EXPECT_EQ(f[first].kind, 2);
    // A save plays within half a second (30 frames), from its start, at once.
    const int second = RestartAt(f, first + 1);
    ASSERT_GE(second, 300);
    EXPECT_LE(second, 300 + 30);
    EXPECT_EQ(f[second].kind, 0);
    EXPECT_FALSE(f[second].fault);

    // The half-written save: the old version plays on, its faults shown.
    const int third = RestartAt(f, second + 1);
    ASSERT_GE(third, 500) << "a save that does not load restarts nothing";
    for (int i = 400 + 30; i < 500; ++i) {
        ASSERT_TRUE(f[i].fault) << i;
        EXPECT_EQ(f[i].scene, SceneGameplay) << i;
        EXPECT_EQ(f[i].kind, 0) << i;
        EXPECT_TRUE(f[i].bandDark) << "the faults over the play field, frame " << i;
    }
    EXPECT_FALSE(f[399].bandDark) << "the sky under the counters, before";

    // A good save after it: played, the faults gone.
    EXPECT_LE(third, 500 + 30);
    EXPECT_EQ(f[third].kind, 4);
    EXPECT_FALSE(f[third].fault);
    EXPECT_FALSE(f[third + 5].bandDark);

    // Saved by removing and writing anew: the moment it is missing is no fault.
    const int fourth = RestartAt(f, third + 1);
    ASSERT_GE(fourth, 600);
    EXPECT_LE(fourth, 600 + 30);
    EXPECT_EQ(f[fourth].kind, 1);
    for (int i = 600; i < 760; ++i) EXPECT_FALSE(f[i].fault) << i;
    EXPECT_EQ(RestartAt(f, fourth + 1), -1) << "nothing more to play again";
}
