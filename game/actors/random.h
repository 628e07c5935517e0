// The game's one random generator: the classic linear congruential one,
// never seeded, so every run draws the same sequence from state 1.
#pragma once

#include <cstdint>

#include "game/core/state_description.h"

// The generator's state, a record of the game's state like the others.
struct RandomRecord {
    uint32_t state = 1;  // 1 at program start
};
extern RandomRecord GameRandom;

template <typename V>
constexpr void Describe(V& v, const RandomRecord& r) {
    v.Group("randState"), v.Int("randState", r.state);
}
static_assert(StateTypeCovered(GameRandom), "every field of RandomRecord is described");

// state = state * 214013 + 2531011 (mod 2^32); returns (state >> 16) & 0x7FFF.
int GameRand();
// For tests and tools: read or restart the sequence.
uint32_t GameRandState();
void SetGameRandState(uint32_t state);
