/*
 * Runs CollideWithMap over a table of positions and flag sets against a small hand-built field.
 * For each case it checks where the actor ends up, which speeds were zeroed, and the returned
 * counts of floor hits, wall stops and touches. Each case starts from a fresh actor with both
 * speeds at 1.
 */
#include "game/actors/map_collision.h"
#include "tests/game/actors/actor_fixture.h"

using MapCollision = ActorTest;

// Ground along cell 10 (y 160 ... 175) and one wall cell above it at
// x 320 ... 335, y 144 ... 159; a 16 x 16 actor meets them as its flags say.
TEST_F(MapCollision, FlagsChooseWhereTheFeetAreWhichSidesStopItAndWhatAFragileOneDoes) {
    Ground(0, 40, 10);
    // Row 20 spans x 320 to 335 and cell 9 spans y 144 to 159. An actor at x 310 reaches x 325,
    // overlaps the wall by 6 pixels and is pushed back to 320 - 16 = 304.
    FieldGrid.Set(20, 9, FieldGround);
    struct Case {
        const char* what;
        unsigned flags;
        double x, y;
        double endX, endY;
        int floorHits, walls;
        bool touched;
    } cases[] = {
        {"resting on the ground, feet on the last row", MapFloor, 100, 144, 100, 144, 0, 0, false},
        {"resting on the ground, feet below", MapFloor | MapFeetBelow, 100, 144, 100, 144, 2, 0, false},
        {"sunk in: lifted out", MapFloor, 100, 147.5, 100, 144, 2, 0, false},
        {"floor only: runs through the wall", MapFloor, 310, 147, 310, 144, 2, 0, false},
        {"with walls: stopped at the wall's left", MapFloor | MapWalls, 310, 147, 304, 144, 2, 1, false},
        {"fragile: nothing moves", MapFloor | MapWalls | MapFragile, 310, 147, 310, 147, 2, 0, true},
        // Beside the wall's top edge, the right foot short of it.
        {"fragile beside the wall", MapFloor | MapWalls | MapFragile, 305, 130, 305, 130, 0, 0, true},
        {"full sides reach the wall's top", MapFloor | MapWalls, 305, 130, 304, 130, 0, 1, false},
        {"middle sides pass over it", MapFloor | MapWalls | MapMiddleSides, 305, 130, 305, 130, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Actor a;
        a.x = c.x, a.y = c.y, a.vx = 1, a.vy = 1;
        const MapContact m = CollideWithMap(a, c.flags);
        EXPECT_DOUBLE_EQ(a.x, c.endX);
        EXPECT_DOUBLE_EQ(a.y, c.endY);
        EXPECT_EQ(m.floorHits, c.floorHits);
        EXPECT_EQ(m.walls, c.walls);
        EXPECT_EQ(m.touched, c.touched);
        // A speed is zeroed only on the axis that was stopped, and a fragile touch leaves vy at 1
        // even with floor hits counted.
        EXPECT_EQ(a.vy, c.floorHits > 0 && !c.touched ? 0.0 : 1.0);
        EXPECT_EQ(a.vx, c.walls > 0 ? 0.0 : 1.0);
    }
}
