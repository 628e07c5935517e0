// The synthesiser's shared pieces: parsing helpers, the loudness measure,
// DC removal and the decimating low-pass.
#include "tools/assetc/synth.h"

#include <cstdlib>

namespace assetc {

bool ParseWave(const std::string& s, Wave& w) {
    if (s == "square") w = Wave::Square;
    else if (s == "triangle") w = Wave::Triangle;
    else if (s == "saw") w = Wave::Saw;
    else if (s == "sine") w = Wave::Sine;
    else if (s == "noise") w = Wave::Noise;
    else return false;
    return true;
}

bool EnvelopeKey(const std::string& key, double n, Envelope& env) {
    if (key == "a") env.a = n;
    else if (key == "d") env.d = n;
    else if (key == "s") env.s = n;
    else if (key == "r") env.r = n;
    else return false;
    return true;
}

bool ParseNumber(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = strtod(s.c_str(), &end);
    return *end == 0 && std::isfinite(v);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char ch : text) {
        if (ch == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

std::string StripComment(const std::string& l) {
    size_t h = l.find('#');
    return Trim(h == std::string::npos ? l : l.substr(0, h));
}

double Loudness(const std::vector<double>& l, const std::vector<double>& r) {
    const size_t n = l.size(), window = std::min<size_t>(n, kSampleRate / 20);
    double best = 0;
    for (size_t at = 0; at + window <= n; at += std::max<size_t>(1, window / 2)) {
        double s = 0;
        for (size_t i = at; i < at + window; ++i) s += l[i] * l[i] + r[i] * r[i];
        best = std::max(best, sqrt(s / double(2 * window)));
    }
    return std::max(best, 1e-9);
}

void RemoveMean(std::vector<double>& x) {
    const size_t n = x.size();
    if (n < 3) return;
    double sum = 0, wsum = 0;
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) {
        w[i] = 0.5 - 0.5 * cos(2.0 * kPi * double(i) / double(n - 1));
        sum += x[i];
        wsum += w[i];
    }
    const double c = sum / wsum;
    for (size_t i = 0; i < n; ++i) x[i] -= c * w[i];
}

namespace {

double BesselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

}  // namespace

std::vector<double> Decimate(const std::vector<double>& high, int factor, size_t n) {
    std::vector<double> out(n, 0.0);
    if (factor == 1) {
        for (size_t i = 0; i < n && i < high.size(); ++i) out[i] = high[i];
        return out;
    }
    const double rate = double(kSampleRate) * factor, cut = 20500.0 / rate, beta = 9.0;
    const int half = 48 * factor;  // taps each side of the centre
    std::vector<double> h(size_t(2 * half + 1));
    for (int k = -half; k <= half; ++k) {
        const double x = double(k) / half;
        const double sinc = k == 0 ? 2 * cut : sin(2 * kPi * cut * k) / (kPi * k);
        h[size_t(k + half)] = sinc * BesselI0(beta * sqrt(1 - x * x)) / BesselI0(beta);
    }
    double gain = 0;
    for (double v : h) gain += v;
    for (size_t j = 0; j < n; ++j) {
        const long centre = long(j) * factor;
        double acc = 0;
        for (int k = -half; k <= half; ++k) {
            const long i = centre + k;
            if (i >= 0 && i < long(high.size())) acc += h[size_t(k + half)] * high[size_t(i)];
        }
        out[j] = acc / gain;
    }
    return out;
}

namespace {

// One side of the room: the wet signal of `in`, its lows taken out first,
// its delays lengthened by `spread` samples to set it apart from the other
// side. Run round the loop twice like the echo.
std::vector<double> RoomSide(double size, const std::vector<double>& in, size_t spread) {
    static const int kCombs[4] = {1116, 1188, 1277, 1356}, kPasses[2] = {556, 441};
    const double feedback = 0.7 + 0.26 * std::clamp(size, 0.0, 1.0), damp = 0.35;
    const double hp = exp(-2 * kPi * 250.0 / kSampleRate);
    const size_t n = in.size();
    std::vector<double> out(n, 0.0), comb[4], pass[2], combLow(4, 0.0);
    size_t ci[4] = {0, 0, 0, 0}, pi[2] = {0, 0};
    for (size_t c = 0; c < 4; ++c) comb[c].assign(size_t(kCombs[c]) + spread, 0.0);
    for (size_t c = 0; c < 2; ++c) pass[c].assign(size_t(kPasses[c]) + spread, 0.0);
    double prevIn = 0, high = 0;
    for (int lap = 0; lap < 2; ++lap)
        for (size_t i = 0; i < n; ++i) {
            high = hp * (high + in[i] - prevIn);
            prevIn = in[i];
            double acc = 0;
            for (size_t c = 0; c < 4; ++c) {
                double& cell = comb[c][ci[c]];
                combLow[c] = cell * (1 - damp) + combLow[c] * damp;
                acc += cell;
                cell = 0.03 * high + combLow[c] * feedback;
                ci[c] = (ci[c] + 1) % comb[c].size();
            }
            for (size_t c = 0; c < 2; ++c) {
                double& cell = pass[c][pi[c]];
                const double y = cell - acc;
                cell = acc + 0.5 * cell;
                acc = y;
                pi[c] = (pi[c] + 1) % pass[c].size();
            }
            if (lap == 1) out[i] = acc;
        }
    return out;
}

}  // namespace

void Room(double size, double mix, std::vector<double>& l, std::vector<double>& r) {
    if (mix <= 0) return;
    std::vector<double> in(l.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.5 * (l[i] + r[i]);
    const std::vector<double> outL = RoomSide(size, in, 0), outR = RoomSide(size, in, 23);
    for (size_t i = 0; i < in.size(); ++i) {
        l[i] += mix * outL[i];
        r[i] += mix * outR[i];
    }
}

void RoomMono(double size, double mix, std::vector<double>& x) {
    if (mix <= 0) return;
    const std::vector<double> wet = RoomSide(size, x, 0);
    for (size_t i = 0; i < x.size(); ++i) x[i] += mix * wet[i];
}

namespace {

// A Schroeder all-pass of a fixed delay, smearing an attack into a wash.
struct Diffuser {
    std::vector<double> cell;
    size_t at = 0;
    double gain;
    Diffuser(size_t length, double g) : cell(length, 0.0), gain(g) {}
    double Step(double x) {
        const double held = cell[at], y = held - gain * x;
        cell[at] = x + gain * y;
        at = (at + 1) % cell.size();
        return y;
    }
};

}  // namespace

void Hall(double seconds, const std::vector<double>& inL, const std::vector<double>& inR, std::vector<double>& l,
          std::vector<double>& r) {
    constexpr int kLines = 8;
    // Line lengths 33..64 ms with no common factor, so no echo lines up.
    static const size_t kLengths[kLines] = {1447, 1613, 1871, 2053, 2251, 2399, 2617, 2833};
    const size_t n = l.size(), preDelay = kSampleRate / 50;
    std::vector<double> line[kLines];
    double gain[kLines], lowState[kLines] = {};
    size_t at[kLines] = {};
    for (int k = 0; k < kLines; ++k) {
        line[k].assign(kLengths[k], 0.0);
        gain[k] = pow(10.0, -3.0 * double(kLengths[k]) / (kSampleRate * seconds));
    }
    Diffuser diffuse[4] = {{142, 0.7}, {107, 0.7}, {379, 0.6}, {277, 0.6}};
    std::vector<double> pre(preDelay, 0.0);
    size_t preAt = 0;
    // The highs fade about twice as fast as the body; the lows are kept out.
    const double damp = 0.3, hp = exp(-2 * kPi * 180.0 / kSampleRate);
    double prevIn = 0, high = 0;
    for (int lap = 0; lap < 2; ++lap)
        for (size_t i = 0; i < n; ++i) {
            const double x = 0.5 * (inL[i] + inR[i]);
            high = hp * (high + x - prevIn);
            prevIn = x;
            double d = pre[preAt];
            pre[preAt] = high;
            preAt = (preAt + 1) % preDelay;
            for (Diffuser& a : diffuse) d = a.Step(d);
            double v[kLines];
            for (int k = 0; k < kLines; ++k) {
                lowState[k] = (1 - damp) * line[k][at[k]] + damp * lowState[k];
                v[k] = gain[k] * lowState[k];
            }
            // Two outputs from opposite signs of the lines: wide, not mono.
            const double outL = v[0] - v[2] + v[4] - v[6] + 0.5 * (v[1] + v[7]);
            const double outR = v[1] - v[3] + v[5] - v[7] + 0.5 * (v[0] + v[6]);
            // A fast Hadamard transform: every line feeds every other, energy kept.
            for (int span = 1; span < kLines; span *= 2)
                for (int b = 0; b < kLines; b += 2 * span)
                    for (int k = b; k < b + span; ++k) {
                        const double p = v[k], q = v[k + span];
                        v[k] = p + q;
                        v[k + span] = p - q;
                    }
            for (int k = 0; k < kLines; ++k) {
                line[k][at[k]] = v[k] / sqrt(double(kLines)) + (k % 2 ? -d : d);
                at[k] = (at[k] + 1) % kLengths[k];
            }
            if (lap == 1) {
                l[i] += 0.35 * outL;
                r[i] += 0.35 * outR;
            }
        }
}

void PluckString::Pluck(double freq, double bright, uint32_t seed) {
    bright = std::clamp(bright, 0.0, 1.0);
    // The loop filter averages this much of the previous sample: its delay
    // is taken off the line, so the string stays in tune.
    smooth = 0.5 - 0.4 * bright;
    period = std::max(2.0, kSampleRate / freq - smooth);
    line.assign(size_t(ceil(period)) + 2, 0.0);
    last = 0;
    // A bright pick dulls slowly; a low string rings longer in time.
    decay = 0.9965 + 0.003 * bright;
    // The burst: noise through a one-pole low-pass, then the pick's comb
    // (picked a fifth of the way along, that partial and its multiples out).
    const size_t len = size_t(period);
    const double pole = 0.75 - 0.7 * bright;
    std::vector<double> burst(len, 0.0);
    double lowNoise = 0, mean = 0;
    for (size_t i = 0; i < len; ++i) {
        seed = seed * 1664525u + 1013904223u;
        lowNoise = (1 - pole) * (double(int32_t(seed)) / 2147483648.0) + pole * lowNoise;
        burst[i] = lowNoise;
        mean += lowNoise / double(len);
    }
    const size_t pick = std::max<size_t>(1, len / 5);
    double power = 0;
    for (size_t i = 0; i < len; ++i) {
        line[i] = (burst[i] - mean) - (i >= pick ? burst[i - pick] - mean : 0.0);
        power += line[i] * line[i] / double(len);
    }
    // As loud as a sine at the start, however dull the pick.
    for (size_t i = 0; i < len && power > 0; ++i) line[i] *= 0.7 / sqrt(power);
    at = len;  // the first read is the burst's first sample
}

double PluckString::Step() {
    if (line.empty()) return 0;
    // Read one period back with linear interpolation between samples.
    const size_t size = line.size();
    const double back = period;
    const size_t whole = size_t(back);
    const double frac = back - double(whole);
    const double a = line[(at + size - whole) % size], b = line[(at + size - whole - 1) % size];
    const double delayed = a + frac * (b - a);
    const double y = decay * ((1 - smooth) * delayed + smooth * last);
    last = delayed;
    line[at] = y;
    at = (at + 1) % size;
    return y;
}

}  // namespace assetc
