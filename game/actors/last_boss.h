// The boss of the last normal stage: intro, a flying second form that the
// drill wounds, and a third form that only the death chaser overcomes.
#pragma once

#include "game/actors/actor.h"
#include "game/core/assets.h"

// phase values of the last boss: its script, one step after another.
enum {
    LastBossIntro = 0,       // first form, waiting to transform
    LastBossFlying = 1,      // second form, flying; the drill wounds it
    LastBossVolley = 2,      // as flying, wings spread; fires when it ends
    LastBossBeaten = 10,     // the tenth wound: stops, then at once
    LastBossFlashing = 11,   // flashes before the third form
    LastBossThirdForm = 12,  // follows the player along the top, firing
    LastBossSeized = 13,     // caught by the death chaser: then at once
    LastBossFading = 14,     // leaves the bait and fades away
};

struct LastBoss : Actor {
    int code = 0;
    int phase = LastBossIntro;
    int hp = 0;
    int image = LastBossImageSlot1;
    int animPeriod = 20;
    int animTimer = 0;
    int animStep = 1;
    int animFrame = 0;
    bool active = false;

    LastBoss() { dir = 0; width = 48; height = 48; }

    void Reset();
    // Nothing unless code is 49.
    void Spawn(int code, int row, int cell);
    void Draw();
    void Act();
    void Move();
    void Collide();
};

extern LastBoss TheLastBoss;

// Its fields for the state walk and copies (game/core/state_description.h).
template <typename V>
constexpr void Describe(V& v, const LastBoss& b) {
    DescribeBoss(v, b);
}
static_assert(StateTypeCovered(TheLastBoss), "every field of LastBoss is described");
