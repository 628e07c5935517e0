/*
 * Drives the extra boss, the last boss and the chaser frame by frame with the ActorTest fixture.
 * Each frame calls Act, then Move, as the game loop does; Move is sometimes called alone to check
 * contact with the drill or the player. Extra-boss cases cover speed by remaining hp, the weak
 * spot, the defeat drop and the world limits. Last-boss cases cover which phases the drill can
 * wound, the phase timeline, volleys and touch kills. Chaser cases show it hunting the player or
 * the third form, and a drilled kind-99 enemy sending it up to clear the stage.
 */
#include "game/core/player_settings.h"
#include "game/world/music_choice.h"
#include "tests/game/actors/actor_fixture.h"

using ExtraBossTest = ActorTest;

TEST_F(ExtraBossTest, RunsFasterTheFewerWoundsAreLeft) {
    TheExtraBoss.Spawn(ExtraBossCode, 40, 15);
    struct Case {
        int hp;
        double vx;
    } cases[] = {{10, 1.2}, {4, 1.2}, {3, 1.4}, {2, 1.6}, {1, 1.8}};
    for (const Case& c : cases) {
        TheExtraBoss.hp = c.hp;
        TheExtraBoss.Act();
        EXPECT_DOUBLE_EQ(TheExtraBoss.vx, c.vx) << c.hp;
        EXPECT_EQ(TheExtraBoss.dir, 1);
    }
    // Other codes do not spawn it.
    TheExtraBoss.Reset();
    TheExtraBoss.Spawn(LastBossCode, 40, 15);
    EXPECT_FALSE(TheExtraBoss.active);
}

TEST_F(ExtraBossTest, OnlyTheWeakSpotIsWoundedAndAWoundStopsItBriefly) {
    Ground(0, 100, 15);
    Player.scrollX = 300;
    TheExtraBoss.Spawn(ExtraBossCode, 40, 15);  // x 384, y 176
    for (int f = 0; f < 2; ++f) {  // lands on the second frame
        TheExtraBoss.Act();
        TheExtraBoss.Move();
    }
    ASSERT_EQ(TheExtraBoss.dir, 1);
    // Ground row 15 has its top at 15 * 16 = 240 and the boss is 64 tall, so it rests at y 176.
    EXPECT_DOUBLE_EQ(TheExtraBoss.y, 240.0 - 64);  // stands on the ground
    // Truncated positions give whole-pixel offsets for placing the drill against the boss's box.
    int bx = TruncToInt(TheExtraBoss.x), by = TruncToInt(TheExtraBoss.y);

    // Low on its back: explodes without damage.
    TheDrill.Spawn(0, bx + 4, by + 40, DrillRight);
    // Move alone settles the drill's contact. A hit outside the weak spot still explodes the
    // drill, but hp stays 10 and the phase does not change.
    TheDrill.Move();
    EXPECT_EQ(TheDrill.state, DrillExploding);
    EXPECT_EQ(TheExtraBoss.hp, 10);
    EXPECT_EQ(TheExtraBoss.phase, ExtraBossRunning);

    // The top corner on the side it runs to.
    TheDrill.Reset();
    // While the boss faces dir 1, offsets (50, 2) fall in its top corner, the weak spot, so the
    // hit costs one hp and switches the phase to ExtraBossHurt.
    TheDrill.Spawn(0, bx + 50, by + 2, DrillLeft);
    TheDrill.Move();
    EXPECT_EQ(TheDrill.state, DrillExploding);
    EXPECT_EQ(TheExtraBoss.hp, 9);
    EXPECT_EQ(TheExtraBoss.phase, ExtraBossHurt);
    // Each Act while hurt holds vx at 0. After 21 frames it is running again, and the next Act
    // gives 1.2, because hp 9 is still on the plateau that reaches down to hp 4.
    for (int f = 0; f < 21; ++f) {
        TheExtraBoss.Act();
        EXPECT_DOUBLE_EQ(TheExtraBoss.vx, 0.0);
        TheExtraBoss.Move();
    }
    EXPECT_EQ(TheExtraBoss.phase, ExtraBossRunning);
    TheExtraBoss.Act();
    EXPECT_DOUBLE_EQ(TheExtraBoss.vx, 1.2);
}

