// A 16-bit frame pixel as the window must show it, 8 bits a channel
// (0xRRGGBB): each channel's top bits repeated into its low ones.
#pragma once

#include <cstdint>

#include "engine/platform/platform.h"

inline uint32_t ExpectedRgb(uint16_t p, PlatformPixelFormat format) {
    int r = p >> 11 & 31, g = p >> 5 & 63, b = p & 31;
    int g8 = g << 2 | g >> 4;
    if (format == PlatformPixelX1R5G5B5) r = p >> 10 & 31, g = p >> 5 & 31, g8 = g << 3 | g >> 2;
    return (uint32_t)((r << 3 | r >> 2) << 16 | g8 << 8 | (b << 3 | b >> 2));
}
