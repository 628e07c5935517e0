/*
 * Keeps a fixed pool of block fragments. SpawnDebris fills up to four free slots and gives each
 * its own launch velocity. Each frame, ActDebris ages every live piece and sets its gravity, and
 * MoveDebris moves it and bounces it off the solid cells it touches. A piece is cleared when its
 * timer passes 100, or in state 1 when it falls below the world.
 */
#include "game/actors/debris.h"

#include <algorithm>

#include "game/actors/random.h"
#include "game/core/assets.h"
#include "game/core/game_state.h"
#include "game/world/field.h"
#include "game/actors/player.h"
#include "game/world/stage_file.h"

Debris DebrisPool[DebrisPoolSize];

namespace {
struct Launch {
    double vx, vy;
};
// Indexed by launch order: pieces 0 and 3 rise faster and drift less, while pieces 1 and 2 spread
// out wider.
constexpr Launch LaunchVelocity[4] = {{-0.7, -5.9}, {1.5, -4.9}, {-1.5, -4.9}, {0.7, -5.9}};
}  // namespace

void Debris::Reset() {
    *this = Debris{};
}

void Debris::Spawn(int mode, int a, int b) {
    timer = 0;
    kind = GameRand() % 2;
    width = height = kind == 1 ? 8 : 6;
    if (mode == 1) {
        x = a;
        y = b;
    } else {
        // Centred in the cell, resting on its floor.
        x = 16.0 * a + (16 - width) / 2;
        y = 16.0 * b + 16 - height;
    }
    active = true;
}

void Debris::Draw() {
    if (!active) return;
    DrawSprite(GroundSlot, TruncToInt(x) - Player.scrollX, TruncToInt(y), 16 * (17 + kind), 16 * GameState.GroundRow,
               width, height);
}

void Debris::Act() {
    timer += 1;
    // The 101st Act clears the piece. PoolActAll calls this only for active pieces.
    if (timer > 100) Reset();
    gravity = 0.55;
}

void Debris::Move() {
    if (!active) return;
    MoveStep();
    Collide();
}

void Debris::Collide() {
    // Falling past WorldHeight (256) removes the piece before any cell test.
    if (state == 1 && y > WorldHeight) {
        Reset();
        return;
    }
    // The probe points depend on x and y only: worked out once and again
    // after each test that moves the piece, instead of for every cell.
    // Cells outside the probes' band are passed over: they cannot touch.
    int leftX, rightX, middleX, middleY, topY, bottomY, bandTop, bandBottom;
    auto probes = [&] {
        leftX = TruncToInt(x);
        rightX = TruncToInt(x + width - 1);
        middleX = TruncToInt(x + width / 2 - 1);
        middleY = TruncToInt(y + height / 2 - 1);
        topY = TruncToInt(y);
        bottomY = TruncToInt(y + height - 1);
        bandTop = std::min(middleY, std::min(topY, bottomY));
        bandBottom = std::max(middleY, std::max(topY, bottomY));
    };
    probes();
    WalkSolidCells(*this, bandTop, bandBottom, [&](int, int, const Rect& r) {
        // Each push-out moves the piece just clear of the cell and turns back its speed at half
        // strength. A landing also keeps only 90% of vx, so a piece slides to rest.
        if (PointInRect(leftX, middleY, r)) {
            x = r.right + 1;
            vx *= -0.5;
            // The band is passed to the walk by reference, so recomputing the probes here also
            // narrows the cells the walk still tests.
            probes();
        }
        if (PointInRect(rightX, middleY, r)) {
            x = r.left - width;
            vx *= -0.5;
            probes();
        }
        if (PointInRect(middleX, topY, r)) {
            y = r.bottom + 1;
            vy *= -0.5;
            probes();
        }
        if (PointInRect(middleX, bottomY, r)) {
            y = r.top - height;
            vy *= -0.5;
            vx *= 0.9;
            probes();
        }
        return true;
    });
}

void ResetDebris() { PoolResetAll(DebrisPool); }

void DrawDebris() { PoolDrawAll(DebrisPool); }

void ActDebris() { PoolActAll(DebrisPool); }

void MoveDebris() { PoolMoveAll(DebrisPool); }

// Scans from slot 0 and stops after four launches. A nearly full pool launches fewer, and a full
// one returns 0. The launch velocity is set after Spawn.
int SpawnDebris(int mode, int a, int b) {
    int launched = 0;
    for (int i = 0; i < DebrisPoolSize && launched < 4; ++i) {
        Debris& d = DebrisPool[i];
        if (d.active) continue;
        d.Spawn(mode, a, b);
        PlaySound(mode == 1 ? SoundDebrisCrash : SoundBlockCrash);  // once for each piece
        d.vx = LaunchVelocity[launched].vx;
        d.vy = LaunchVelocity[launched].vy;
        ++launched;
    }
    return launched;
}
