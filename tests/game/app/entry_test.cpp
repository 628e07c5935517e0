/*
 * Tests the game's entry point: parsing and joining the start argument, which scene ids RunScene
 * rejects, and the main loop run in process over the headless backend. LoopTest points g_Run at
 * its LoopRun and hands BeforePass, AfterScene and AfterPresent to GameMainWithHooks. Those hooks
 * log each frame's tick, scene and present count and call the test's own per-frame callbacks. Each
 * test can then change time, keys or window state at a chosen frame and check the log. SetUp moves
 * into a temporary folder and resets the headless backend; TearDown restores both and clears the
 * inactive-pass hook.
 */
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/core.h"
#include "engine/engine.h"
#include "engine/platform/headless/headless.h"
#include "game/app/entry.h"
#include "game/scenes/scenes.h"
#include "game/core/game_state.h"
#include "tests/support/temp_folder.h"

// Null and empty both give -1 rather than atoi's 0. Otherwise leading blanks are skipped, a sign
// is taken, and digits are read up to the first non-digit. Values past the int range clamp to
// INT_MAX or INT_MIN.
TEST(StartArgument, ReadsLikeAtoiAndEmptyIsMinusOne) {
    struct Case { const char* text; int value; } cases[] = {
        {"abc", 0}, {"", -1}, {nullptr, -1}, {"5", 5}, {"0", 0}, {" 12x", 12}, {"-3", -3}, {"+7", 7},
        {"5 9", 5}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"2147483647", INT_MAX},
    };
    // A null text is shown as "(null)", since streaming a null char pointer is undefined.
    for (const Case& c : cases) EXPECT_EQ(ParseStartArgument(c.text), c.value) << (c.text ? c.text : "(null)");
}

TEST(StartArgument, ArgumentsAreJoinedBySingleBlanks) {
    char prog[] = "quellbore", a[] = "5", b[] = "extra", empty[] = "";
    char* argv[] = {prog, a, b, empty, nullptr};
    char out[64];
    // Arguments 1 to 3 are joined. The empty last argument still gets its blank, so "5" + " " +
    // "extra" + " " + "" ends in a blank.
    JoinArguments(4, argv, out, sizeof out);
    EXPECT_STREQ(out, "5 extra ");
    // With only the program name, the result is the empty string.
    JoinArguments(1, argv, out, sizeof out);
    EXPECT_STREQ(out, "");
    JoinArguments(3, argv, out, 4);  // cut, never overrun
    // Four bytes hold three characters and the terminating NUL.
    EXPECT_STREQ(out, "5 e");
}

TEST(SceneTable, OnlyTheGamesScenesRun) {
    // The scan reaches past both ends of the known ids. Only the unknown ids are run, and each
    // must be refused.
    for (int id = -2; id < 20; ++id) {
        // 15: the results screen of the results extra
        bool known = id == 3 || id == 4 || id == 5 || id == 8 || (id >= 10 && id <= 15);
        if (!known) {
            EXPECT_FALSE(RunScene(id, false)) << id;
        }
    }
    // The extreme ids must be refused as well, with the second argument true.
    EXPECT_FALSE(RunScene(INT_MAX, true));
    EXPECT_FALSE(RunScene(INT_MIN, true));
}

namespace {

// One in-process run of the game loop over the headless backend, with a
// record of every frame.
struct FrameRecord {
    int frame;
    // The game state's millisecond tick for the frame; gaps between frames are taken with
    // TickDiff.
    int lastFrameTick;
    int sceneId;
    // Expected to be 1 only on the first frame of a scene.
    int sceneEntered;
    int presents;  // presents counted after the scene ran
};

// Holds the log of one run and its settings. limit is how many frames BeforePass lets run. The two
// callbacks are optional and take captureless lambdas, which convert to function pointers.
struct LoopRun {
    std::vector<FrameRecord> frames;
    // One entry per presented frame, read right after that frame's present.
    std::vector<int> presentsAfter;
    int limit = 12;
    void (*afterScene)(int frame) = nullptr;
    void (*afterPresent)(int frame) = nullptr;
};
// The hooks are plain functions without context, so they reach the test's LoopRun through this
// pointer, which SetUp sets.
LoopRun* g_Run;

// Frames 0 to limit-1 run; returning false ends the loop.
bool BeforePass(int frame) { return frame < g_Run->limit; }
bool AfterScene(int frame) {
    g_Run->frames.push_back(
        {frame, GameState.LastFrameTick, GameState.SceneId, GameState.SceneEntered, HeadlessPresentCount()});
    if (g_Run->afterScene) g_Run->afterScene(frame);
    // Always true, so the recording hooks never end the loop themselves.
    return true;
}
bool AfterPresent(int frame) {
    g_Run->presentsAfter.push_back(HeadlessPresentCount());
    if (g_Run->afterPresent) g_Run->afterPresent(frame);
    return true;
}

class LoopTest : public ::testing::Test {
protected:
    TempFolder folder{"quellbore-loop-"};
    std::filesystem::path dir, previous;
    LoopRun run;
    void SetUp() override {
        previous = std::filesystem::current_path();
        // An empty path means the folder could not be made. The ASSERT in SetUp then stops the
        // test.
        ASSERT_FALSE(folder.path.empty());
        dir = folder.path;
        std::filesystem::current_path(dir);
        HeadlessReset();
        g_Run = &run;
    }
    void TearDown() override {
        // Set only by InactiveWindowFreezesTheLoop; clearing it here keeps it out of later tests.
        EngineSetInactivePassHook(nullptr);
        std::filesystem::current_path(previous);
        HeadlessReset();
    }
    int Run(const char* arg = "") {
        GameLoopHooks hooks = {BeforePass, AfterScene, AfterPresent, false, false};
        // The result is the game's exit code: 0 after a normal end, -1 when the start fails.
        return GameMainWithHooks(arg, &hooks);
    }
};

int g_Passes;
void ReactivateAfter300() {
    // This counts the passes made while the window is inactive. On the 300th it makes the window
    // active again, so the frozen loop goes on.
    if (++g_Passes == 300) HeadlessSetActive(1);
}

}  // namespace

