// How an actor meets the solid cells of the field: the floor under its two
// feet and, for those that have them, a head and two sides pushed out of
// the cells they enter. Each actor states with flags what it has; what a
// contact means to it (turning round, a sound, being knocked out) is its
// own rule, from the contacts returned.
#pragma once

#include "game/actors/actor.h"

enum MapFlags : unsigned {
    MapFloor = 1u << 0,           // lands on the highest solid cell under either foot
    MapFeetBelow = 1u << 1,       // the feet are on the pixel row under the box, not on its last row
    MapWalls = 1u << 2,           // the head and the sides are pushed out of solid cells
    MapWallsFirst = 1u << 3,      // the walls are tested before the floor
    MapMiddleSides = 1u << 4,     // the sides cover the box's third quarter, not all but 2 pixels at either end
    MapOneSidePerCell = 1u << 5,  // a cell that stopped the right side is not tried on the left
    MapFragile = 1u << 6,         // the first contact ends the test with nothing moved
};

struct MapContact {
    int floorHits = 0;  // feet on solid cells: 0, 1 or 2
    bool leftFoot = false, rightFoot = false;
    int ceilings = 0;      // times the head was pushed down out of a cell
    int walls = 0;         // times a side was pushed out of a cell
    bool touched = false;  // a fragile actor met a solid cell
};

// The feet are 2 pixels in from either side of the box; the head is the
// upper half of the box less 7 pixels at either side.
MapContact CollideWithMap(Actor& a, unsigned flags);
