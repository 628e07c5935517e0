// The headless backend: virtual clock, display capture, window events,
// scripted devices, instance lock and system facts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/platform/common/linux_system.h"
#include "engine/platform/headless/headless.h"
#include "engine/platform/platform.h"
#include "tests/support/temp_folder.h"

namespace {

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        // Both SetUp and TearDown call HeadlessReset, so every test starts from the backend's
        // reset state. The ASSERT in SetUp stops the test body from running when PlatformInit
        // fails.
        ASSERT_EQ(PlatformInit(), 0);
    }
    void TearDown() override {
        // Shutdown runs before the reset, so the backend is taken down while its scripted state
        // still exists.
        PlatformShutdown();
        HeadlessReset();
    }
};

// ------------------------------------------------------------------ clock

TEST_F(Headless, SleepAdvancesExactlyAndBusyWaitsEndDeterministically) {
    uint64_t t0 = HeadlessMicroseconds();
    // A 5 ms sleep moves the virtual clock exactly 5000 µs, while a zero sleep adds only 1 µs.
    // That gives t0+5000, then t0+5001.
    PlatformSleepMs(5);
    EXPECT_EQ(HeadlessMicroseconds(), t0 + 5000);
    PlatformSleepMs(0);  // a yield lets only a poll's worth of time pass
    EXPECT_EQ(HeadlessMicroseconds(), t0 + 5001);

    // The game's pacing: poll the millisecond counter until 16 ms passed.
    auto busyWait = [] {
        // The unsigned subtraction keeps the elapsed count right even if the millisecond counter
        // wraps during the wait.
        uint32_t start = PlatformTickMs();
        int polls = 0;
        while (PlatformTickMs() - start < 16) ++polls;
        return polls;
    };
    // Polling PlatformTickMs is what moves the virtual clock, so the loop ends after a fixed
    // number of polls. Starting again from 2000 ms must repeat both the poll count and the end
    // time.
    HeadlessSetTickMs(2000);
    int first = busyWait();
    uint64_t after = HeadlessMicroseconds();
    HeadlessSetTickMs(2000);
    EXPECT_EQ(busyWait(), first);
    EXPECT_EQ(HeadlessMicroseconds(), after);
    // The wait ends in the first millisecond at or past 2016 ms, so the end time falls in
    // [2016000, 2017000).
    EXPECT_GE(after, 2016000u);
    EXPECT_LT(after, 2017000u);

    // The fine counter runs on the same clock.
    EXPECT_EQ(PlatformCounterFrequency(), 1000000u);
    uint64_t c0 = PlatformCounter();
    PlatformSleepMs(3);
    // The result is 3001 rather than 3000 because the extra microsecond is counted on top of the
    // sleep, as with the yield above. The cycle counter is the same microseconds times
    // HeadlessCyclesPerMicrosecond.
    EXPECT_EQ(PlatformCounter() - c0, 3001u);
    uint64_t cycles0 = PlatformCycleCounter();
    PlatformSleepMs(1);
    EXPECT_EQ(PlatformCycleCounter() - cycles0, (1000u + 1u) * HeadlessCyclesPerMicrosecond);
}

