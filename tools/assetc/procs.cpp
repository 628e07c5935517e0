// Procedural drawing for the picture sources: gradients, silhouettes,
// scattered details, the ground tile set, explosion frames and the logo.
// Every procedure is seeded explicitly, so its output never varies.
// Scenery procedures wrap around horizontally: background layers repeat.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "tools/assetc/proc_args.h"

namespace assetc {

namespace {

constexpr double kPi = 3.14159265358979323846;

using Args = ProcArgs;

// gradient X Y W H C1 C2 ... : vertical bands, dithered where they meet.
std::string Gradient(Canvas& c, Args& a) {
    int x = a.Int(0), y = a.Int(1), w = a.Int(2), h = a.Int(3);
    std::vector<Rgb> cols;
    for (size_t i = 4; i < a.Count(); ++i) cols.push_back(a.Colour(i));
    if (!a.error.empty()) return a.error;
    if (cols.size() < 2 || h < 1) return "gradient needs two colours";
    for (int j = 0; j < h; ++j) {
        double t = double(j) / double(h) * double(cols.size() - 1);
        int band = std::min(int(t), int(cols.size()) - 2);
        double f = t - band;
        for (int i = 0; i < w; ++i) {
            bool upper = f * 16.0 <= Bayer(x + i, y + j) + 0.5;
            SetPixel(c, x + i, y + j, upper ? cols[size_t(band)] : cols[size_t(band) + 1]);
        }
    }
    return {};
}

// Height profile that repeats across the picture width.
std::vector<double> Profile(int width, int cycles, int seed, bool sharp) {
    Rng r(uint32_t(seed) * 7919u + 17u);
    std::vector<double> h(size_t(width), 0.0);
    int k = std::max(1, cycles);
    double amp = 1.0;
    for (int octave = 0; octave < 4; ++octave) {
        double phase = r.Unit() * 2.0 * kPi;
        for (int x = 0; x < width; ++x) {
            double s = sin(2.0 * kPi * k * x / width + phase);
            if (sharp) s = 1.0 - 2.0 * fabs(s);
            h[size_t(x)] += amp * s;
        }
        amp *= 0.45;
        k = k * 2 + 1;
    }
    return h;
}

// ridge Y AMP CYCLES SEED FILL EDGE [SHADE] [sharp]: a silhouette filling
// from a wavy top edge to the bottom of the picture.
std::string Ridge(Canvas& c, Args& a) {
    int y0 = a.Int(0), amp = a.Int(1), cycles = a.Int(2), seed = a.Int(3);
    Rgb fill = a.Colour(4), edge = a.Colour(5);
    bool hasShade = a.Count() > 6 && a.words[6] != "sharp";
    Rgb shade = hasShade ? a.Colour(6) : fill;
    bool sharp = a.words.back() == "sharp";
    if (!a.error.empty()) return a.error;
    std::vector<double> prof = Profile(c.width, cycles, seed, sharp);
    for (int x = 0; x < c.width; ++x) {
        int top = y0 - int(lround(prof[size_t(x)] * amp * 0.6));
        int prev = y0 - int(lround(prof[size_t(Wrap(x - 1, c.width))] * amp * 0.6));
        for (int y = std::max(0, top); y < c.height; ++y) {
            Rgb v = fill;
            int depth = y - top;
            if (depth < 2 || (top < prev && depth < 3)) v = edge;
            if (hasShade) {
                // Shade grows denser further down and on slopes facing right.
                int t = std::min(15, depth / 3 + (top > prev ? 4 : 0));
                if (t > Bayer(x, y) + 4) v = depth < 2 ? v : shade;
            }
            SetPixel(c, x, y, v);
        }
    }
    return {};
}

// stars X Y W H COUNT SEED C1 C2: points, some with a small cross.
std::string Stars(Canvas& c, Args& a) {
    int x = a.Int(0), y = a.Int(1), w = a.Int(2), h = a.Int(3), n = a.Int(4), seed = a.Int(5);
    Rgb c1 = a.Colour(6), c2 = a.Colour(7);
    if (!a.error.empty()) return a.error;
    Rng r{uint32_t(seed)};
    for (int i = 0; i < n; ++i) {
        int px = x + r.Below(std::max(1, w)), py = y + r.Below(std::max(1, h));
        bool big = r.Below(6) == 0;
        SetWrap(c, px, py, big ? c1 : c2);
        if (big) {
            SetWrap(c, px - 1, py, c2);
            SetWrap(c, px + 1, py, c2);
            SetWrap(c, px, py - 1, c2);
            SetWrap(c, px, py + 1, c2);
        }
    }
    return {};
}

void Disc(Canvas& c, int cx, int cy, int r, Rgb v) {
    for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i)
            if (i * i + j * j <= r * r + r / 2) SetWrap(c, cx + i, cy + j, v);
}

// Dark outline around every opaque pixel of the whole picture (wrapping).
void OutlineAll(Canvas& c, Rgb out) {
    Canvas before = c;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            if (!IsClear(GetPixel(before, x, y))) continue;
            if (!IsClear(GetWrap(before, x - 1, y)) || !IsClear(GetWrap(before, x + 1, y)) ||
                !IsClear(GetPixel(before, x, y - 1)) || !IsClear(GetPixel(before, x, y + 1)))
                SetPixel(c, x, y, out);
        }
}

// trees GROUNDY COUNT SEED TRUNK LEAF_DARK LEAF_MID LEAF_LIGHT OUTLINE
std::string Trees(Canvas& c, Args& a) {
    int gy = a.Int(0), n = a.Int(1), seed = a.Int(2);
    Rgb trunk = a.Colour(3), dark = a.Colour(4), mid = a.Colour(5), light = a.Colour(6), out = a.Colour(7);
    if (!a.error.empty()) return a.error;
    Canvas layer = MakeCanvas(c.width, c.height);
    Rng r{uint32_t(seed)};
    for (int i = 0; i < n; ++i) {
        int cx = (c.width * i) / n + r.Below(c.width / n / 2 + 1);
        int height = 40 + r.Below(40);
        int rad = 12 + r.Below(8);
        for (int y = gy - height; y < gy; ++y)
            for (int x = -2; x <= 2; ++x) SetWrap(layer, cx + x, y, x == 2 ? dark : trunk);
        int top = gy - height - rad / 2;
        int blobs = 4 + r.Below(3);
        for (int b = 0; b < blobs; ++b) {
            int bx = cx + r.Below(rad * 2) - rad, by = top + r.Below(rad) - rad / 3;
            int br = rad / 2 + r.Below(rad / 2 + 1);
            Disc(layer, bx, by, br, dark);
            Disc(layer, bx - 1, by - 1, br - 2, mid);
            Disc(layer, bx - br / 3, by - br / 3, std::max(1, br / 3), light);
        }
    }
    OutlineAll(layer, out);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (!IsClear(GetPixel(layer, x, y))) SetPixel(c, x, y, GetPixel(layer, x, y));
    return {};
}

// fence GROUNDY SPACING WOOD LIGHT OUTLINE: posts and two rails.
std::string Fence(Canvas& c, Args& a) {
    int gy = a.Int(0), spacing = std::max(4, a.Int(1));
    Rgb wood = a.Colour(2), light = a.Colour(3), out = a.Colour(4);
    if (!a.error.empty()) return a.error;
    Canvas layer = MakeCanvas(c.width, c.height);
    for (int x = 0; x < c.width; ++x) {
        for (int rail : {gy - 18, gy - 9})
            for (int k = 0; k < 3; ++k) SetPixel(layer, x, rail + k, k == 0 ? light : wood);
    }
    for (int px = 0; px < c.width; px += spacing)
        for (int y = gy - 24; y < gy; ++y)
            for (int k = 0; k < 4; ++k) SetWrap(layer, px + k, y, k == 0 ? light : (y < gy - 22 && k == 3 ? light : wood));
    OutlineAll(layer, out);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (!IsClear(GetPixel(layer, x, y))) SetPixel(c, x, y, GetPixel(layer, x, y));
    return {};
}

// spikes top|bottom BASEY COUNT MAXLEN SEED FILL LIGHT SHADE OUTLINE:
// stalactites, stalagmites, icicles.
std::string Spikes(Canvas& c, Args& a) {
    bool top = a.words.size() > 0 && a.words[0] == "top";
    int base = a.Int(1), n = a.Int(2), maxLen = a.Int(3), seed = a.Int(4);
    Rgb fill = a.Colour(5), light = a.Colour(6), shade = a.Colour(7), out = a.Colour(8);
    if (!a.error.empty()) return a.error;
    Canvas layer = MakeCanvas(c.width, c.height);
    Rng r{uint32_t(seed)};
    for (int i = 0; i < n; ++i) {
        int cx = r.Below(c.width);
        int len = maxLen / 3 + r.Below(maxLen - maxLen / 3 + 1);
        int half = 3 + r.Below(6);
        for (int d = 0; d < len; ++d) {
            int wdt = half - (half * d) / len;
            int y = top ? base + d : base - d;
            for (int x = -wdt; x <= wdt; ++x) {
                Rgb v = x < -wdt / 2 ? light : (x > wdt / 2 ? shade : fill);
                SetWrap(layer, cx + x, y, v);
            }
        }
    }
    OutlineAll(layer, out);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (!IsClear(GetPixel(layer, x, y))) SetPixel(c, x, y, GetPixel(layer, x, y));
    return {};
}

