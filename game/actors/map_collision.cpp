// The one map collision of the actors that meet the field: enemies, the
// player and the extra boss.
#include "game/actors/map_collision.h"

#include <algorithm>

namespace {

void LandOnFloor(Actor& a, unsigned flags, MapContact* m) {
    // The walk does not move the actor: the feet stay put.
    const int leftFootX = TruncToInt(a.x + 2), rightFootX = TruncToInt(a.x + a.width - 3);
    const int footY = TruncToInt(flags & MapFeetBelow ? a.y + a.height : a.y + a.height - 1);
    int top = WorldHeight;
    WalkSolidCells(a, footY, footY, [&](int, int cell, const Rect& r) {
        if (PointInRect(leftFootX, footY, r)) {
            top = std::min(top, 16 * cell);
            m->leftFoot = true;
            if (++m->floorHits >= 2) return false;
        }
        if (PointInRect(rightFootX, footY, r)) {
            top = std::min(top, 16 * cell);
            m->rightFoot = true;
            if (++m->floorHits >= 2) return false;
        }
        return true;
    });
    if (m->floorHits == 0) return;
    if (flags & MapFragile) {
        m->touched = true;
        return;
    }
    a.y = top - a.height;
    a.vy = 0;
}

// The boxes depend on x and y only: built once and again after each push
// that moves the actor, instead of for every cell.
struct WallBoxes {
    Rect head, rightSide, leftSide;
    int bandTop = 0, bandBottom = 0;  // the pixel rows they cover
};

void BuildBoxes(const Actor& a, unsigned flags, WallBoxes* b) {
    const bool middle = flags & MapMiddleSides;
    const int sideY = middle ? a.height / 2 : 2, sideHeight = middle ? a.height / 4 : a.height - 4;
    b->head = MakeRect(TruncToInt(a.x + 7), TruncToInt(a.y), a.width - 14, a.height / 2);
    b->rightSide = MakeRect(TruncToInt(a.x + a.width / 2), TruncToInt(a.y + sideY), a.width / 2 - 1, sideHeight);
    b->leftSide = MakeRect(TruncToInt(a.x), TruncToInt(a.y + sideY), a.width / 2, sideHeight);
    b->bandTop = std::min(b->head.top, std::min(b->rightSide.top, b->leftSide.top));
    b->bandBottom = std::max(b->head.bottom, std::max(b->rightSide.bottom, b->leftSide.bottom));
}

void PushOutOfWalls(Actor& a, unsigned flags, MapContact* m) {
    const bool fragile = flags & MapFragile;
    WallBoxes b;
    BuildBoxes(a, flags, &b);
    auto touch = [&] {
        m->touched = true;
        return false;  // the walk ends
    };
    WalkSolidCells(a, b.bandTop, b.bandBottom, [&](int, int, const Rect& r) {
        if (RectsOverlap(b.head, r)) {
            if (fragile) return touch();
            a.y = r.bottom + 1;
            a.vy = 0;
            m->ceilings += 1;
            BuildBoxes(a, flags, &b);
        }
        if (RectsOverlap(b.rightSide, r)) {
            if (fragile) return touch();
            a.x = r.left - a.width;
            a.vx = 0;
            m->walls += 1;
            BuildBoxes(a, flags, &b);
            if (flags & MapOneSidePerCell) return true;
        }
        if (RectsOverlap(b.leftSide, r)) {
            if (fragile) return touch();
            a.x = r.right + 1;
            a.vx = 0;
            m->walls += 1;
            BuildBoxes(a, flags, &b);
        }
        return true;
    });
}

}  // namespace

MapContact CollideWithMap(Actor& a, unsigned flags) {
    MapContact m;
    const bool walls = flags & MapWalls, wallsFirst = flags & MapWallsFirst;
    if (walls && wallsFirst) PushOutOfWalls(a, flags, &m);
    if ((flags & MapFloor) && !m.touched) LandOnFloor(a, flags, &m);
    if (walls && !wallsFirst && !m.touched) PushOutOfWalls(a, flags, &m);
    return m;
}