// Blank n at rate r lies at ceil(n·1e6/r) µs, and the wait goes to the next blank strictly after
// now. At 60 Hz, blank 61 is ceil(1016666.67) = 1016667 and blank 62 is 1033334. At 50 Hz, blank
// 51 is 1020000.
TEST_F(Headless, VerticalBlanksLieOnTheRefreshGrid) {
    struct Case {
        uint64_t fromUs;
        int rate;
        uint64_t blankUs;
    } cases[] = {
        {1000000, 60, 1016667},  // exactly on a blank: the next one
        {1000001, 60, 1016667},
        {1016666, 60, 1016667},
        {1016667, 60, 1033334},
        {1033333, 60, 1033334},
        {1000000, 0, 1016667},  // unknown rate: still 60 Hz
        {1000000, 50, 1020000},
        {1019999, 50, 1020000},
    };
    for (const Case& c : cases) {
        HeadlessSetRefreshRate(c.rate);
        // Setting the clock to zero and then advancing it puts it at exactly fromUs, whatever the
        // previous case left behind.
        HeadlessSetTickMs(0);
        HeadlessAdvanceMicroseconds(c.fromUs);
        PlatformWaitVerticalBlank();
        EXPECT_EQ(HeadlessMicroseconds(), c.blankUs) << c.fromUs << " at " << c.rate << " Hz";
        // A rate of 0 is paced as 60 Hz, but PlatformRefreshRate still reports the 0 it was given.
        EXPECT_EQ(PlatformRefreshRate(), c.rate);
    }
    // Sixty blanks are one second.
    HeadlessSetRefreshRate(60);
    // 5000000 µs is blank 300 at 60 Hz, so sixty waits land exactly on blank 360 = 6000000.
    HeadlessSetTickMs(5000);
    for (int i = 0; i < 60; ++i) PlatformWaitVerticalBlank();
    EXPECT_EQ(HeadlessMicroseconds(), 6000000u);
}

TEST_F(Headless, MillisecondCounterWrapsAtTwoToThe32) {
    // 0x7FFFFFFE + 3 gives 0x80000001, and the counter does not mask bit 31.
    HeadlessSetTickMs(0x7FFFFFFEu);
    PlatformSleepMs(3);
    EXPECT_EQ(PlatformTickMs(), 0x80000001u);  // bit 31 is the engine's to clear
    HeadlessSetTickMs(0xFFFFFFFEu);
    EXPECT_EQ(PlatformTickMs(), 0xFFFFFFFEu);
    // 0xFFFFFFFE + 5 is 2^32 + 3, which wraps to 3.
    PlatformSleepMs(5);
    EXPECT_EQ(PlatformTickMs(), 3u);
}

// ---------------------------------------------------------------- display