// crystals MINY MAXY COUNT SEED DARK MID LIGHT GLOW OUTLINE
std::string Crystals(Canvas& c, Args& a) {
    int y0 = a.Int(0), y1 = a.Int(1), n = a.Int(2), seed = a.Int(3);
    Rgb dark = a.Colour(4), mid = a.Colour(5), light = a.Colour(6), glow = a.Colour(7), out = a.Colour(8);
    if (!a.error.empty()) return a.error;
    Canvas layer = MakeCanvas(c.width, c.height);
    Rng r{uint32_t(seed)};
    for (int i = 0; i < n; ++i) {
        int cx = r.Below(c.width), by = y0 + r.Below(std::max(1, y1 - y0));
        // A faint glow halo first, then two or three shards.
        for (int j = -10; j <= 4; ++j)
            for (int k = -10; k <= 10; ++k)
                if (k * k + j * j * 2 < 90 && ((cx + k + by + j) & 1) == 0 && IsClear(GetWrap(c, cx + k, by + j)))
                    SetWrap(c, cx + k, by + j, glow);
        int shards = 2 + r.Below(2);
        for (int s = 0; s < shards; ++s) {
            int sx = cx + (s - 1) * 5, h = 8 + r.Below(10), hw = 2 + r.Below(2);
            for (int d = 0; d < h; ++d) {
                int wdt = d < h - hw ? hw : hw - (d - (h - hw));
                for (int x = -wdt; x <= wdt; ++x) {
                    Rgb v = x < 0 ? light : (x == 0 ? mid : dark);
                    SetWrap(layer, sx + x, by - d, v);
                }
            }
        }
    }
    OutlineAll(layer, out);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (!IsClear(GetPixel(layer, x, y))) SetPixel(c, x, y, GetPixel(layer, x, y));
    return {};
}

// waves Y H SEED DEEP MID FOAM: sea bands with foam flecks.
std::string Waves(Canvas& c, Args& a) {
    int y0 = a.Int(0), h = a.Int(1), seed = a.Int(2);
    Rgb deep = a.Colour(3), mid = a.Colour(4), foam = a.Colour(5);
    if (!a.error.empty()) return a.error;
    Rng r{uint32_t(seed)};
    for (int y = y0; y < y0 + h; ++y)
        for (int x = 0; x < c.width; ++x) {
            double t = double(y - y0) / double(std::max(1, h));
            SetPixel(c, x, y, t * 16.0 > Bayer(x, y) + 2 ? deep : mid);
        }
    for (int row = y0 + 2; row < y0 + h; row += 5) {
        int count = 6 + r.Below(6);
        for (int i = 0; i < count; ++i) {
            int x = r.Below(c.width), len = 3 + r.Below(8 + (row - y0) / 4);
            for (int k = 0; k < len; ++k) SetWrap(c, x + k, row, (k == 0 || k == len - 1) ? mid : foam);
        }
    }
    return {};
}

// columns GROUNDY COUNT SEED STONE LIGHT SHADE OUTLINE: broken pillars.
std::string Columns(Canvas& c, Args& a) {
    int gy = a.Int(0), n = a.Int(1), seed = a.Int(2);
    Rgb stone = a.Colour(3), light = a.Colour(4), shade = a.Colour(5), out = a.Colour(6);
    if (!a.error.empty()) return a.error;
    Canvas layer = MakeCanvas(c.width, c.height);
    Rng r{uint32_t(seed)};
    for (int i = 0; i < n; ++i) {
        int cx = (c.width * i) / n + r.Below(c.width / n / 2 + 1);
        int hw = 7 + r.Below(3), h = 40 + r.Below(70);
        // Base and capital blocks, fluted shaft, a slanted break at the top.
        int slant = r.Below(2) ? 1 : -1;
        for (int y = gy - h; y < gy; ++y) {
            int w = (y > gy - 6) ? hw + 3 : hw;
            for (int x = -w; x <= w; ++x) {
                int breakY = gy - h + (slant * x + w) / 2;
                if (y < breakY) continue;
                Rgb v = stone;
                if (x <= -w + 2) v = light;
                else if (x >= w - 2) v = shade;
                else if (w == hw && (x + hw) % 4 == 0) v = shade;
                if (y == gy - 6) v = shade;
                SetWrap(layer, cx + x, y, v);
            }
        }
        // A fallen drum beside it.
        int fx = cx + hw + 6 + r.Below(10);
        for (int y = gy - 8; y < gy; ++y)
            for (int x = 0; x < 14; ++x) SetWrap(layer, fx + x, y, y == gy - 8 ? light : (y > gy - 3 ? shade : stone));
    }
    OutlineAll(layer, out);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (!IsClear(GetPixel(layer, x, y))) SetPixel(c, x, y, GetPixel(layer, x, y));
    return {};
}

// lanterns MINY MAXY COUNT SEED GLOW PAPER LIGHT FRAME OUTLINE: paper
// lanterns on short cords: a dark cap and base, a tall ribbed body lit from
// inside, a tassel, and a dithered halo; shaped so none reads as a coin.
std::string Lanterns(Canvas& c, Args& a) {
    int y0 = a.Int(0), y1 = a.Int(1), n = a.Int(2), seed = a.Int(3);
    Rgb glow = a.Colour(4), paper = a.Colour(5), light = a.Colour(6), frame = a.Colour(7), out = a.Colour(8);
    if (!a.error.empty()) return a.error;
    static const int kHalf[11] = {2, 3, 3, 4, 4, 4, 4, 4, 3, 3, 2};  // body half-widths, top to bottom
    Canvas layer = MakeCanvas(c.width, c.height);
    Rng r{uint32_t(seed)};
    std::vector<std::pair<int, int>> centres;
    for (int i = 0; i < n; ++i) {
        int cx = (c.width * i) / n + r.Below(c.width / n / 2 + 1), cy = y0 + r.Below(std::max(1, y1 - y0));
        centres.push_back({cx, cy});
        for (int y = cy - 14; y < cy - 7; ++y) SetWrap(layer, cx, y, frame);  // cord
        for (int x = -1; x <= 1; ++x) SetWrap(layer, cx + x, cy - 8, frame);
        for (int x = -3; x <= 3; ++x) SetWrap(layer, cx + x, cy - 7, frame);  // cap
        for (int j = 0; j < 11; ++j) {
            int y = cy - 6 + j;
            for (int x = -kHalf[j]; x <= kHalf[j]; ++x) {
                bool core = std::abs(x) <= 1 && j >= 3 && j <= 7;
                bool rib = j == 2 || j == 5 || j == 8;
                Rgb v = core ? light : paper;
                if (rib && !core) v = frame;
                if (x == kHalf[j] && !core) v = frame;  // shaded side
                SetWrap(layer, cx + x, y, v);
            }
        }
        for (int x = -3; x <= 3; ++x) SetWrap(layer, cx + x, cy + 5, frame);  // base
        for (int y = cy + 6; y <= cy + 8; ++y) SetWrap(layer, cx, y, paper);  // tassel
    }
    OutlineAll(layer, out);
    for (auto [cx, cy] : centres)
        for (int j = -13; j <= 13; ++j)
            for (int k = -11; k <= 11; ++k)
                if (k * k + j * j * 3 / 4 < 130 && ((k + j) & 1) == 0 && IsClear(GetWrap(c, cx + k, cy + j)))
                    SetWrap(c, cx + k, cy + j, glow);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (!IsClear(GetPixel(layer, x, y))) SetPixel(c, x, y, GetPixel(layer, x, y));
    return {};
}

// arches GROUNDY COUNT SEED BONE SHADE OUTLINE: rib-like bone arches.
std::string Arches(Canvas& c, Args& a) {
    int gy = a.Int(0), n = a.Int(1), seed = a.Int(2);
    Rgb bone = a.Colour(3), shade = a.Colour(4), out = a.Colour(5);
    if (!a.error.empty()) return a.error;
    Canvas layer = MakeCanvas(c.width, c.height);
    Rng r{uint32_t(seed)};
    for (int i = 0; i < n; ++i) {
        int cx = (c.width * i) / n + r.Below(c.width / n / 3 + 1);
        int rad = 28 + r.Below(24), th = 4 + r.Below(2);
        for (int deg = 0; deg <= 180; ++deg) {
            double t = deg * kPi / 180.0;
            for (int k = 0; k < th; ++k) {
                int x = cx + int(lround(cos(t) * (rad - k)));
                int y = gy - int(lround(sin(t) * (rad * 1.4 - k)));
                SetWrap(layer, x, y, k == 0 ? shade : bone);
            }
        }
        // Knobbly joints where the arch meets the ground and at its crown.
        for (int jx : {cx - rad, cx + rad}) Disc(layer, jx, gy - 3, 4, bone);
        Disc(layer, cx, gy - int(rad * 1.4) + 2, 3, bone);
    }
    OutlineAll(layer, out);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (!IsClear(GetPixel(layer, x, y))) SetPixel(c, x, y, GetPixel(layer, x, y));
    return {};
}

