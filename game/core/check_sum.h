// The check the game's own binary files carry (input movies, the best
// times): FNV-1a over bytes, 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t CheckSumStart = 2166136261u;

// The check of n bytes, going on from h (CheckSumStart for a fresh one).
inline uint32_t CheckSum(const uint8_t* p, size_t n, uint32_t h = CheckSumStart) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}
