// Music (.mus): MML voices and drums rendered at 44100 Hz.
//
// A piece of music loops as a whole: note tails that run past its end are
// mixed back onto its start, and the file starts at a quiet point of that
// circle, so its last sample meets its first.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

#include "tools/assetc/drums.h"
#include "tools/assetc/synth.h"

namespace assetc {

namespace {

// The loudest 50 ms of every tune are alike; peaks stay well under full
// scale, leaving room for the effects over them: 1.5 dB under the loudest
// effects' (kEffectLoudness in sfx.cpp), so the sounds of play still stand
// on top. Level and ceiling move together, so a master level change scales
// every tune alike and leaves the limiter's work as it was.
constexpr double kMusicMaster = 1.334;  // +2.5 dB over the former level
constexpr double kMusicLoudness = 0.1345 * kMusicMaster;
constexpr double kMusicPeak = 0.354 * kMusicMaster;
constexpr double kMusicLimit = 1.6;  // at most 4 dB of peaks limited

struct MusicVoice {
    std::string name;
    Wave wave = Wave::Square;
    bool drums = false;
    double duty = 0.5, vol = 0.3, pan = 0.0, gate = 0.9;
    Envelope env;
    double vib = 0, depth = 0, vibDelay = 0.15;
    double echo = 0, echoBeats = 0.75;
    double detune = 0;  // cents, a second oscillator for a chorus
    // How far the two oscillators part to the sides (0 centred, 1 one each
    // side): apart they beat only between the ears, not in either channel,
    // so the chorus costs the tune no loudness.
    double spread = 0;
    double pwm = 0, pwmDepth = 0;  // pulse-width sweep: rate (Hz) and reach
    // A soft two-pole low-pass per note: its corner (Hz, 0 = open), a lift
    // at the attack that falls away over cutDecay seconds, and resonance.
    double cut = 0, cutEnv = 0, cutDecay = 0.15, res = 0;
    DrumKit kit;  // a drum voice's kit
    // Oscillators spread evenly over 0..detune cents, alternating sides (2
    // when only detune is set): a thick section or ensemble.
    int unison = 0;
    // Noise through a band-pass over the note's upper partials: a burst at
    // each attack (chiff, falling over chifftime s) and a steady breath.
    double chiff = 0, chiffTime = 0.02, breath = 0;
    // A sine's modulator (pitch ratio fm) whose depth falls from index over
    // fmdecay seconds to fmsus of it: struck bells, plucks, electric piano.
    double fm = 0, index = 0, fmDecay = 0.2, fmSus = 0;
    double drive = 0;  // soft saturation before the filter: brass and bite
    double sub = 0;    // a sine an octave under the note, for weight
    // A plucked string in place of the wave, picked this bright (0 none).
    double pluck = 0;
    // Each oscillator's pitch wanders this many cents at a slow rate of its
    // own: a string or choir ensemble rather than a chorus that beats evenly.
    double drift = 0;
    double verb = 0;  // how much of the voice is sent to the piece's hall
    // Semitones every note is moved by: a double an octave up or down
    // plays the very macros of the line it doubles.
    double transpose = 0;
    std::string score;
};

struct Note {
    double beat, beats, held;  // start, length in beats, held fraction
    int midi;                  // -1 rest; drums: the letter of the drum
    double vol;
};

struct MmlParser {
    std::string s;
    size_t pos = 0;
    bool drums;
    std::string error;
    int octave = 4;
    double defLen = 1.0;  // beats
    double gate;
    double vol = 1.0;
    double beat = 0.0;
    std::vector<Note> notes;

    MmlParser(const std::string& text, bool isDrums, double g) : s(text), drums(isDrums), gate(g) {}