// speckle X Y W H PERCENT SEED C: recolours a share of the opaque pixels.
std::string Speckle(Canvas& c, Args& a) {
    int x = a.Int(0), y = a.Int(1), w = a.Int(2), h = a.Int(3), pct = a.Int(4), seed = a.Int(5);
    Rgb v = a.Colour(6);
    if (!a.error.empty()) return a.error;
    Rng r{uint32_t(seed)};
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            if (r.Below(100) < pct && !IsClear(GetPixel(c, i, j))) SetPixel(c, i, j, v);
    return {};
}

// rim X Y W H OUTLINE PERCENT: a lit rim just inside the outline, on the
// sides that face the light (up and left): each pixel there is lifted that
// share toward white, so a dark sprite still reads on a dark ground.
std::string Rim(Canvas& c, Args& a) {
    int x = a.Int(0), y = a.Int(1), w = a.Int(2), h = a.Int(3);
    Rgb out = a.Colour(4);
    int pct = a.Int(5);
    if (!a.error.empty()) return a.error;
    std::vector<std::pair<int, int>> lit;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            Rgb v = GetPixel(c, i, j);
            if (IsClear(v) || v == out) continue;
            bool up = j > y && GetPixel(c, i, j - 1) == out, left = i > x && GetPixel(c, i - 1, j) == out;
            if (up || left) lit.emplace_back(i, j);
        }
    auto lift = [pct](uint8_t u) { return uint8_t(u + (255 - u) * pct / 100); };
    for (auto [i, j] : lit) {
        Rgb v = GetPixel(c, i, j);
        SetPixel(c, i, j, Rgb{lift(v.r), lift(v.g), lift(v.b)});
    }
    return {};
}

// checker X Y W H C: every other pixel, a see-through shade.
std::string Checker(Canvas& c, Args& a) {
    int x = a.Int(0), y = a.Int(1), w = a.Int(2), h = a.Int(3);
    Rgb v = a.Colour(4);
    if (!a.error.empty()) return a.error;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            if (((i + j) & 1) == 0) SetPixel(c, i, j, v);
    return {};
}

// ------------------------------------------------------------- ground tiles

// Crypt stone (style 5): the catacombs' dressed ashlar, blocks of a few
// sizes in courses under a worn capstone; no timber, no drips.
constexpr int kCryptStyle = 5;
// Autumn loam (style 6): earth's surface over a darker loam of leaf mould
// and flints, so autumn ground is not the meadow's in another hue.
constexpr int kAutumnStyle = 6;

// Which neighbours are ground for each of the 16 variants: right, left, up, down.
const bool kVariantSides[16][4] = {
    {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 0, 1}, {1, 1, 1, 0}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 0, 0}, {0, 0, 1, 1},
    {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 1, 0}, {0, 1, 1, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0},
};

struct GroundColours {
    Rgb out, dark, mid, light, top, topLight;
    bool glows = false;  // seams under the top cover glow (embers)
    Rgb glow{};
    Rgb find{};  // the hue of the finds in the bedrock
};

