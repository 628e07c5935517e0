/*
 * Drives Player frame by frame on hand-built stage grids and checks walking, friction, jumps, wall
 * and ceiling stops, the camera window, the death hop, drill throws, sprite choice and Reset. Most
 * tests step through the fixture's Frame, which latches the six buttons from a Held record and
 * then calls Act before Move. Tests that set state directly call Move or Draw alone. Tests that
 * loop over cases call SetUp again for each one, so every case starts from cleared grids and a
 * reset player.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/call_log.h"
#include "engine/engine.h"
#include "game/actors/drill.h"
#include "game/core/game_state.h"
#include "game/core/input_latch.h"
#include "game/core/player_settings.h"
#include "game/world/field.h"
#include "game/actors/player.h"
#include "game/world/stage_file.h"

namespace {

// Buttons held in one frame.
struct Held {
    // Each flag goes through NextLatch once per Frame, so a flag kept true across calls turns a
    // press into a held latch.
    bool right = false, left = false, jump = false, drill = false, up = false, down = false;
};

class PlayerTest : public ::testing::Test {
protected:
    CallLog log;

    void SetUp() override {
        ClearStageGrids();
        GameState = GameStateRecord{};
        GameState.DrillCharges = 1;
        TheDrill.Reset();
        Player.Reset();
        // Reset carries gravity and animTimer over, so both are set after it to give every test
        // the same start.
        Player.animTimer = 0;
        Player.gravity = 0.0;
    }

    // A floor of ground in the bottom cell of rows [from, to].
    static void Floor(int from = 0, int to = GridRows - 1, int cell = 15) {
        // Cell 15 spans y 240 to 255, so a 16-pixel player stands on it at y 224.
        for (int r = from; r <= to; ++r) FieldGrid.Set(r, cell, FieldGround);
    }

    // One gameplay frame of the player with the buttons latched as the
    // main loop would.
    void Frame(const Held& h = {}) {
        // Each latch steps from its last value, so a button true on one call reads as pressed and
        // on the next as held. Act must see the latches before Move applies the speeds.
        GameState.ButtonRight = NextLatch(GameState.ButtonRight, h.right);
        GameState.ButtonLeft = NextLatch(GameState.ButtonLeft, h.left);
        GameState.ButtonJump = NextLatch(GameState.ButtonJump, h.jump);
        GameState.ButtonDrill = NextLatch(GameState.ButtonDrill, h.drill);
        GameState.ButtonUp = NextLatch(GameState.ButtonUp, h.up);
        GameState.ButtonDown = NextLatch(GameState.ButtonDown, h.down);
        Player.Act();
        Player.Move();
    }

    // Stands the player on the floor at x.
    void StandAt(double x) {
        Player.x = x;
        // The loop waits for y to pass 16, where Reset places him, so it cannot stop before he has
        // fallen. The 200-frame bound ends a fall that never lands.
        for (int i = 0; i < 200 && !(Player.vy == 0.0 && Player.y > 16.0); ++i) Frame();
        ASSERT_EQ(Player.vy, 0.0);
    }
};

TEST_F(PlayerTest, StandsOnTheFloorAndReLandsEveryFrame) {
    Floor();
    StandAt(40.0);
    EXPECT_EQ(Player.y, 224.0);
    for (int i = 0; i < 10; ++i) {
        Frame();
        EXPECT_EQ(Player.y, 224.0);
        EXPECT_EQ(Player.vy, 0.0);
    }
    // A hidden block carries him too.
    ClearStageGrids();
    FieldGrid.Set(2, 15, FieldHiddenBlock);
    Player.Reset();
    StandAt(32.0);
    EXPECT_EQ(Player.y, 224.0);
}

TEST_F(PlayerTest, TopSpeedAfter13FramesOr33OnSlipperyGround) {
    // Ground rows 0 and 3 add 0.1 per frame and reach 1.3 in 13 frames. Row 4 adds 0.04 and needs
    // 32.5 steps, so the 33rd frame is capped at 1.3.
    struct Case {
        int groundRow, frames;
    } cases[] = {{0, 13}, {3, 13}, {4, 33}};
    for (const Case& c : cases) {
        SetUp();
        Floor();
        GameState.GroundRow = c.groundRow;
        StandAt(20.0);
        Frame({.right = true});  // pressed: a walk needs the held latch
        EXPECT_EQ(Player.vx, 0.0);
        int frames = 0;
        while (Player.vx < 1.3 && frames < 100) {
            Frame({.right = true});
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << "ground row " << c.groundRow;
        EXPECT_EQ(Player.vx, 1.3);
        Frame({.right = true});
        EXPECT_EQ(Player.vx, 1.3);

        // Friction: half the acceleration per frame, down to exactly 0.
        const double a = c.groundRow == 4 ? 0.04 : 0.1;
        Frame();
        EXPECT_NEAR(Player.vx, 1.3 - a / 2, 1e-12);
        int stop = 1;
        while (Player.vx > 0.0 && stop < 200) {
            Frame();
            ++stop;
        }
        EXPECT_EQ(Player.vx, 0.0);
        // Losing a/2 per frame from 1.3 takes about 26 frames at a = 0.1 and 65 at a = 0.04. The
        // one-frame tolerance covers the final partial step to 0.
        EXPECT_NEAR(stop, 1.3 / (a / 2), 1.0) << "ground row " << c.groundRow;
        EXPECT_EQ(Player.dir, 0);
    }
}

TEST_F(PlayerTest, JumpHeightDependsOnHoldingTheButton) {
    Floor();
    StandAt(40.0);
    Frame({.jump = true});
    EXPECT_EQ(log.CountSound(11), 1);
    EXPECT_EQ(Player.jumpHeld, 1);
    double top = Player.y;
    for (int i = 0; i < 60; ++i) {
        Frame();
        top = std::min(top, Player.y);
    }
    // A tap rises 19.4 pixels above the floor at 224, while the held jump below reaches 49.5.
    EXPECT_NEAR(224.0 - top, 19.4, 1e-9);
    EXPECT_EQ(Player.y, 224.0);
    EXPECT_EQ(Player.jumpHeld, 0);

    top = Player.y;
    Frame({.jump = true});
    for (int i = 0; i < 80; ++i) {
        Frame({.jump = true});
        top = std::min(top, Player.y);
    }
    EXPECT_NEAR(224.0 - top, 49.5, 1e-9);
    EXPECT_EQ(Player.y, 224.0);
    EXPECT_EQ(log.CountSound(11), 2);  // holding the button does not jump again
}

TEST_F(PlayerTest, TheHighJumpCannotResumeAndTheAirHasNoJump) {
    Floor();
    StandAt(40.0);
    Frame({.jump = true});
    Frame();                  // let go: gravity is normal from now on
    Frame({.jump = true});    // pressed again in the air: no jump
    EXPECT_EQ(Player.jumpHeld, 0);
    EXPECT_EQ(log.CountSound(11), 1);
    Frame({.jump = true});    // held again: still no high jump
    // 0.55 is the gravity he falls with once the button was let go, and holding it again later
    // does not change it.
    EXPECT_EQ(Player.gravity, 0.55);
}

TEST_F(PlayerTest, AWallStopsHimAtItsLeftEdge) {
    Floor();
    // Cells 13 and 14 of row 10 make a wall at x 160 to 175 and y 208 to 239, two cells high, in
    // his path.
    FieldGrid.Set(10, 14, FieldGround);
    FieldGrid.Set(10, 13, FieldGround);
    StandAt(100.0);
    int frames = 0;
    // The first pressed frame leaves vx at 0, so a zero only counts as the stop after frame 2.
    do {
        Frame({.right = true});
        ++frames;
    } while (!(Player.vx == 0.0 && frames > 2) && frames < 200);
    EXPECT_EQ(Player.x, 144.0);  // the cell's left edge minus 16
    for (int i = 0; i < 30; ++i) {
        Frame({.right = true});
        EXPECT_GE(Player.x, 144.0);
        EXPECT_LT(Player.x, 145.0);
    }
    EXPECT_EQ(Player.y, 224.0);

    // From the other side the left box stops him at the cell's right edge.
    Player.x = 190.0;
    Player.vx = 0.0;
    for (int i = 0; i < 100; ++i) Frame({.left = true});
    EXPECT_EQ(Player.x, 176.0);
    EXPECT_EQ(Player.vx, 0.0);
}

TEST_F(PlayerTest, TheHeadBumpsABlockAbove) {
    Floor();
    StandAt(48.0);
    FieldGrid.Set(3, 12, FieldBlock);  // y 192 .. 207, 16 pixels above his head
    Frame({.jump = true});
    int frames = 0;
    // The count of sound 19 marks the bump, and the loop ends on the first frame it plays.
    while (log.CountSound(19) == 0 && frames < 30) {
        Frame({.jump = true});
        ++frames;
    }
    ASSERT_EQ(log.CountSound(19), 1);
    // 208 is the block's bottom row 207 plus one, and the bump zeroes vy.
    EXPECT_EQ(Player.y, 208.0);  // just under the block
    EXPECT_EQ(Player.vy, 0.0);
    double before = Player.y;
    Frame();
    EXPECT_GE(Player.y, before);  // the rise is over
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(Player.y, 224.0);
}

TEST_F(PlayerTest, TheCameraKeepsHimInItsWindow) {
    Floor();
    StandAt(100.0);
    EXPECT_EQ(Player.scrollX, 0);
    while (Player.x < 300.0) Frame({.right = true});
    // Moving right, the camera keeps him 144 pixels from its left edge.
    EXPECT_EQ(Player.scrollX, static_cast<int>(Player.x) - 144);
    Player.x = 300.0;
    Frame({.right = true});
    EXPECT_EQ(Player.scrollX, static_cast<int>(Player.x) - 144);
    while (Player.x > 200.0) Frame({.left = true});
    // Moving left, it keeps him 96 pixels in, so between 96 and 144 from its edge he does not
    // scroll it.
    EXPECT_EQ(Player.scrollX, static_cast<int>(Player.x) - 96);

    // x 300 from 0 scrolls to 300 - 144 = 156, and x 200 from 156 to 200 - 96 = 104. x 220 from
    // 104 lies inside 200 to 248 and leaves it. x 7000 stops at 5760, and x 50 from 5760 would
    // give -46, which is held at 0.
    struct Case {
        double x;
        int before, after;
    } cases[] = {
        {100.0, 0, 0}, {300.0, 0, 156}, {200.0, 156, 104}, {220.0, 104, 104},
        {7000.0, 0, 5760}, {50.0, 5760, 0},
    };
    for (const Case& c : cases) {
        Player.state = PlayerInDoor;  // still: only the camera moves
        Player.x = c.x;
        Player.vx = 0.0;
        Player.scrollX = c.before;
        Player.Move();
        EXPECT_EQ(Player.scrollX, c.after) << c.x;
    }
}

TEST_F(PlayerTest, TheLeftEndOfTheWorldIsAWall) {
    Floor();
    StandAt(1.0);
    for (int i = 0; i < 20; ++i) Frame({.left = true});
    EXPECT_EQ(Player.x, 0.0);
    // Only the position is clamped: the speed stays negative and he still faces left, direction 1.
    EXPECT_LT(Player.vx, 0.0);  // the speed is kept
    EXPECT_EQ(Player.dir, 1);
}

TEST_F(PlayerTest, FallingIntoAPitStartsTheDeathHop) {
    // Ground covers rows 0 to 9 and 13 onward, leaving a pit at x 160 to 207.
    Floor(0, 9);
    Floor(13, GridRows - 1);
    StandAt(120.0);
    int frames = 0;
    while (Player.state == PlayerAlive && frames < 300) {
        Frame({.right = true});
        ++frames;
    }
    ASSERT_EQ(Player.state, PlayerDying);
    EXPECT_GT(Player.y, 256.0);
    // Falling past y 256 switches him to dying, with an upward vy of -2.5 and one sound 14.
    EXPECT_EQ(Player.vy, -2.5);
    EXPECT_EQ(log.CountSound(14), 1);
    const double x = Player.x;
    Frame({.right = true});
    EXPECT_EQ(Player.vx, 0.0);
    EXPECT_EQ(Player.gravity, 0.15);
    EXPECT_EQ(Player.x, x);
    // On the next frame his x is frozen and gravity becomes 0.15, added at once: -2.5 + 0.15 =
    // -2.35.
    EXPECT_NEAR(Player.vy, -2.35, 1e-12);
    for (int i = 0; i < 100 && Player.y <= 304.0; ++i) Frame();
    EXPECT_GT(Player.y, 304.0);  // the scene takes the life
    EXPECT_EQ(log.CountSound(14), 1);
}

TEST_F(PlayerTest, ThrowsTheDrillOnceAndRechargesAfterThreeSeconds) {
    Floor();
    StandAt(64.0);
    Frame({.drill = true});
    ASSERT_TRUE(TheDrill.active);
    EXPECT_EQ(TheDrill.dir, 0);
    // Standing still he faces right, so the drill leaves forward from his own x at y 224 + 4 =
    // 228.
    EXPECT_EQ(static_cast<int>(TheDrill.x), 64);
    EXPECT_EQ(static_cast<int>(TheDrill.y), 228);
    EXPECT_EQ(log.CountSound(1), 1);
    EXPECT_EQ(GameState.DrillCharges, 0);
    const int thrownAt = GameState.DrillRechargeTick;
    EXPECT_LE(TickDiff(GetTickMs(), thrownAt), 1000);

    // No second throw while it is out, nor without a charge.
    Frame();
    // The empty Frame before this lets the button up, so this is a fresh press while the drill is
    // still active.
    Frame({.drill = true});
    EXPECT_EQ(log.CountSound(1), 1);
    TheDrill.Reset();
    Frame();
    Frame({.drill = true});
    EXPECT_FALSE(TheDrill.active);
    EXPECT_EQ(GameState.DrillCharges, 0);

    // 3000 ms are not enough; a little more is.
    GameState.DrillRechargeTick = GetTickMs() - 2990;
    Frame();
    EXPECT_EQ(GameState.DrillCharges, 0);
    GameState.DrillRechargeTick = GetTickMs() - 3100;
    Frame();
    EXPECT_EQ(GameState.DrillCharges, 1);
    EXPECT_EQ(log.CountSound(17), 1);

    // Up throws in direction 2 and down in direction 3, both from x + 4 at his own y. With both
    // held, up wins.
    struct Aim {
        Held held;
        int dir, dx, dy;
    } aims[] = {
        {{.drill = true, .up = true}, 2, 4, 0},
        {{.drill = true, .down = true}, 3, 4, 0},
        {{.drill = true, .up = true, .down = true}, 2, 4, 0},
    };
    for (const Aim& a : aims) {
        TheDrill.Reset();
        GameState.DrillCharges = 1;
        Held aim = a.held;
        aim.drill = false;
        Frame(aim);  // the direction is held before the throw
        Frame(a.held);
        ASSERT_TRUE(TheDrill.active);
        EXPECT_EQ(TheDrill.dir, a.dir);
        EXPECT_EQ(static_cast<int>(TheDrill.x), static_cast<int>(Player.x) + a.dx);
        EXPECT_EQ(static_cast<int>(TheDrill.y), static_cast<int>(Player.y) + a.dy);
        Frame();
    }
    // Facing left.
    TheDrill.Reset();
    GameState.DrillCharges = 1;
    Frame({.left = true});
    Frame({.left = true, .drill = true});
    EXPECT_EQ(TheDrill.dir, 1);
}

TEST_F(PlayerTest, ElapsedTimeSurvivesTheTickWrap) {
    struct Case {
        int then, now, elapsed;
    } cases[] = {
        {1000, 4001, 3001},
        {0x7FFFFFFF - 1000, 2000, 3001},
        {0x7FFFFFFF, 0, 1},
        {5, 5, 0},
    };
    // Ticks wrap from 0x7FFFFFFF to 0. Going from 0x7FFFFFFF - 1000 to 2000 is 1000 ticks to the
    // top, one across the wrap and 2000 after, giving 3001.
    for (const Case& c : cases) EXPECT_EQ(TickDiff(c.now, c.then), c.elapsed) << c.then << " " << c.now;
}

TEST_F(PlayerTest, DrawPicksTheCellOfTheState) {
    // In state 1 the row is the direction. The column is 0 at rest and animFrame + 1 when moving
    // the way he faces. Moving against his facing gives column 4, rising gives 5 and falling gives
    // 6. State 2 uses row 2, with column 1 only when vy is positive.
    struct Case {
        int state, dir;
        double vx, vy;
        int animFrame, column, row;
    } cases[] = {
        {1, 0, 0.0, 0.0, 2, 0, 0},   {1, 1, 0.0, 0.0, 2, 0, 1},  {1, 0, 0.5, 0.0, 2, 3, 0},
        {1, 1, 0.5, 0.0, 2, 4, 1},   {1, 1, -0.5, 0.0, 1, 2, 1}, {1, 0, -0.5, 0.0, 1, 4, 0},
        {1, 0, 0.5, -1.0, 0, 5, 0},  {1, 1, 0.0, 1.0, 0, 6, 1},  {2, 0, 0.0, -1.0, 0, 0, 2},
        {2, 1, 0.0, 0.5, 0, 1, 2},   {2, 0, 0.0, 0.0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        log.Clear();
        Player.state = c.state;
        Player.dir = c.dir;
        Player.vx = c.vx;
        Player.vy = c.vy;
        Player.animFrame = c.animFrame;
        // 300.7 - 200 truncates to screen x 100 and 100.9 to y 100, and the source cell sits at 16
        // times column and row.
        Player.x = 300.7;
        Player.y = 100.9;
        Player.scrollX = 200;
        Player.Draw();
        ASSERT_EQ(log.sprites.size(), 1u);
        EXPECT_EQ(log.sprites[0], (SpriteCall{0, 100, 100, 16 * c.column, 16 * c.row, 16, 16}))
            << c.state << " " << c.dir << " " << c.vx << " " << c.vy;
    }
    log.Clear();
    Player.state = PlayerInDoor;
    Player.Draw();
    EXPECT_TRUE(log.sprites.empty());
}

TEST_F(PlayerTest, WalkingFramesPingPongEverySixFrames) {
    Floor();
    StandAt(40.0);
    Player.animTimer = 0;
    Player.animFrame = 0;
    Player.animStep = 1;
    std::vector<int> frames;
    for (int i = 0; i < 36; ++i) {
        Frame();
        // animTimer returns to 0 every six frames, so sampling only then records one value per
        // animation step.
        if (Player.animTimer == 0) frames.push_back(Player.animFrame);
    }
    // The frame climbs from 0 to 2 and back, with animStep flipping sign at each end.
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 1, 0, 1, 2}));
}

TEST_F(PlayerTest, InsideTheDoorHeStandsStill) {
    Floor();
    StandAt(40.0);
    Player.state = PlayerInDoor;
    Player.vx = 1.0;
    Player.Act();
    Player.Move();
    EXPECT_EQ(Player.vx, 0.0);
    EXPECT_EQ(Player.vy, 0.0);
}

TEST_F(PlayerTest, ResetKeepsGravityAndTheAnimationTimer) {
    Player.gravity = 0.2;
    Player.animTimer = 4;
    Player.x = 500.0;
    Player.scrollX = 300;
    Player.jumpHeld = 1;
    Player.state = PlayerDying;
    Player.Reset();
    EXPECT_EQ(Player.gravity, 0.2);
    EXPECT_EQ(Player.animTimer, 4);
    EXPECT_EQ(Player.x, 16.0);
    EXPECT_EQ(Player.y, 16.0);
    EXPECT_EQ(Player.scrollX, 0);
    EXPECT_EQ(Player.jumpHeld, 0);
    EXPECT_EQ(Player.state, PlayerAlive);
    EXPECT_EQ(Player.animStep, 1);
}

TEST_F(PlayerTest, PositionsPastTheIntRangeSaturateLikeEveryActors) {
    // A runaway position truncates to the int limit, not to a wrapped or
    // undefined value: the drill leaves from the far end, the camera stops.
    for (double x : {3.0e9, 1.0e300}) {
        SetUp();
        Player.x = x;
        Player.y = 100.0;
        Player.vy = 0.0;
        Frame({.drill = true});
        ASSERT_TRUE(TheDrill.active) << x;
        // Both 3e9 and 1e300 lie past the int range, so the throw position saturates at 2147483647
        // and the camera stops at its limit.
        EXPECT_EQ(TheDrill.x, 2147483647.0) << x;
        EXPECT_EQ(Player.scrollX, PlayerScrollLimit) << x;
    }
}

}  // namespace

// jump_buffer: a press up to JumpBufferFrames before landing jumps on
// landing while it is held; a tap let go in the air, an earlier press, or
// the extra off leave him standing as the rules do.
TEST_F(PlayerTest, ABufferedJumpNeedsTheExtraAPressCloseToLandingAndTheButtonStillHeld) {
    struct Case {
        const char* what;
        int buffer;
        int pressBefore;  // frames before landing the press comes
        int holdFrames;   // frames it is held from the press
        bool jumps;
    } cases[] = {
        {"held through the landing", 1, 3, 20, true},
        {"pressed six frames before", 1, JumpBufferFrames, 20, true},
        {"pressed seven frames before", 1, JumpBufferFrames + 1, 20, false},
        {"a tap let go in the air", 1, 3, 1, false},
        {"without the extra", 0, 3, 20, false},
    };
    for (const Case& c : cases) {
        SetUp();
        CurrentSettings.jumpBuffer = c.buffer;
        Floor();
        StandAt(100.0);
        // A jump let go at once; count its frames in the air.
        Frame({.jump = true});
        int air = 0;
        // Counts the frames with vy nonzero after the first. The setup is then repeated so the
        // timed run starts from the same state.
        for (Frame(); Player.vy != 0.0; Frame()) ++air;
        SetUp();
        Floor();
        StandAt(100.0);
        Frame({.jump = true});
        // He lands in the move of frame air + 1; frame air + 2 acts on the ground.
        const int landing = air + 2, pressAt = landing - c.pressBefore;
        int jumped = 0;
        for (int f = 1; f <= air + 4; ++f) {
            // The button is up before pressAt and held for holdFrames from it, so a tap is true on
            // a single frame.
            const bool held = f >= pressAt && f < pressAt + c.holdFrames;
            const double vyBefore = Player.vy;
            Frame({.jump = held});
            // A jump is detected as vy going from 0 to negative within one frame.
            if (vyBefore == 0.0 && Player.vy < 0.0) jumped = f;
        }
        EXPECT_EQ(jumped != 0, c.jumps) << c.what;
        if (c.jumps) EXPECT_EQ(jumped, landing) << c.what << ": on landing";
    }
    CurrentSettings = DefaultPlayerSettings();
}