    bool Digits(int& v) {
        size_t b = pos;
        v = 0;
        while (pos < s.size() && isdigit(static_cast<unsigned char>(s[pos]))) {
            v = v * 10 + (s[pos] - '0');
            if (v > 100000) return false;
            ++pos;
        }
        return pos > b;
    }
    // Length: 4 = a quarter note (one beat); dots add halves.
    double Length() {
        int n;
        double len = defLen;
        if (Digits(n)) {
            if (n <= 0 || n > 96) {
                error = "length must be 1..96";
                return 1;
            }
            len = 4.0 / n;
        }
        double add = len / 2;
        while (pos < s.size() && s[pos] == '.') {
            len += add;
            add /= 2;
            ++pos;
        }
        return len;
    }
    void Parse(int depth) {
        if (depth > 8) {
            error = "repeats nested too deep";
            return;
        }
        while (pos < s.size() && error.empty()) {
            char ch = char(tolower(static_cast<unsigned char>(s[pos])));
            if (ch == ' ' || ch == '\t' || ch == '|') {
                ++pos;
            } else if (ch == '[') {
                ++pos;
                size_t bodyStart = pos;
                // Find the matching bracket, then parse the body n times.
                int level = 1;
                size_t q = pos;
                while (q < s.size() && level > 0) {
                    if (s[q] == '[') ++level;
                    if (s[q] == ']') --level;
                    ++q;
                }
                if (level != 0) {
                    error = "unclosed [";
                    return;
                }
                size_t close = q - 1;
                pos = q;
                int times = 2;
                int t;
                if (Digits(t)) times = t;
                if (times < 1 || times > 64) {
                    error = "repeat count 1..64";
                    return;
                }
                size_t after = pos;
                for (int k = 0; k < times && error.empty(); ++k) {
                    MmlParser sub(s.substr(bodyStart, close - bodyStart), drums, gate);
                    sub.octave = octave;
                    sub.defLen = defLen;
                    sub.vol = vol;
                    sub.beat = beat;
                    sub.Parse(depth + 1);
                    if (!sub.error.empty()) error = sub.error;
                    notes.insert(notes.end(), sub.notes.begin(), sub.notes.end());
                    beat = sub.beat;
                    octave = sub.octave;
                    defLen = sub.defLen;
                    vol = sub.vol;
                    gate = sub.gate;
                }
                pos = after;
            } else if (ch == ']') {
                error = "unmatched ]";
            } else if (ch == 'o' && !drums) {
                ++pos;
                if (!Digits(octave) || octave > 8) error = "octave 0..8";
            } else if (ch == '<') {
                --octave;
                ++pos;
            } else if (ch == '>') {
                ++octave;
                ++pos;
            } else if (ch == 'l') {
                ++pos;
                defLen = Length();
            } else if (ch == 'v') {
                ++pos;
                int v;
                if (!Digits(v) || v > 15) error = "volume 0..15";
                vol = v / 15.0;
            } else if (ch == 'q') {
                ++pos;
                int q;
                if (!Digits(q) || q < 1 || q > 8) error = "gate q1..q8";
                gate = q / 8.0;
            } else if (ch == '^') {
                ++pos;
                double len = Length();
                if (notes.empty()) {
                    error = "^ without a note";
                    return;
                }
                notes.back().beats += len;
                beat += len;
            } else if (ch == 'r') {
                ++pos;
                beat += Length();
            } else if (drums && strchr("ksghoctpx", ch) != nullptr) {
                ++pos;
                double len = Length();
                notes.push_back({beat, len, gate, ch, vol});
                beat += len;
            } else if (!drums && ch >= 'a' && ch <= 'g') {
                static const int semis[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
                int semi = semis[ch - 'a'];
                ++pos;
                while (pos < s.size() && (s[pos] == '+' || s[pos] == '#' || s[pos] == '-')) {
                    semi += s[pos] == '-' ? -1 : 1;
                    ++pos;
                }
                double len = Length();
                notes.push_back({beat, len, gate, 12 * (octave + 1) + semi, vol});
                beat += len;
            } else {
                error = std::string("unexpected '") + s[pos] + "'";
            }
        }
    }
};

// A voice's numeric keys, the member each sets and the range it is held to.
struct VoiceKey {
    const char* key;
    double MusicVoice::*member;
    double lo, hi;
};
constexpr double kAny = 1e300;
const VoiceKey kVoiceKeys[] = {
    {"duty", &MusicVoice::duty, -kAny, kAny},
    {"vol", &MusicVoice::vol, -kAny, kAny},
    {"pan", &MusicVoice::pan, -1, 1},
    {"gate", &MusicVoice::gate, -kAny, kAny},
    {"vib", &MusicVoice::vib, -kAny, kAny},
    {"depth", &MusicVoice::depth, -kAny, kAny},
    {"vibdelay", &MusicVoice::vibDelay, -kAny, kAny},
    {"echo", &MusicVoice::echo, 0, 0.8},
    {"echobeats", &MusicVoice::echoBeats, -kAny, kAny},
    {"detune", &MusicVoice::detune, -kAny, kAny},
    {"spread", &MusicVoice::spread, 0, 1},
    {"pwm", &MusicVoice::pwm, 0, kAny},
    {"pwmdepth", &MusicVoice::pwmDepth, 0, 0.45},
    {"cut", &MusicVoice::cut, 0, 18000},
    {"cutenv", &MusicVoice::cutEnv, 0, 18000},
    {"cutdecay", &MusicVoice::cutDecay, 0.005, kAny},
    {"res", &MusicVoice::res, 0, 0.9},
    {"chiff", &MusicVoice::chiff, 0, 4},
    {"chifftime", &MusicVoice::chiffTime, 0.002, kAny},
    {"breath", &MusicVoice::breath, 0, 1},
    {"fm", &MusicVoice::fm, 0, 16},
    {"index", &MusicVoice::index, 0, 20},
    {"fmdecay", &MusicVoice::fmDecay, 0.002, kAny},
    {"fmsus", &MusicVoice::fmSus, 0, 1},
    {"drive", &MusicVoice::drive, 0, 20},
    {"sub", &MusicVoice::sub, 0, 2},
    {"pluck", &MusicVoice::pluck, 0, 1},
    {"drift", &MusicVoice::drift, 0, 50},
    {"verb", &MusicVoice::verb, 0, 1},
    {"transpose", &MusicVoice::transpose, -36, 36},
};

std::string ParseMusicVoice(const std::vector<std::string>& w, MusicVoice& v) {
    if (w.size() < 3) return "voice NAME WAVE|drums key=value...";
    v.name = w[1];
    if (w[2] == "drums") {
        v.drums = true;
        v.wave = Wave::Noise;
    } else if (!ParseWave(w[2], v.wave)) {
        return "unknown wave " + w[2];
    }
    for (size_t i = 3; i < w.size(); ++i) {
        size_t eq = w[i].find('=');
        std::string kitError;
        if (v.drums && eq != std::string::npos && DrumKitKey(w[i].substr(0, eq), w[i].substr(eq + 1), v.kit, kitError))
            continue;
        if (!kitError.empty()) return kitError;
        double n;
        if (eq == std::string::npos || !ParseNumber(w[i].substr(eq + 1), n)) return "expected key=number: " + w[i];
        std::string key = w[i].substr(0, eq);
        if (key == "unison") {
            v.unison = int(std::clamp(n, 1.0, 7.0));
            continue;
        }
        if (EnvelopeKey(key, n, v.env)) continue;
        const VoiceKey* k = std::find_if(std::begin(kVoiceKeys), std::end(kVoiceKeys),
                                         [&](const VoiceKey& e) { return key == e.key; });
        if (k == std::end(kVoiceKeys)) return "unknown key " + key;
        v.*(k->member) = std::clamp(n, k->lo, k->hi);
    }
    if (v.fm > 0 && v.wave != Wave::Sine) return "fm modulates a sine";
    if (v.fm > 0 && v.pluck > 0) return "a plucked string takes no fm";
    if (v.unison > 1 && v.detune == 0) return "unison needs detune";
    return {};
}

// Replaces every $NAME by the macro's notes (macros may use macros).
std::string ExpandMacros(const std::string& in, const std::map<std::string, std::string>& macros, int depth,
                         std::string& out) {
    if (depth > 8) return "macros nested too deep";
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '$') {
            out += in[i];
            continue;
        }
        size_t j = i + 1;
        while (j < in.size() && (isalnum(static_cast<unsigned char>(in[j])) || in[j] == '_')) ++j;
        std::string name = in.substr(i + 1, j - i - 1);
        auto it = macros.find(name);
        if (it == macros.end()) return "no macro named " + name;
        std::string inner;
        std::string err = ExpandMacros(it->second, macros, depth + 1, inner);
        if (!err.empty()) return err;
        out += " " + inner + " ";
        i = j - 1;
    }
    return {};
}

// The source's tempo and voices, each voice's score with its macros spread.
std::string ParsePiece(const std::string& sourcePath, double& tempo, double room[2], double& hall,
                       std::vector<MusicVoice>& voices) {
    std::string text;
    if (!ReadTextFile(sourcePath, text)) return "cannot read " + sourcePath;
    std::map<std::string, size_t> byName;
    std::map<std::string, std::string> macros;
    int lineNo = 0;
    for (const std::string& raw : Lines(text)) {
        ++lineNo;
        std::string l = StripComment(raw);
        if (l.empty()) continue;
        std::string where = sourcePath + ":" + std::to_string(lineNo) + ": ";
        std::vector<std::string> w = SplitWords(l);
        size_t colon = l.find(':');
        if (w[0] == "tempo") {
            if (w.size() != 2 || !ParseNumber(w[1], tempo) || tempo < 30 || tempo > 300) return where + "tempo 30..300";
        } else if (w[0] == "room") {
            if (w.size() != 3 || !ParseNumber(w[1], room[0]) || !ParseNumber(w[2], room[1]) || room[0] < 0 ||
                room[0] > 1 || room[1] < 0 || room[1] > 1)
                return where + "room SIZE MIX, each 0..1";
        } else if (w[0] == "hall") {
            if (w.size() != 2 || !ParseNumber(w[1], hall) || hall < 0.3 || hall > 8)
                return where + "hall SECONDS, 0.3..8";
        } else if (w[0] == "title") {
            // A name for people reading the source; not rendered.
        } else if (w[0] == "macro") {
            if (w.size() < 3) return where + "macro NAME NOTES";
            macros[w[1]] = l.substr(l.find(w[1], 5) + w[1].size());
        } else if (w[0] == "voice") {
            MusicVoice v;
            std::string err = ParseMusicVoice(w, v);
            if (!err.empty()) return where + err;
            if (byName.count(v.name)) return where + "voice defined twice: " + v.name;
            byName[v.name] = voices.size();
            voices.push_back(v);
        } else if (colon != std::string::npos) {
            std::string name = Trim(l.substr(0, colon));
            auto it = byName.find(name);
            if (it == byName.end()) return where + "no voice named " + name;
            std::string expanded;
            std::string err = ExpandMacros(l.substr(colon + 1), macros, 0, expanded);
            if (!err.empty()) return where + err;
            voices[it->second].score += " " + expanded;
        } else {
            return where + "unknown command " + w[0];
        }
    }
    for (const MusicVoice& v : voices)
        if (v.verb > 0 && hall == 0) return sourcePath + ": voice " + v.name + " sends to a hall the piece lacks";
    return voices.empty() ? sourcePath + ": no voice" : std::string();
}

// The voice's low-pass: the shared filter with its corner moving per
// sample and resonance 0..0.9 (Q 0.5 to about 3).
struct LowPass {
    Svf f;
    double Step(double x, double corner, double res) {
        f.Tune(corner, Damping(res));
        f.Step(x);
        return f.lp;
    }
    static double Damping(double res) { return 2.0 - 1.9 * res; }
};

// A drum voice's hits round the loop: a run of toms walks from the high
// tom down to the floor, an open hat stops when the next hat is struck, and
// hats between the beats are lighter than those on them.
void RenderDrums(const MusicVoice& v, const std::vector<Note>& notes, double secondsPerBeat,
                 std::vector<double>& left, std::vector<double>& right) {
    auto sample = [&](double beat) { return size_t(lround(beat * secondsPerBeat * kSampleRate)); };
    // Toms at most a beat apart are one run, spread over the four toms.
    std::vector<int> tomOf(notes.size(), 1);
    std::vector<size_t> run;
    auto endRun = [&] {
        const double last = std::max<double>(1, double(run.size()) - 1), reach = std::min(3.0, last);
        for (size_t k = 0; k < run.size() && run.size() > 1; ++k) tomOf[run[k]] = int(lround(double(k) * reach / last));
        run.clear();
    };
    for (size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].midi != 't') continue;
        if (!run.empty() && notes[i].beat - notes[run.back()].beat > 1 + 1e-9) endRun();
        run.push_back(i);
    }
    endRun();
    for (size_t i = 0; i < notes.size(); ++i) {
        const Note& note = notes[i];
        DrumHit hit{note.midi, note.vol, tomOf[i]};
        // A drummer leans on the beat: closed hats off it are played lighter.
        const double offBeat = note.beat - floor(note.beat + 1e-6);
        if (note.midi == 'h' && offBeat > 1e-6) hit.vol *= fabs(offBeat - 0.5) < 1e-6 ? 0.8 : 0.62;
        for (size_t j = i + 1; note.midi == 'o' && j < notes.size() && !hit.choke; ++j)
            if (notes[j].midi == 'h' || notes[j].midi == 'o') hit.choke = sample(notes[j].beat) - sample(note.beat);
        RenderDrum(left, right, sample(note.beat), hit, v.kit);
    }
}

