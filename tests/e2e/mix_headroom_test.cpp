// The mix leaves headroom: a stage's clear script, recorded by the headless
// runner, stays clear of the output limiter's ceiling even while walls are
// drilled (blast, debris and music at once), is not quiet, and the
// recording is the same every run.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/clear_script.h"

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
