// Every built effect and tune, decoded the way the engine decodes it, held
// to the limits a player hears: no DC offset, effects that start and end in
// silence at the loudness their level table gives them, tunes whose last
// sample meets their first (the engine loops a memory sound from its start)
// and of even loudness, and no aliasing from the oscillators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/decoded_sound.h"

namespace fs = std::filesystem;

namespace {

const std::string kData = QUELLBORE_DATA_DIR;
const std::string kSource = QUELLBORE_SOURCE_DIR;

const char* const kEffects[] = {"bom24", "burst00", "chari02", "crash18_d", "hit17",     "cursor08", "door02",
                                "fm000", "fm008",   "fm014",   "mizu08",    "pi31",      "pi73",     "don05",
                                "puu79_a", "fall06", "crash22_a", "chari05", "pi52", "wood07"};
const char* const kTunes[] = {"BGM016", "BGM007", "BGM022", "BGM057", "BGM041", "BGM059",
                              "BGM091", "BGM004", "BGM112", "BGM114", "BGM159"};

constexpr double kFull = 32768.0;

struct Figures {
    double mean[2] = {0, 0};
    double first[2] = {0, 0}, last[2] = {0, 0};
    double peak = 0;
    double loudness = 0;  // the loudest 50 ms, RMS over the channels
};

Figures Measure(const DecodedSound& p) {
    Figures f;
    const size_t n = p.Frames();
    for (int c = 0; c < p.channels; ++c) {
        double sum = 0;
        for (size_t i = 0; i < n; ++i) {
            sum += p.At(i, c);
            f.peak = std::max(f.peak, std::fabs(p.At(i, c)));
        }
        f.mean[c] = sum / double(n);
        f.first[c] = p.At(0, c);
        f.last[c] = p.At(n - 1, c);
    }
    const size_t window = size_t(p.rate) / 20;
    for (size_t at = 0; at + window <= n; at += window / 2) {
        double s = 0;
        for (size_t i = at; i < at + window; ++i)
            for (int c = 0; c < p.channels; ++c) s += p.At(i, c) * p.At(i, c);
        f.loudness = std::max(f.loudness, std::sqrt(s / double(window * size_t(p.channels))));
    }
    return f;
}

// Amplitude of one frequency in a mono signal (a single DFT bin, Hann window).
double Tone(const std::vector<double>& x, double freq, int rate) {
    double re = 0, im = 0, wsum = 0;
    const double n = double(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / n);
        double ph = 2 * M_PI * freq * double(i) / rate;
        re += x[i] * w * std::cos(ph);
        im += x[i] * w * std::sin(ph);
        wsum += w;
    }
    return 2 * std::hypot(re, im) / wsum;
}

}  // namespace

// The effects' levels in dB, as assets/sound/levels.txt gives them.
std::map<std::string, double> LevelTable() {
    std::ifstream in(kSource + "/assets/sound/levels.txt");
    std::map<std::string, double> table;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string name;
        double db;
        if (words >> name >> db) table[name] = db;
    }
    return table;
}

TEST(SoundLimits, EffectsAreCentredAndStartAndEndInSilence) {
    for (const char* name : kEffects) {
        DecodedSound p;
        std::string why;
        ASSERT_TRUE(DecodeSoundFile(kData + "/sound/" + name + ".wav", p, why)) << name << ": " << why;
        Figures f = Measure(p);
        printf("effect %-10s  %5.2f s  mean %+.5f  first %+.5f  last %+.5f  peak %.3f  loudness %.3f\n", name,
               double(p.Frames()) / p.rate, f.mean[0], f.first[0], f.last[0], f.peak, f.loudness);
        for (int c = 0; c < p.channels; ++c) {
            EXPECT_LE(std::fabs(f.mean[c]), 0.002) << name << ": DC offset";
            EXPECT_LE(std::fabs(f.first[c]), 0.01) << name << ": starts with a click";
            EXPECT_LE(std::fabs(f.last[c]), 0.01) << name << ": ends with a click";
        }
        EXPECT_LT(f.peak, 0.999) << name << ": clipped";
    }
}