TEST_F(LoopTest, FramesLastAtLeast16MsAndSceneEnteredFollowsChanges) {
    // The change made in frame 4 shows in frame 5. That frame is SceneStageIntro with SceneEntered
    // 1, and frame 6 is back to 0.
    run.afterScene = [](int frame) {
        if (frame == 4) ChangeScene(SceneStageIntro);
    };
    ASSERT_EQ(Run("5"), 0);
    EXPECT_EQ(GameState.StartArgument, 5);
    ASSERT_EQ(run.frames.size(), 12u);
    // Each gap between frames must be at least one 16 ms frame and at most about two.
    for (size_t i = 1; i < run.frames.size(); ++i) {
        int d = TickDiff(run.frames[i].lastFrameTick, run.frames[i - 1].lastFrameTick);
        EXPECT_GE(d, 16) << i;
        EXPECT_LE(d, 34) << i;
    }
    EXPECT_EQ(run.frames[0].sceneEntered, 1);
    EXPECT_EQ(run.frames[1].sceneEntered, 0);
    EXPECT_EQ(run.frames[5].sceneId, SceneStageIntro);
    EXPECT_EQ(run.frames[5].sceneEntered, 1);
    EXPECT_EQ(run.frames[6].sceneEntered, 0);
    // A second run with no argument sets StartArgument to -1.
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(GameState.StartArgument, -1);
}

TEST_F(LoopTest, SlowFrameIsNotMadeUp) {
    run.afterScene = [](int frame) {
        // Frame 3 costs an extra 100 ms. The gap to frame 4 stays within one frame of 100 ms, and
        // frame 5 is back to a normal gap, so no short frames make up the lost time.
        if (frame == 3) HeadlessAdvanceMicroseconds(100000);
    };
    ASSERT_EQ(Run(), 0);
    int slow = TickDiff(run.frames[4].lastFrameTick, run.frames[3].lastFrameTick);
    EXPECT_GE(slow, 100);
    EXPECT_LE(slow, 100 + 17);
    int next = TickDiff(run.frames[5].lastFrameTick, run.frames[4].lastFrameTick);
    EXPECT_GE(next, 16);
    EXPECT_LE(next, 34);
}

TEST_F(LoopTest, PacingCrossesTheMillisecondWrap) {
    // Just before the 31-bit wrap, and just before the platform's 32-bit one.
    static uint32_t start;
    // Both starts are 11 ticks below the 31-bit and the 32-bit wrap.
    for (uint32_t s : {0x7FFFFFF5u, 0xFFFFFFF5u}) {
        start = s;
        run = LoopRun{};
        run.afterScene = [](int frame) {
            if (frame == 2) HeadlessSetTickMs(start);
        };
        ASSERT_EQ(Run(), 0);
        ASSERT_EQ(run.frames.size(), 12u);
        // Frames 2 to 3 span the jump to the new tick, so gaps are checked from frame 4 on.
        for (size_t i = 4; i < run.frames.size(); ++i) {
            int d = TickDiff(run.frames[i].lastFrameTick, run.frames[i - 1].lastFrameTick);
            EXPECT_GE(d, 16) << std::hex << s << " frame " << i;
            EXPECT_LE(d, 34) << std::hex << s << " frame " << i;
        }
        // Starting 11 ms before a wrap, about nine frames of 16 ms or more leave the tick under
        // 1000 only if it went back to 0.
        EXPECT_LT(run.frames.back().lastFrameTick, 1000) << "the counter wrapped to 0";
    }
}

