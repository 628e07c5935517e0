// Sound effects (.sfx): voices of the synthesiser with pitch and
// pulse-width sweeps, rendered above the output rate and brought down to
// 44100 Hz, each effect levelled to its place in the level table.
#include "tools/assetc/synth.h"

namespace assetc {

namespace {

constexpr double kButterworthQ = 0.70710678118654752;

struct SfxVoice {
    Wave wave = Wave::Square;
    double duty = 0.5, start = 0.0, len = 0.1, f0 = 440, f1 = -1, vol = 1.0;
    bool expSweep = true;
    Envelope env;
    double vib = 0, depth = 0;
    std::vector<double> arp;
    double step = 0.05;
    bool shortNoise = false;
    double pwm = 0, pwmDepth = 0;  // pulse-width sweep: rate (Hz) and reach
    double cut = 0;                // low-pass corner (Hz), 0: none
    double cutTo = -1, q = kButterworthQ;  // the corner's slide target, its resonance
    double poles = 2;              // the low-pass's slope: 2 (12 dB an octave) or 4 (24: a square kept warm)
    double hp = 0;                 // high-pass corner (Hz), 0: none
    double decay = 0;              // exponential fall after the attack (s), 0: none
    double trem = 0, tremDepth = 0;  // amplitude flutter: rate (Hz) and reach
    double quant = 0;              // pitch steps a second (a stepped, chip-like sweep), 0: smooth
    double bend = 0, bendTime = 0.01;  // a pitch kick: semitones off at the start, falling back in bendtime s
    double fm = 0, index = 0;      // a sine's modulator: its pitch ratio and depth, which fades with the level
    double drive = 0;              // soft saturation: harmonics and weight for a hit, 0: clean
};

// The effect as a whole: a short room it rings in (size and mix, 0..1).
struct SfxRoom {
    double size = 0, mix = 0;
};

// A two-pole low- or high-pass; at the Butterworth Q it rounds a bright
// voice off, higher it rings at its corner (a whirr, a creak, a wah).
struct Filter {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    bool on = false;
    void Set(double cut, double q, double rate, bool high) {
        if (cut <= 0) return;
        on = true;
        const double w = 2 * kPi * std::min(cut, 0.45 * rate) / rate, alpha = sin(w) / (2 * q), c = cos(w);
        const double a0 = 1 + alpha;
        b0 = b2 = (high ? (1 + c) : (1 - c)) / 2 / a0;
        b1 = (high ? -(1 + c) : (1 - c)) / a0;
        a1 = -2 * c / a0;
        a2 = (1 - alpha) / a0;
    }
    double Step(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

// The voice's keys that take one number.
struct NumberKey {
    const char* name;
    double SfxVoice::*field;
};
constexpr NumberKey kNumberKeys[] = {
    {"duty", &SfxVoice::duty},   {"start", &SfxVoice::start},     {"len", &SfxVoice::len},
    {"f", &SfxVoice::f0},        {"to", &SfxVoice::f1},           {"vol", &SfxVoice::vol},
    {"vib", &SfxVoice::vib},     {"depth", &SfxVoice::depth},     {"step", &SfxVoice::step},
    {"pwm", &SfxVoice::pwm},     {"pwmdepth", &SfxVoice::pwmDepth}, {"cut", &SfxVoice::cut},
    {"cutto", &SfxVoice::cutTo}, {"q", &SfxVoice::q},             {"hp", &SfxVoice::hp},
    {"decay", &SfxVoice::decay}, {"trem", &SfxVoice::trem},       {"tremdepth", &SfxVoice::tremDepth},
    {"quant", &SfxVoice::quant}, {"bend", &SfxVoice::bend},         {"bendtime", &SfxVoice::bendTime},
    {"fm", &SfxVoice::fm},       {"index", &SfxVoice::index},       {"drive", &SfxVoice::drive},
    {"poles", &SfxVoice::poles},
};

std::string ParseSfxVoice(const std::vector<std::string>& w, SfxVoice& v) {
    for (size_t i = 1; i < w.size(); ++i) {
        size_t eq = w[i].find('=');
        if (eq == std::string::npos) return "expected key=value, got " + w[i];
        std::string key = w[i].substr(0, eq), val = w[i].substr(eq + 1);
        double n = 0;
        if (key == "wave") {
            if (!ParseWave(val, v.wave)) return "unknown wave " + val;
            continue;
        }
        if (key == "sweep") {
            if (val != "exp" && val != "lin") return "sweep exp|lin";
            v.expSweep = val == "exp";
            continue;
        }
        if (key == "noise") {
            v.shortNoise = val == "short";
            continue;
        }
        if (key == "arp") {
            std::string cur;
            for (char ch : val + ",") {
                if (ch == ',') {
                    if (!ParseNumber(cur, n)) return "arp needs semitones like 0,4,7";
                    v.arp.push_back(n);
                    cur.clear();
                } else {
                    cur += ch;
                }
            }
            continue;
        }
        if (!ParseNumber(val, n)) return "not a number: " + w[i];
        if (EnvelopeKey(key, n, v.env)) continue;
        const NumberKey* k = std::find_if(std::begin(kNumberKeys), std::end(kNumberKeys),
                                          [&](const NumberKey& e) { return key == e.name; });
        if (k == std::end(kNumberKeys)) return "unknown key " + key;
        v.*(k->field) = n;
    }
    if (v.len <= 0 || v.len > 5 || v.start < 0 || v.start > 5) return "start and len must lie in 0..5 s";
    if (v.f0 <= 0 || v.f0 > 40000 || v.f1 > 40000) return "frequency out of range";
    if (v.step <= 0) return "step must be positive";
    if (v.cut < 0 || v.cut > 40000 || v.cutTo > 40000 || v.hp < 0 || v.hp > 40000)
        return "cut, cutto and hp must lie in 0..40000 Hz";
    if (v.cutTo > 0 && v.cut <= 0) return "cutto slides a cut: give cut too";
    if (v.q < 0.3 || v.q > 20) return "q must lie in 0.3..20";
    if (v.poles != 2 && v.poles != 4) return "poles is 2 or 4";
    if (v.poles == 4 && v.cut <= 0) return "poles steepens a cut: give cut too";
    if (v.decay < 0 || v.trem < 0 || v.quant < 0) return "decay, trem and quant cannot be negative";
    if (v.tremDepth < 0 || v.tremDepth > 1) return "tremdepth must lie in 0..1";
    if (fabs(v.bend) > 48 || v.bendTime <= 0) return "bend lies in -48..48 semitones, bendtime over 0";
    if (v.fm < 0 || v.fm > 16 || v.index < 0 || v.index > 20) return "fm lies in 0..16, index in 0..20";
    if (v.fm > 0 && v.wave != Wave::Sine) return "fm modulates a sine";
    if (v.drive < 0 || v.drive > 20) return "drive lies in 0..20";
    return {};
}

// Level of the finished effects (fractions of full scale): an effect at
// 0 dB in the level table has its loudest 50 ms at kEffectLoudness, the
// others that many dB under it; peaks stay clear of full scale, leaving the
// mixer room for the music and several sounds at once. The reference lies
// 1.5 dB over the tunes' loudest 50 ms (kMusicLoudness in music.cpp); the
// effects' bright attacks carry the sounds of every second over a busy tune.
constexpr double kEffectLoudness = 0.2125;
constexpr double kEffectPeak = 0.50;
constexpr const char* kLevelTable = "levels.txt";

// The effect's level in dB from the table `levels.txt` beside its source
// ("NAME DB" lines): an effect missing from a table that exists is refused,
// so none is left at a level nobody chose. No table: 0 dB.
std::string EffectLevel(const std::string& sourcePath, double& db) {
    db = 0;
    const size_t slash = sourcePath.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : sourcePath.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
    const std::string name = file.substr(0, file.find_last_of('.'));
    const std::string table = dir + kLevelTable;
    std::string text;
    if (!ReadTextFile(table, text)) return {};
    int lineNo = 0;
    for (const std::string& raw : Lines(text)) {
        ++lineNo;
        std::vector<std::string> w = SplitWords(StripComment(raw));
        if (w.empty()) continue;
        if (w.size() != 2 || !ParseNumber(w[1], db) || db > 0 || db < -30)
            return table + ":" + std::to_string(lineNo) + ": NAME DB (-30..0)";
        if (w[0] == name) return {};
    }
    return table + ": no level for " + name;
}

std::string ParseSfx(const std::string& sourcePath, std::vector<SfxVoice>& voices, SfxRoom& room) {
    std::string text;
    if (!ReadTextFile(sourcePath, text)) return "cannot read " + sourcePath;
    int lineNo = 0;
    for (const std::string& raw : Lines(text)) {
        ++lineNo;
        std::string l = StripComment(raw);
        if (l.empty()) continue;
        std::vector<std::string> w = SplitWords(l);
        std::string where = sourcePath + ":" + std::to_string(lineNo) + ": ";
        if (w[0] == "room") {
            if (w.size() != 3 || !ParseNumber(w[1], room.size) || !ParseNumber(w[2], room.mix) || room.size < 0 ||
                room.size > 1 || room.mix <= 0 || room.mix > 1)
                return where + "room SIZE MIX, size 0..1, mix over 0 up to 1";
            continue;
        }
        if (w[0] != "voice") return where + "unknown command " + w[0];
        SfxVoice v;
        std::string err = ParseSfxVoice(w, v);
        if (!err.empty()) return where + err;
        voices.push_back(v);
    }
    return voices.empty() ? sourcePath + ": no voice" : std::string();
}

// The voices rendered at `oversample` times the output rate and brought
// down through a steep low-pass: a sweep's upper partials then fold back far
// above hearing instead of into it. n output samples.
std::vector<double> RenderSfx(const std::vector<SfxVoice>& voices, int oversample, size_t n) {
    const double rate = double(kSampleRate) * oversample;
    const size_t nHigh = n * size_t(oversample);
    std::vector<double> out(nHigh, 0.0);
    for (const SfxVoice& v : voices) {
        Osc osc;
        osc.wave = v.wave;
        osc.duty = v.duty;
        osc.shortNoise = v.shortNoise;
        osc.rate = rate;
        Filter lowPass, lowPass2, highPass;  // lowPass2: the second stage of a four-pole slope
        lowPass.Set(v.cut, v.q, rate, false);
        if (v.poles == 4) lowPass2.Set(v.cut, kButterworthQ, rate, false);
        highPass.Set(v.hp, kButterworthQ, rate, true);
        const bool sliding = v.cutTo > 0 && v.cutTo != v.cut;
        size_t s0 = size_t(v.start * kSampleRate) * size_t(oversample), len = size_t(v.len * rate);
        double f1 = v.f1 > 0 ? v.f1 : v.f0, modPhase = 0;
        for (size_t i = 0; i < len && s0 + i < nHigh; ++i) {
            double t = double(i) / rate, u = t / v.len;
            // A stepped sweep holds each pitch for 1/quant s, as old chips did.
            const double tp = v.quant > 0 ? floor(t * v.quant) / v.quant : t, up = tp / v.len;
            double f = v.expSweep ? v.f0 * pow(f1 / v.f0, up) : v.f0 + (f1 - v.f0) * up;
            if (!v.arp.empty()) f *= pow(2.0, v.arp[size_t(t / v.step) % v.arp.size()] / 12.0);
            if (v.vib > 0) f *= 1.0 + v.depth * sin(2 * kPi * v.vib * t);
            if (v.bend != 0) f *= pow(2.0, v.bend / 12.0 * exp(-t / v.bendTime));
            double lv = v.env.Level(t, v.len - v.env.r);
            if (v.decay > 0 && t > v.env.a) lv *= exp(-(t - v.env.a) / v.decay);
            if (v.trem > 0) lv *= 1.0 - v.tremDepth * (0.5 - 0.5 * cos(2 * kPi * v.trem * t));
            if (sliding && i % 8 == 0) {
                const double corner = v.cut * pow(v.cutTo / v.cut, u);
                lowPass.Set(corner, v.q, rate, false);
                if (lowPass2.on) lowPass2.Set(corner, kButterworthQ, rate, false);
            }
            double duty = v.duty + v.pwmDepth * sin(2 * kPi * v.pwm * t);
            const double carrier = osc.phase;
            double x = osc.Step(f, duty);
            if (v.fm > 0) {
                // The carrier's phase pushed by the modulator: partials that
                // ring on the strike and mellow as the note fades.
                x = sin(2 * kPi * carrier + v.index * lv * sin(2 * kPi * modPhase));
                modPhase = Wrap01(modPhase + f * v.fm / rate);
            }
            x *= lv;
            if (v.drive > 0) x = tanh(v.drive * x) / tanh(v.drive);
            x *= v.vol;
            if (lowPass.on) x = lowPass.Step(x);
            if (lowPass2.on) x = lowPass2.Step(x);
            if (highPass.on) x = highPass.Step(x);
            out[s0 + i] += x;
        }
    }
    return Decimate(out, oversample, n);
}

}  // namespace

std::string CompileSound(const std::string& sourcePath, std::vector<int16_t>& samples, int oversample) {
    std::vector<SfxVoice> voices;
    SfxRoom room;
    std::string err = ParseSfx(sourcePath, voices, room);
    double db = 0;
    if (err.empty()) err = EffectLevel(sourcePath, db);
    if (!err.empty()) return err;
    if (oversample < 1 || oversample > kMaxOversample) return "oversampling 1.." + std::to_string(kMaxOversample);
    double total = 0;
    for (const SfxVoice& v : voices) total = std::max(total, v.start + v.len);
    // A room's tail: long enough to die away before it would wrap round.
    const double tail = room.mix > 0 ? 0.45 + 0.6 * room.size : 0.0;
    size_t n = size_t(ceil(total * kSampleRate)) + 1, dry = n;
    n += size_t(tail * kSampleRate);
    std::vector<double> mix = RenderSfx(voices, oversample, dry);
    mix.resize(n, 0.0);
    RoomMono(room.size, room.mix, mix);
    // Fade the last two milliseconds to silence, so no effect ends on a click.
    size_t fade = std::min<size_t>(n, kSampleRate / 500);
    for (size_t i = 0; i < fade; ++i) mix[n - 1 - i] *= 0.5 - 0.5 * cos(kPi * double(i) / double(fade));
    mix[0] = 0.0;
    RemoveMean(mix);
    // Level: the loudest 50 ms at the table's place under the reference,
    // whether it is a thin beep or a dense noise burst, and no peak near
    // full scale.
    double peak = 0;
    for (double s : mix) peak = std::max(peak, fabs(s));
    if (peak <= 0) return sourcePath + ": silent";
    const double target = kEffectLoudness * pow(10.0, db / 20.0);
    double scale = std::min(kEffectPeak / peak, target / Loudness(mix, mix));
    samples.resize(n);
    for (size_t i = 0; i < n; ++i) samples[i] = int16_t(lround(std::clamp(mix[i] * scale, -1.0, 1.0) * 32767.0));
    return {};
}

}  // namespace assetc