// Effects weigh what the level table says: each one's loudest 50 ms, taken
// back up by its level, lands within 1 dB of the others' (the loudest
// effects' loudness), and that reference is neither faint nor harsh.
TEST(SoundLimits, EffectsFollowTheirLevelTable) {
    const std::map<std::string, double> table = LevelTable();
    ASSERT_EQ(table.size(), std::size(kEffects)) << "one level for every effect";
    std::map<std::string, double> reference;
    for (const char* name : kEffects) {
        ASSERT_TRUE(table.count(name)) << name << " has no level";
        DecodedSound p;
        std::string why;
        ASSERT_TRUE(DecodeSoundFile(kData + "/sound/" + name + ".wav", p, why)) << name << ": " << why;
        const double db = 20 * std::log10(Measure(p).loudness);
        reference[name] = db - table.at(name);
        printf("effect %-10s  level %+5.1f dB  loudness %6.1f dBFS\n", name, table.at(name), db);
    }
    std::vector<double> sorted;
    for (const auto& [name, db] : reference) sorted.push_back(db);
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (const auto& [name, db] : reference)
        EXPECT_NEAR(db, median, 1.0) << name << " is not at its level in the table";
    EXPECT_GT(median, -18.0) << "the loudest effects are faint";
    EXPECT_LT(median, -10.0) << "the loudest effects leave the music no room";
}

// The jump is heard every half second over the stage tunes, whose melody is
// thin between 1 and 4 kHz: most of its energy lies there, so it carries
// without being loud, and little above 8 kHz, so it does not fizz.
TEST(SoundLimits, JumpCarriesInThePresenceBand) {
    DecodedSound p;
    std::string why;
    ASSERT_TRUE(DecodeSoundFile(kData + "/sound/pi31.wav", p, why)) << why;
    std::vector<double> x;
    for (size_t i = 0; i < p.Frames(); ++i) x.push_back(p.At(i, 0));
    double all = 0, presence = 0, top = 0;
    for (double f = 20; f < 20000; f += 10) {
        const double a = Tone(x, f, p.rate), e = a * a;
        all += e;
        if (f >= 1000 && f < 4000) presence += e;
        if (f >= 8000) top += e;
    }
    printf("jump: %.0f %% of its energy in 1-4 kHz, %.2f %% above 8 kHz\n", 100 * presence / all, 100 * top / all);
    EXPECT_GT(presence / all, 0.4) << "the jump has little in the band the melody leaves free";
    EXPECT_LT(top / all, 0.005) << "the jump's upper partials fizz";
}

TEST(SoundLimits, TunesAreCentredAndJoinTheirEndToTheirStart) {
    double quietest = 1, loudest = 0;
    for (const char* name : kTunes) {
        DecodedSound p;
        std::string why;
        ASSERT_TRUE(DecodeSoundFile(kData + "/bgm/" + name + ".ogg", p, why)) << name << ": " << why;
        ASSERT_EQ(p.channels, 2) << name;
        Figures f = Measure(p);
        printf("tune   %-7s  %6.2f s  mean %+.5f %+.5f  join %.5f %.5f  start %+.4f %+.4f  peak %.3f  loudness %.3f\n",
               name, double(p.Frames()) / p.rate, f.mean[0], f.mean[1], std::fabs(f.last[0] - f.first[0]),
               std::fabs(f.last[1] - f.first[1]), f.first[0], f.first[1], f.peak, f.loudness);
        for (int c = 0; c < 2; ++c) {
            EXPECT_LE(std::fabs(f.mean[c]), 0.002) << name << ": DC offset in channel " << c;
            EXPECT_LE(std::fabs(f.last[c] - f.first[c]), 0.02) << name << ": the loop clicks in channel " << c;
        }
        EXPECT_LT(f.peak, 0.999) << name << ": clipped";
        quietest = std::min(quietest, f.loudness);
        loudest = std::max(loudest, f.loudness);
    }
    EXPECT_LT(loudest / quietest, 1.6) << "tunes differ in loudness: " << quietest << " to " << loudest;
}

