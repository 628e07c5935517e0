// The music's drum kit: kick, snare and its ghost, hats, crash, toms, clap
// and rim, made of the synthesiser's noise and tones, each hit placed in
// the stereo field with a little room of its own.
#include "tools/assetc/drums.h"

#include <cstdio>
#include <cstdlib>

#include "tools/assetc/synth.h"

namespace assetc {

namespace {

// White noise whose register starts from the hit's place in the loop, so
// no two hits of a drum are the same sample for sample.
Osc Noise(size_t at, int salt) {
    Osc o;
    o.wave = Wave::Noise;
    o.lfsr = 1 + uint32_t((at * 2654435761u + unsigned(salt) * 40503u) >> 7) % 0x7FFE;
    return o;
}

// The metal of hats and cymbals: six square tones at the inharmonic ratios
// of the old drum machines, a dense cluster once its lows are taken out.
struct Metal {
    Osc tones[6];
    explicit Metal(double detune) {
        static const double kStart[6] = {0.0, 0.31, 0.57, 0.13, 0.82, 0.44};
        for (int i = 0; i < 6; ++i) {
            tones[i].wave = Wave::Square;
            tones[i].phase = Wrap01(kStart[i] + detune);
        }
    }
    double Step(double pitch) {
        static const double kRatios[6] = {1.0, 1.483, 1.800, 2.546, 2.630, 3.897};
        double sum = 0;
        for (int i = 0; i < 6; ++i) sum += tones[i].Step(pitch * kRatios[i]);
        return sum / 6;
    }
};

// A hit's mono sound put into the loop at `pan`, with the first
// reflections of a small room (`room` their level), darker and later on
// one side than the other, which gives even a centred drum some width.
void Place(std::vector<double>& left, std::vector<double>& right, size_t at, const std::vector<double>& dry,
           double pan, double room, double vol) {
    const size_t n = left.size();
    const double gl = vol * std::min(1.0, 1.0 - pan), gr = vol * std::min(1.0, 1.0 + pan);
    for (size_t i = 0; i < dry.size(); ++i) {
        left[(at + i) % n] += dry[i] * gl;
        right[(at + i) % n] += dry[i] * gr;
    }
    if (room <= 0) return;
    static const struct {
        double ms, gain;
        bool leftSide;
    } kTaps[] = {{7.1, 0.5, true}, {9.4, 0.5, false}, {13.7, 0.36, false}, {16.3, 0.36, true},
                 {23.2, 0.24, false}, {26.9, 0.24, true}, {37.5, 0.14, false}, {41.0, 0.14, true}};
    const double k = exp(-2 * kPi * 4500.0 / kSampleRate);
    std::vector<double> dark(dry.size());
    double y = 0;
    for (size_t i = 0; i < dry.size(); ++i) dark[i] = y = (1 - k) * dry[i] + k * y;
    for (const auto& tap : kTaps) {
        const size_t d = size_t(tap.ms * kSampleRate / 1000);
        std::vector<double>& side = tap.leftSide ? left : right;
        for (size_t i = 0; i < dark.size(); ++i) side[(at + d + i) % n] += dark[i] * tap.gain * room * vol;
    }
}

// A short fade in and out, so a hit starts and stops without a click.
double Edges(size_t i, size_t len, double in, double out) {
    return std::min(1.0, double(i) / in) * std::min(1.0, double(len - i) / out);
}

std::vector<double> Kick(size_t at, const DrumKit& kit) {
    // The boom grows only slowly with a kit's decay: it must not swamp the bass.
    const double ring = sqrt(kit.decay);
    const size_t len = size_t(0.32 * ring * kSampleRate);
    const double base = 47.0 * kit.tone, drive = 1 + 5 * kit.drive;
    Osc body;
    body.wave = Wave::Sine;
    Osc noise = Noise(at, 1);
    Svf beater(3200 * kit.bright, 0.8);
    std::vector<double> x(len);
    for (size_t i = 0; i < len; ++i) {
        const double t = double(i) / kSampleRate;
        // The head's pitch falls from a punch to the boom within 60 ms.
        const double f = base * (1 + 3.0 * exp(-t * 32.0));
        const double env = 0.7 * exp(-t * 11.0 / ring) + 0.3 * exp(-t * 30.0);
        double v = tanh(drive * body.Step(f) * env) / tanh(drive);
        beater.Step(noise.Step(22050));
        v += (0.8 + 0.4 * kit.drive) * beater.bp * exp(-t * 320.0);
        x[i] = 0.72 * v * Edges(i, len, 48, 600);
    }
    return x;
}

// A kit's `top`: two more low-pass stages over a hat, cymbal or snare, so
// its sizzle stops there (24 dB an octave on top of its own filter) and the
// air above is left to the other voices. No corner, no change.
void Darken(std::vector<double>& x, const DrumKit& kit) {
    if (kit.top <= 0) return;
    Svf a(kit.top, 0.7), b(kit.top, 0.7);
    for (double& v : x) {
        a.Step(v);
        b.Step(a.lp);
        v = b.lp;
    }
}

std::vector<double> Snare(size_t at, bool ghost, const DrumKit& kit) {
    const double brush = std::clamp(kit.brush, 0.0, 1.0);
    const size_t len = size_t((ghost ? 0.2 : 0.34) * (1 + 0.4 * brush) * kit.decay * kSampleRate);
    const double f1 = 185.0 * kit.tone, drive = 1 + 2 * kit.drive;
    const double head = (ghost ? 0.35 : 1.0) * (1 - 0.75 * brush), touch = ghost ? 0.3 : 1.0;
    // A brush sweeps in over milliseconds; a stick cracks at once.
    const double rise = ghost ? 0.012 + 0.03 * brush : 0.0005 + 0.01 * brush;
    Osc m1, m2;
    m1.wave = m2.wave = Wave::Sine;
    Osc noise = Noise(at, 2);
    Svf low(1700, 0.7), top(std::min(11000.0, 8200 * kit.bright), 0.7);
    std::vector<double> x(len);
    for (size_t i = 0; i < len; ++i) {
        const double t = double(i) / kSampleRate, bend = 1 + 0.35 * exp(-t * 80.0);
        const double body = head * exp(-t * 24.0 / kit.decay) * (0.6 * m1.Step(f1 * bend) + 0.32 * m2.Step(1.59 * f1 * bend));
        const double n = noise.Step(22050);
        low.Step(n);
        top.Step(low.hp);
        const double snap = (1 - brush) * (0.95 * exp(-t * 45.0) + 0.4 * exp(-t * 18.0 / kit.decay)) +
                            brush * 0.8 * exp(-t * 8.0 / kit.decay);
        const double wires = top.lp * snap * (1 - exp(-t / rise));
        const double crack = (1 - brush) * top.lp * exp(-t * 500.0) * 0.35;
        x[i] = touch * tanh(drive * (body + wires + crack)) / tanh(drive) * Edges(i, len, 12, 400);
    }
    Darken(x, kit);
    return x;
}

// Closed and open hats; `choke` ends an open hat when the next is struck.
std::vector<double> Hat(size_t at, bool open, size_t choke, const DrumKit& kit) {
    const double brush = std::clamp(kit.brush, 0.0, 1.0);
    size_t len = size_t((open ? 0.5 : 0.09) * kit.decay * kSampleRate);
    if (open && choke > 0) len = std::min(len, choke + 300);
    const double decay = (open ? 7.0 : 60.0) / kit.decay;
    Metal metal(double(at % 997) / 997);
    Osc noise = Noise(at, 3);
    // A darker kit takes the hats' band down with their top, softer rather than gone.
    const double cut = 7000 * std::min(1.0, kit.bright);
    Svf low(cut, 0.7), low2(cut, 0.7), top(std::min(10000.0, (open ? 8500 : 8000) * (1 - 0.25 * brush) * kit.bright), 0.6);
    std::vector<double> x(len);
    for (size_t i = 0; i < len; ++i) {
        const double t = double(i) / kSampleRate;
        low.Step(0.8 * metal.Step(410.0) + 0.3 * noise.Step(22050));
        low2.Step(low.hp);
        top.Step(low2.hp);
        const double env = exp(-t * decay) * (1 - exp(-t / (0.0004 + 0.004 * brush)));
        x[i] = (open ? 1.1 : 1.5) * top.lp * env * Edges(i, len, 10, 300);
    }
    Darken(x, kit);
    return x;
}

// A crash: two banks of metal a little apart in pitch, one each side.
void Crash(size_t at, const DrumKit& kit, std::vector<double>& l, std::vector<double>& r) {
    const size_t len = size_t(1.8 * kit.decay * kSampleRate);
    Metal a(0.1), b(0.6);
    Osc na = Noise(at, 4), nb = Noise(at, 5);
    const double cut = 3800 * std::min(1.0, kit.bright);
    Svf lowA(cut, 0.7), lowB(cut, 0.7), lowA2(cut, 0.7), lowB2(cut, 0.7), topA(std::min(10500.0, 8800 * kit.bright), 0.6),
        topB(std::min(10500.0, 8800 * kit.bright), 0.6);
    // Soft cymbals swell in like a mallet roll's last stroke.
    const double rise = kit.bright < 0.85 ? 0.012 : 0.0006;
    l.assign(len, 0);
    r.assign(len, 0);
    for (size_t i = 0; i < len; ++i) {
        const double t = double(i) / kSampleRate;
        lowA.Step(0.7 * a.Step(300.0) + 0.5 * na.Step(22050));
        lowB.Step(0.7 * b.Step(305.1) + 0.5 * nb.Step(22050));
        lowA2.Step(lowA.hp);
        lowB2.Step(lowB.hp);
        topA.Step(lowA2.hp);
        topB.Step(lowB2.hp);
        const double env = (0.55 * exp(-t * 2.2 / kit.decay) + 0.45 * exp(-t * 12.0)) * (1 - exp(-t / rise)) *
                           Edges(i, len, 10, 2000);
        l[i] = 0.6 * (topA.lp * 0.8 + topB.lp * 0.35) * env;
        r[i] = 0.6 * (topB.lp * 0.8 + topA.lp * 0.35) * env;
    }
    Darken(l, kit);
    Darken(r, kit);
}

// Toms from the highest (0) to the floor (3), or kettle drums: a felt
// mallet on a head whose overtones sit near the fifth and the octave.
std::vector<double> Tom(size_t at, int which, const DrumKit& kit) {
    static const double kTom[4] = {170, 132, 104, 80}, kKettle[4] = {147, 123, 110, 92};
    const double kettle = std::clamp(kit.timpani, 0.0, 1.0);
    which = std::clamp(which, 0, 3);
    const size_t len = size_t((0.45 + 1.2 * kettle) * kit.decay * kSampleRate);
    Osc modes[6];
    for (Osc& m : modes) m.wave = Wave::Sine;
    Osc noise = Noise(at, 6);
    Svf stick(3000, 0.8), felt(400, 0.7);
    std::vector<double> x(len);
    for (size_t i = 0; i < len; ++i) {
        const double t = double(i) / kSampleRate;
        const double f = kTom[which] * kit.tone * (1 + 0.45 * exp(-t * 18.0));
        const double drum = modes[0].Step(f) * exp(-t * 7.0 / kit.decay) + 0.2 * modes[1].Step(1.5 * f) * exp(-t * 20.0);
        const double n = noise.Step(22050);
        stick.Step(n);
        felt.Step(n);
        const double g = kKettle[which] * kit.tone * (1 + 0.04 * exp(-t * 30.0));
        static const double kRatio[3] = {1.504, 1.742, 2.0}, kGain[3] = {0.8, 0.3, 0.5}, kDecay[3] = {2.2, 3.5, 3.0};
        double kettleSound = 0.45 * modes[2].Step(g) * exp(-t * 4.0 / kit.decay);
        for (int p = 0; p < 3; ++p)
            kettleSound += kGain[p] * modes[3 + p].Step(g * kRatio[p]) * exp(-t * kDecay[p] / kit.decay);
        kettleSound = 0.55 * kettleSound + felt.lp * exp(-t * 60.0) * 0.6;
        const double toms = drum * 0.9 + stick.bp * exp(-t * 60.0) * 0.3;
        x[i] = ((1 - kettle) * toms + kettle * kettleSound) * Edges(i, len, 20, 800);
    }
    return x;
}

// A clap: four hands a few milliseconds apart and the tail of the last.
std::vector<double> Clap(size_t at, const DrumKit& kit) {
    const size_t len = size_t(0.28 * kit.decay * kSampleRate);
    Osc noise = Noise(at, 7);
    Svf band(1300 * kit.bright, 1.1), air(4000, 0.7);
    std::vector<double> x(len);
    for (size_t i = 0; i < len; ++i) {
        const double t = double(i) / kSampleRate;
        static const double kHands[4] = {0, 0.0085, 0.0185, 0.029};
        double env = 0;
        for (double h : kHands) env = t >= h ? exp(-(t - h) * 300.0) : env;
        if (t >= 0.029) env += 0.6 * exp(-(t - 0.029) * 16.0 / kit.decay);
        const double n = noise.Step(22050);
        band.Step(n);
        air.Step(n);
        x[i] = (1.6 * band.bp + 0.25 * air.hp) * env * Edges(i, len, 10, 400);
    }
    return x;
}

// A rim: a stick across the rim, a wooden knock and its click.
std::vector<double> Rim(size_t at, const DrumKit& kit) {
    const size_t len = size_t(0.07 * kSampleRate);
    Osc knock, ring;
    knock.wave = Wave::Triangle;
    ring.wave = Wave::Sine;
    Osc noise = Noise(at, 8);
    Svf click(3000 * kit.bright, 0.7);
    std::vector<double> x(len);
    for (size_t i = 0; i < len; ++i) {
        const double t = double(i) / kSampleRate;
        click.Step(noise.Step(22050));
        const double v = knock.Step(820 * kit.tone) * exp(-t * 95.0) * 0.7 +
                         ring.Step(1710 * kit.tone) * exp(-t * 140.0) * 0.3 + click.hp * exp(-t * 600.0) * 0.6;
        x[i] = v * Edges(i, len, 8, 200);
    }
    return x;
}

bool NamedKit(const std::string& name, DrumKit& kit) {
    static const struct {
        const char* name;
        DrumKit kit;
    } kKits[] = {
        {"standard", {}},
        {"hard", {1.05, 0.85, 1.1, 0.85, 0, 0}},     // driven, tight, bright
        {"dry", {1.12, 0.55, 0.8, 0.2, 0, 0}},       // short and woody, little room
        {"brush", {0.95, 1.1, 0.75, 0.0, 1, 0}},     // brushes and soft hats
        {"light", {1.12, 0.75, 1.15, 0.2, 0, 0}},    // small, crisp, bright
        {"big", {0.92, 1.35, 1.0, 0.5, 0, 0}},       // deep and roomy
        {"orchestra", {0.9, 1.3, 0.7, 0.0, 0, 1}},   // kettle drums, soft cymbals
    };
    for (const auto& k : kKits)
        if (name == k.name) {
            kit = k.kit;
            return true;
        }
    return false;
}

}  // namespace

bool DrumKitKey(const std::string& key, const std::string& value, DrumKit& kit, std::string& error) {
    if (key == "kit") {
        if (!NamedKit(value, kit)) error = "unknown kit " + value;
        return error.empty();
    }
    static const struct {
        const char* key;
        double DrumKit::*field;
        double lo, hi;
    } kTraits[] = {{"tone", &DrumKit::tone, 0.5, 2},     {"decay", &DrumKit::decay, 0.3, 2},
                   {"bright", &DrumKit::bright, 0.5, 1.5}, {"drive", &DrumKit::drive, 0, 1},
                   {"brush", &DrumKit::brush, 0, 1},     {"timpani", &DrumKit::timpani, 0, 1},
                   {"top", &DrumKit::top, 2000, 16000}};
    for (const auto& trait : kTraits) {
        if (key != trait.key) continue;
        double n;
        if (!ParseNumber(value, n) || n < trait.lo || n > trait.hi) {
            char range[48];
            snprintf(range, sizeof range, " must be a number %g..%g", trait.lo, trait.hi);
            error = key + range;
            return false;
        }
        kit.*trait.field = n;
        return true;
    }
    return false;
}

void RenderDrum(std::vector<double>& left, std::vector<double>& right, size_t at, const DrumHit& hit,
                const DrumKit& kit) {
    const double room = 0.22 * kit.decay;
    switch (hit.kind) {
        case 'k': Place(left, right, at, Kick(at, kit), 0, 0.4 * room, hit.vol); break;
        case 's':
        case 'g': Place(left, right, at, Snare(at, hit.kind == 'g', kit), 0, room, hit.vol); break;
        case 'h':
        case 'o': Place(left, right, at, Hat(at, hit.kind == 'o', hit.choke, kit), 0.3, 0, hit.vol); break;
        case 'c': {
            std::vector<double> l, r;
            Crash(at, kit, l, r);
            const size_t n = left.size();
            for (size_t i = 0; i < l.size(); ++i) {
                left[(at + i) % n] += l[i] * hit.vol;
                right[(at + i) % n] += r[i] * hit.vol;
            }
            break;
        }
        case 't': {
            static const double kPan[4] = {0.45, 0.15, -0.15, -0.45};
            Place(left, right, at, Tom(at, hit.tom, kit), kPan[std::clamp(hit.tom, 0, 3)], room, hit.vol);
            break;
        }
        case 'p': Place(left, right, at, Clap(at, kit), 0, 1.6 * room, hit.vol); break;
        case 'x': Place(left, right, at, Rim(at, kit), 0, room, hit.vol); break;
    }
}

}  // namespace assetc