TEST_F(ExtraBossTest, TheLastWoundDropsItAndTheStageIsWonBelowTheScreen) {
    Ground(0, 100, 15);
    Player.scrollX = 300;
    TheExtraBoss.Spawn(ExtraBossCode, 40, 15);
    TheExtraBoss.Act();
    TheExtraBoss.Move();
    TheExtraBoss.hp = 1;
    // ExtraBossWeakSpot returns the wounded rectangle; placing the drill 8 right of and 2 below
    // its corner puts it inside without hard-coded boss offsets.
    Rect w = ExtraBossWeakSpot(TheExtraBoss);
    TheDrill.Spawn(0, w.left + 8, w.top + 2, DrillLeft);
    TheDrill.Move();
    EXPECT_EQ(TheExtraBoss.state, ExtraBossDefeated);
    int frames = 0;
    // The loop is bounded at 200 frames so a stuck boss fails the test instead of hanging. By the
    // time the stage clears, the falling boss is below y 256 and in ExtraBossLeaving.
    while (!GameState.StageCleared && frames < 200) {
        TheExtraBoss.Act();
        TheExtraBoss.Move();
        ++frames;
    }
    EXPECT_TRUE(GameState.StageCleared);
    EXPECT_GT(TheExtraBoss.y, 256.0);
    EXPECT_EQ(TheExtraBoss.state, ExtraBossLeaving);
    // One more frame in the leaving state deactivates it.
    TheExtraBoss.Act();
    TheExtraBoss.Move();
    EXPECT_FALSE(TheExtraBoss.active);
}

TEST_F(ExtraBossTest, HeldAtTheWorldsEndAndByTheWorldsBottom) {
    // Cell 319 is x 5104. x is then set half a pixel short of 5056, the furthest a 64-wide body
    // can stand before 5120.
    TheExtraBoss.Spawn(ExtraBossCode, 319, 10);
    TheExtraBoss.x = 5120 - 64 - 0.5;
    // 200 frames of running right must leave x clamped at exactly 5056. With no ground laid, the
    // world bottom at 256 holds it at y 192, and it stays active.
    for (int f = 0; f < 200; ++f) {
        TheExtraBoss.Act();
        TheExtraBoss.Move();
    }
    EXPECT_DOUBLE_EQ(TheExtraBoss.x, 5120.0 - 64);
    EXPECT_DOUBLE_EQ(TheExtraBoss.y, 256.0 - 64);  // no ground: the bottom holds it
    EXPECT_TRUE(TheExtraBoss.active);
}

using LastBossTest = ActorTest;

namespace {
// Fires the drill rightward from 8 pixels inside the boss's corner, so only the phase decides
// whether Move registers a hit.
void HitLastBossWithDrill() {
    TheDrill.Reset();
    TheDrill.Spawn(0, TruncToInt(TheLastBoss.x) + 8, TruncToInt(TheLastBoss.y) + 8, DrillRight);
    TheDrill.Move();
}
}  // namespace