Rgb Mix(Rgb a, Rgb b, double t) {
    auto m = [t](uint8_t u, uint8_t v) { return uint8_t(std::lround(u + (v - u) * t)); };
    return Rgb{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// The interior is drawn in five tones: a crack, dark, shade, mid and lit;
// a sixth, the find, tints what the bedrock holds (crystal, bone) apart.
enum Tone { kCrack, kDark, kShade, kMid, kLit, kFind };

// Distance along one axis on the 16-pixel torus, and its signed form.
int TorusDelta(int a, int b) {
    int d = Wrap(a - b, 16);
    return d > 8 ? d - 16 : d;
}

// Stones, facets or ice plates: the nearest of a few seeds on the 16 x 16
// torus owns each pixel, so the pattern runs on across tile edges unbroken.
struct Plates {
    const int (*seeds)[2];
    int count;
    int Owner(int x, int y, int* gap = nullptr) const {
        int best = 0, bestD = 1 << 20, second = 1 << 20;
        for (int i = 0; i < count; ++i) {
            int dx = TorusDelta(x, seeds[i][0]), dy = TorusDelta(y, seeds[i][1]);
            int d = dx * dx + dy * dy;
            if (d < bestD) {
                second = bestD;
                bestD = d;
                best = i;
            } else if (d < second) {
                second = d;
            }
        }
        if (gap) *gap = second - bestD;
        return best;
    }
};

// A plate lit from the upper left: a lit rim where the plate above-left is
// another one, a dark rim below-right, the crack between, the body shaded
// across its diagonal.
Tone PlateTone(const Plates& p, int x, int y, int crackGap, bool darkerOdd) {
    int gap = 0;
    int own = p.Owner(x, y, &gap);
    if (gap <= crackGap) return kCrack;
    if (p.Owner(x - 1, y - 1) != own || p.Owner(x, y - 1) != own) return kLit;
    if (p.Owner(x + 1, y + 1) != own || p.Owner(x + 1, y) != own) return kDark;
    int s = TorusDelta(x, p.seeds[own][0]) + TorusDelta(y, p.seeds[own][1]);
    bool odd = darkerOdd && (own & 1);
    if (s > 3) return odd ? kDark : kShade;
    return odd ? kShade : kMid;
}

// Interior tone of one style at (x, y); periodic in 16 so tiles join seamlessly.
Tone GroundTone(int style, int x, int y) {
    x &= 15;
    y &= 15;
    switch (style) {
        case 0: {  // earth: wavy strata, pebbles lit from above
            static const char* pat[16] = {
                "mmmmmmmmmmmmmmdm", "mmmmmmldmmmmmmmm", "mmmmmmddmmmmmmmm", "lllmmmmmmmmmllll",
                "sssllmmmmmmlllss", "mmmssllmmllsssmm", "mmmmmsdllssmmmmm", "mmmmmmmssmmmmmmm",
                "mmmmmmmmmmddmmmm", "mmmmmmmmmdllldmm", "smmmmmmmmdlllmdm", "mlmmmmmmmmdmmddm",
                "msslmmmmmmmdddmm", "mmmsslldmmmmmmms", "mmmdlsssllllmmlm", "mmmmdmmmmsssllss"};
            char k = pat[y][x];
            if (k == 's') return kShade;
            if (k == 'l') return kLit;
            if (k == 'd') return kDark;
            return kMid;
        }
        case 1: {  // cave rock: boulders with cracks between, lit from above left
            static const int seeds[5][2] = {{3, 3}, {11, 1}, {8, 8}, {14, 11}, {3, 12}};
            return PlateTone(Plates{seeds, 5}, x, y, 6, true);
        }
        case 2: {  // sandstone bricks, 8 high, staggered, worn
            int row = y / 8, yy = y & 7;
            int xx = (x + row * 8) & 15;
            if (yy == 7 || xx == 15) return kCrack;
            if (yy == 0 || xx == 0) return kLit;
            if (yy == 6 || xx == 14) return kShade;
            // Grain lines in the stone, chips and a crack in one brick.
            if (row == 0 && yy == 3 && (xx > 2 && xx < 8)) return kShade;
            if (row == 1 && yy == 4 && (xx > 7 && xx < 13)) return kShade;
            if (row == 0 && ((xx == 10 && yy == 2) || (xx == 11 && yy == 3) || (xx == 11 && yy == 4) ||
                             (xx == 12 && yy == 5)))
                return kDark;
            if (row == 1 && xx == 4 && yy == 2) return kDark;
            if (row == 1 && xx == 5 && yy == 3) return kLit;
            // The lower course sits a shade deeper.
            if (row == 1 && ((xx + yy) & 1) == 0 && yy >= 4) return kShade;
            return kMid;
        }
        case 3: {  // obsidian: glassy facets with a glint along each
            static const int seeds[4][2] = {{4, 4}, {12, 3}, {8, 11}, {15, 13}};
            Plates p{seeds, 4};
            Tone t = PlateTone(p, x, y, 6, false);
            if (t == kMid || t == kShade) {
                int own = p.Owner(x, y);
                int dx = TorusDelta(x, seeds[own][0]), dy = TorusDelta(y, seeds[own][1]);
                if (dx == dy - 2 && dx > -3 && dx < 2) return kLit;  // the glint
                if (t == kMid && dx + dy < -2) return kMid;
                return kShade;
            }
            return t;
        }
        default: {  // ice: stacked slabs with wavering joints, glints and bubbles
            static const int wobble[16] = {0, 0, 1, 1, 1, 0, 0, 0, -1, -1, 0, 0, 1, 0, 0, 0};
            int yy = Wrap(y - wobble[x], 16);
            int row = yy / 8, r = yy & 7;
            int xx = (x + row * 5) & 15;
            if (r == 7 || xx == 15) return kShade;  // the joint
            if (r == 0 || xx == 0) return kLit;     // its lit lip
            if (r == 6) return kShade;
            if ((xx == 10 && r == 2) || (xx == 4 && r == 4) || (xx == 12 && r == 5)) return kLit;  // bubbles
            int d = xx + r;
            if ((d == 5 || d == 7) && r >= 1 && r <= 4) return kLit;  // the glints
            return kMid;
        }
    }
}

// A buried stone on the 16 x 16 torus, lit from above: a lit upper rim,
// a shaded body, a dark lower rim and a seam of shadow under it. False
// outside the stone.
bool StoneTone(int x, int y, double cx, double cy, double rx, double ry, Tone* t) {
    double dx = TorusDelta(x, int(cx)) - (cx - int(cx)), dy = TorusDelta(y, int(cy)) - (cy - int(cy));
    double u = dx / rx, v = dy / ry;
    double d = u * u + v * v;
    double side = u + 1.5 * v;
    if (d > 1.0) {
        double ou = dx / (rx + 1.0), ov = dy / (ry + 1.0);
        if (ou * ou + ov * ov > 1.0 || side < 0.3) return false;
        *t = kCrack;
        return true;
    }
    *t = side < -0.4 && d > 0.2 ? kLit : side > 0.8 && d > 0.25 ? kDark : kShade;
    return true;
}

// A pebble: a lit pixel over its shadow. False where none lies.
template <size_t N>
bool PebbleTone(const int (&pebbles)[N][2], int x, int y, Tone* t) {
    for (const auto& pb : pebbles) {
        if (pb[0] != x) continue;
        if (pb[1] == y) *t = kLit;
        else if (Wrap(pb[1] + 1, 16) == y) *t = kDark;
        else continue;
        return true;
    }
    return false;
}

// Detail drawn over the interior pattern: what the material holds deeper
// in, placed off the tile's grid and running across its edges so a wide
// field does not read as one stamp repeated.
Tone DetailTone(int style, int x, int y, Tone base) {
    x &= 15;
    y &= 15;
    Tone t = base;
    switch (style) {
        case 0: {  // earth: buried stones, a root, pebbles
            if (StoneTone(x, y, 4.5, 11.5, 3.2, 2.1, &t) || StoneTone(x, y, 13, 3.5, 1.8, 1.4, &t)) return t;
            static const int root[][2] = {{8, 3}, {9, 4}, {10, 5}, {10, 6}, {11, 7}, {9, 6}};
            for (const auto& r : root)
                if (r[0] == x && r[1] == y) return kCrack;
            static const int pebble[][2] = {{1, 2}, {14, 9}, {10, 14}, {2, 6}};
            if (PebbleTone(pebble, x, y, &t)) return t;
            return t;
        }
        case 1: {  // cave rock: a lit mineral vein and hairline cracks
            static const int vein[16] = {2, 3, 3, 4, 5, 5, 6, 7, 7, 8, 9, 9, 10, 11, 11, 12};
            if (y == vein[x] && x % 5 != 4) return kLit;
            if (y == Wrap(vein[x] + 1, 16) && x % 5 != 4) return kShade;
            if ((x == 12 && y >= 1 && y <= 3) || (x == 13 && y == 4) || (x == 2 && y >= 8 && y <= 9) ||
                (x == 1 && y == 10))
                return kCrack;
            return t;
        }
        case 2: {  // bricks: chipped corners, a worn edge, a darker brick
            int row = y / 8, yy = y & 7;
            int xx = (x + row * 8) & 15;
            if (row == 0 && ((xx >= 1 && xx <= 3 && yy == 1) || (xx == 1 && yy == 2))) return kDark;
            if (row == 1 && xx >= 1 && xx <= 2 && yy >= 4 && yy <= 6) return xx == 1 ? kCrack : kDark;
            if (row == 1 && yy == 5 && xx >= 9 && xx <= 12) return kDark;  // worn along its foot
            if (row == 1 && xx >= 8 && xx <= 13 && yy >= 1 && yy <= 4 && t == kMid) return kShade;
            return t;
        }
        case 3: {  // obsidian: a bright seam of glass running through
            if ((x + 2 * y) % 16 == 3 && (y & 3) != 3) return kLit;
            return t;
        }
        default: {  // ice: frozen bubbles and short fractures deep in it
            static const int fracture[][2] = {{3, 2}, {4, 3}, {4, 4}, {5, 5}, {12, 8}, {11, 9}, {11, 10}, {10, 11}};
            for (const auto& f : fracture) {
                if (f[0] == x && f[1] == y) return kCrack;
                if (f[0] == x && f[1] + 1 == y) return kLit;
            }
            static const int bubble[][2] = {{12, 3}, {13, 12}, {4, 12}, {1, 7}};
            for (const auto& b : bubble) {
                int dx = TorusDelta(x, b[0]), dy = TorusDelta(y, b[1]);
                if (dx == 0 && dy == 0) return kLit;
                if ((dx == 1 && dy == 0) || (dx == 0 && dy == 1)) return kDark;
            }
            return t;
        }
    }
}

// A scatter value in 0..15 per pixel of the 16 x 16 torus, without the
// regular grid an ordered dither shows across a wide field.
int Grain(int x, int y, int seed) {
    uint32_t h = uint32_t(x & 15) * 73856093u ^ uint32_t(y & 15) * 19349663u ^ uint32_t(seed) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return int(h & 15);
}

// A smooth value on the 16 x 16 torus, 0..15: the grain of a 4-pixel
// lattice blended across each cell, so patches are soft and have no edge
// that lines up with the tile.
int Blotch(int x, int y, int seed) {
    int fx = x & 3, fy = y & 3, i = (x & 15) >> 2, j = (y & 15) >> 2;
    auto at = [seed](int u, int v) { return Grain((u & 3) * 4 + 1, (v & 3) * 4 + 3, seed); };
    int sum = at(i, j) * (4 - fx) * (4 - fy) + at(i + 1, j) * fx * (4 - fy) + at(i, j + 1) * (4 - fx) * fy +
              at(i + 1, j + 1) * fx * fy;
    return sum / 16;
}

// Soft patches of shade and mid tone with a scatter of grain at their
// edges; a rare dark fleck. Low contrast: deep fill, not a pattern.
Tone MottleTone(int x, int y, int seed) {
    int v = Blotch(x, y, seed) + (Grain(x, y, seed + 20) - 8) / 3;
    if (v > 10) return kMid;
    if (v < 2 && Grain(x, y, seed + 21) < 8) return kDark;
    return kShade;
}

// The bedrock under a style's surface layer, periodic in 16 like the rest:
// a material of its own with what it holds (stones and a bed of clay in
// earth, rubble with an ore vein and crystals in rock, masonry of mixed
// blocks, a bone in the night's glass, bubble strings in ice), placed
// off the tile's grid and a step darker and flatter than the surface, so
// the lit top and the sprites keep the eye.
Tone DeepTone(int style, int x, int y) {
    x &= 15;
    y &= 15;
    Tone t = kMid;
    switch (style) {
        case 0: {  // earth: mottled clay, buried stones of three sizes, pebbles
            // The stones sit off any row or column, so a field of them reads
            // as scattered rather than stacked.
            if (StoneTone(x, y, 4.5, 3.5, 3.0, 1.9, &t) || StoneTone(x, y, 12.5, 11.5, 2.2, 1.5, &t) ||
                StoneTone(x, y, 10.5, 5.5, 1.2, 0.9, &t))
                return t == kCrack ? kDark : t == kDark ? kShade : kMid;  // faint: a tone above the clay
            static const int pebble[][2] = {{14, 7}, {1, 10}, {7, 14}, {8, 9}};
            if (PebbleTone(pebble, x, y, &t)) return t;
            // Damp and dry patches of clay, soft-edged, no line to follow.
            return MottleTone(x, y, 1);
        }
        case kAutumnStyle: {  // loam: leaf mould streaks, flint nodules, a root
            // Flints: small angular nodules, pale (the find) with a dark rind.
            static const char* flint[2][4] = {{".ff.", "ffff", "cffc", ".cc."}, {"ff..", "fff.", ".ffc", "..c."}};
            static const int flints[2][3] = {{2, 1, 0}, {10, 9, 1}};
            for (const auto& f : flints) {
                int fx = Wrap(x - f[0], 16), fy = Wrap(y - f[1], 16);
                if (fx < 4 && fy < 4 && flint[f[2]][fy][fx] != '.') return flint[f[2]][fy][fx] == 'f' ? kFind : kCrack;
            }
            // A root thread wanders down across the tile's edges.
            static const int root[16] = {5, 5, 6, 6, 7, 8, 8, 8, 9, 10, 10, 10, 11, 12, 12, 13};
            if (Wrap(x - root[y], 16) == 0 && y != 11 && y != 3) return kCrack;
            // Leaf mould: short dark streaks falling to the right, spread off-grid.
            static const int streak[5][2] = {{6, 4}, {12, 12}, {1, 13}, {10, 1}, {4, 9}};
            for (const auto& k : streak) {
                int dx = Wrap(x - k[0], 16), dy = Wrap(y - k[1], 16);
                if (dx < 4 && dy == dx / 2) return kDark;
            }
            Tone m = MottleTone(x, y, 6);
            return m == kMid && Grain(x, y, 13) < 5 ? kShade : m;
        }
        case 1: {  // cave rock: big blocks of unlike tone, an ore vein, crystals
            // A lone seed owns a big block, the crowded ones break into rubble.
            static const int seeds[6][2] = {{4, 6}, {12, 1}, {14, 6}, {11, 11}, {15, 14}, {8, 15}};
            Plates p{seeds, 6};
            t = PlateTone(p, x, y, 6, false);
            // The vein: glints every other pixel down a slope of two, one
            // short run, so a wide wall does not show it as a hatching.
            int vy = Wrap(2 * x + 3, 16);
            if (y == vy && (x & 1) == 0 && x >= 2 && x <= 8 && t != kCrack) return kFind;
            // A cluster of crystal shards in one block, and a lone shard.
            static const char* cluster[4] = {".f..", ".ff.", "fff.", "ccc."};
            int cx = x - 10, cy = y - 4;
            if (cx >= 0 && cx < 4 && cy >= 0 && cy < 4 && cluster[cy][cx] != '.')
                return cluster[cy][cx] == 'f' ? kFind : kCrack;
            if (x == 5 && (y == 13 || y == 14)) return kFind;
            if (x == 5 && y == 15) return kCrack;
            // Each block its own tone: one darker, one grained.
            int own = p.Owner(x, y);
            if ((own == 1 || own == 4) && t == kMid) return kShade;
            if ((own == 1 || own == 4) && t == kShade) return kDark;
            if (own == 0 && t != kCrack && Grain(x, y, 2) < 3) return kDark;
            return t;
        }
        case 2: {  // masonry: blocks of mixed length, each its own tone
            int row = y / 8, yy = y & 7;
            static const int joint[2][2] = {{2, 11}, {7, 7}};
            int a = Wrap(x - joint[row][0], 16), b = Wrap(x - joint[row][1], 16);
            if (yy == 7 || a == 0 || b == 0) return kCrack;
            int brick = a < Wrap(joint[row][1] - joint[row][0], 16) ? 0 : 1;  // which block in the course
            if (yy == 0 || a == 1 || b == 1) return kLit;
            if (yy == 6) return kShade;
            int key = row * 2 + brick;
            // a darker block, a worn one with a crack, a plain one, a pitted one
            if (key == 1) return Grain(x, y, 3) < 3 ? kDark : kShade;
            if (key == 2 && ((x == 12 && yy == 2) || (x == 13 && yy == 3) || (x == 13 && yy == 4))) return kCrack;
            if (key == 3 && Grain(x, y, 4) < 2) return kDark;
            return Grain(x, y, 5) < 2 ? kShade : kMid;
        }
        case 3: {  // the night's ground: glassy facets, a buried bone, a glass seam
            // Both faint: a bone or seam repeated bright in every buried tile
            // would print a grid over the whole mass.
            if ((x + 2 * y) % 16 == 3 && (y & 3) != 3 && x > 4) return kMid;
            // The bone lies aslant, its knobbed ends shadowed underneath.
            static const char* bone[6] = {"f.......", ".ff.....", "f.fff...", "..cfff.f", "....cff.", ".....c.f"};
            int bx = x - 6, by = y - 8;
            if (bx >= 0 && bx < 8 && by >= 0 && by < 6 && bone[by][bx] != '.')
                return bone[by][bx] == 'f' ? kMid : kCrack;
            static const int seeds[4][2] = {{4, 4}, {12, 3}, {8, 11}, {15, 13}};
            Tone f = PlateTone(Plates{seeds, 4}, x, y, 6, true);
            return f == kLit ? kMid : f == kMid ? kShade : f;
        }
        default: {  // ice: clear and milky depths, frozen strata, fractures, bubbles
            // Fractures: short aslant segments that cross the tile's edges,
            // frosted along the line; only the deepest, white where it starts,
            // casts a shadow, so the cracks do not stamp a motif.
            static const int cracks[3][4] = {{1, 2, 6, 9}, {10, 5, 15, 2}, {12, 10, 18, 13}};
            for (const auto& k : cracks) {
                int n = std::max(std::abs(k[2] - k[0]), std::abs(k[3] - k[1]));
                for (int i = 0; i <= n; ++i) {
                    int cx = k[0] + (k[2] - k[0]) * i / n, cy = k[1] + (k[3] - k[1]) * i / n;
                    if (Wrap(cx, 16) == x && Wrap(cy, 16) == y) return &k == &cracks[0] && i < 3 ? kLit : kMid;
                    if (Wrap(cx, 16) == x && Wrap(cy + 1, 16) == y && &k == &cracks[0]) t = kCrack;
                }
            }
            if (t == kCrack) return t;
            // Air frozen in: a few bubbles, none sharing a row or column.
            static const int bubble[2][2] = {{5, 6}, {13, 12}};
            for (const auto& b : bubble)
                if (b[0] == x && b[1] == y) return kFind;
            // Strata: faint wavy layers, broken, only in the milky ice.
            static const int wave[16] = {0, 0, 1, 1, 1, 0, 0, 0, -1, -1, -1, 0, 0, 1, 0, 0};
            int milk = Blotch(x, y, 15) + (Grain(x, y, 16) - 8) / 4;
            if (Wrap(y + wave[x], 8) == 3 && milk > 8) return kMid;
            // Milky ice, with pools of clear ice seen deeper and darker.
            return milk > 4 ? kShade : kDark;
        }
    }
}

// A colour drawn toward the grey of its own brightness by t.
Rgb Desaturate(Rgb v, double t) {
    int l = (v.r * 30 + v.g * 59 + v.b * 11) / 100;
    return Mix(v, Rgb{uint8_t(l), uint8_t(l), uint8_t(l)}, t);
}

// A tone's colour; deep in the mass the tones sit darker and closer
// together, so the mass recedes and the lit surface and sprites stand out.
Rgb ToneColour(Tone t, bool deep, const GroundColours& g) {
    const Rgb tones[5] = {Mix(g.out, g.dark, 0.45), g.dark, Mix(g.dark, g.mid, 0.5), g.mid, g.light};
    const Rgb deepTones[5] = {Mix(g.out, g.dark, 0.35), Mix(g.out, g.dark, 0.8), Mix(g.dark, g.mid, 0.3),
                              Mix(g.dark, g.mid, 0.55), Mix(g.mid, g.light, 0.05)};
    if (t == kFind) return Mix(g.mid, g.find, 0.5);
    return deep ? deepTones[t] : tones[t];
}

// Timber for the harbour's piers: the palette's own tones drawn toward a
// weathered brown, so grey stone and sandstone harbours each get their wood.
struct Timber {
    Rgb out, dark, mid, light, plank, plankLit, weed;
    explicit Timber(const GroundColours& g) {
        const Rgb brown{0x5a, 0x3a, 0x20}, weedGreen{0x2e, 0x4a, 0x2a};
        out = Mix(g.out, brown, 0.2);
        dark = Mix(Mix(g.out, g.dark, 0.5), brown, 0.4);
        mid = Mix(g.dark, brown, 0.4);
        light = Mix(g.mid, brown, 0.45);
        plank = Mix(g.mid, brown, 0.35);
        plankLit = Mix(g.light, brown, 0.3);
        weed = Mix(g.dark, weedGreen, 0.6);
    }
};

// The deck's planks in the top six rows of any harbour tile with open air
// above: a lit edge, grain, butt joints with their nails, a shadow gap.
void DrawPlanks(Canvas& c, int ox, int oy, const Timber& w) {
    for (int x = 0; x < 16; ++x) {
        bool joint = x == 10;
        bool nail = x == 9 || x == 11 || x == 2;
        SetPixel(c, ox + x, oy, w.out);
        SetPixel(c, ox + x, oy + 1, joint ? w.out : w.plankLit);
        SetPixel(c, ox + x, oy + 2, joint ? w.out : nail ? w.dark : w.plank);
        SetPixel(c, ox + x, oy + 3, joint ? w.out : (x == 4 || x == 5 || x == 14) ? w.light : w.plank);
        SetPixel(c, ox + x, oy + 4, joint ? w.out : w.light);
        SetPixel(c, ox + x, oy + 5, w.out);
    }
}

// The bolted beam under the planks, rows 6 to 12.
void DrawBeam(Canvas& c, int ox, int oy, const Timber& w) {
    for (int y = 6; y <= 12; ++y)
        for (int x = 0; x < 16; ++x) {
            Rgb v = y == 6 ? w.light : y == 11 ? w.dark : y == 12 ? w.out : (y == 9 && x % 7 != 3) ? w.dark : w.mid;
            if (y == 8 && (x == 3 || x == 12)) v = w.out;  // bolts
            if (y == 7 && (x == 3 || x == 12)) v = w.plankLit;
            SetPixel(c, ox + x, oy + y, v);
        }
}

// A harbour tile with air under it: a one-row deck of planks on a beam
// (with its end grain where a side is open), air below the beam.
void DrawDeckTile(Canvas& c, int ox, int oy, bool left, bool right, const Timber& w) {
    DrawPlanks(c, ox, oy, w);
    DrawBeam(c, ox, oy, w);
    for (int y = 13; y < 16; ++y)
        for (int x = 0; x < 16; ++x) SetPixel(c, ox + x, oy + y, Rgb{});
    // Open ends: the planks stop square, the beam shows its end grain.
    for (int side = 0; side < 2; ++side) {
        if (side == 0 ? left : right) continue;
        int x0 = side == 0 ? 0 : 15, x1 = side == 0 ? 1 : 14;
        for (int y = 0; y < 13; ++y) SetPixel(c, ox + x0, oy + y, w.out);
        for (int y = 6; y < 12; ++y) SetPixel(c, ox + x1, oy + y, y == 8 ? w.mid : w.dark);
        SetPixel(c, ox + x0, oy, Rgb{});
        SetPixel(c, ox + x0, oy + 12, Rgb{});
    }
}

// A one-cell-wide harbour column: a round wooden piling with an iron band,
// weed and a dark wet stain over its lower part; its top carries a cap, an
// end hanging over the water is worn to a blunt point.
void DrawPilingTile(Canvas& c, int ox, int oy, bool up, bool down, const Timber& w) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            Rgb v{};
            if (x >= 4 && x <= 11) {
                bool wet = y >= 9 && Grain(x, y, 8) < 3 + (y - 9);
                if (x == 4 || x == 11) v = w.out;
                else if (x == 5) v = w.light;
                else if (x >= 9) v = w.dark;
                else v = (x == 7 && y % 5 != 2) ? w.dark : w.mid;  // grain
                if (x > 4 && x < 11 && wet) v = (x + y) % 3 == 0 ? w.weed : w.out;
                if (y == 2 || y == 3) v = x == 4 || x == 11 ? w.out : y == 2 ? w.plankLit : w.dark;  // the band
            }
            SetPixel(c, ox + x, oy + y, v);
        }
    if (!up) {  // the cap: a wider block of planking on top
        for (int y = 0; y < 6; ++y)
            for (int x = 2; x <= 13; ++x) {
                bool edge = x == 2 || x == 13 || y == 0 || y == 5;
                Rgb v = edge ? w.out : y == 1 ? w.plankLit : y == 4 ? w.light : w.plank;
                if ((x == 2 || x == 13) && (y == 0 || y == 5)) v = Rgb{};
                SetPixel(c, ox + x, oy + y, v);
            }
    }
    if (!down) {  // the worn end
        for (int y = 12; y < 16; ++y)
            for (int x = 4; x <= 11; ++x) {
                int inset = y - 12;
                bool in = x >= 4 + inset && x <= 11 - inset && y < 15;
                bool rim = in && (x == 4 + inset || x == 11 - inset || y == 14);
                SetPixel(c, ox + x, oy + y, !in ? Rgb{} : rim ? w.out : w.dark);
            }
    }
}