TEST_F(Headless, PresentKeepsTheFrameAndCountsPresents) {
    // Three rows at a pitch of 6 need 2·6+4 = 16 of these 24 pixels. Each one holds a distinct
    // value so that a misplaced copy shows up.
    uint16_t frame[4 * 6];
    for (int i = 0; i < 4 * 6; ++i) frame[i] = (uint16_t)(0x1000 + i);
    EXPECT_EQ(PlatformPresent(frame, 4, 3, 6, PlatformPixelR5G6B5), -1) << "no window";
    ASSERT_EQ(PlatformCreateWindow("t", 0, 0, 0, 8, 6, 1), 0);

    // Bad arguments show nothing.
    EXPECT_EQ(PlatformPresent(nullptr, 4, 3, 6, PlatformPixelR5G6B5), -1);
    EXPECT_EQ(PlatformPresent(frame, 0, 3, 6, PlatformPixelR5G6B5), -1);
    EXPECT_EQ(PlatformPresent(frame, 4, 3, 3, PlatformPixelR5G6B5), -1);
    EXPECT_EQ(PlatformPresent(frame, 4, 3, 6, (PlatformPixelFormat)7), -1);
    EXPECT_EQ(HeadlessPresentCount(), 0);
    EXPECT_EQ(HeadlessLastFrame(nullptr, nullptr, nullptr, nullptr), nullptr);

    // A 4 x 3 frame out of rows 6 pixels apart.
    ASSERT_EQ(PlatformPresent(frame, 4, 3, 6, PlatformPixelX1R5G5B5), 0);
    int w = 0, h = 0, pitch = 0, format = -1;
    const uint16_t* shown = HeadlessLastFrame(&w, &h, &pitch, &format);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    // The capture is packed: its pitch is the width, 4, not the source's 6.
    EXPECT_EQ(pitch, 4);
    EXPECT_EQ(format, PlatformPixelX1R5G5B5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(shown[y * pitch + x], frame[y * 6 + x]) << x << "," << y;
    frame[0] = 0xFFFF;  // the capture is a copy
    EXPECT_EQ(shown[0], 0x1000);
    EXPECT_EQ(PlatformPresent(frame, 4, 3, 6, PlatformPixelR5G6B5), 0);
    // The count of 2 shows that the refused calls above were not counted, and the second present
    // replaced the capture.
    EXPECT_EQ(HeadlessPresentCount(), 2);
    EXPECT_EQ(HeadlessLastFrame(nullptr, nullptr, nullptr, &format)[0], 0xFFFF);
    EXPECT_EQ(format, PlatformPixelR5G6B5);
}

// ------------------------------------------------------------------ window

TEST_F(Headless, WindowStateAndEvents) {
    PlatformEvent e;
    // Only the next creation fails, so the retry below succeeds.
    HeadlessFailNextWindowCreation(1);
    EXPECT_EQ(PlatformCreateWindow("Quellbore Ver 1.01", 101, 256, 128, 512, 512, 0), -1);
    EXPECT_FALSE(PlatformHasWindow());
    // This deactivation happens while no window exists. It must not show up in the new window's
    // queue.
    HeadlessSetActive(0);  // an event left from before the window
    ASSERT_EQ(PlatformCreateWindow("Quellbore Ver 1.01", 101, 256, 128, 512, 512, 0), 0);
    EXPECT_EQ(PlatformPollEvent(&e), 0) << "a new window starts with an empty queue";

    HeadlessWindowInfo w;
    HeadlessGetWindow(&w);
    EXPECT_TRUE(w.exists);
    EXPECT_STREQ(w.caption, "Quellbore Ver 1.01");
    EXPECT_EQ(w.iconId, 101);
    EXPECT_EQ(w.x, 256);
    EXPECT_EQ(w.y, 128);
    EXPECT_EQ(w.clientWidth, 512);
    EXPECT_FALSE(w.visible);
    PlatformShowWindow();
    PlatformSetWindowCaption("other");
    PlatformMoveWindow(10, 20, 300, 200);
    PlatformSetScreenSaverEnabled(0);
    HeadlessGetWindow(&w);
    EXPECT_TRUE(w.visible);
    EXPECT_STREQ(w.caption, "other");
    EXPECT_EQ(w.x, 10);
    EXPECT_EQ(w.clientHeight, 200);
    EXPECT_FALSE(w.screenSaverEnabled);

    // Only changes of the active state are events; the close box is one.
    HeadlessSetActive(1);
    HeadlessSetActive(0);
    HeadlessSetActive(0);
    HeadlessSetActive(1);
    HeadlessRequestClose();
    HeadlessRequestQuit();
    // The window started active, so the first HeadlessSetActive(1) says nothing.
    const PlatformEventType expected[] = {PlatformEventDeactivate, PlatformEventActivate,
                                          PlatformEventClose, PlatformEventQuit};
    for (PlatformEventType type : expected) {
        ASSERT_EQ(PlatformPollEvent(&e), 1);
        EXPECT_EQ(e.type, type);
    }
    EXPECT_EQ(PlatformPollEvent(&e), 0);

    // Destroying it on request sends nothing; the close box of no window neither.
    PlatformDestroyWindow();
    EXPECT_FALSE(PlatformHasWindow());
    // With no window, a close request queues nothing.
    HeadlessRequestClose();
    EXPECT_EQ(PlatformPollEvent(&e), 0);
}

TEST_F(Headless, DesktopAndFrameControls) {
    int w, h, bits;
    // The defaults are 1024×768 at 32 bits, a zero frame on every side, and a 1 ms minimum timer
    // period.
    PlatformGetDesktop(&w, &h, &bits);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(bits, 32);
    HeadlessSetDesktop(800, 600, 24);
    PlatformGetDesktop(&w, &h, &bits);
    EXPECT_EQ(bits, 24);
    PlatformFrame f;
    PlatformGetWindowFrame(&f);
    EXPECT_EQ(f.left + f.top + f.right + f.bottom, 0);
    HeadlessSetWindowFrame(4, 30, 4, 4);
    PlatformGetWindowFrame(&f);
    EXPECT_EQ(f.top, 30);
    EXPECT_EQ(PlatformTimerMinPeriod(), 1);
}

// ---------------------------------------------------------------- devices

TEST_F(Headless, ScriptedKeyboardAndJoysticks) {
    uint8_t state[256];
    HeadlessSetKey('Z', 1);
    // Codes outside 0–255 (300 and -1) are ignored rather than written past the table.
    HeadlessSetKey(300, 1);  // outside the table: ignored
    HeadlessSetKey(-1, 1);
    PlatformGetKeyboardState(state);
    // A pressed key reads 0x80, and every other entry reads 0.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(state[i], i == 'Z' ? 0x80 : 0) << i;
    HeadlessClearKeys();
    PlatformGetKeyboardState(state);
    EXPECT_EQ(state[int('Z')], 0);
    // Each call to PlatformGetKeyboardState counts, so the two reads give 2.
    EXPECT_EQ(HeadlessKeyboardReadCount(), 2);

    PlatformJoystickState js;
    PlatformJoystickInfo info;
    EXPECT_EQ(PlatformJoystickCount(), 0);
    EXPECT_EQ(PlatformJoystickRead(0, &js), -1);
    // Asking for 99 pads is capped at PlatformMaxJoysticks.
    HeadlessSetJoystickCount(99);
    EXPECT_EQ(PlatformJoystickCount(), PlatformMaxJoysticks);
    HeadlessSetJoystickCount(2);
    ASSERT_EQ(PlatformJoystickGetInfo(1, &info), 0);
    // The name numbers pads from 1, so index 1 is "Headless Pad 2".
    EXPECT_STREQ(info.name, "Headless Pad 2");
    EXPECT_EQ(info.axes, 6);
    EXPECT_EQ(info.buttons, PlatformMaxJoyButtons);

    // -40000 is clamped to -32768, the bottom of the int16 range.
    HeadlessSetJoystickAxis(1, 0, -40000);  // clamped to the raw range
    HeadlessSetJoystickAxis(1, 5, 123);
    HeadlessSetJoystickButton(1, 31, 1);
    HeadlessSetJoystickHat(1, 9000);
    ASSERT_EQ(PlatformJoystickRead(1, &js), 0);
    EXPECT_EQ(js.axis[0], -32768);
    EXPECT_EQ(js.axis[5], 123);
    EXPECT_EQ(js.button[31], 1);
    EXPECT_EQ(js.hat, 9000);

    // A pad with fewer axes and buttons reports only those.
    HeadlessSetJoystickShape(1, "Small", 2, 8, 0);
    // After the reshape to 2 axes, 8 buttons and no hat, axis 5 and button 31 read 0, and the hat
    // reads -1.
    ASSERT_EQ(PlatformJoystickRead(1, &js), 0);
    EXPECT_EQ(js.axis[5], 0);
    EXPECT_EQ(js.button[31], 0);
    EXPECT_EQ(js.hat, -1);
    EXPECT_EQ(HeadlessJoystickReadCount(1), 2);
    HeadlessSetJoystickReadFails(1, 1);
    EXPECT_EQ(PlatformJoystickRead(1, &js), -1);
    // A failed read leaves the count at 2, so only successful reads are counted. Index 2 is past
    // the two pads that exist.
    EXPECT_EQ(HeadlessJoystickReadCount(1), 2);
    EXPECT_EQ(PlatformJoystickRead(2, &js), -1);
}

// -------------------------------------------------------- single instance

TEST_F(Headless, SimulatedSecondInstanceIsRefused) {
    EXPECT_EQ(PlatformAcquireInstanceLock("Quellbore Ver 1.01"), 0);
    // A second acquire by the holder succeeds, so the lock can be taken again by the same program.
    EXPECT_EQ(PlatformAcquireInstanceLock("Quellbore Ver 1.01"), 0) << "held already";
    PlatformReleaseInstanceLock();
    HeadlessSimulateOtherInstance(1);
    EXPECT_EQ(PlatformAcquireInstanceLock("Quellbore Ver 1.01"), -1);
    HeadlessSimulateOtherInstance(0);
    EXPECT_EQ(PlatformAcquireInstanceLock("Quellbore Ver 1.01"), 0);
}

TEST(LinuxSystem, LockFileIsHeldAgainstOtherProcesses) {
    TempFolder folder("quellbore-lock-");
    ASSERT_FALSE(folder.path.empty());
    const char* dir = folder.path.c_str();
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied before setenv so that it can be restored at the end.
    std::string saved = previous ? previous : "";
    setenv("XDG_RUNTIME_DIR", dir, 1);

    char path[512];
    ASSERT_EQ(LinuxInstanceLockPath("Quellbore Ver 1.01", path, sizeof path), 0);
    EXPECT_EQ(std::string(path), std::string(dir) + "/Quellbore Ver 1.01.lock");
    // Both '/' and '\n' become '_'. An 8-byte buffer cannot hold dir + "/x.lock", so that call
    // returns -1.
    ASSERT_EQ(LinuxInstanceLockPath("a/b\nc", path, sizeof path), 0);
    EXPECT_EQ(std::string(path), std::string(dir) + "/a_b_c.lock");
    EXPECT_EQ(LinuxInstanceLockPath("x", path, 8), -1) << "does not fit";

    HeadlessReset();
    // From here on, the backend takes a real file lock under XDG_RUNTIME_DIR instead of simulating
    // one.
    HeadlessUseRealInstanceLock(1);
    ASSERT_EQ(PlatformAcquireInstanceLock("Quellbore Ver 1.01"), 0);
    // Another process cannot take it while this one holds it...
    std::string lockFile = std::string(dir) + "/Quellbore Ver 1.01.lock";
    auto otherProcessGets = [&lockFile] {
        pid_t child = fork();
        if (child == 0) {
            // A fresh open of the file, as a second copy of the program makes.
            int fd = open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
            // flock locks belong to the open file description. The child's fresh open therefore
            // conflicts with the parent's lock, and LOCK_NB makes it fail at once instead of
            // blocking.
            _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // Exit status 0 means the child got the lock. An abnormal exit counts as not getting it.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(otherProcessGets());
    // ...and can once it was released.
    PlatformReleaseInstanceLock();
    EXPECT_TRUE(otherProcessGets());
    HeadlessReset();

    // Without $XDG_RUNTIME_DIR the lock lives in /tmp, under a name of the
    // user's own: another user's game does not stop this one.
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(LinuxInstanceLockPath("Q", path, sizeof path), 0);
    // The fallback name is /tmp/<name>-<uid>.lock.
    EXPECT_EQ(std::string(path), "/tmp/Q-" + std::to_string(getuid()) + ".lock");
    // The variable is put back only if it existed before. Otherwise it stays unset.
    if (previous)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    unlink(lockFile.c_str());
    rmdir(dir);
}

TEST(LinuxSystem, SystemFactsComeFromTheMachine) {
    PlatformSystemInfo info;
    // Filling the struct with 0x55 first means a field the call leaves unwritten cannot pass by
    // happening to be zero.
    std::memset(&info, 0x55, sizeof info);
    PlatformGetSystemInfo(&info);
    EXPECT_STREQ(info.osName, "Linux");
    EXPECT_GT(std::strlen(info.osVersion), 0u);
    EXPECT_GT(info.totalPhysicalBytes, 64u * 1024 * 1024);
    EXPECT_LE(info.freePhysicalBytes, info.totalPhysicalBytes);
#if defined(__x86_64__)
    EXPECT_TRUE(info.hasCpuid);
    // A CPUID vendor string is always 12 characters.
    EXPECT_EQ(std::strlen(info.cpuVendor), 12u);
    EXPECT_TRUE(info.hasSse2);  // every x86-64 processor has it
    EXPECT_GT(std::strlen(info.cpuName), 0u);
#endif
}

}  // namespace
