/*
 * Steps the one shared generator state on each call, and lets that state be read or restored for
 * repeatable runs.
 */
#include "game/actors/random.h"

RandomRecord GameRandom;

int GameRand() {
    GameRandom.state = GameRandom.state * 214013u + 2531011u;
    return static_cast<int>((GameRandom.state >> 16) & 0x7FFFu);
}

uint32_t GameRandState() { return GameRandom.state; }
void SetGameRandState(uint32_t state) { GameRandom.state = state; }