// Only LastBossFlying and LastBossVolley take damage. In every other phase the drill passes
// through, stays DrillFlying and hp stays 10.
TEST_F(LastBossTest, DrillDamagesItOnlyWhileItFlies) {
    struct Case {
        int phase;
        bool hurt;
    } cases[] = {{LastBossIntro, false},    {LastBossFlying, true},     {LastBossVolley, true},
                   {LastBossBeaten, false},   {LastBossFlashing, false},  {LastBossThirdForm, false},
                   {LastBossFading, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        // Reset before Spawn so hp and phase from the previous case do not carry over.
        TheLastBoss.Reset();
        TheLastBoss.Spawn(LastBossCode, 10, 8);
        TheLastBoss.phase = c.phase;
        HitLastBossWithDrill();
        EXPECT_EQ(TheLastBoss.hp, c.hurt ? 9 : 10);
        EXPECT_EQ(TheDrill.state, c.hurt ? DrillExploding : DrillFlying);
    }
}

TEST_F(LastBossTest, TenthHitSoundsTheBeatenCryInTheSameFrame) {
    TheLastBoss.Spawn(LastBossCode, 10, 8);
    TheLastBoss.phase = LastBossFlying;
    TheLastBoss.hp = 1;
    TheLastBoss.timer = 5;
    TheDrill.Spawn(0, TruncToInt(TheLastBoss.x) + 8, TruncToInt(TheLastBoss.y) + 8, DrillRight);
    // One whole frame both registers the hit and reacts to it: hp reaches 0, slot 13 plays once,
    // the phase becomes LastBossFlashing and vx drops to 0.
    ActAndMoveActors();
    EXPECT_EQ(TheLastBoss.hp, 0);
    EXPECT_EQ(SoundCount(13), 1);
    EXPECT_EQ(TheLastBoss.phase, LastBossFlashing);
    EXPECT_DOUBLE_EQ(TheLastBoss.vx, 0.0);
    // 100 frames beaten in all, then the third form at the top of the screen.
    for (int f = 1; f < 100; ++f) ActAndMoveActors();
    EXPECT_EQ(TheLastBoss.phase, LastBossThirdForm);
    EXPECT_EQ(TheLastBoss.width, 80);
    EXPECT_EQ(TheLastBoss.height, 64);
    EXPECT_EQ(TheLastBoss.image, 29);
    EXPECT_DOUBLE_EQ(TheLastBoss.y, 0.0);
}

TEST_F(LastBossTest, IntroThenFlyingWithTheFirstVolleyAtTheNextMultipleOfSeventy) {
    TheLastBoss.Spawn(LastBossCode, 10, 8);
    // The intro lasts 230 Acts: after 229 it is still LastBossIntro. The 230th switches to flying,
    // starts music 5 and sets the 64-wide box at x 144 and y 32.
    for (int f = 0; f < 229; ++f) TheLastBoss.Act();
    EXPECT_EQ(TheLastBoss.phase, LastBossIntro);
    TheLastBoss.Act();
    EXPECT_EQ(TheLastBoss.phase, LastBossFlying);
    EXPECT_EQ(Rec.music, std::vector<int>{5});
    EXPECT_EQ(TheLastBoss.width, 64);
    EXPECT_DOUBLE_EQ(TheLastBoss.x, 160.0 - 16);
    EXPECT_DOUBLE_EQ(TheLastBoss.y, 128.0 - 32 - 64);

    // Reaching timer 300 starts LastBossVolley. The shots only appear at 350, the next multiple of
    // seventy, and the Acts for 301 through 349 fire nothing.
    TheLastBoss.timer = 299;
    TheLastBoss.Act();
    EXPECT_EQ(TheLastBoss.phase, LastBossVolley);
    for (int t = 301; t < 350; ++t) TheLastBoss.Act();
    EXPECT_EQ(ActiveEnemies(), 0);
    // Reseeding just before the firing Act fixes the five random headings.
    SetGameRandState(1);
    TheLastBoss.Act();  // timer 350
    EXPECT_EQ(TheLastBoss.phase, LastBossFlying);
    EXPECT_EQ(SoundCount(7), 1);
    ASSERT_EQ(ActiveEnemies(), 5);
    // Each expected heading is a generator value from state 1 reduced modulo 180, taken in spawn
    // order by the five kind-30 shots.
    const int headings[] = {41 % 180, 18467 % 180, 6334 % 180, 26500 % 180, 19169 % 180};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(EnemyPool[i].kind, 30);
        EXPECT_EQ(EnemyPool[i].param, headings[i]);
    }
}

TEST_F(LastBossTest, TouchKillsInEveryPhaseAndTheThirdFormStopsFiringAtTimeUp) {
    // Touch kills in every listed phase, including the intro and fading phases where the drill
    // does nothing. Move alone detects the overlap and sets PlayerDying with vy -2.5.
    for (int phase : {LastBossIntro, LastBossFlying, LastBossThirdForm, LastBossFading}) {
        TheLastBoss.Reset();
        TheLastBoss.Spawn(LastBossCode, 10, 8);
        TheLastBoss.phase = phase;
        Player.x = TheLastBoss.x + 4;
        Player.y = TheLastBoss.y + 4;
        Player.state = PlayerAlive;
        TheLastBoss.Move();
        EXPECT_EQ(Player.state, PlayerDying) << phase;
        EXPECT_DOUBLE_EQ(Player.vy, -2.5);
    }
    // Parks the player so the firing checks that follow cannot also kill it.
    ParkPlayer();
    TheLastBoss.Reset();
    TheLastBoss.Spawn(LastBossCode, 10, 8);
    TheLastBoss.phase = LastBossThirdForm;
    // With StageTimer 0, the third form's tick from timer 99 fires nothing. With time left, the
    // tick from 199 spawns eight enemies.
    TheLastBoss.timer = 99;
    GameState.StageTimer = 0;
    TheLastBoss.Act();
    EXPECT_EQ(ActiveEnemies(), 0);
    GameState.StageTimer = 1;
    TheLastBoss.timer = 199;
    TheLastBoss.Act();
    EXPECT_EQ(ActiveEnemies(), 8);
}

