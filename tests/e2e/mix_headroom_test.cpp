// The mix leaves headroom: a stage's clear script, recorded by the headless
// runner, stays clear of the output limiter's ceiling even while walls are
// drilled (blast, debris and music at once), is not quiet, and the
// recording is the same every run; and the music extras are heard.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "game/actors/last_boss.h"
#include "tests/support/clear_script.h"
#include "tests/support/decoded_sound.h"

namespace fs = std::filesystem;

namespace {

const fs::path Sim = fs::path(QUELLBORE_BUILD_DIR) / "quellbore-sim";
const fs::path Data = QUELLBORE_DATA_DIR;

std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The samples of the data chunk of a 16-bit WAV file.
std::vector<int16_t> WavSamples(const std::vector<uint8_t>& b) {
    std::vector<int16_t> out;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        uint32_t size = b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | (uint32_t(b[at + 7]) << 24);
        if (size > b.size() - at - 8) size = uint32_t(b.size() - at - 8);
        if (std::memcmp(&b[at], "data", 4) == 0) {
            for (size_t i = 0; i + 1 < size; i += 2) out.push_back(int16_t(b[at + 8 + i] | (b[at + 9 + i] << 8)));
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

struct Recording {
    std::vector<uint8_t> wav;
    std::vector<int16_t> samples;
};

// Plays a stage's clear script as the stage tests do and records the sound.
Recording Record(const std::string& stage, const fs::path& dir) {
    Recording r;
    const ClearScript script = LoadClearScript(stage);
    EXPECT_GT(script.frames, 0) << stage << ": the script names no frame count";
    if (!script.frames) return r;
    PrepareClearScriptRun(script, dir);
    const fs::path wav = dir / "mix.wav";
    const std::string cmd = ClearScriptCommand(script, dir, "--audio '" + wav.string() + "' > /dev/null 2>&1");
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    r.wav = ReadAll(wav);
    r.samples = WavSamples(r.wav);
    return r;
}

}  // namespace

TEST(MixHeadroom, ClearScriptsNeverReachFullScale) {
    if (!fs::exists(Sim) || !fs::exists(Data / "stage01.dat")) GTEST_SKIP() << "build quellbore-sim and the data first";
    const fs::path tmp = fs::temp_directory_path() / ("qb-headroom-" + std::to_string(getpid()));
    // The first stage (where the clipping was heard), a late one, and two
    // that drill through walls.
    const char* const stages[] = {"stage01", "stage25", "stage26", "stage29"};
    std::vector<uint8_t> first;
    for (const std::string name : stages) {
        if (!fs::exists(ClearScriptFolder() / (name + ".input"))) continue;
        Recording r = Record(name, tmp / name);
        ASSERT_GT(r.samples.size(), 44100u * 2 * 10) << name << ": less than ten seconds recorded";
        size_t full = 0;
        int peak = 0;
        double energy = 0;
        for (int16_t v : r.samples) {
            full += (v >= 32767 || v <= -32768) ? 1 : 0;
            peak = std::max(peak, std::abs(int(v)));
            energy += double(v) * v;
        }
        const double rmsDb = 10 * std::log10(energy / double(r.samples.size()) / (32768.0 * 32768.0));
        printf("%s: %zu samples, peak %.3f of full scale, RMS %.1f dBFS\n", name.c_str(), r.samples.size(),
               peak / 32768.0, rmsDb);
        EXPECT_EQ(full, 0u) << name << ": samples at full scale";
        // The limiter starts at 0.75 and never passes 0.98: a peak over 0.85
        // means it is squeezing the mix hard.
        EXPECT_LT(peak, int(0.85 * 32768)) << name << ": the mix leans on the limiter";
        EXPECT_GT(rmsDb, -22.0) << name << ": the game sounds quiet";
        if (first.empty()) first = r.wav;
    }
    // The same run records the same bytes.
    EXPECT_TRUE(Record("stage01", tmp / "again").wav == first);
    fs::remove_all(tmp);
}

// approach_music: the last stage of the series plays its world's tune from
// the start (the rules leave it silent until the boss starts its own).
// Recorded from the menu keys of a clear script (CONTINUE), the player
// standing; the world's tune is what stage19, of the same world
// (StageKind 3), plays from its start.
TEST(MixHeadroom, ApproachMusicPlaysTheWorldsTuneOnTheLastStage) {
    if (!fs::exists(Sim) || !fs::exists(Data / "stage01.dat")) GTEST_SKIP() << "build quellbore-sim and the data first";
    const fs::path tmp = fs::temp_directory_path() / ("quellbore-approach-" + std::to_string(getpid()));
    constexpr int GameplayFrom = 223, Frames = 420;  // the menu keys reach play at 223
    auto record = [&](const char* name, const char* save, const char* value) {
        const fs::path dir = tmp / name;
        fs::create_directories(dir / "data");
        for (const auto& e : fs::directory_iterator(Data)) fs::create_symlink(e.path(), dir / "data" / e.path().filename());
        fs::remove(dir / "data/state0.dat");
        std::ofstream(dir / "data/state0.dat", std::ios::binary).write(save, 4);
        std::ofstream(dir / "menu.input") << "60 down\n70 enter\n";
        std::ofstream(dir / "extras.ini") << "approach_music = " << value << "\n";
        const fs::path wav = dir / "mix.wav";
        const std::string cmd = "'" + Sim.string() + "' --dir '" + dir.string() + "' --frames " + std::to_string(Frames) +
                                " --settings '" + (dir / "extras.ini").string() + "' --input '" +
                                (dir / "menu.input").string() + "' --audio '" + wav.string() + "' > /dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const std::vector<uint8_t> bytes = ReadAll(wav);
        std::vector<int16_t> samples = WavSamples(bytes);
        const int channels = bytes.size() > 44 ? bytes[22] : 2;
        const int rate = bytes.size() > 44 ? bytes[24] | (bytes[25] << 8) | (bytes[26] << 16) : 44100;
        // From a second into play to the end of the run.
        const size_t from = (size_t)(GameplayFrom + 60) * (size_t)rate / 60 * (size_t)channels;
        if (samples.size() < from + (size_t)rate) return std::vector<int16_t>();
        return std::vector<int16_t>(samples.begin() + (long)from, samples.end());
    };
    auto rms = [](const std::vector<int16_t>& v) {
        double sum = 0;
        for (int16_t x : v) sum += (double)x * x;
        return v.empty() ? 0.0 : std::sqrt(sum / (double)v.size());
    };
    const std::vector<int16_t> off = record("off", "30 \0", "no"), on = record("on", "30 \0", "yes");
    const std::vector<int16_t> world = record("world", "18 \0", "no");
    ASSERT_FALSE(off.empty() || on.empty() || world.empty());
    EXPECT_LT(rms(off), 10.0) << "approach_music = no: silent until the boss";
    EXPECT_GT(rms(on), 300.0) << "approach_music = yes: a tune";
    // The same tune from its start: the two recordings match closely.
    const size_t n = std::min(on.size(), world.size());
    double cross = 0, a = 0, b = 0;
    for (size_t i = 0; i < n; ++i) cross += (double)on[i] * world[i], a += (double)on[i] * on[i], b += (double)world[i] * world[i];
    EXPECT_GT(cross / std::sqrt(a * b + 1.0), 0.9) << "approach_music plays the world's tune";
    fs::remove_all(tmp);
}

namespace {

// A run's captured sound, its format from the WAV header.
struct Capture {
    int channels = 0, rate = 0;
    std::vector<int16_t> samples;
};

Capture ReadCapture(const fs::path& wav) {
    Capture c;
    const std::vector<uint8_t> bytes = ReadAll(wav);
    if (bytes.size() <= 44) return c;
    c.channels = bytes[22];
    c.rate = bytes[24] | (bytes[25] << 8) | (bytes[26] << 16);
    c.samples = WavSamples(bytes);
    return c;
}

// How alike the capture's left channel, from game frame `frame` on, is to
// the start of a tune: the normalised correlation over half a second taken
// a quarter second in, at the best lag up to twenty frames (the capture
// runs behind the game by the audio device's buffer, about twelve).
double LikenessToTune(const Capture& c, int frame, const DecodedSound& tune) {
    if (c.channels < 1 || c.rate != tune.rate) return 0;
    const long span = c.rate / 2, skip = c.rate / 4, reach = 20L * c.rate / 60;
    const long start = (long)frame * c.rate / 60 + skip;
    const long frames = (long)(c.samples.size() / (size_t)c.channels);
    double best = 0, tuneEnergy = 0;
    for (long i = 0; i < span; ++i) tuneEnergy += tune.At((size_t)(skip + i), 0) * tune.At((size_t)(skip + i), 0);
    for (long lag = 0; lag <= reach && start + lag + span <= frames; ++lag) {
        double dot = 0, energy = 0;
        for (long i = 0; i < span; ++i) {
            const double x = c.samples[(size_t)((start + lag + i) * c.channels)] / 32768.0;
            dot += x * tune.At((size_t)(skip + i), 0);
            energy += x * x;
        }
        if (energy > 0 && tuneEnergy > 0) best = std::max(best, dot / std::sqrt(energy * tuneEnergy));
    }
    return best;
}

DecodedSound Tune(const char* name) {
    DecodedSound tune;
    std::string why;
    EXPECT_TRUE(DecodeSoundFile((Data / "bgm" / (std::string(name) + ".ogg")).string(), tune, why)) << name << ": " << why;
    return tune;
}

// The frame a clear script's stage starts its play ("gameplay starts at
// frame N" in the script); 0 when it names none.
int GameplayFrame(const ClearScript& s) {
    const size_t from = s.text.find("# clears " + s.stage);
    const size_t at = s.text.find("gameplay starts at frame ", from == std::string::npos ? 0 : from);
    return at == std::string::npos ? 0 : std::atoi(s.text.c_str() + at + 25);
}

// The first frame of a trace whose last boss is in its flying form (when
// it starts its music); -1 when there is none.
int LastBossFliesAt(const fs::path& trace) {
    std::ifstream in(trace);
    std::string line;
    for (int frame = 0; std::getline(in, line); ++frame) {
        const size_t boss = line.find("\"class\":\"lastBoss\"");
        if (boss == std::string::npos) continue;
        const size_t phase = line.find("\"phase\":", boss);
        if (phase != std::string::npos && std::atoi(line.c_str() + phase + 8) == LastBossFlying) return frame;
    }
    return -1;
}

}  // namespace

// soundtrack: each world's tune and each boss's theme as heard, told from
// the capture by which shipped tune it matches. With original the rules'
// tunes play (the harbour and the ice share the outskirts' tune, both
// bosses one theme); with extended the harbour, the ice and the last boss
// have their own, and approach_music plays the extended harbour tune on
// the extra series' last stage. The player stands in the stage cases.
TEST(MixHeadroom, SoundtrackPlaysEachWorldsTuneAndTheLastBossTheme) {
    if (!fs::exists(Sim) || !fs::exists(Data / "stage01.dat")) GTEST_SKIP() << "build quellbore-sim and the data first";
    const fs::path tmp = fs::temp_directory_path() / ("quellbore-soundtrack-" + std::to_string(getpid()));
    const char* const tunes[] = {"BGM057", "BGM059", "BGM112", "BGM114", "BGM159"};
    std::map<std::string, DecodedSound> decoded;
    for (const char* name : tunes) decoded[name] = Tune(name);
    struct Case {
        const char* stage;
        const char* settings;
        const char* tune;
    } cases[] = {
        {"stage13", "soundtrack = original", "BGM057"},
        {"stage13", "soundtrack = extended", "BGM112"},
        {"stage25", "soundtrack = original", "BGM057"},
        {"stage25", "soundtrack = extended", "BGM114"},
        {"stage01", "soundtrack = extended", "BGM057"},
        {"stageexboss", "soundtrack = extended\napproach_music = yes", "BGM112"},
        {"stageboss", "soundtrack = original", "BGM059"},
        {"stageboss", "soundtrack = extended", "BGM159"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const ClearScript script = LoadClearScript(c.stage);
        const bool boss = std::string(c.stage) == "stageboss";
        const fs::path dir = tmp / std::to_string(n++);
        PrepareClearScriptRun(script, dir);
        std::ofstream(dir / "extras.ini") << c.settings << "\n";
        // The stages: their script's menu keys only, a few seconds of play.
        // The last boss: its whole script, traced to find its music's frame.
        const std::string text = script.text.substr(0, script.text.find("# clears"));
        std::ofstream(dir / "menu.input") << text;
        int frame = GameplayFrame(script);
        const std::string input = boss ? ClearScriptOptions(script)
                                       : "--input '" + (dir / "menu.input").string() + "'" +
                                             (script.extra ? " --arg " + script.argument : "");
        const int frames = boss ? script.frames : frame + 120;
        const std::string cmd = "'" + Sim.string() + "' --dir '" + dir.string() + "' --frames " +
                                std::to_string(frames) + " --settings '" + (dir / "extras.ini").string() + "' " +
                                input + " --audio '" + (dir / "mix.wav").string() + "'" +
                                (boss ? " --trace '" + (dir / "trace.jsonl").string() + "'" : "") + " > /dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        if (boss) frame = LastBossFliesAt(dir / "trace.jsonl");
        ASSERT_GT(frame, 0) << c.stage << ": no start of play or of the boss's fight";
        const Capture capture = ReadCapture(dir / "mix.wav");
        std::string heard = "none";
        double likeness = 0, runnerUp = 0;
        for (const char* name : tunes) {
            const double l = LikenessToTune(capture, frame, decoded[name]);
            printf("%-12s %-40s %s %.2f\n", c.stage, c.settings, name, l);
            if (l > likeness)
                runnerUp = likeness, likeness = l, heard = name;
            else
                runnerUp = std::max(runnerUp, l);
        }
        EXPECT_EQ(heard, c.tune) << c.stage << " with " << c.settings;
        // The effects of play sit over the music and lower the likeness (a
        // boss fight's drill hits most); the tune heard still stands far
        // over every other.
        EXPECT_GT(likeness, 0.4) << c.stage << " with " << c.settings;
        EXPECT_GT(likeness, 3 * runnerUp) << c.stage << " with " << c.settings;
        if (boss) fs::remove(dir / "trace.jsonl");
    }
    fs::remove_all(tmp);
}