// Rows cut away from an open underside, per column, for each style.
const int kUndersideCut[7][16] = {
    {0, 1, 1, 0, 0, 0, 1, 2, 1, 0, 0, 1, 1, 0, 0, 1},
    {2, 2, 1, 0, 1, 2, 2, 2, 2, 1, 0, 0, 1, 2, 2, 2},
    {0},
    {0, 1, 2, 1, 0, 1, 2, 3, 2, 1, 0, 1, 2, 1, 0, 1},
    {3, 3, 1, 0, 1, 3, 3, 3, 2, 0, 2, 3, 3, 1, 0, 2},
    {0},
    {1, 1, 0, 0, 1, 2, 1, 0, 0, 0, 1, 1, 2, 1, 0, 0},
};


// Deep crypt ashlar: three courses of unlike height (6, 5 and 5 rows),
// each cut into blocks of its own lengths, so no joint lines up with the
// tile's edge or with the course above; each block its own tone, two
// chipped at a corner, the long one split by a crack. Bevels are soft:
// the mass recedes behind the capstones.
Tone CryptDeepTone(int x, int y) {
    static const int courseTop[4] = {0, 6, 11, 16};
    static const int joints[3][3] = {{2, 11, -1}, {6, -1, -1}, {3, 8, 13}};
    int course = y < 6 ? 0 : y < 11 ? 1 : 2;
    int top = courseTop[course], bottom = courseTop[course + 1] - 1;
    // The block: counted from the last joint at or left of x, on the torus.
    int since = 16, block = 0;
    for (int k = 0; k < 3 && joints[course][k] >= 0; ++k) {
        int d = Wrap(x - joints[course][k], 16);
        if (d < since) {
            since = d;
            block = k;
        }
    }
    if (y == bottom || since == 0) return kCrack;
    int key = course * 3 + block, yy = y - top;
    // Chipped corners: the upper left of two blocks is knocked off.
    if ((key == 0 || key == 7) && since + yy <= 2) return since + yy == 2 ? kDark : kCrack;
    // A crack down the long block, and bone ends in its niche.
    if (key == 3 && ((since == 9 && yy == 1) || (since == 10 && (yy == 2 || yy == 3)))) return kCrack;
    if (yy == 0 || since == 1) return kMid;  // a worn upper and left bevel
    if (y == bottom - 1 && Grain(x, y, 12) < 9) return kDark;
    // Each block its own face: pale, plain, dark, pitted.
    static const Tone face[9] = {kShade, kMid, kShade, kShade, kDark, kShade, kDark, kShade, kMid};
    Tone f = face[key];
    int g = Grain(x, y, 11);
    if (f == kMid) return g < 6 ? kShade : kMid;
    if (f == kDark) return g < 10 ? kDark : kShade;
    return g < 2 ? kDark : g > 14 ? kMid : kShade;
}