// The tunes of play are levelled by their loudest 50 ms, so one whose peaks
// stand far over its body would play quieter than the rest for a whole
// stage: over their full length the stage and boss tunes are within 1.5 dB
// of each other, and at a level that carries on small speakers without
// crowding the effects over them.
TEST(SoundLimits, TunesOfPlayAreEquallyLoudOverTheirLength) {
    const char* const tunes[] = {"BGM007", "BGM022", "BGM057", "BGM059", "BGM112", "BGM114", "BGM159"};
    double quietest = 0, loudest = -100;
    for (const char* name : tunes) {
        DecodedSound p;
        std::string why;
        ASSERT_TRUE(DecodeSoundFile(kData + "/bgm/" + name + ".ogg", p, why)) << name << ": " << why;
        double sum = 0;
        for (int16_t v : p.samples) sum += (v / kFull) * (v / kFull);
        const double db = 10 * std::log10(sum / double(p.samples.size()));
        printf("tune   %-7s  RMS %.1f dBFS over %.1f s\n", name, db, double(p.Frames()) / p.rate);
        quietest = std::min(quietest, db);
        loudest = std::max(loudest, db);
    }
    EXPECT_LT(loudest - quietest, 1.5) << "the tunes of play differ in loudness: " << quietest << " to " << loudest
                                       << " dBFS";
    EXPECT_GT(quietest, -21.0) << "a tune of play is quiet";
    EXPECT_LT(loudest, -18.5) << "a tune of play leaves the effects no room";
}