// One note's oscillators: their pitch ratios, the side each leans to, and
// the FM modulators' phases.
struct Section {
    std::vector<Osc> osc;
    std::vector<double> ratio, toLeft, toRight, modPhase;
    std::vector<PluckString> strings;  // a plucked voice's, one per oscillator

    explicit Section(const MusicVoice& v) {
        const int count = v.unison > 0 ? v.unison : (v.detune != 0 ? 2 : 1);
        // Each oscillator's weight on its own side and the other, keeping the
        // pair's power as it is centred (0.6 each); more share that power.
        const double norm = 0.6 / sqrt(1 + v.spread * v.spread) * (count > 2 ? sqrt(2.0 / count) : 1.0);
        const double own = norm * (1 + v.spread), cross = norm * (1 - v.spread);
        for (int k = 0; k < count; ++k) {
            Osc o;
            o.wave = v.wave;
            o.duty = v.duty;
            // Staggered start phases, so a section's attack is not one spike.
            o.phase = k < 2 ? 0.0 : Wrap01(0.382 * k);
            osc.push_back(o);
            ratio.push_back(count > 1 ? pow(2.0, v.detune * k / (count - 1) / 1200.0) : 1.0);
            // An odd count keeps its first oscillator in the middle.
            const bool middle = count == 1 || (count % 2 == 1 && k == 0);
            const bool leftSide = (count % 2 == 1 ? k + 1 : k) % 2 == 0;
            toLeft.push_back(count == 1 ? 1.0 : middle ? (own + cross) / 2 : leftSide ? own : cross);
            toRight.push_back(count == 1 ? 1.0 : middle ? (own + cross) / 2 : leftSide ? cross : own);
            modPhase.push_back(0.0);
        }
    }
};