// Crypt ashlar under a capstone: blocks 16 wide, 8 high, staggered by
// half, each course bevelled (a lit upper lip, a shaded foot), one block
// chipped; buried tiles take the deep ashlar.
Tone CryptTone(int x, int y, bool deep) {
    if (deep) return CryptDeepTone(x & 15, y & 15);
    int row = y / 8, yy = y & 7;
    int xx = (x + row * 8) & 15;
    if (yy == 7 || xx == 15) return kCrack;
    if (yy == 0 || xx == 0) return kLit;
    if (yy == 6 || xx == 14) return kDark;
    if (row == 1 && ((xx == 3 && yy == 2) || (xx == 4 && yy == 3) || (xx == 4 && yy == 4))) return kCrack;
    if (row == 0 && xx >= 9 && xx <= 12 && yy == 5) return kDark;  // a worn foot
    return Grain(x, y, 10) < 3 ? kShade : kMid;
}

// The inside of a mass, away from its open sides: nearly flat and a step
// darker than the bedrock, two close tones in soft blotches broken by a
// sparse grain, with no line or motif, so a wide wall of buried tiles reads
// as depth rather than as one stamp repeated. The surface and the rims keep
// the detail and the light.
Rgb InteriorColour(int x, int y, int style, const GroundColours& g) {
    Rgb deepest = Mix(g.out, g.dark, 0.55), body = Mix(g.out, g.dark, 0.7), lift = Mix(g.out, g.dark, 0.82);
    // Obsidian lies under a night sky as dark as its outline: a step lighter,
    // with paler glass in the patches, so a slab does not read as a hole.
    if (style == 3) deepest = Mix(g.dark, g.mid, 0.5), body = Mix(g.dark, g.mid, 0.8), lift = Mix(g.mid, g.light, 0.2);
    // Two blotch fields of unlike phase, so the patches do not sit on one lattice.
    int v = Blotch(x, y, 30 + style) + Blotch(x + 2, y + 1, 40 + style) + (Grain(x, y, 50 + style) - 8) / 2;
    if (v > 20) return lift;
    if (v < 10 && Grain(x, y, 60 + style) < 10) return deepest;
    return body;
}

// How far a pixel of a buried tile lies from the nearest open side.
int DepthFromOpenSide(int x, int y, bool left, bool right, bool down) {
    int d = 16;
    if (!left) d = std::min(d, x);
    if (!right) d = std::min(d, 15 - x);
    if (!down) d = std::min(d, 15 - y);
    return d;
}

