// Scenery procedures for the background layers: soft glows, light that falls
// through the air and the caged will-o-wisps of the world of the dead. Like the others
// they wrap horizontally (the layers repeat) and are seeded explicitly.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/assetc/proc_args.h"

namespace assetc {

namespace {

constexpr double kPi = 3.14159265358979323846;

// rays CX CY COUNT SEED LENGTH ANGLE SPREAD C: shafts of light fanning out
// from (CX, CY) around ANGLE degrees (90 = straight down) over SPREAD
// degrees, dithered thinner toward their ends; drawn only over opaque
// pixels, so the light lies on the sky and never fills the clear parts of
// a layer. Each shaft widens with distance.
std::string Rays(Canvas& c, ProcArgs& a) {
    int cx = a.Int(0), cy = a.Int(1), n = a.Int(2), seed = a.Int(3), len = a.Int(4);
    int angle = a.Int(5), spread = a.Int(6);
    Rgb col = a.Colour(7);
    if (!a.error.empty()) return a.error;
    if (n < 1 || len < 1) return "needs at least one ray of some length";
    Rng r{uint32_t(seed)};
    std::vector<double> dirs, widths;
    for (int i = 0; i < n; ++i) {
        double t = n == 1 ? 0.5 : double(i) / double(n - 1);
        double deg = angle - spread / 2.0 + spread * t + (r.Unit() - 0.5) * spread / (2.0 * n);
        dirs.push_back(deg * kPi / 180.0);
        widths.push_back(0.02 + 0.03 * r.Unit());
    }
    Canvas before = c;
    for (int y = std::max(0, cy - len); y < std::min(c.height, cy + len); ++y)
        for (int x = cx - len; x <= cx + len; ++x) {
            double dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
            if (d < 2.0 || d > len || IsClear(GetWrap(before, x, y))) continue;
            double ang = std::atan2(dy, dx);
            for (size_t i = 0; i < dirs.size(); ++i) {
                double diff = std::remainder(ang - dirs[i], 2.0 * kPi);
                if (std::fabs(diff) > widths[i]) continue;
                // Denser near the source, fading out with distance.
                int level = int(12.0 * (1.0 - d / len));
                if (level > Bayer(x, y)) SetWrap(c, x, y, col);
                break;
            }
        }
    return {};
}

// wisps MINY MAXY COUNT SEED HALO FLAME CORE FRAME OUTLINE: will-o-wisps
// caught in small iron cages hung on chains: a pointed roof with a ring, four
// bars, a base with a drip, a tall flame inside (a teardrop, narrow end up)
// and a dithered halo. Upright and barred, they cannot pass for coins.
std::string Wisps(Canvas& c, ProcArgs& a) {
    int y0 = a.Int(0), y1 = a.Int(1), n = a.Int(2), seed = a.Int(3);
    Rgb halo = a.Colour(4), flame = a.Colour(5), core = a.Colour(6), frame = a.Colour(7), out = a.Colour(8);
    if (!a.error.empty()) return a.error;
    if (n < 1) return "needs at least one wisp";
    // Flame half-widths from its tip down (a teardrop, widest low).
    static const int kFlame[9] = {0, 0, 1, 1, 1, 2, 2, 2, 1};
    Canvas layer = MakeCanvas(c.width, c.height);
    Rng r{uint32_t(seed)};
    std::vector<std::pair<int, int>> centres;
    for (int i = 0; i < n; ++i) {
        int cx = (c.width * i) / n + r.Below(c.width / n / 2 + 1);
        int cy = y0 + r.Below(std::max(1, y1 - y0));
        int chain = 6 + r.Below(10);
        centres.push_back({cx, cy});
        for (int y = cy - 9 - chain; y < cy - 9; ++y)
            if ((y & 1) == 0 || y == cy - 10) SetWrap(layer, cx, y, frame);  // links
        SetWrap(layer, cx - 1, cy - 11, frame);  // ring
        SetWrap(layer, cx + 1, cy - 11, frame);
        for (int j = 0; j < 3; ++j)  // the roof, pointed
            for (int x = -1 - j * 2 + 1; x <= j * 2; ++x) SetWrap(layer, cx + x, cy - 9 + j, frame);
        for (int y = cy - 6; y <= cy + 4; ++y) {
            SetWrap(layer, cx - 4, y, frame);
            SetWrap(layer, cx + 4, y, frame);
        }
        for (int x = -4; x <= 4; ++x) SetWrap(layer, cx + x, cy + 5, frame);  // base
        SetWrap(layer, cx, cy + 6, frame);
        SetWrap(layer, cx, cy + 7, flame);  // a drip of light below
        for (int j = 0; j < 9; ++j)
            for (int x = -kFlame[j]; x <= kFlame[j]; ++x) {
                int y = cy - 5 + j;
                bool inner = j >= 4 && std::abs(x) < kFlame[j];
                SetWrap(layer, cx + x, y, inner || (j >= 4 && kFlame[j] == 1) ? core : flame);
            }
    }
    // Outline the cages and flames as one shape.
    Canvas shape = layer;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            if (!IsClear(GetPixel(shape, x, y))) continue;
            if (!IsClear(GetWrap(shape, x - 1, y)) || !IsClear(GetWrap(shape, x + 1, y)) ||
                !IsClear(GetPixel(shape, x, y - 1)) || !IsClear(GetPixel(shape, x, y + 1)))
                SetPixel(layer, x, y, out);
        }
    // The halo: a loose dither, tall like the flame, only on clear pixels.
    for (auto [cx, cy] : centres)
        for (int j = -14; j <= 12; ++j)
            for (int k = -10; k <= 10; ++k)
                if (k * k * 3 / 2 + j * j < 150 && Bayer(cx + k, cy + j) < 4 && IsClear(GetWrap(c, cx + k, cy + j)))
                    SetWrap(c, cx + k, cy + j, halo);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (!IsClear(GetPixel(layer, x, y))) SetPixel(c, x, y, GetPixel(layer, x, y));
    return {};
}

// glow CX CY RX RY C1 ... Cn: a soft light, the colours from the rim in to
// the centre, dithered into each other and into what lies beneath, so it
// has no hard edge.
std::string Glow(Canvas& c, ProcArgs& a) {
    int cx = a.Int(0), cy = a.Int(1), rx = a.Int(2), ry = a.Int(3);
    std::vector<Rgb> cols;
    for (size_t i = 4; i < a.words.size(); ++i) cols.push_back(a.Colour(i));
    if (!a.error.empty()) return a.error;
    if (cols.empty() || rx < 1 || ry < 1) return "needs a size and a colour";
    for (int y = cy - ry; y <= cy + ry; ++y)
        for (int x = cx - rx; x <= cx + rx; ++x) {
            double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
            double t = (1.0 - std::sqrt(dx * dx + dy * dy)) * double(cols.size());
            if (t <= 0.0) continue;
            int band = int(t);
            double f = t - band;  // how far into the next band
            bool next = f * 16.0 > Bayer(x, y) + 0.5;
            int k = band - 1 + (next ? 1 : 0);
            if (k >= 0) SetWrap(c, x, y, cols[size_t(std::min(k, int(cols.size()) - 1))]);
        }
    return {};
}

}  // namespace

bool IsSceneryProcedure(const std::string& name) { return name == "rays" || name == "wisps" || name == "glow"; }

std::string RunSceneryProcedure(Canvas& c, const std::string& name, const std::vector<std::string>& args,
                                const std::vector<Rgb>& palette, const std::vector<bool>& paletteSet) {
    ProcArgs a{args, palette, paletteSet, {}};
    std::string err = name == "rays"    ? Rays(c, a)
                      : name == "wisps" ? Wisps(c, a)
                      : name == "glow"  ? Glow(c, a)
                                        : "unknown procedure";
    if (err.empty() && !a.error.empty()) err = a.error;
    return err.empty() ? err : name + ": " + err;
}

}  // namespace assetc