// One voice's notes (or drum hits) round the loop of left.size() samples;
// a spread section writes its right side apart, into a buffer of its own.
void RenderVoice(const MusicVoice& v, const std::vector<Note>& notes, double secondsPerBeat,
                 std::vector<double>& left, std::vector<double>& right) {
    if (v.drums) return RenderDrums(v, notes, secondsPerBeat, left, right);
    const size_t n = left.size();
    uint32_t noise = 0x9E3779B9u;
    const double kDcPole = exp(-2 * kPi * 20.0 / kSampleRate);
    uint32_t pickSeed = 0x2545F491u;
    for (const Note& note : notes) {
        size_t at = size_t(lround(note.beat * secondsPerBeat * kSampleRate));
        double freq = 440.0 * pow(2.0, (note.midi + std::round(v.transpose) - 69) / 12.0);
        double held = note.beats * secondsPerBeat * note.held;
        size_t len = size_t((held + v.env.r) * kSampleRate) + 1;
        Section sec(v);
        LowPass lp, lpRight;
        Svf air, air2;
        double subPhase = 0, dcIn[2] = {0, 0}, dcOut[2] = {0, 0};
        // An accent opens the tone as well as raising it.
        const double bright = 0.4 + 0.6 * std::min(1.0, note.vol);
        const double airCorner = std::clamp(6.0 * freq, 2000.0, 10000.0);
        air.Tune(airCorner, LowPass::Damping(0.75));
        air2.Tune(airCorner, LowPass::Damping(0.5));
        if (v.pluck > 0) {
            // An accent picks harder: brighter, as a louder note opens a filter.
            sec.strings.resize(sec.osc.size());
            for (size_t k = 0; k < sec.osc.size(); ++k) {
                pickSeed = pickSeed * 747796405u + 2891336453u;
                sec.strings[k].Pluck(freq * sec.ratio[k], v.pluck * bright, pickSeed);
            }
        }
        for (size_t i = 0; i < len; ++i) {
            double t = double(i) / kSampleRate;
            double f = freq;
            if (v.vib > 0 && t > v.vibDelay)
                f *= pow(2.0, v.depth / 12.0 * sin(2 * kPi * v.vib * (t - v.vibDelay)));
            double duty = v.duty + v.pwmDepth * sin(2 * kPi * v.pwm * t);
            const double index = v.index * bright * (v.fmSus + (1 - v.fmSus) * exp(-t / v.fmDecay));
            double s = 0, sr = 0;
            for (size_t k = 0; k < sec.osc.size(); ++k) {
                const double carrier = sec.osc[k].phase;
                double fk = f * sec.ratio[k];
                if (v.drift > 0) fk *= pow(2.0, v.drift / 1200 * sin(2 * kPi * (0.21 + 0.13 * double(k)) * t + 1.7 * double(k)));
                double x = v.pluck > 0 ? sec.strings[k].Step() : sec.osc[k].Step(fk, duty);
                if (v.fm > 0) {
                    x = sin(2 * kPi * carrier + index * sin(2 * kPi * sec.modPhase[k]));
                    sec.modPhase[k] = Wrap01(sec.modPhase[k] + fk * v.fm / kSampleRate);
                }
                s += sec.toLeft[k] * x;
                sr += sec.toRight[k] * x;
            }
            if (v.drive > 0) {
                s = tanh(v.drive * s) / tanh(v.drive);
                sr = tanh(v.drive * sr) / tanh(v.drive);
            }
            if (v.sub > 0) {
                const double low = v.sub * sin(2 * kPi * subPhase);
                subPhase = Wrap01(subPhase + 0.5 * f / kSampleRate);
                s += low;
                sr += low;
            }
            const double corner = v.cut + v.cutEnv * bright * exp(-t / v.cutDecay),
                         level = v.env.Level(t, held) * note.vol;
            if (v.cut > 0) {
                s = lp.Step(s, corner, v.res);
                sr = lpRight.Step(sr, corner, v.res);
            }
            s *= level;
            sr *= level;
            if (v.drive > 0) {
                // Saturating a pulse bends it off centre: the DC goes again.
                const double l = s, r = sr;
                s = l - dcIn[0] + kDcPole * dcOut[0];
                sr = r - dcIn[1] + kDcPole * dcOut[1];
                dcIn[0] = l, dcIn[1] = r, dcOut[0] = s, dcOut[1] = sr;
            }
            if (v.chiff > 0 || v.breath > 0) {
                noise = noise * 1664525u + 1013904223u;
                // Two band-passes in a row, so the air stays round its band.
                air.Step(double(int32_t(noise)) / 2147483648.0);
                air2.Step(air.bp);
                const double puff = (v.chiff * note.vol * exp(-t / v.chiffTime) + v.breath * level) * air2.bp;
                s += puff;
                sr += puff;
            }
            left[(at + i) % n] += s;
            if (&right != &left) right[(at + i) % n] += sr;
        }
    }
}

