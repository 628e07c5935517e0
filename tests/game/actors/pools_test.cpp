/*
 * Tests the shared actor helpers and pools: the game's linear congruential generator, rect
 * overlap, the downward speed cap in MoveStep, and how spawning fills the fixed enemy, item,
 * explosion and debris pools. SpawnRow turns stage-grid codes into enemies and bosses. It sets
 * each spawned cell to -1 and leaves cells it could not place for a later call. Other tests check
 * which fields Reset carries over, that ActEnemies reaches a shot placed in a later slot in the
 * same loop, and how explosion kinds pick size and picture.
 */
#include "tests/game/actors/actor_fixture.h"

TEST(GameRandom, ClassicSequenceFromStateOne) {
    // Worked by hand from state 1: state * 214013 + 2531011, bits 16..30.
    SetGameRandState(1);
    // 1 * 214013 + 2531011 = 2745024, and 2745024 >> 16 is 41, the first value.
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724};
    for (int v : expected) EXPECT_EQ(GameRand(), v);
    // The state wraps modulo 2^32 and results stay within 0..32767.
    SetGameRandState(0xFFFFFFFFu);
    // Unsigned arithmetic wraps this product modulo 2^32, giving the state expected after one
    // call.
    uint32_t s = 0xFFFFFFFFu * 214013u + 2531011u;
    EXPECT_EQ(GameRand(), static_cast<int>((s >> 16) & 0x7FFF));
    EXPECT_EQ(GameRandState(), s);
}

TEST(RectHelpers, EdgesTouchingOverlapAndEmptyRectsSitAtTheOrigin) {
    // A width of 15 from x 0 gives right edge 15, and edges count as inside, so x 15 is in the
    // rect and 16 is not.
    Rect a = MakeRect(0, 0, 15, 15);
    EXPECT_EQ(a.right, 15);
    EXPECT_TRUE(RectsOverlap(a, MakeRect(15, 15, 3, 3)));  // one shared corner pixel
    EXPECT_FALSE(RectsOverlap(a, MakeRect(16, 0, 3, 3)));
    // A zero width collapses the rect to the origin, so it overlaps only rects that cover 0, 0.
    Rect z = MakeRect(40, 40, 0, 5);
    EXPECT_EQ(z.left, 0);
    EXPECT_EQ(z.bottom, 0);
    EXPECT_TRUE(RectsOverlap(z, MakeRect(-2, -2, 4, 4)));
    EXPECT_FALSE(RectsOverlap(z, MakeRect(1, 1, 4, 4)));
    EXPECT_TRUE(PointInRect(15, 0, a));
    EXPECT_FALSE(PointInRect(16, 0, a));
    EXPECT_TRUE(InRange(-16, -16, 256));
    EXPECT_FALSE(InRange(257, -16, 256));
    // A box far past the int range saturates instead of wrapping.
    Rect far = MakeRect(TruncToInt(1e12), 0, 16, 16);
    EXPECT_GE(far.right, far.left);
}

TEST(MoveStepCap, DownwardSpeedIsCutBeforeThePositionChangesUpwardIsNot) {
    Actor a;
    a.vy = 2.4;
    a.gravity = 0.35;
    a.y = 10;
    // 2.4 + 0.35 = 2.75 is capped at 2.5 before y moves, so y gains 2.5.
    a.MoveStep();
    EXPECT_DOUBLE_EQ(a.vy, 2.5);
    EXPECT_DOUBLE_EQ(a.y, 12.5);
    a.vy = -9.0;
    a.gravity = 0;
    a.MoveStep();
    // Only downward speed is capped, so -9 is kept.
    EXPECT_DOUBLE_EQ(a.vy, -9.0);
}

using Pools = ActorTest;

TEST_F(Pools, FullEnemyPoolDropsSpawnsAndTheGridCellIsRetriedLater) {
    // Slots are handed out in order from 0 until the pool is full.
    for (int i = 0; i < EnemyPoolSize; ++i) ASSERT_EQ(SpawnEnemyAt(22, 3000, 16, 1), i);
    EXPECT_EQ(SpawnEnemyAt(22, 100, 100, 0), -1);

    StageGrid.Set(5, 3, 0);  // code 0 is kind 0, not an empty cell
    StageGrid.Set(5, 4, 7);
    // With no free slot, both cells keep their codes for a later call.
    SpawnRow(5);
    EXPECT_EQ(StageGrid[5][3], 0);
    EXPECT_EQ(StageGrid[5][4], 7);

    EnemyPool[7].Reset();
    SpawnRow(5);
    // The spawned cell becomes -1, while cell 4 waits because only one slot was freed.
    EXPECT_EQ(StageGrid[5][3], -1);
    EXPECT_EQ(StageGrid[5][4], 7);  // no second free slot yet
    EXPECT_TRUE(EnemyPool[7].active);
    EXPECT_EQ(EnemyPool[7].kind, 0);
    // Row 5 and cell 3 give x 5 * 16 = 80 and y 3 * 16 = 48.
    EXPECT_DOUBLE_EQ(EnemyPool[7].x, 80.0);
    EXPECT_DOUBLE_EQ(EnemyPool[7].y, 48.0);
    EXPECT_EQ(EnemyPool[7].dir, 1);

    SpawnRow(320);  // beyond the grid: nothing
    SpawnRow(-1);
}

