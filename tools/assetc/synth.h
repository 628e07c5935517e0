// The synthesiser shared by sound effects and music: band-limited
// oscillators, noise, envelopes, the loudness measure and the text helpers
// of both source languages.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/assetc/assetc.h"

namespace assetc {

constexpr double kPi = 3.14159265358979323846;

enum class Wave { Square, Triangle, Saw, Sine, Noise };

bool ParseWave(const std::string& s, Wave& w);

// PolyBLEP: the residual that turns a naive unit step (a jump of 2) at
// phase 0 into a band-limited one; t is the phase, dt the phase step.
inline double PolyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// PolyBLAMP: the same for a corner at phase 0; scale it by half the jump
// in slope per sample.
inline double PolyBlamp(double t, double dt) {
    if (t < dt) {
        t = t / dt - 1.0;
        return -t * t * t / 3.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt + 1.0;
        return t * t * t / 3.0;
    }
    return 0.0;
}

inline double Wrap01(double t) { return t - floor(t); }

// One band-limited oscillator with its own phase and noise register. Every
// wave is centred on zero: a pulse of any duty has no DC offset.
struct Osc {
    Wave wave = Wave::Square;
    double duty = 0.5;
    double phase = 0.0;
    uint32_t lfsr = 0x7FFF;
    double noiseNow = 1.0, noiseNext = -1.0, noiseJump = 0.0;
    bool shortNoise = false;
    double rate = kSampleRate;  // samples a second it is stepped at

    double NextNoise() {
        // 15-bit shift register like the old sound chips.
        uint32_t bit = ((lfsr >> 0) ^ (lfsr >> (shortNoise ? 6 : 1))) & 1u;
        lfsr = (lfsr >> 1) | (bit << 14);
        return (lfsr & 1u) ? 1.0 : -1.0;
    }

    double Step(double freq) { return Step(freq, duty); }
    double Step(double freq, double pulseDuty) {
        if (wave == Wave::Noise) freq = std::min(freq, 0.5 * rate);
        double dt = freq / rate;
        double v = 0.0;
        if (dt <= 0.0) return 0.0;
        if (dt >= 0.5 && wave != Wave::Noise) {
            // Above half the sample rate nothing of the wave is audible.
            phase = Wrap01(phase + dt);
            return 0.0;
        }
        const double t = phase;
        switch (wave) {
            case Wave::Square: {
                const double d = std::clamp(pulseDuty, 0.02, 0.98);
                v = t < d ? 1.0 : -1.0;
                v += PolyBlep(t, dt) - PolyBlep(Wrap01(t - d), dt);
                v -= 2.0 * d - 1.0;  // a pulse's mean
                break;
            }
            case Wave::Triangle:
                v = t < 0.5 ? 4.0 * t - 1.0 : 3.0 - 4.0 * t;
                v += 4.0 * dt * (PolyBlamp(t, dt) - PolyBlamp(Wrap01(t - 0.5), dt));
                break;
            case Wave::Saw: v = 2.0 * t - 1.0 - PolyBlep(t, dt); break;
            case Wave::Sine: v = sin(2.0 * kPi * t); break;
            case Wave::Noise:
                v = noiseNow;
                if (t < dt) v += 0.5 * noiseJump * PolyBlep(t, dt);
                if (t > 1.0 - dt) v += 0.5 * (noiseNext - noiseNow) * PolyBlep(t, dt);
                break;
        }
        phase += dt;
        if (phase >= 1.0) {
            phase -= 1.0;
            if (wave == Wave::Noise) {
                noiseJump = noiseNext - noiseNow;
                noiseNow = noiseNext;
                noiseNext = NextNoise();
            }
        }
        return v;
    }
};

struct Envelope {
    double a = 0.005, d = 0.05, s = 0.7, r = 0.05;
    // Level at time t for a note held for `held` seconds.
    double Level(double t, double held) const {
        double lv;
        if (t < a) lv = a > 0 ? t / a : 1.0;
        else if (t < a + d) lv = 1.0 - (1.0 - s) * (d > 0 ? (t - a) / d : 1.0);
        else lv = s;
        if (t >= held) {
            // Release from the level reached at note-off.
            double atOff = Level(std::min(held, t), held + 1e9);
            double rt = t - held;
            lv = r > 0 ? atOff * std::max(0.0, 1.0 - rt / r) : 0.0;
        }
        return lv;
    }
};

// A zero-delay state-variable filter, stable at any corner: low, band and
// high outputs at once. `damping` is 1/Q; Tune sets a moving corner.
struct Svf {
    double g = 0, k = 2, ic1 = 0, ic2 = 0, lp = 0, bp = 0, hp = 0;
    Svf() = default;
    Svf(double corner, double q) { Tune(corner, 1 / q); }
    void Tune(double corner, double damping) {
        g = tan(kPi * std::min(corner, 0.45 * kSampleRate) / kSampleRate);
        k = damping;
    }
    void Step(double x) {
        const double a1 = 1 / (1 + g * (g + k)), a2 = g * a1, a3 = g * a2;
        const double v3 = x - ic2, v1 = a1 * ic1 + a2 * v3, v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        lp = v2;
        bp = v1;
        hp = x - k * v1 - v2;
    }
};

// Sets the envelope's a, d, s or r from a key=value pair; false for any
// other key.
bool EnvelopeKey(const std::string& key, double n, Envelope& env);

bool ParseNumber(const std::string& s, double& v);
std::vector<std::string> Lines(const std::string& text);
std::string StripComment(const std::string& l);

// RMS of the loudest 50 ms (windows overlapping by half), over both channels.
double Loudness(const std::vector<double>& l, const std::vector<double>& r);
// Takes out the mean under a raised-cosine window, so the first and last
// sample keep their value (silence stays silence) and the mean becomes 0.
void RemoveMean(std::vector<double>& x);
// Every factor-th sample of `high` after a linear-phase low-pass (a
// Kaiser-windowed sinc: flat to 19 kHz, more than 90 dB down from 22 kHz on),
// centred so the result keeps the timing of the input; n output samples.
std::vector<double> Decimate(const std::vector<double>& high, int factor, size_t n);

// A small stereo room (damped combs into all-passes) added at `mix` over
// l and r, its input without the lows; it runs round the buffer twice, so
// a tune's loop joins, and an effect padded with silence rings out into it.
void Room(double size, double mix, std::vector<double>& l, std::vector<double>& r);
// The same room's left side over a mono signal (an effect).
void RoomMono(double size, double mix, std::vector<double>& x);

// A long stereo hall: the sends (inL, inR) diffused, then ringing in an
// eight-line feedback delay network whose tail falls 60 dB in `seconds`
// (its highs sooner), added over l and r. It runs round the buffer twice,
// so a tune's loop joins.
void Hall(double seconds, const std::vector<double>& inL, const std::vector<double>& inR, std::vector<double>& l,
          std::vector<double>& r);

// A plucked string (Karplus-Strong): a burst of noise, shaped by where it
// is picked, circulating in a delay one period long whose loop filter takes
// off the highs a little on every pass, so the tone mellows as it rings.
struct PluckString {
    std::vector<double> line;
    size_t at = 0;
    double last = 0, decay = 0.998, smooth = 0.5, period = 0;
    // `bright` 0..1: how hard the pick strikes (the burst's top) and how
    // slowly the string dulls; `seed` makes each pluck's noise its own.
    void Pluck(double freq, double bright, uint32_t seed);
    double Step();
};

}  // namespace assetc
