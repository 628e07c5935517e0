/*
 * Tests the button latch, which turns a down or up reading into 0 (up), 1 (pressed this frame) or
 * 2 (held). It is tested first as the pure step NextLatch and the seven-button ApplyLatches, then
 * through the headless engine. There, Frame advances the clock, pumps window messages and latches,
 * in that order. The engine is one instance for the whole program, so the fixture clears the keys,
 * the pad's axis 1, buttons 0 to 7 and GameState before each test.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "tests/game/core/engine_session.h"
#include "engine/platform/headless/headless.h"
#include "game/core/game_state.h"
#include "game/core/input_latch.h"

namespace {

TEST(InputLatch, PressedForOneFrameThenHeld) {
    struct Case {
        int previous;
        bool down;
        int next;
    } cases[] = {
        {0, false, 0}, {1, false, 0}, {2, false, 0}, {0, true, 1}, {1, true, 2}, {2, true, 2},
    };
    // Any up reading gives 0 whatever came before, and a down reading steps 0 to 1 and 1 to 2,
    // then stays at 2.
    for (const Case& c : cases) EXPECT_EQ(NextLatch(c.previous, c.down), c.next) << c.previous << " " << c.down;
}

TEST(InputLatch, AllSevenLatchInTheirOrder) {
    GameState = GameStateRecord{};
    // The order is Up, Down, Left, Right, Confirm, Jump and Drill, as the expectations below read
    // it.
    const bool first[LatchCount] = {true, false, true, false, true, true, false};
    ApplyLatches(first);
    EXPECT_EQ(GameState.ButtonUp, 1);
    EXPECT_EQ(GameState.ButtonDown, 0);
    EXPECT_EQ(GameState.ButtonLeft, 1);
    EXPECT_EQ(GameState.ButtonRight, 0);
    EXPECT_EQ(GameState.ButtonConfirm, 1);
    EXPECT_EQ(GameState.ButtonJump, 1);
    EXPECT_EQ(GameState.ButtonDrill, 0);
    // Each button moves from its own previous value, so Left, down then up, drops back to 0 while
    // Up goes on to held.
    const bool second[LatchCount] = {true, true, false, false, true, true, true};
    ApplyLatches(second);
    EXPECT_EQ(GameState.ButtonUp, 2);
    EXPECT_EQ(GameState.ButtonDown, 1);
    EXPECT_EQ(GameState.ButtonLeft, 0);
    EXPECT_EQ(GameState.ButtonConfirm, 2);  // held Enter chooses nothing in the next scene
    EXPECT_EQ(GameState.ButtonDrill, 1);
}

// Through the engine with the headless keyboard and pad.
class LatchThroughEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // A start-up fault fails the test: the headless engine needs nothing of the machine.
        if (!EngineStarted()) GTEST_FAIL() << "the headless engine did not start: " << GetStartFailureText();
        HeadlessClearKeys();
        // Axis 1 at 0 centres the stick vertically; the full negative value below reads as Up.
        HeadlessSetJoystickAxis(0, 1, 0);
        for (int b = 0; b < 8; ++b) HeadlessSetJoystickButton(0, b, 0);
        GameState = GameStateRecord{};
    }
    void Frame() {
        HeadlessAdvanceMicroseconds(16000);  // the keyboard is sampled once per millisecond
        ProcessWindowMessages();
        LatchButtons();
    }
};

// Windows virtual-key codes of the headless keyboard.
constexpr int VkReturn = 0x0D, VkUp = 0x26, VkZ = 0x5A, VkX = 0x58;

TEST_F(LatchThroughEngine, ZAndEnterTogetherSetBothLatches) {
    HeadlessSetKey(VkZ, 1);
    HeadlessSetKey(VkReturn, 1);
    // Both keys latch in the same frame, and X stays unpressed, so Drill remains 0.
    Frame();
    EXPECT_EQ(GameState.ButtonJump, 1);
    EXPECT_EQ(GameState.ButtonConfirm, 1);
    EXPECT_EQ(GameState.ButtonDrill, 0);
    Frame();
    EXPECT_EQ(GameState.ButtonJump, 2);
    EXPECT_EQ(GameState.ButtonConfirm, 2);
    HeadlessClearKeys();
    Frame();
    EXPECT_EQ(GameState.ButtonJump, 0);
    EXPECT_EQ(GameState.ButtonConfirm, 0);
}

TEST_F(LatchThroughEngine, PadButtonZeroFeedsJumpAndConfirm) {
    // Pad button 0 alone raises both Jump and Confirm.
    HeadlessSetJoystickButton(0, 0, 1);
    Frame();
    EXPECT_EQ(GameState.ButtonJump, 1);
    EXPECT_EQ(GameState.ButtonConfirm, 1);
    HeadlessSetJoystickButton(0, 0, 0);
    HeadlessSetJoystickButton(0, 4, 1);  // drill
    Frame();
    EXPECT_EQ(GameState.ButtonJump, 0);
    EXPECT_EQ(GameState.ButtonDrill, 1);
    // X and pad button 4 both feed Drill, so pressing X while button 4 is still down moves Drill
    // to held rather than pressing it again.
    HeadlessSetKey(VkX, 1);
    Frame();
    EXPECT_EQ(GameState.ButtonDrill, 2);
}

TEST_F(LatchThroughEngine, KeyAndStickTogetherAreOneButton) {
    HeadlessSetKey(VkUp, 1);
    Frame();
    // The key and the stick are merged before latching, so the second source does not restart the
    // press.
    HeadlessSetJoystickAxis(0, 1, -32768);  // stick up as well
    Frame();
    EXPECT_EQ(GameState.ButtonUp, 2);
    HeadlessSetKey(VkUp, 0);
    Frame();
    // Releasing one source while the other is down keeps the value at 2 instead of dropping it to
    // 0.
    EXPECT_EQ(GameState.ButtonUp, 2);  // the stick alone still holds it
    HeadlessSetJoystickAxis(0, 1, 0);
    Frame();
    EXPECT_EQ(GameState.ButtonUp, 0);
}

}  // namespace