// Share of a sound's energy below `corner` Hz (250: a tune's bass and kick),
// from frame `from` on: the mid of both channels through a fourth-order
// Butterworth low-pass, against the whole.
double LowShare(const DecodedSound& p, double corner = 250, size_t from = 0) {
    struct Biquad {
        double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double Step(double x) {
            double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            return y;
        }
    };
    auto lowPass = [&](double q) {
        const double w = 2 * M_PI * corner / p.rate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
        const double c = std::cos(w);
        return Biquad{(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    };
    Biquad first = lowPass(0.5412), second = lowPass(1.3066);
    double low = 0, all = 0;
    for (size_t i = 0; i < p.Frames(); ++i) {
        const double x = 0.5 * (p.At(i, 0) + p.At(i, p.channels - 1)), y = second.Step(first.Step(x));
        if (i < from) continue;
        low += y * y;
        all += x * x;
    }
    return all > 0 ? low / all : 0;
}

// Under 150 Hz an effect may only thump: a kick or a thud in its first
// 150 ms. What lasts beyond (a drag, a growl, a rumble) keeps under a quarter
// of its energy there, or it muddies the tunes' bass instead of being heard
// over it. The boss's boom is the one effect made of its rumble; a tail
// holding under a hundredth of an effect's energy is not heard as mud.
TEST(SoundLimits, EffectsDoNotLingerInTheBass) {
    for (const char* name : kEffects) {
        if (std::string(name) == "don05") continue;
        DecodedSound p;
        std::string why;
        ASSERT_TRUE(DecodeSoundFile(kData + "/sound/" + name + ".wav", p, why)) << name << ": " << why;
        const size_t from = size_t(0.15 * p.rate);
        double all = 0, tail = 0;
        for (size_t i = 0; i < p.Frames(); ++i) (i < from ? all : tail) += p.At(i, 0) * p.At(i, 0);
        all += tail;
        if (tail < 0.01 * all) continue;
        const double share = LowShare(p, 150, from);
        printf("effect %-10s  tail %4.1f %% of its energy, %4.1f %% of that under 150 Hz\n", name, 100 * tail / all,
               100 * share);
        EXPECT_LT(share, 0.25) << name << ": its tail lingers under 150 Hz";
    }
}

// The stage tunes play for minutes on end and must not come round every
// forty seconds; in every tune the melody leads and the bass supports it.
TEST(SoundLimits, StageTunesAreLongAndMelodiesLead) {
    const struct {
        const char* name;
        double seconds;
    } shortest[] = {{"BGM007", 90}, {"BGM022", 90}, {"BGM057", 90}, {"BGM059", 60},
                    {"BGM112", 90}, {"BGM114", 90}, {"BGM159", 60}};
    for (const char* name : kTunes) {
        DecodedSound p;
        std::string why;
        ASSERT_TRUE(DecodeSoundFile(kData + "/bgm/" + name + ".ogg", p, why)) << name << ": " << why;
        const double seconds = double(p.Frames()) / p.rate, low = LowShare(p);
        printf("tune   %-7s  %6.2f s  under 250 Hz %.0f %%\n", name, seconds, 100 * low);
        EXPECT_LT(low, 0.5) << name << ": the bass outweighs the melody";
        for (const auto& s : shortest) {
            if (std::string(name) != s.name) continue;
            EXPECT_GE(seconds, s.seconds) << name << ": repeats too soon";
        }
    }
}

// High pulses and saws made by the asset compiler: the partials above half
// the sample rate must not fold back into the audible band. A folded partial
// moves against a sweep and is heard as a metallic fizz.
TEST(SoundLimits, OscillatorsAreBandLimited) {
    const fs::path assetc = fs::path(QUELLBORE_BUILD_DIR) / "assetc";
    if (!fs::exists(assetc)) GTEST_SKIP() << "build assetc first";
    const fs::path dir = fs::temp_directory_path() / ("qb-alias-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Harmonic k of f folds to |44100 m - k f|. At 2500 Hz the 17th lands at
    // 1600 Hz, the 19th at 3400 Hz, the 15th at 6600 Hz; at 5000 Hz the 9th at
    // 900 Hz, the 8th at 4100 Hz, the 10th at 5900 Hz, the 11th at 10900 Hz:
    // all far from any true harmonic.
    struct Case {
        const char* wave;
        double freq;
        double aliases[4];
    } cases[] = {{"square duty=0.5", 2500, {1600, 3400, 6600, 8600}},
                 {"square duty=0.25", 2500, {1600, 3400, 6600, 8600}},
                 {"saw", 2500, {1600, 3400, 6600, 8600}},
                 {"triangle", 2500, {1600, 3400, 6600, 8600}},
                 {"square duty=0.125", 5000, {900, 4100, 5900, 10900}},
                 {"saw", 5000, {900, 4100, 5900, 10900}}};
    for (const Case& c : cases) {
        const fs::path src = dir / "tone.sfx", out = dir / "tone.wav";
        std::ofstream(src) << "voice wave=" << c.wave << " f=" << c.freq << " len=0.5 a=0.01 d=0.01 s=1 r=0.01 vol=1\n";
        const std::string cmd = "'" + assetc.string() + "' sound '" + src.string() + "' '" + out.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        DecodedSound p;
        std::string why;
        ASSERT_TRUE(DecodeSoundFile(out.string(), p, why)) << why;
        std::vector<double> x;
        for (size_t i = p.Frames() / 4; i < p.Frames() * 3 / 4; ++i) x.push_back(p.At(i, 0));
        const double fundamental = Tone(x, c.freq, p.rate);
        ASSERT_GT(fundamental, 0.05) << c.wave;
        double worst = -200;
        for (double a : c.aliases) {
            double db = 20 * std::log10(std::max(Tone(x, a, p.rate), 1e-12) / fundamental);
            EXPECT_LT(db, -75) << c.wave << " at " << c.freq << " Hz: alias at " << a << " Hz";
            worst = std::max(worst, db);
        }
        printf("%-18s %5.0f Hz  strongest alias %.1f dB\n", c.wave, c.freq, worst);
    }
    fs::remove_all(dir);
}

// A voice's low-pass keeps its fundamental and takes its upper partials
// down, and its attack lift opens it only at the start of the note.
TEST(SoundLimits, VoiceLowPassDarkensTheUpperPartials) {
    const fs::path assetc = fs::path(QUELLBORE_BUILD_DIR) / "assetc";
    if (!fs::exists(assetc)) GTEST_SKIP() << "build assetc first";
    const fs::path dir = fs::temp_directory_path() / ("qb-cut-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A square at 440 Hz held two seconds: its 7th partial (3080 Hz) against
    // its fundamental, over the second half of the note.
    auto partials = [&](const std::string& keys, double& fundamental, double& seventh) {
        const fs::path src = dir / "tone.mus", out = dir / "tone.ogg";
        std::ofstream(src) << "tempo 60\nvoice a square vol=0.5 s=1 " << keys << "\na: o4 a2 r2\n";
        const std::string cmd = "'" + assetc.string() + "' music '" + src.string() + "' '" + out.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        DecodedSound p;
        std::string why;
        ASSERT_TRUE(DecodeSoundFile(out.string(), p, why)) << why;
        std::vector<double> x;
        for (size_t i = size_t(p.rate); i < size_t(1.9 * p.rate); ++i) x.push_back(p.At(i, 0));
        fundamental = Tone(x, 440, p.rate);
        seventh = Tone(x, 3080, p.rate);
    };
    double openF = 0, open7 = 0, cutF = 0, cut7 = 0, liftF = 0, lift7 = 0;
    partials("", openF, open7);
    partials("cut=900", cutF, cut7);
    partials("cut=900 cutenv=8000 cutdecay=0.05", liftF, lift7);
    const double darker = 20 * std::log10(open7 / openF) - 20 * std::log10(cut7 / cutF);
    printf("low-pass at 900 Hz: 7th partial %.1f dB further down\n", darker);
    EXPECT_GT(darker, 15) << "the low-pass leaves the upper partials";  // two poles: about 21 dB
    EXPECT_NEAR(lift7 / liftF, cut7 / cutF, 0.2 * cut7 / cutF) << "the attack lift does not fall back";
    fs::remove_all(dir);
}

// Renders a piece with the built asset compiler, through a file in dir.
void RenderPiece(const fs::path& assetc, const fs::path& dir, const std::string& piece, DecodedSound& p) {
    const fs::path src = dir / "piece.mus", out = dir / "piece.ogg";
    std::ofstream(src) << "tempo 60\n" << piece;
    const std::string cmd = "'" + assetc.string() + "' music '" + src.string() + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string why;
    ASSERT_TRUE(DecodeSoundFile(out.string(), p, why)) << why;
}

// A detuned pair beats; spread apart to the two sides, neither side does
// (so the tune's loudest moment stays where it was) while their sum still
// beats, the chorus heard between the ears.
TEST(SoundLimits, SpreadChorusBeatsOnlyBetweenTheSides) {
    const fs::path assetc = fs::path(QUELLBORE_BUILD_DIR) / "assetc";
    if (!fs::exists(assetc)) GTEST_SKIP() << "build assetc first";
    const fs::path dir = fs::temp_directory_path() / ("qb-spread-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A 440 Hz square held two seconds, its partner 20 cents up (a beat of
    // about 5 Hz): the swing in dB of its 50 ms levels over the held part,
    // on the left, the right and their sum.
    auto render = [&](const std::string& piece, DecodedSound& p) { RenderPiece(assetc, dir, piece, p); };
    auto swing = [&](const std::string& keys, double (&db)[3]) {
        DecodedSound p;
        render("voice a square vol=0.5 s=1 detune=20 " + keys + "\na: o4 a2 r2\n", p);
        const size_t w = size_t(0.05 * p.rate);
        for (int side = 0; side < 3; ++side) {
            double lo = 1e9, hi = 0;
            for (size_t at = size_t(0.3 * p.rate); at + w < size_t(1.6 * p.rate); at += w / 2) {
                double sum = 0;
                for (size_t i = at; i < at + w; ++i) {
                    const double x = side == 2 ? p.At(i, 0) + p.At(i, 1) : p.At(i, side);
                    sum += x * x;
                }
                lo = std::min(lo, sum);
                hi = std::max(hi, sum);
            }
            db[side] = 10 * std::log10(hi / std::max(lo, 1e-12));
        }
    };
    double centred[3], apart[3];
    swing("", centred);
    swing("spread=1", apart);
    printf("50 ms level swing, centred %.1f/%.1f dB, apart %.1f/%.1f dB (sum %.1f)\n", centred[0], centred[1],
           apart[0], apart[1], apart[2]);
    EXPECT_GT(centred[0], 6) << "a centred pair should beat on each side";
    for (int side = 0; side < 2; ++side) EXPECT_LT(apart[side], 1.5) << "side " << side << " beats though spread";
    EXPECT_GT(apart[2], 6) << "the spread pair lost its chorus";
    // Drums have no pair to part: a spread drum voice stays centred.
    DecodedSound drums;
    render("voice d drums spread=1 detune=20\nd: k4 s4 r2\n", drums);
    double sides[2] = {0, 0};
    for (size_t i = 0; i < drums.Frames(); ++i)
        for (int side = 0; side < 2; ++side) sides[side] += drums.At(i, side) * drums.At(i, side);
    EXPECT_NEAR(sides[1], sides[0], 0.05 * sides[0]) << "a spread drum voice leans to one side";
    fs::remove_all(dir);
}

// Hats and cymbals sound on every beat of tunes heard for minutes: little
// of their energy lies above 12 kHz, where it would fizz.
TEST(SoundLimits, CymbalsKeepTheirTopDown) {
    const fs::path assetc = fs::path(QUELLBORE_BUILD_DIR) / "assetc";
    if (!fs::exists(assetc)) GTEST_SKIP() << "build assetc first";
    const fs::path dir = fs::temp_directory_path() / ("qb-cymbal-" + std::to_string(getpid()));
    fs::create_directories(dir);
    DecodedSound p;
    RenderPiece(assetc, dir, "voice d drums\nd: h4 o4 c2\n", p);
    const struct {
        char kind;
        double from, to;
    } hits[] = {{'h', 0, 0.5}, {'o', 1, 1.5}, {'c', 2, 3}};
    for (const auto& h : hits) {
        std::vector<double> x;
        for (size_t i = size_t(h.from * p.rate); i < size_t(h.to * p.rate); ++i) x.push_back(p.At(i, 0));
        double all = 0, top = 0;
        for (double f = 100; f < 20000; f += 50) {
            const double a = Tone(x, f, p.rate), e = a * a;
            all += e;
            if (f >= 12000) top += e;
        }
        printf("%c: %.1f %% of its energy above 12 kHz\n", h.kind, 100 * top / all);
        EXPECT_LT(top / all, 0.05) << h.kind << " fizzes above 12 kHz";
    }
    fs::remove_all(dir);
}

// A drum voice's kit: each case renders hits (60 beats a minute) and hears
// one part of the render standing `factor` times over another. A part is a
// side (0 left, 1 right, 2 both) over seconds [from, to): its level, or,
// given a band of Hz, its strength there.
TEST(SoundLimits, DrumKitsFollowTheirKeys) {
    const fs::path assetc = fs::path(QUELLBORE_BUILD_DIR) / "assetc";
    if (!fs::exists(assetc)) GTEST_SKIP() << "build assetc first";
    const fs::path dir = fs::temp_directory_path() / ("qb-kit-" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct Part {
        int side;
        double from, to, low = 0, high = 0;
    };
    auto measure = [](const DecodedSound& p, const Part& part) {
        std::vector<double> x;
        for (size_t i = size_t(part.from * p.rate); i < std::min(p.Frames(), size_t(part.to * p.rate)); ++i)
            x.push_back(part.side == 2 ? 0.5 * (p.At(i, 0) + p.At(i, 1)) : p.At(i, part.side));
        double sum = 0;
        if (part.high > 0) {
            for (double f = part.low; f <= part.high; f += 25) sum += Tone(x, f, p.rate) * Tone(x, f, p.rate);
            return std::sqrt(sum);
        }
        for (double v : x) sum += v * v;
        return std::sqrt(sum / double(std::max<size_t>(1, x.size())));
    };
    // Two kits side by side: the first voice's hit at 0 s, the second's at 2 s.
    const std::string toms = "voice d drums\nd: t4 t4 t4 t4\n";
    const struct {
        const char* why;
        std::string piece;
        Part over, under;
        double factor;
    } cases[] = {
        {"the hats stand right of centre", "voice d drums\nd: h4 r4\n", {1, 0, 0.1}, {0, 0, 0.1}, 1.3},
        {"a run of toms starts on the right", toms, {1, 0, 0.3}, {0, 0, 0.3}, 1.3},
        {"a run of toms ends on the left", toms, {0, 3, 3.3}, {1, 3, 3.3}, 1.3},
        {"a run of toms walks down from the high tom", toms, {2, 0.15, 0.4, 160, 180}, {2, 3.15, 3.4, 160, 180}, 5},
        {"the standard kick booms near 47 Hz", "voice d drums\nd: k4 r4\n", {2, 0.12, 0.3, 40, 55},
         {2, 0.12, 0.3, 65, 80}, 2},
        {"tone raises the kick", "voice d drums tone=1.5\nd: k4 r4\n", {2, 0.12, 0.3, 65, 80}, {2, 0.12, 0.3, 40, 55},
         2},
        {"decay lets the snare ring", "voice a drums decay=2\nvoice b drums decay=0.5\na: s4 r2.\nb: r2 s4 r4\n",
         {2, 0.2, 0.3}, {2, 2.2, 2.3}, 3},
        {"bright opens the hats' top", "voice a drums bright=1.4\nvoice b drums bright=0.6\na: o4 r2.\nb: r2 o4 r4\n",
         {2, 0, 0.2, 9000, 11000}, {2, 2, 2.2, 9000, 11000}, 2},
        {"top takes the open hat's sizzle off", "voice a drums\nvoice b drums top=5000\na: o4 r2.\nb: r2 o4 r4\n",
         {2, 0, 0.2, 9000, 11000}, {2, 2, 2.2, 9000, 11000}, 5},
        {"top takes the snare's wires off", "voice a drums\nvoice b drums top=5000\na: s4 r2.\nb: r2 s4 r4\n",
         {2, 0, 0.2, 9000, 11000}, {2, 2, 2.2, 9000, 11000}, 5},
        {"top keeps the snare's body", "voice a drums top=5000\nvoice b drums\na: s4 r2.\nb: r2 s4 r4\n",
         {2, 0, 0.2, 150, 250}, {2, 2, 2.2, 150, 250}, 0.8},
        {"a stick cracks where a brush sweeps in", "voice a drums\nvoice b drums brush=1\na: s4 r2.\nb: r2 s4 r4\n",
         {2, 0, 0.012}, {2, 2, 2.012}, 2},
        {"kettle drums ring on", "voice a drums timpani=1\nvoice b drums\na: t4 r2.\nb: r2 t4 r4\n", {2, 0.6, 0.9},
         {2, 2.6, 2.9}, 5},
        {"a struck hat stops the open one", "voice a drums\nvoice b drums\na: o16 h16 r8 r2.\nb: r2 o16 r16 r8 r4\n",
         {2, 2.36, 2.48}, {2, 0.36, 0.48}, 5},
    };
    for (const auto& c : cases) {
        DecodedSound p;
        RenderPiece(assetc, dir, c.piece, p);
        const double over = measure(p, c.over), under = measure(p, c.under);
        printf("%-45s %.2g over %.2g\n", c.why, over, under);
        EXPECT_GT(over, c.factor * under) << c.why;
    }
    fs::remove_all(dir);
}

// Music plays looped, so a jingle holds its phrase and then silence: it
// must be heard at once, fall silent before its screen ends, and run on
// silent for as long as the screen can last, never starting again there.
// The clear screen shows 151 frames of at least 16 ms (201 on the last
// stages, 3.35 s at 60 Hz); the game-over screen 3 s.
TEST(SoundLimits, JinglesEndInsideTheirScreens) {
    const struct {
        const char* name;
        double silentBy, lastsAtLeast;  // seconds
    } jingles[] = {{"BGM041", 151 * 0.016, 201 / 60.0}, {"BGM004", 3.0, 3.0 + 1 / 60.0}};
    for (const auto& j : jingles) {
        DecodedSound p;
        std::string why;
        ASSERT_TRUE(DecodeSoundFile(kData + "/bgm/" + j.name + ".ogg", p, why)) << j.name << ": " << why;
        // The RMS of each 20 ms over the channels: heard above -50 dBFS.
        const size_t window = size_t(p.rate) / 50;
        double first = -1, last = 0;
        for (size_t at = 0; at + window <= p.Frames(); at += window) {
            double s = 0;
            for (size_t i = at; i < at + window; ++i)
                for (int c = 0; c < p.channels; ++c) s += p.At(i, c) * p.At(i, c);
            if (std::sqrt(s / double(window * size_t(p.channels))) < 0.00316) continue;
            if (first < 0) first = double(at) / p.rate;
            last = double(at + window) / p.rate;
        }
        const double seconds = double(p.Frames()) / p.rate;
        printf("jingle %-7s  heard %.2f to %.2f s of %.2f s (silent by %.2f, screen up to %.2f)\n", j.name, first,
               last, seconds, j.silentBy, j.lastsAtLeast);
        EXPECT_GE(first, 0) << j.name << ": silent";
        EXPECT_LT(first, 0.05) << j.name << ": starts late";
        EXPECT_LT(last, j.silentBy - 0.1) << j.name << ": still sounding when its screen ends";
        EXPECT_GE(seconds, j.lastsAtLeast) << j.name << ": starts again while its screen shows";
    }
}