TEST_F(LoopTest, EscapeEndsTheLoopBeforeTheNextFrameIsDrawn) {
    run.afterPresent = [](int frame) {
        // Escape is pressed after frame 4's present. The log ends at frame 4, and no present
        // follows the last recorded one.
        if (frame == 4) HeadlessSetKey(0x1B, 1);
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(run.frames.size(), 5u);
    ASSERT_EQ(run.presentsAfter.size(), 5u);
    EXPECT_EQ(HeadlessPresentCount(), run.presentsAfter.back());
}

TEST_F(LoopTest, QuitRequestedEndsTheLoopWithoutPresenting) {
    run.afterScene = [](int frame) {
        // The quit is asked for after frame 3's scene runs. Frame 3 is logged but never presented:
        // four frames, three presents.
        if (frame == 3) SetQuitRequested(1);
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(run.frames.size(), 4u);
    EXPECT_EQ(run.presentsAfter.size(), 3u);
    EXPECT_EQ(HeadlessPresentCount(), run.presentsAfter.back());
}

TEST_F(LoopTest, CloseBoxEndsTheLoopAfterTheFrameInProgress) {
    run.afterScene = [](int frame) {
        // The close is asked for inside frame 2. That frame is still presented, and no frame 3
        // starts.
        if (frame == 2) HeadlessRequestClose();
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(run.frames.size(), 3u);
    EXPECT_EQ(run.presentsAfter.size(), 3u);
}

TEST_F(LoopTest, InactiveWindowFreezesTheLoop) {
    g_Passes = 0;
    EngineSetInactivePassHook(ReactivateAfter300);
    run.afterPresent = [](int frame) {
        // The window goes inactive after frame 2's present; ReactivateAfter300 brings it back.
        if (frame == 2) HeadlessSetActive(0);
    };
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(run.frames.size(), 12u);
    EXPECT_GE(g_Passes, 300);
    // No frame ran while frozen: frame 3 starts some 600 ms after frame 2,
    // and nothing was presented in between.
    int frozen = TickDiff(run.frames[3].lastFrameTick, run.frames[2].lastFrameTick);
    EXPECT_GE(frozen, 600);
    // presents is read in AfterScene, before frame 3's own present.
    EXPECT_EQ(run.frames[3].presents, run.presentsAfter[2]);
}

// Another version of the game (another caption) running for the same user
// holds the lock on the game's own name: this one does not start over the
// same save, settings and log.
TEST_F(LoopTest, AnotherVersionRunningKeepsTheGameFromStarting) {
    // The value is kept so it can be restored at the end of the test.
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = previous ? previous : "";
    // This points the game's lock lookup at the temporary folder, where the child creates the
    // lock.
    setenv("XDG_RUNTIME_DIR", folder.path.c_str(), 1);
    // ready tells the parent whether the child holds the lock. done keeps the child alive, holding
    // the lock, until the parent closes its write end.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t other = fork();
    if (other == 0) {
        close(ready[0]);
        close(done[1]);  // so that the parent's close ends the wait
        // The other version: its lock file, by the game's name, held.
        int fd = open((folder.path + "/quellbore.lock").c_str(), O_RDWR | O_CREAT, 0600);
        // LOCK_NB reports a held lock as failure instead of blocking; the byte is 1 only when the
        // lock was taken.
        char byte = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        // The read blocks until the parent closes done[1] and then returns 0. The child exits, and
        // its lock goes with it.
        if (write(ready[1], &byte, 1) != 1 || read(done[0], &byte, 1) < 0) _exit(1);
        _exit(0);
    }
    ASSERT_GT(other, 0);
    close(ready[1]);
    close(done[0]);
    char held = 0;
    // The parent waits for the child's report, so the lock is surely held before the game runs.
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 1);
    HeadlessUseRealInstanceLock(1);
    // The game refuses to start: -1, the already-running failure kind, and no frame run.
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(GetStartFailureKind(), StartFailureAlreadyRunning) << GetStartFailureText();
    EXPECT_TRUE(run.frames.empty());
    close(done[1]);
    int status = 0;
    // The parent waits for the child to exit, so its lock is released before the second run.
    waitpid(other, &status, 0);
    // Once it is gone, the game starts.
    HeadlessReset();
    HeadlessUseRealInstanceLock(1);
    // One frame is enough to show the start succeeds.
    run.limit = 1;
    EXPECT_EQ(Run(), 0);
    HeadlessReset();
    close(ready[0]);
    if (previous) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(LoopTest, EngineStartFailureReturnsMinusOneAndRunsNoFrame) {
    // A failed window creation returns -1 before any frame.
    HeadlessFailNextWindowCreation(1);
    EXPECT_EQ(Run(), -1);
    EXPECT_TRUE(run.frames.empty());
    HeadlessReset();
    HeadlessSimulateOtherInstance(1);
    // The simulated other instance also stops GameMain, which runs without hooks.
    EXPECT_EQ(GameMain(""), -1);
}