using ChaserTest = ActorTest;

// Spawned at cell (0, 7), y 112, level with the player. Act aims at the player, giving vx 0.8 and
// no vertical move because the y gap is zero.
TEST_F(ChaserTest, HuntsAtPointEightPerAxisAndCatchesThePlayer) {
    Player.x = 320;
    Player.y = 112;
    TheDeathChaser.Spawn(0, 0, 7);
    TheDeathChaser.Act();
    TheDeathChaser.Move();
    EXPECT_DOUBLE_EQ(TheDeathChaser.x, 0.8);
    EXPECT_DOUBLE_EQ(TheDeathChaser.y, 112.0);  // level: sideways only
    // With the player below, vy becomes 0.8 as well. The 0.8 applies to each axis separately, so a
    // diagonal step is longer than 0.8.
    Player.y = 300;
    TheDeathChaser.Act();
    TheDeathChaser.Move();
    EXPECT_DOUBLE_EQ(TheDeathChaser.vy, 0.8);
    EXPECT_DOUBLE_EQ(TheDeathChaser.x, 1.6);

    // Snaps to the target's x but keeps its speed for that frame's Move.
    Player.x = TheDeathChaser.x + 0.5;
    TheDeathChaser.Act();
    TheDeathChaser.Move();
    // Act snaps x onto the player 0.5 ahead, and Move then still adds the 0.8 vx, landing 0.8 past
    // the player.
    EXPECT_DOUBLE_EQ(TheDeathChaser.x, Player.x + 0.8);

    Player.x = TheDeathChaser.x + 10;
    Player.y = TheDeathChaser.y + 10;
    TheDeathChaser.Act();
    TheDeathChaser.Move();
    // Contact kills with vy -5.5, plays slot 4 once and switches to ChaserHolding.
    EXPECT_EQ(Player.state, PlayerDying);
    EXPECT_DOUBLE_EQ(Player.vy, -5.5);
    EXPECT_EQ(TheDeathChaser.state, ChaserHolding);
    EXPECT_EQ(SoundCount(4), 1);
    double x = TheDeathChaser.x;
    // Holding keeps x fixed: still holding after 50 frames, hunting again after the 51st Act.
    for (int f = 0; f < 50; ++f) {
        TheDeathChaser.Act();
        TheDeathChaser.Move();
    }
    EXPECT_EQ(TheDeathChaser.state, ChaserHolding);
    EXPECT_DOUBLE_EQ(TheDeathChaser.x, x);
    TheDeathChaser.Act();
    EXPECT_EQ(TheDeathChaser.state, ChaserHunting);
}