TEST_F(Pools, BossStopsTheRowAndTheCellsAfterItWaitForTheNextCall) {
    StageGrid.Set(40, 2, 1);
    StageGrid.Set(40, 5, LastBossCode);
    StageGrid.Set(40, 9, 3);
    SpawnRow(40);
    EXPECT_EQ(ActiveEnemies(), 1);
    EXPECT_EQ(EnemyPool[0].kind, 1);
    EXPECT_TRUE(TheLastBoss.active);
    // The last boss sits 32 above its cell: x 40 * 16 = 640 and y 5 * 16 - 32 = 48.
    EXPECT_DOUBLE_EQ(TheLastBoss.x, 640.0);
    EXPECT_DOUBLE_EQ(TheLastBoss.y, 80.0 - 32);
    EXPECT_EQ(StageGrid[40][5], -1);
    // Placing the boss ends this call, so cell 9 keeps code 3 until the second SpawnRow.
    EXPECT_EQ(StageGrid[40][9], 3);
    SpawnRow(40);
    EXPECT_EQ(ActiveEnemies(), 2);
    EXPECT_EQ(EnemyPool[1].kind, 3);

    StageGrid.Set(60, 12, ExtraBossCode);
    SpawnRow(60);
    EXPECT_TRUE(TheExtraBoss.active);
    // The extra boss sits 256 left of and 64 above its cell: 60 * 16 - 256 = 704 and 12 * 16 - 64
    // = 128.
    EXPECT_DOUBLE_EQ(TheExtraBoss.x, 960.0 - 256);
    EXPECT_DOUBLE_EQ(TheExtraBoss.y, 192.0 - 64);
    EXPECT_EQ(Rec.music, std::vector<int>{5});
}

TEST_F(Pools, ShotIntoAHigherSlotActsInTheSameLoopIntoALowerSlotNextFrame) {
    // A kind 3 about to fire: phase 1 with 60 frames counted.
    auto makeShooter = [](int slot) {
        Enemy& s = EnemyPool[slot];
        s.Spawn(3, 10, 5);
        s.dir = 0;
        s.phase = 1;
        s.timer = 60;
    };
    makeShooter(0);
    ActEnemies();
    ASSERT_TRUE(EnemyPool[1].active);
    EXPECT_EQ(EnemyPool[1].kind, 13);
    // The shot takes the first free slot, 1, at the shooter's x 160 plus 16.
    EXPECT_DOUBLE_EQ(EnemyPool[1].x, 176.0);
    EXPECT_DOUBLE_EQ(EnemyPool[1].vx, 1.0);  // acted already
    EXPECT_EQ(EnemyPool[1].animTimer, 1);

    ResetEnemies();
    EnemyPool[0].active = true;  // hold slot 0 while the shooter takes slot 1
    makeShooter(1);
    EnemyPool[0].Reset();
    // Reset keeps animTimer, so it is cleared here to show that the shot in slot 0 is not acted on
    // this frame.
    EnemyPool[0].animTimer = 0;
    ActEnemies();
    ASSERT_TRUE(EnemyPool[0].active);
    EXPECT_EQ(EnemyPool[0].kind, 13);
    EXPECT_DOUBLE_EQ(EnemyPool[0].vx, 0.0);  // waits for the next frame
    EXPECT_EQ(EnemyPool[0].animTimer, 0);
}

TEST_F(Pools, OtherFullPoolsDropRequestsSilently) {
    for (int i = 0; i < ItemPoolSize; ++i) ASSERT_EQ(SpawnItem(0, 3000, 0), i);
    EXPECT_EQ(SpawnItem(1, 0, 0), -1);
    for (int i = 0; i < ExplosionPoolSize; ++i) ASSERT_EQ(SpawnExplosion(0, 0, 0), i);
    EXPECT_EQ(SpawnExplosion(1, 0, 0), -1);
    // On a free pool each call returns 4, and on a full one it returns 0 without playing a sound.
    for (int i = 0; i < DebrisPoolSize / 4; ++i) ASSERT_EQ(SpawnDebris(0, 5, 5), 4);
    Rec.sounds.clear();
    EXPECT_EQ(SpawnDebris(0, 5, 5), 0);
    EXPECT_TRUE(Rec.sounds.empty());
}