// A voice's echo, its repeats darkening and crossing from side to side
// (the first on the side away from the voice). The delay runs round the
// loop twice, so the echo of the end reaches the start as it will when the
// piece repeats.
void Echo(const MusicVoice& v, double secondsPerBeat, const std::vector<double>& dry, std::vector<double>& wetL,
          std::vector<double>& wetR) {
    const size_t n = dry.size();
    const size_t d = std::max<size_t>(1, size_t(lround(v.echoBeats * secondsPerBeat * kSampleRate)) % n);
    std::vector<double> near(n, 0.0), far(n, 0.0);  // repeats 1, 3, 5... and 2, 4, 6...
    const double k = exp(-2 * kPi * 3500.0 / kSampleRate);
    double tone = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + n - d) % n;
            tone = (1 - k) * (dry[j] + far[j]) + k * tone;
            near[i] = v.echo * tone;
            far[i] = v.echo * near[j];
        }
    // The first repeat leans to the side the voice is not on.
    const double nearL = v.pan > 0 ? 0.85 : 0.35, farL = 1.2 - nearL;
    for (size_t i = 0; i < n; ++i) {
        wetL[i] += near[i] * nearL + far[i] * farL;
        wetR[i] += near[i] * farL + far[i] * nearL;
    }
}

// Pulls the loop's peaks down to `ceiling`: each sample's gain is the
// smallest that any sample within 5 ms of it needs, averaged over the same
// span, so the gain dips smoothly round a drum hit and lets no peak through.
// It runs round the circle, so the join stays as it is.
void LimitPeaks(std::vector<double>& l, std::vector<double>& r, double ceiling) {
    const size_t n = l.size(), w = std::min<size_t>(kSampleRate / 200, n / 2);
    std::vector<double> need(n, 1.0);
    for (size_t i = 0; i < n; ++i) {
        const double a = std::max(fabs(l[i]), fabs(r[i]));
        if (a <= ceiling) continue;
        for (size_t k = 0; k <= 2 * w; ++k) {
            double& m = need[(i + n + k - w) % n];
            m = std::min(m, ceiling / a);
        }
    }
    double sum = 0;
    for (size_t k = 0; k <= 2 * w; ++k) sum += need[(n + k - w) % n];
    for (size_t i = 0; i < n; ++i) {
        const double g = sum / double(2 * w + 1);
        l[i] *= g;
        r[i] *= g;
        sum += need[(i + w + 1) % n] - need[(i + n - w) % n];
    }
}

