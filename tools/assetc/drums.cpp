// The music's drum kit: kick, snare and its ghost, hats, crash, tom, clap
// and rim, made of the synthesiser's noise and tones.
#include "tools/assetc/synth.h"

namespace assetc {

namespace {

// Noise through a one-pole high-pass (cut in Hz), for cymbals and hats.
struct Hiss {
    Osc noise;
    double prevIn = 0, out = 0, k;
    explicit Hiss(double cut) : k(exp(-2 * kPi * cut / kSampleRate)) { noise.wave = Wave::Noise; }
    double Step(double clock) {
        double in = noise.Step(clock);
        out = k * (out + in - prevIn);
        prevIn = in;
        return out;
    }
};

// The metal of hats and cymbals: six square tones at odd ratios, summed
// and taken through two high-passes, with a little noise for air.
struct Metal {
    Osc tones[6];
    Hiss air;
    double prevIn = 0, out1 = 0, prev1 = 0, out2 = 0, k;
    explicit Metal(double cut) : air(cut), k(exp(-2 * kPi * cut / kSampleRate)) {
        for (Osc& o : tones) o.wave = Wave::Square;
    }
    double Step(double pitch) {
        static const double kRatios[6] = {1.0, 1.483, 1.932, 2.546, 2.630, 3.897};
        double in = 0;
        for (int i = 0; i < 6; ++i) in += tones[i].Step(pitch * kRatios[i]);
        in /= 6;
        out1 = k * (out1 + in - prevIn);
        prevIn = in;
        out2 = k * (out2 + out1 - prev1);
        prev1 = out1;
        return 0.8 * out2 + 0.45 * air.Step(22050);
    }
};

// Two one-pole low-passes that take the fizz off the top of a drum: a tune
// heard for minutes keeps its hats and wires clear of the top octave.
struct Soften {
    double out1 = 0, out2 = 0, k;
    explicit Soften(double cut) : k(exp(-2 * kPi * cut / kSampleRate)) {}
    double Step(double x) {
        out1 = (1 - k) * x + k * out1;
        return out2 = (1 - k) * out1 + k * out2;
    }
};

}  // namespace

void RenderDrum(std::vector<double>& buf, size_t at, int kind, double vol) {
    const size_t n = buf.size();
    auto add = [&](size_t i, double v) { buf[(at + i) % n] += v * vol; };
    Osc noise;
    noise.wave = Wave::Noise;
    Osc tone;
    tone.wave = Wave::Sine;
    switch (kind) {
        case 'k': {  // kick: a sine that drops from a punch to a low boom, gently driven, a soft click on top
            Soften click(3000);
            size_t len = size_t(0.32 * kSampleRate);
            for (size_t i = 0; i < len; ++i) {
                double t = double(i) / kSampleRate, f = 46.0 + 150.0 * exp(-t * 38.0);
                double body = tone.Step(f) * (0.7 * exp(-t * 11.0) + 0.3 * exp(-t * 30.0));
                double v = tanh(1.8 * body) / tanh(1.8);
                if (i < 300) v += click.Step(noise.Step(12000)) * 0.5 * (1.0 - i / 300.0);
                add(i, 0.72 * v * std::min(1.0, double(i) / 16.0) * std::min(1.0, double(len - i) / 600.0));
            }
            break;
        }
        case 'g':     // ghost: a snare touched lightly, mostly wires
        case 's': {  // snare: two drum-head tones, a crack and a rattle of wires
            const double touch = kind == 'g' ? 0.28 : 1.0, headGain = kind == 'g' ? 0.4 : 1.0;
            Hiss hiss(1400);
            Soften top(9000);
            Osc head2;
            head2.wave = Wave::Sine;
            size_t len = size_t(0.22 * kSampleRate);
            for (size_t i = 0; i < len; ++i) {
                double t = double(i) / kSampleRate;
                double body = headGain * exp(-t * 26.0) *
                              (tone.Step(185.0 * (1 + 0.3 * exp(-t * 60))) * 0.55 + head2.Step(330.0) * 0.3);
                double wires = top.Step(hiss.Step(22050)) * (0.75 * exp(-t * 17.0) + 0.35 * exp(-t * 70.0));
                add(i, touch * (body + wires) * std::min(1.0, double(i) / 12.0) *
                           std::min(1.0, double(len - i) / 400.0));
            }
            break;
        }
        case 'h':
        case 'o':
        case 'c': {  // closed and open hats, crash: metal of three lengths
            Metal metal(kind == 'c' ? 4000 : 6500);
            Soften top(kind == 'c' ? 7000 : 8500);
            double decay = kind == 'h' ? 55.0 : (kind == 'o' ? 9.0 : 2.6);
            double gain = kind == 'c' ? 0.5 : (kind == 'h' ? 0.7 : 0.55);
            double pitch = kind == 'c' ? 300.0 : 410.0;
            size_t len = size_t((kind == 'h' ? 0.08 : (kind == 'o' ? 0.35 : 1.4)) * kSampleRate);
            for (size_t i = 0; i < len; ++i) {
                double t = double(i) / kSampleRate, fade = std::min(1.0, double(len - i) / 400.0);
                double env = kind == 'c' ? 0.6 * exp(-t * decay) + 0.4 * exp(-t * 14.0) : exp(-t * decay);
                add(i, top.Step(metal.Step(pitch)) * gain * env * fade * std::min(1.0, double(i) / 10.0));
            }
            break;
        }
        case 't': {  // tom: a round tone that bends down, a breath of skin on the hit
            Hiss skin(600);
            size_t len = size_t(0.32 * kSampleRate);
            for (size_t i = 0; i < len; ++i) {
                double t = double(i) / kSampleRate, f = 92.0 + 90.0 * exp(-t * 14.0);
                double v = tone.Step(f) * exp(-t * 8.5) * 0.9 + skin.Step(8000) * exp(-t * 45.0) * 0.15;
                add(i, v * std::min(1.0, double(i) / 20.0) * std::min(1.0, double(len - i) / 600.0));
            }
            break;
        }
        case 'p': {  // clap: three quick bursts and a short tail
            Hiss hiss(1200);
            Soften top(8000);
            size_t len = size_t(0.2 * kSampleRate);
            for (size_t i = 0; i < len; ++i) {
                double t = double(i) / kSampleRate, env;
                if (t < 0.03) env = exp(-fmod(t, 0.01) * 250.0);
                else env = exp(-(t - 0.03) * 18.0);
                add(i, top.Step(hiss.Step(18000)) * env * 1.0 * std::min(1.0, double(i) / 10.0));
            }
            break;
        }
        case 'x': {  // rim: a short wooden knock
            Osc knock;
            knock.wave = Wave::Triangle;
            Hiss hiss(2500);
            Soften top(7000);
            size_t len = size_t(0.05 * kSampleRate);
            for (size_t i = 0; i < len; ++i) {
                double t = double(i) / kSampleRate;
                double v = knock.Step(820) * exp(-t * 90.0) * 0.8 + top.Step(hiss.Step(16000)) * exp(-t * 120.0) * 0.4;
                add(i, v * std::min(1.0, double(i) / 8.0));
            }
            break;
        }
    }
}

}  // namespace assetc
