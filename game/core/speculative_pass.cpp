/*
 * One flag the game shares, false at start and set while run-ahead's pass runs.
 */
#include "game/core/speculative_pass.h"

bool SpeculativePass = false;
