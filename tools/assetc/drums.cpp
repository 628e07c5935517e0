// The music's drum kit: kick, snare, hats, crash, tom, clap and rim, made
// of the synthesiser's noise and tones.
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

}  // namespace

void RenderDrum(std::vector<double>& buf, size_t at, int kind, double vol) {
    const size_t n = buf.size();
    auto add = [&](size_t i, double v) { buf[(at + i) % n] += v * vol; };
    Osc noise;
    noise.wave = Wave::Noise;
    Osc tone;
    tone.wave = Wave::Sine;
    switch (kind) {
        case 'k': {  // kick: a sine dropping fast, a soft click on top
            Osc body;
            body.wave = Wave::Triangle;
            size_t len = size_t(0.22 * kSampleRate);
            for (size_t i = 0; i < len; ++i) {
                double t = double(i) / kSampleRate, f = 48.0 + 140.0 * exp(-t * 32.0);
                double v = (0.7 * tone.Step(f) + 0.3 * body.Step(f)) * exp(-t * 13.0);
                if (i < 220) v += noise.Step(8000) * 0.25 * (1.0 - i / 220.0);
                add(i, v * std::min(1.0, double(i) / 20.0));
            }
            break;
        }
        case 's': {  // snare: bright noise over a falling body tone
            Hiss hiss(900);
            Osc body;
            body.wave = Wave::Triangle;
            size_t len = size_t(0.18 * kSampleRate);
            for (size_t i = 0; i < len; ++i) {
                double t = double(i) / kSampleRate;
                double v = hiss.Step(16000) * exp(-t * 20.0) * 1.1 + body.Step(200.0 - 70 * t) * exp(-t * 28.0) * 0.5;
                add(i, v * std::min(1.0, double(i) / 20.0));
            }
            break;
        }
        case 'h':
        case 'o':
        case 'c': {  // closed and open hats, crash: high hiss of three lengths
            Hiss hiss(kind == 'c' ? 3500 : 6000);
            double decay = kind == 'h' ? 60.0 : (kind == 'o' ? 11.0 : 3.2);
            double gain = kind == 'c' ? 0.55 : 0.5;
            size_t len = size_t((kind == 'h' ? 0.07 : (kind == 'o' ? 0.3 : 1.2)) * kSampleRate);
            for (size_t i = 0; i < len; ++i) {
                double t = double(i) / kSampleRate, fade = std::min(1.0, double(len - i) / 400.0);
                add(i, hiss.Step(22050) * gain * exp(-t * decay) * fade * std::min(1.0, double(i) / 10.0));
            }
            break;
        }
        case 't': {  // tom: a round tone that bends down
            size_t len = size_t(0.3 * kSampleRate);
            for (size_t i = 0; i < len; ++i) {
                double t = double(i) / kSampleRate, f = 95.0 + 80.0 * exp(-t * 12.0);
                add(i, tone.Step(f) * exp(-t * 9.0) * 0.9 * std::min(1.0, double(i) / 20.0));
            }
            break;
        }
        case 'p': {  // clap: three quick bursts and a short tail
            Hiss hiss(1200);
            size_t len = size_t(0.2 * kSampleRate);
            for (size_t i = 0; i < len; ++i) {
                double t = double(i) / kSampleRate, env;
                if (t < 0.03) env = exp(-fmod(t, 0.01) * 250.0);
                else env = exp(-(t - 0.03) * 18.0);
                add(i, hiss.Step(18000) * env * 0.9 * std::min(1.0, double(i) / 10.0));
            }
            break;
        }
        case 'x': {  // rim: a short wooden knock
            Osc knock;
            knock.wave = Wave::Triangle;
            Hiss hiss(2500);
            size_t len = size_t(0.05 * kSampleRate);
            for (size_t i = 0; i < len; ++i) {
                double t = double(i) / kSampleRate;
                double v = knock.Step(820) * exp(-t * 90.0) * 0.8 + hiss.Step(16000) * exp(-t * 120.0) * 0.4;
                add(i, v * std::min(1.0, double(i) / 8.0));
            }
            break;
        }
    }
}

}  // namespace assetc
