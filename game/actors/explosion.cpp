/*
 * Pooled blast animations: Spawn places one by its top-left pixel and picks its size, Act steps
 * the frames until it clears itself, and Move only applies motion.
 */
#include "game/actors/explosion.h"

#include "game/core/assets.h"
#include "game/actors/player.h"

Explosion ExplosionPool[ExplosionPoolSize];

void Explosion::Reset() {
    *this = Explosion{};
}

void Explosion::Spawn(int k, int px, int py) {
    // Only the parity of kind counts: kind 3 gives 1, a 64-pixel blast from the large slot, and
    // any even kind gives the 24-pixel one.
    kind = k % 2;
    x = px;
    y = py;
    width = height = kind != 0 ? 64 : 24;
    active = true;
}

void Explosion::Draw() {
    if (!active) return;
    DrawSprite(kind == 0 ? SmallExplosionSlot : LargeExplosionSlot, TruncToInt(x) - Player.scrollX, TruncToInt(y),
               animFrame * width, 0, width, height);
}

void Explosion::Act() {
    animTimer += 1;
    if (animTimer > 5) {
        animFrame += animStep;
        // A frame lasts six calls, so from spawn the tenth step, on the 60th call, frees the slot.
        if (animFrame > 9) Reset();
        animTimer = 0;
    }
}

void Explosion::Move() {
    if (!active) return;
    MoveStep();
}

void ResetExplosions() { PoolResetAll(ExplosionPool); }

void DrawExplosions() { PoolDrawAll(ExplosionPool); }

void ActExplosions() { PoolActAll(ExplosionPool); }

void MoveExplosions() { PoolMoveAll(ExplosionPool); }

int SpawnExplosion(int kind, int px, int py) {
    int i = PoolFirstFree(ExplosionPool);
    if (i >= 0) ExplosionPool[i].Spawn(kind, px, py);
    return i;
}