// While the last boss is in its third form, the chaser targets the boss, not the player, and
// player contact is ignored.
TEST_F(ChaserTest, HuntsTheThirdFormInsteadOfThePlayer) {
    TheLastBoss.Spawn(LastBossCode, 20, 8);
    TheLastBoss.phase = LastBossThirdForm;
    TheLastBoss.y = 0;
    TheLastBoss.width = 80;
    TheLastBoss.height = 64;
    TheDeathChaser.Spawn(0, 10, 7);
    Player.x = TheDeathChaser.x;  // touching, yet ignored
    Player.y = TheDeathChaser.y;
    TheDeathChaser.Act();
    TheDeathChaser.Move();
    EXPECT_EQ(Player.state, PlayerAlive);
    // The boss is at y 0, above the chaser and to its right, so the chaser moves at vx 0.8 and vy
    // -0.8, with the same per-axis speed as toward the player.
    EXPECT_DOUBLE_EQ(TheDeathChaser.vx, 0.8);
    EXPECT_DOUBLE_EQ(TheDeathChaser.vy, -0.8);
    // The loop runs until the boss leaves the third form, at most 200 frames. The catch leaves the
    // boss LastBossSeized and the chaser holding.
    for (int f = 0; f < 200 && TheLastBoss.phase == LastBossThirdForm; ++f) {
        TheDeathChaser.Act();
        TheDeathChaser.Move();
    }
    EXPECT_EQ(TheLastBoss.phase, LastBossSeized);
    EXPECT_EQ(TheDeathChaser.state, ChaserHolding);
    // The boss leaves the floating enemy behind and fades in 120 frames.
    TheLastBoss.Act();
    EXPECT_EQ(TheLastBoss.phase, LastBossFading);
    // Fading leaves exactly one kind-99 enemy, in pool slot 0. The 120th fading Act deactivates
    // the boss.
    ASSERT_EQ(ActiveEnemies(), 1);
    EXPECT_EQ(EnemyPool[0].kind, 99);
    for (int f = 1; f < 120; ++f) TheLastBoss.Act();
    EXPECT_FALSE(TheLastBoss.active);
}

TEST_F(ChaserTest, DrillOnTheFloatingEnemyDrivesItOffAndItsRiseWinsTheStage) {
    TheDeathChaser.Spawn(0, 10, 7);
    TheDeathChaser.state = ChaserHolding;  // still holding the boss
    TheDeathChaser.moving = false;
    TheDeathChaser.timer = 10;
    // SpawnEnemyAt returns the pool index. The drill starts 10 pixels left of the enemy at y 104,
    // so its first Move hits.
    int i = SpawnEnemyAt(99, 200, 100, 0);
    TheDrill.Spawn(0, 190, 104, DrillRight);
    TheDrill.Move();
    // Kind 99 is a ghost but drillable. The hit knocks it out, sets the chaser to ChaserDrivenOff
    // and throws four debris with four plays of slot 16, the first piece at the enemy's x.
    EXPECT_EQ(TheDeathChaser.state, ChaserDrivenOff);
    EXPECT_EQ(EnemyPool[i].state, EnemyKnockedOut);
    EXPECT_EQ(SoundCount(16), 4);
    EXPECT_EQ(ActiveDebris(), 4);
    EXPECT_DOUBLE_EQ(DebrisPool[0].x, 200.0);

    double y = TheDeathChaser.y;
    TheDeathChaser.Act();
    TheDeathChaser.Move();
    // Driven off, the chaser rises 1.15 a frame. Within 400 frames it deactivates above y -50 and
    // the stage is cleared.
    EXPECT_NEAR(y - TheDeathChaser.y, 1.15, 1e-12);
    int frames = 1;
    while (TheDeathChaser.active && frames < 400) {
        TheDeathChaser.Act();
        TheDeathChaser.Move();
        ++frames;
    }
    EXPECT_FALSE(TheDeathChaser.active);
    EXPECT_TRUE(GameState.StageCleared);
    EXPECT_LE(TheDeathChaser.y, -50.0);
}

// soundtrack = extended: the last boss's flying form starts its own theme;
// the extra boss keeps the boss theme it always had.
TEST_F(LastBossTest, TheExtendedSoundtrackGivesTheLastBossItsOwnTheme) {
    // CurrentSettings is global, so it is set before the intro ends. It is restored only after
    // both music starts have been recorded.
    CurrentSettings.soundtrack = SoundtrackExtended;
    TheLastBoss.Spawn(LastBossCode, 10, 8);
    for (int f = 0; f < 230; ++f) TheLastBoss.Act();
    ASSERT_EQ(TheLastBoss.phase, LastBossFlying);
    TheExtraBoss.Spawn(ExtraBossCode, 40, 15);
    CurrentSettings = DefaultPlayerSettings();
    // SetUp cleared the recording, so it holds this test's starts only: MusicLastBoss from the
    // flying phase, then MusicBoss from the extra boss's spawn.
    EXPECT_EQ(Rec.music, (std::vector<int>{MusicLastBoss, MusicBoss}));
}
