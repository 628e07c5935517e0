// Blast animations where the drill blows up.
#pragma once

#include "game/actors/actor.h"
#include "game/core/assets.h"

constexpr int ExplosionPoolSize = 100;

struct Explosion : Actor {
    int kind = 0;
    int animTimer = 0;
    int animStep = 1;
    int animFrame = 0;
    bool active = false;

    Explosion() { dir = 1; }

    void Reset();
    void Spawn(int kind, int px, int py);
    void Draw();
    void Act();
    void Move();
};

extern Explosion ExplosionPool[ExplosionPoolSize];

// Its fields for the state walk and copies (game/core/state_description.h).
template <typename V>
constexpr void Describe(V& v, const Explosion& x) {
    v.Active(x.active);
    DescribeMotion(v, x);
    v.Int("kind", x.kind), v.Int("animFrame", x.animFrame);
    DescribeShape(v, x), v.Int("animTimer", x.animTimer), v.Int("animStep", x.animStep);
}
static_assert(StateTypeCovered(ExplosionPool[0]), "every field of Explosion is described");

void ResetExplosions();
void DrawExplosions();
void ActExplosions();
void MoveExplosions();
// Top-left corner in world pixels; dropped when all play. Returns the index or -1.
int SpawnExplosion(int kind, int px, int py);
