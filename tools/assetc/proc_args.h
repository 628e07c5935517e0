// What the picture procedures share: their argument reader (numbers and
// colours, palette keys or RRGGBB, keeping the first fault) and the
// horizontally wrapping pixel access and dither of the repeating layers.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "tools/assetc/assetc.h"

namespace assetc {

// Reads numbers and colours (palette keys or RRGGBB) from the arguments.
struct ProcArgs {
    const std::vector<std::string>& words;
    const std::vector<Rgb>& palette;
    const std::vector<bool>& paletteSet;
    std::string error;

    int Int(size_t i) {
        if (i >= words.size()) return Fail("missing number (argument " + std::to_string(i + 1) + ")");
        char* end = nullptr;
        long v = strtol(words[i].c_str(), &end, 10);
        if (*end != 0) return Fail("not a number: " + words[i]);
        return int(v);
    }
    Rgb Colour(size_t i) {
        if (i >= words.size()) {
            Fail("missing colour (argument " + std::to_string(i + 1) + ")");
            return Rgb{};
        }
        const std::string& s = words[i];
        if (s.size() == 1) {
            unsigned char k = static_cast<unsigned char>(s[0]);
            if (s != "." && !paletteSet[k]) Fail("colour not in palette: " + s);
            return s == "." ? Rgb{} : palette[k];
        }
        if (s.size() != 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            Fail("bad colour: " + s);
            return Rgb{};
        }
        unsigned long v = strtoul(s.c_str(), nullptr, 16);
        return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    }
    size_t Count() const { return words.size(); }
    int Fail(const std::string& message) {
        if (error.empty()) error = message;
        return 0;
    }
};

inline int Wrap(int x, int w) { return ((x % w) + w) % w; }
inline void SetWrap(Canvas& c, int x, int y, Rgb v) { SetPixel(c, Wrap(x, c.width), y, v); }
inline Rgb GetWrap(const Canvas& c, int x, int y) { return GetPixel(c, Wrap(x, c.width), y); }

// Ordered 4x4 dither threshold in 0..15.
inline int Bayer(int x, int y) {
    static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return m[y & 3][x & 3];
}

}  // namespace assetc