// The mixed loop without DC, levelled, its peaks limited, and started at
// a quiet point.
std::string FinishLoop(const std::string& sourcePath, std::vector<double>& mixL, std::vector<double>& mixR,
                       std::vector<float>& left, std::vector<float>& right) {
    // The loop has no DC: a constant shift keeps the join as it is.
    const size_t n = mixL.size();
    for (std::vector<double>* ch : {&mixL, &mixR}) {
        double sum = 0;
        for (double x : *ch) sum += x;
        const double mean = sum / double(n);
        for (double& x : *ch) x -= mean;
    }
    double peak = 0;
    for (size_t i = 0; i < n; ++i) peak = std::max({peak, fabs(mixL[i]), fabs(mixR[i])});
    if (peak <= 0) return sourcePath + ": silent";
    // Levelled by loudness; peaks up to kMusicLimit over the ceiling are
    // limited, any beyond it cost the piece loudness instead.
    const double scale = std::min(kMusicLimit * kMusicPeak / peak, kMusicLoudness / Loudness(mixL, mixR));
    for (size_t i = 0; i < n; ++i) {
        mixL[i] *= scale;
        mixR[i] *= scale;
    }
    LimitPeaks(mixL, mixR, kMusicPeak);
    // The engine loops the file from its first sample to its last. Start it
    // where the circle is quiet and smooth, within a few milliseconds of the
    // downbeat: the last sample then meets the first, and the first play
    // starts without a click.
    long start = 0;
    double best = 1e9, bestLevel = 0;
    auto search = [&](long reach) {
        for (long k = -reach; k <= reach; ++k) {
            size_t i = size_t((long(n) + k) % long(n)), p = (i + n - 1) % n;
            double step = std::max(fabs(mixL[i] - mixL[p]), fabs(mixR[i] - mixR[p]));
            double level = std::max(fabs(mixL[i]), fabs(mixR[i]));
            double cost = step + 2.0 * level + 1e-7 * double(std::labs(k));
            if (cost < best) {
                best = cost;
                start = k;
                bestLevel = level;
            }
        }
    };
    search(long(kSampleRate) / 200);
    // A downbeat struck hard may leave no quiet point within 5 ms; the
    // encoder blurs a loud file edge into a click, so look up to 50 ms.
    if (bestLevel > 0.05 * kMusicLoudness) search(long(kSampleRate) / 20);
    left.resize(n);
    right.resize(n);
    for (size_t i = 0; i < n; ++i) {
        size_t from = size_t((long(i) + start + long(n)) % long(n));
        left[i] = float(mixL[from]);
        right[i] = float(mixR[from]);
    }
    return {};
}

}  // namespace