void DrawGroundTile(Canvas& c, int ox, int oy, int style, int variant, const GroundColours& g) {
    const int (&cut)[16] = kUndersideCut[style];
    bool right = kVariantSides[variant][0], left = kVariantSides[variant][1];
    bool up = kVariantSides[variant][2], down = kVariantSides[variant][3];
    // Harbour columns are wooden pilings and harbour tiles with air under
    // them a plank deck; thick harbour masses stay masonry (a quay).
    if (style == 2 && !left && !right && (up || down)) {
        DrawPilingTile(c, ox, oy, up, down, Timber(g));
        return;
    }
    if (style == 2 && !up && !down) {
        DrawDeckTile(c, ox, oy, left, right, Timber(g));
        return;
    }
    // Under the surface layer a wavy seam, and below it the bedrock.
    static const int seam[16] = {12, 12, 11, 11, 12, 13, 13, 12, 12, 11, 11, 11, 12, 13, 13, 12};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Deeper in the mass the ground darkens: a tile with ground above is
            // bedrock throughout, a surface tile darkens toward its seam.
            // Bricks are one masonry throughout, darker by whole courses.
            bool bedrock = up || style == 2 || y > seam[x];
            bool deep = up || (style == 2 ? y >= 8 : y > seam[x] || (y >= 9 && (y - 8) * 16 / 7 > Bayer(x, y)));
            // Autumn loam is loam up to its cover, not the meadow's strata.
            Tone tone = style == kCryptStyle                 ? CryptTone(x, y, up)
                        : bedrock || style == kAutumnStyle ? (y == seam[x] && !bedrock ? kCrack : DeepTone(style, x, y))
                        : y == seam[x]                      ? kCrack
                                                            : DetailTone(style, x, y, GroundTone(style, x, y));
            Rgb v = ToneColour(tone, deep, g);
            // Buried tiles calm to a dark, even fill past a rim of bedrock
            // detail along their open sides; the rim ragged, not ruled.
            bool calm = up && DepthFromOpenSide(x, y, left, right, down) > 4 + (Grain(x, y, 70) & 1);
            if (calm) tone = kMid, v = InteriorColour(x, y, style, g);
            // Pale and warm materials (earth, sandstone behind a quay's timber,
            // ice) sink further toward their dark tone deep in the mass; ice
            // and crypt stone also lose colour there (blue-grey depth, grey
            // stone), so the mass is not one flat hue.
            static const double sink[7] = {0.15, 0.0, 0.45, 0.0, 0.4, 0.2, 0.2};
            static const double grey[7] = {0.0, 0.0, 0.0, 0.0, 0.45, 0.3, 0.0};
            if (deep && tone != kFind) v = Desaturate(calm ? v : Mix(v, g.dark, sink[style]), grey[style]);
            // Embers: the seams just under a glowing crust catch its light,
            // fading out a few rows down.
            if (g.glows && !up && tone == kCrack && y >= 5 && y <= 8 + ((x + y) & 1))
                v = y <= 6 ? g.glow : Mix(g.glow, g.dark, 0.45);
            // Shade toward open bottom and right sides, light toward open left.
            if (!down && y >= 13) v = y == 15 ? g.out : g.dark;
            if (!right && x >= 14) v = x == 15 ? g.out : g.dark;
            if (!left && x <= 1) v = x == 0 ? g.out : (y > 1 ? g.light : v);
            if (!up && style != 2) {
                if (y == 0) v = g.out;
                else if (y <= 3 || (y == 4 && ((x * 3 + style) % 5 < 2))) v = (y == 1) ? g.topLight : g.top;
                else if (y == 4 || (y == 5 && (x & 3) == 1)) v = g.dark;
                // a capstone's joint, and the slab's shaded lower lip
                if (style == kCryptStyle && y >= 1 && y <= 4) {
                    if (x == 10) v = g.out;
                    else if (x == 11 && y > 1) v = g.topLight;
                    else if (y == 4) v = g.dark;
                    else if (y == 3) v = Mix(g.top, g.dark, 0.35);
                }
            }
            SetPixel(c, ox + x, oy + y, v);
        }
    // A quay is decked with the piers' planks and beam, square at its open
    // sides, so a pier's deck runs on unbroken over its posts.
    if (!up && style == 2) {
        Timber w(g);
        DrawPlanks(c, ox, oy, w);
        DrawBeam(c, ox, oy, w);
        for (int y = 0; y < 13; ++y) {
            if (!left) SetPixel(c, ox, oy + y, w.out);
            if (!right) SetPixel(c, ox + 15, oy + y, w.out);
        }
    }
    // The top cover (grass, lichen, crust, snow) spills a little down open
    // sides, so the corner of a ledge reads from afar.
    if (!up && style != 2 && style != kCryptStyle) {
        const int spill[4][2] = {{5, 1}, {6, 1}, {5, 2}, {7, 1}};
        for (const auto& p : spill) {
            int y = p[0];
            if (y == 7 && style != 0 && style != 4) continue;  // long drips for grass and snow
            if (!left) SetPixel(c, ox + p[1], oy + y, y == 7 ? g.topLight : g.top);
            if (!right) SetPixel(c, ox + 15 - p[1], oy + y, y == 7 ? g.topLight : g.top);
        }
    }
    // An open underside is ragged in the style's own way: earth with roots,
    // rock with small stalactites, jagged glass, icicles; brick stays square.
    // The rows cut away per column repeat every 16 pixels, so ledges join.
    if (!down) {
        for (int x = 0; x < 16; ++x) {
            int k = cut[x];
            if (k == 0) continue;
            for (int y = 16 - k; y < 16; ++y) SetPixel(c, ox + x, oy + y, Rgb{});
            SetPixel(c, ox + x, oy + 15 - k, g.out);
            if (15 - k - 1 >= 0 && GetPixel(c, ox + x, oy + 14 - k) != g.out) SetPixel(c, ox + x, oy + 14 - k, g.dark);
        }
        // Tips and roots: the lowest columns end in a lit point or a root.
        for (int x = 1; x < 15; ++x)
            if (style != 2 && cut[x] == 0 && cut[x - 1] > 0 && cut[x + 1] > 0)
                SetPixel(c, ox + x, oy + 14, style == 0 ? g.out : g.light);
    }
    // Round the corners where two open sides meet.
    auto corner = [&](int cx, int cy, int dx, int dy) {
        SetPixel(c, ox + cx, oy + cy, Rgb{});
        SetPixel(c, ox + cx + dx, oy + cy, g.out);
        SetPixel(c, ox + cx, oy + cy + dy, g.out);
    };
    if (!up && !left) corner(0, 0, 1, 1);
    if (!up && !right) corner(15, 0, -1, 1);
    // (where a ragged underside is cut at the corner, the cut shapes it)
    if (!down && !left && cut[0] == 0) corner(0, 15, 1, -1);
    if (!down && !right && cut[15] == 0) corner(15, 15, -1, -1);
}

void DrawBlockTile(Canvas& c, int ox, int oy, const GroundColours& g) {
    // A bevelled block split by a crack from top to bottom with a branch,
    // each crack lit along its lower lip, so it reads as one hit from
    // breaking; pitted here and there, its corners knocked off.
    static const char* const kBlock[16] = {
        ".oooooooooooooo.", "ollllllllolllldo", "olmmmmmmmolmmmdo", "olmmmmmmmolmmmdo",
        "olmdmmmmoolmmmdo", "olmmmmmmolmmmmdo", "olmmmmmoolmmmmdo", "olmmmmmmoolmmmdo",
        "olmmmmmmmoolmmdo", "olmoooommmolmmdo", "olmmllloooolmmdo", "olmmmmmmmmoolmdo",
        "olmdmmmmmmolmmdo", "olmmmmmmmmolmddo", "odddddddddoddddo", ".oooooooooooooo.",
    };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            char k = kBlock[y][x];
            if (k == '.') continue;
            SetPixel(c, ox + x, oy + y, k == 'o' ? g.out : k == 'd' ? g.dark : k == 'l' ? g.light : g.mid);
        }
}

void DrawChunk(Canvas& c, int ox, int oy, int size, const GroundColours& g) {
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            bool cornerCut = (x == 0 || x == size - 1) && (y == 0 || y == size - 1);
            if (cornerCut) continue;
            Rgb v = g.mid;
            if (x == 0 || y == 0 || x == size - 1 || y == size - 1) v = g.out;
            else if (x == 1 || y == 1) v = g.light;
            else if (x == size - 2 || y == size - 2) v = g.dark;
            SetPixel(c, ox + x, oy + y, v);
        }
}