TEST_F(Pools, ResetAllLeavesEveryClassInactive) {
    SpawnEnemyAt(1, 0, 0, 0);
    SpawnItem(0, 0, 0);
    SpawnExplosion(0, 0, 0);
    SpawnDebris(1, 0, 0);
    TheDrill.Spawn(0, 0, 0, 2);
    TheDoor.Spawn(0, 3, 3);
    TheDeathChaser.Spawn(0, 1, 7);
    TheLastBoss.Spawn(49, 1, 1);
    TheExtraBoss.Spawn(48, 30, 1);
    ResetAllActors();
    EXPECT_EQ(ActiveEnemies(), 0);
    EXPECT_EQ(ActiveDebris(), 0);
    EXPECT_FALSE(ItemPool[0].active || ExplosionPool[0].active || TheDrill.active || TheDoor.active ||
                 TheDeathChaser.active || TheLastBoss.active || TheExtraBoss.active);
    EXPECT_EQ(EnemyPool[0].state, 0);
    EXPECT_EQ(TheExtraBoss.state, 0);
}

// A reset object is the class's defaults but for the fields it carries over
// from the slot's last object on purpose.
TEST_F(Pools, ResetCarriesOverOnlyWhatItSays) {
    Enemy& e = EnemyPool[3];
    e.Spawn(KindBossSpark, 4, 5);
    e.param = 77, e.animTimer = 9, e.animStep = -1, e.animFrame = 2, e.vdir = 0, e.ghost = true, e.vy = 3;
    e.Reset();
    // param and animTimer survive Reset, and every other field checked goes back to its default.
    EXPECT_EQ(e.param, 77);
    EXPECT_EQ(e.animTimer, 9);
    EXPECT_TRUE(!e.active && e.state == EnemyInactive && e.kind == 0 && e.x == 16.0 && e.vy == 0.0 &&
                e.animStep == 1 && e.animFrame == 0 && e.vdir == 1 && !e.ghost && e.falls && e.stompable &&
                e.drillable);

    TheLastBoss.Spawn(LastBossCode, 10, 8);
    TheLastBoss.phase = LastBossFading, TheLastBoss.image = 29, TheLastBoss.animPeriod = 50;
    TheLastBoss.animTimer = 12, TheLastBoss.hp = 3, TheLastBoss.width = 80, TheLastBoss.vx = 0.5;
    TheLastBoss.Reset();
    // For the last boss, phase, image, animPeriod and animTimer survive, while width returns to 48
    // and state to 1.
    EXPECT_EQ(TheLastBoss.phase, LastBossFading);
    EXPECT_EQ(TheLastBoss.image, 29);
    EXPECT_EQ(TheLastBoss.animPeriod, 50);
    EXPECT_EQ(TheLastBoss.animTimer, 12);
    EXPECT_TRUE(!TheLastBoss.active && TheLastBoss.hp == 0 && TheLastBoss.code == 0 && TheLastBoss.width == 48 &&
                TheLastBoss.height == 48 && TheLastBoss.vx == 0.0 && TheLastBoss.state == 1);
}

TEST_F(Pools, FrameOrderEntryPointsSpawnTheRowBeyondTheScreen) {
    Player.scrollX = 100;
    // This is the row just past the screen's right edge: (100 + 256) / 16 + 1 = 23, at x 23 * 16 =
    // 368.
    StageGrid.Set((100 + 256) / 16 + 1, 4, 2);
    SpawnNextRow();
    EXPECT_EQ(ActiveEnemies(), 1);
    EXPECT_DOUBLE_EQ(EnemyPool[0].x, 16.0 * 23);
    StageGrid.Set(16, 0, 5);
    StageGrid.Set(17, 0, 5);
    SpawnStartRows();
    EXPECT_EQ(ActiveEnemies(), 2);
    // SpawnStartRows spawns row 16 but not row 17, whose code stays.
    EXPECT_EQ(StageGrid[17][0], 5);
}

TEST_F(Pools, ExplosionKindIsTakenModuloTwoAndPicksSizeAndPicture) {
    // Kinds are reduced with %, so 2 becomes 0, while -1 stays -1 under C++ rules and draws at the
    // large size.
    struct Case {
        int requested, kind, size, slot;
    } cases[] = {{0, 0, 24, SmallExplosionSlot}, {1, 1, 64, LargeExplosionSlot}, {2, 0, 24, SmallExplosionSlot},
                 {-1, -1, 64, LargeExplosionSlot}};
    for (const Case& c : cases) {
        ResetExplosions();
        Rec.sprites.clear();
        Explosion& x = ExplosionPool[SpawnExplosion(c.requested, 40, 50)];
        EXPECT_EQ(x.kind, c.kind);
        EXPECT_EQ(x.width, c.size);
        EXPECT_EQ(x.height, c.size);
        x.Draw();
        ASSERT_EQ(Rec.sprites.size(), 1u);
        EXPECT_EQ(Rec.sprites[0].slot, c.slot);
        EXPECT_EQ(Rec.sprites[0].w, c.size);
    }
}