std::string CompileMusic(const std::string& sourcePath, std::vector<float>& left, std::vector<float>& right) {
    double tempo = 120, room[2] = {0, 0}, hall = 0;
    std::vector<MusicVoice> voices;
    std::string err = ParsePiece(sourcePath, tempo, room, hall, voices);
    if (!err.empty()) return err;
    std::vector<std::vector<Note>> parsed;
    double beats = -1;
    for (const MusicVoice& v : voices) {
        MmlParser mp(v.score, v.drums, v.gate);
        mp.Parse(0);
        if (!mp.error.empty()) return sourcePath + ": voice " + v.name + ": " + mp.error;
        if (beats < 0) beats = mp.beat;
        // Every voice spans the whole loop, so the loop joins in time.
        if (fabs(mp.beat - beats) > 1e-6)
            return sourcePath + ": voice " + v.name + " lasts " + std::to_string(mp.beat) + " beats, the first voice " +
                   std::to_string(beats);
        parsed.push_back(mp.notes);
    }
    if (beats <= 0) return sourcePath + ": empty piece";
    double secondsPerBeat = 60.0 / tempo;
    size_t n = size_t(lround(beats * secondsPerBeat * kSampleRate));
    if (n / kSampleRate >= 180) return sourcePath + ": longer than 180 s";
    std::vector<double> mixL(n, 0.0), mixR(n, 0.0), sendL(hall > 0 ? n : 0, 0.0), sendR(hall > 0 ? n : 0, 0.0);
    for (size_t vi = 0; vi < voices.size(); ++vi) {
        const MusicVoice& v = voices[vi];
        // A spread pair and the drums (each drum in its place) render their
        // right side apart; the echo takes both sides at the centred power.
        const bool apart = (v.spread > 0 && v.detune != 0) || v.drums;
        std::vector<double> buf(n, 0.0), side(apart ? n : 0, 0.0);
        RenderVoice(v, parsed[vi], secondsPerBeat, buf, apart ? side : buf);
        const std::vector<double>& right = apart ? side : buf;
        std::vector<double> wetL(n, 0.0), wetR(n, 0.0);
        if (v.echo > 0 && apart) {
            std::vector<double> both(n);
            for (size_t i = 0; i < n; ++i) both[i] = (buf[i] + side[i]) * sqrt(0.5);
            Echo(v, secondsPerBeat, both, wetL, wetR);
        } else if (v.echo > 0) {
            Echo(v, secondsPerBeat, buf, wetL, wetR);
        }
        double gl = v.vol * std::min(1.0, 1.0 - v.pan), gr = v.vol * std::min(1.0, 1.0 + v.pan);
        for (size_t i = 0; i < n; ++i) {
            mixL[i] += buf[i] * gl + wetL[i] * v.vol;
            mixR[i] += right[i] * gr + wetR[i] * v.vol;
        }
        for (size_t i = 0; i < n && v.verb > 0; ++i) {
            sendL[i] += v.verb * (buf[i] * gl + wetL[i] * v.vol);
            sendR[i] += v.verb * (right[i] * gr + wetR[i] * v.vol);
        }
    }
    if (hall > 0) Hall(hall, sendL, sendR, mixL, mixR);
    Room(room[0], room[1], mixL, mixR);
    return FinishLoop(sourcePath, mixL, mixR, left, right);
}

}  // namespace assetc