// groundrow ROW STYLE OUT DARK MID LIGHT TOP TOPLIGHT [GLOW]: the 16
// neighbour variants, the breakable block (column 16) and two debris pieces
// (6 x 6 in column 17, 8 x 8 in column 18) for one ground style; GLOW lights
// the seams just under the top cover (embers under a crust).
std::string GroundRow(Canvas& c, Args& a) {
    int row = a.Int(0), style = a.Int(1);
    GroundColours g{a.Colour(2), a.Colour(3), a.Colour(4), a.Colour(5), a.Colour(6), a.Colour(7)};
    if (a.Count() > 8) {
        g.glows = true;
        g.glow = a.Colour(8);
    }
    if (a.Count() > 9) return "groundrow takes at most nine arguments";
    if (!a.error.empty()) return a.error;
    if (style < 0 || style > kAutumnStyle) return "ground style 0..6";
    // The finds' hue: blue crystal in rock, bone at night, air in ice
    // and flint in autumn loam (earth and bricks hold none).
    static const Rgb finds[7] = {{},          {0x5a, 0xa8, 0xd0}, {}, {0xd8, 0xd0, 0xb8}, {0xf0, 0xf8, 0xff},
                                 {0x9a, 0x96, 0x88}, {0xa8, 0x98, 0x84}};
    g.find = finds[style];
    int oy = row * 16;
    for (int v = 0; v < 16; ++v) DrawGroundTile(c, v * 16, oy, style, v, g);
    DrawBlockTile(c, 16 * 16, oy, g);
    DrawChunk(c, 17 * 16, oy, 6, g);
    DrawChunk(c, 18 * 16, oy, 8, g);
    return {};
}

// ---------------------------------------------------------------- explosion

// explosion SIZE SEED WHITE YELLOW ORANGE RED SMOKE SMOKE_DARK: ten frames
// in one row; a flash, a fireball that swells and breaks into smoke puffs.
std::string Explosion(Canvas& c, Args& a) {
    int size = a.Int(0), seed = a.Int(1);
    Rgb white = a.Colour(2), yellow = a.Colour(3), orange = a.Colour(4), red = a.Colour(5), smoke = a.Colour(6),
        smokeDark = a.Colour(7);
    if (!a.error.empty()) return a.error;
    Rng r{uint32_t(seed)};
    struct Puff {
        double ang, dist, rad;
    };
    std::vector<Puff> puffs;
    for (int i = 0; i < 9; ++i) puffs.push_back({r.Unit() * 2 * kPi, 0.3 + r.Unit() * 0.3, 0.22 + r.Unit() * 0.14});
    for (int f = 0; f < 10; ++f) {
        int ox = f * size;
        double half = size / 2.0;
        double grow = std::min(1.0, (f + 1) / 4.0);
        double heat = 1.0 - f / 9.0;  // 1 hot .. 0 cold
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                double dx = (x + 0.5 - half) / half, dy = (y + 0.5 - half) / half;
                double best = 0.0;  // how deep inside any blob, 0..1
                // Central ball shrinks after frame 4 while the puffs drift out.
                double core = 0.7 * grow * (f < 5 ? 1.0 : 1.0 - (f - 4) / 6.0);
                double d0 = sqrt(dx * dx + dy * dy);
                if (core > 0 && d0 < core) best = std::max(best, 1.0 - d0 / core);
                for (const Puff& p : puffs) {
                    double dist = p.dist * (0.4 + 0.6 * grow) + f * 0.03;
                    double pr = p.rad * (0.6 + f * 0.09) * (f > 7 ? 1.0 - (f - 7) * 0.3 : 1.0);
                    double px = cos(p.ang) * dist, py = sin(p.ang) * dist - f * 0.02;
                    double d = sqrt((dx - px) * (dx - px) + (dy - py) * (dy - py));
                    if (pr > 0 && d < pr) best = std::max(best, 1.0 - d / pr);
                }
                if (best <= 0.0) continue;
                double t = best * (0.35 + heat) + (Bayer(x, y) - 7.5) / 100.0;
                Rgb v;
                if (f == 0) v = best > 0.3 ? white : yellow;
                else if (t > 1.05) v = white;
                else if (t > 0.8) v = yellow;
                else if (t > 0.55) v = orange;
                else if (t > 0.35) v = red;
                else if (t > 0.18) v = smoke;
                else v = smokeDark;
                SetPixel(c, ox + x, y, v);
            }
        // Sparks on the early frames.
        if (f >= 1 && f <= 5) {
            Rng sr{uint32_t(seed + f * 31)};
            for (int s = 0; s < 6 + size / 8; ++s) {
                double ang = sr.Unit() * 2 * kPi, d = half * (0.5 + 0.12 * f + sr.Unit() * 0.2);
                int sx = int(half + cos(ang) * d), sy = int(half + sin(ang) * d);
                if (sx >= 0 && sy >= 0 && sx < size && sy < size) SetPixel(c, ox + sx, sy, f < 3 ? white : yellow);
            }
        }
    }
    return {};
}

// --------------------------------------------------------------------- logo

// 5 x 7 capital letters for the game's name and the title lettering.
const std::map<char, const char*>& LogoFont() {
    static const std::map<char, const char*> font = {
        {'A', ".###.#...##...#######...##...##...#"}, {'B', "####.#...#####.#...##...##...#####."},
        {'E', "######....####.#....#....#....#####"}, {'L', "#....#....#....#....#....#....#####"},
        {'O', ".###.#...##...##...##...##...#.###."}, {'Q', ".###.#...##...##...##.#.##..#..##.#"},
        {'R', "####.#...##...#####.#.#..#..#.#...#"}, {'U', "#...##...##...##...##...##...#.###."},
        {' ', "..................................."},
    };
    return font;
}

// logo X Y SCALE TEXT TOP BOTTOM LIGHT OUTLINE SHADOW: big letters with a
// two-tone vertical fill, a highlight row, a thick outline and a drop shadow.
std::string Logo(Canvas& c, Args& a) {
    int x0 = a.Int(0), y0 = a.Int(1), s = a.Int(2);
    if (a.Count() < 9) return "logo X Y SCALE TEXT TOP BOTTOM LIGHT OUTLINE SHADOW";
    std::string text = a.words[3];
    Rgb top = a.Colour(4), bottom = a.Colour(5), light = a.Colour(6), out = a.Colour(7), shadow = a.Colour(8);
    if (!a.error.empty()) return a.error;
    Canvas layer = MakeCanvas(c.width, c.height);
    int pen = x0;
    for (char ch : text) {
        auto it = LogoFont().find(ch == '_' ? ' ' : ch);
        if (it == LogoFont().end()) return std::string("logo has no letter ") + ch;
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx) {
                if (it->second[gy * 5 + gx] != '#') continue;
                for (int j = 0; j < s; ++j)
                    for (int i = 0; i < s; ++i) {
                        int py = gy * s + j;
                        Rgb v = py < 7 * s / 2 ? top : bottom;
                        if (py == 7 * s / 2 && ((i + gx * s) & 1)) v = top;
                        if (j == 0 && (gy == 0 || it->second[(gy - 1) * 5 + gx] != '#')) v = light;
                        SetPixel(layer, pen + gx * s + i, y0 + py, v);
                    }
            }
        pen += 6 * s;
    }
    // Outline of thickness two, then a shadow offset down-right.
    Canvas shape = layer;
    for (int pass = 0; pass < 2; ++pass) {
        Canvas before = layer;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                if (!IsClear(GetPixel(before, x, y))) continue;
                bool near = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (!IsClear(GetPixel(before, x + dx, y + dy))) near = true;
                if (near) SetPixel(layer, x, y, out);
            }
    }
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (!IsClear(GetPixel(layer, x - 3, y - 3)) && IsClear(GetPixel(c, x, y))) SetPixel(c, x, y, shadow);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (!IsClear(GetPixel(layer, x, y))) SetPixel(c, x, y, GetPixel(layer, x, y));
    return {};
}

}  // namespace

std::string RunProcedure(Canvas& c, const std::string& name, const std::vector<std::string>& args,
                         const std::vector<Rgb>& palette, const std::vector<bool>& paletteSet) {
    Args a{args, palette, paletteSet, {}};
    std::string err;
    if (name == "gradient") err = Gradient(c, a);
    else if (name == "ridge") err = Ridge(c, a);
    else if (name == "stars") err = Stars(c, a);
    else if (name == "trees") err = Trees(c, a);
    else if (name == "fence") err = Fence(c, a);
    else if (name == "spikes") err = Spikes(c, a);
    else if (name == "crystals") err = Crystals(c, a);
    else if (name == "waves") err = Waves(c, a);
    else if (name == "columns") err = Columns(c, a);
    else if (name == "lanterns") err = Lanterns(c, a);
    else if (name == "arches") err = Arches(c, a);
    else if (name == "speckle") err = Speckle(c, a);
    else if (name == "checker") err = Checker(c, a);
    else if (name == "rim") err = Rim(c, a);
    else if (name == "groundrow") err = GroundRow(c, a);
    else if (name == "explosion") err = Explosion(c, a);
    else if (name == "logo") err = Logo(c, a);
    else if (IsSceneryProcedure(name)) return RunSceneryProcedure(c, name, args, palette, paletteSet);
    else return "unknown procedure " + name;
    if (err.empty() && !a.error.empty()) err = a.error;
    return err.empty() ? err : name + ": " + err;
}

}  // namespace assetc
