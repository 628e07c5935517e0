// The pause in play, Escape's two meanings and the stage choice on
// CONTINUE, through quellbore-sim and its trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Finds "key": in one JSON trace line by plain text search rather than a parser, and atoi reads
// the digits after it up to the comma. A missing key gives -999999.
int Field(const std::string& line, const char* key) {
    std::string pattern = std::string("\"") + key + "\":";
    size_t at = line.find(pattern);
    return at == std::string::npos ? -999999 : std::atoi(line.c_str() + at + pattern.size());
}

// Runs the script in a fresh folder over the built data; the trace's lines.
std::vector<std::string> RunSim(const TempFolder& folder, const std::string& script, int frames,
                             const std::string& extra = "") {
    // Every built data file is linked in except state0.dat. Each run therefore starts from its own
    // save, either none or one the test planted beforehand.
    fs::create_directories(folder / "data");
    for (const auto& e : fs::directory_iterator(QUELLBORE_DATA_DIR))
        if (e.path().filename() != "state0.dat") fs::create_symlink(e.path(), fs::path(folder / "data") / e.path().filename());
    std::ofstream(folder / "s.input") << script;
    // The program's output is thrown away; only the exit status and the trace file are used.
    std::string command = std::string(QUELLBORE_BUILD_DIR) + "/quellbore-sim --dir '" + folder.path + "' --frames " +
                          std::to_string(frames) + " --input '" + (folder / "s.input") + "' --trace '" +
                          (folder / "t.jsonl") + "' " + extra + " > /dev/null 2>&1";
    // A failed run is reported but not fatal, so the trace read below may be short, and the size
    // checks in the tests catch that.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> lines;
    std::ifstream in(folder / "t.jsonl");
    // The trace has one line per simulated frame, so index f is frame f, and a run that ends early
    // gives fewer lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Pause, EverythingStandsStillAndTheDrillRechargesInPlayTimeOnly) {
    TempFolder folder("qbpause");
    // start, walk, throw the drill, pause for 200 frames while pressing keys, resume
    auto t = RunSim(folder, "70 enter\n250-260 right\n270 x\n300 p\n400-420 right\n410 up\n500 p\n", 700);
    ASSERT_EQ(t.size(), 700u);
    // Frame 299 is the last unpaused state, the reference for every paused frame.
    const std::string& before = t[299];
    for (int f = 300; f < 500; ++f) {
        EXPECT_EQ(Field(t[f], "Paused"), 1) << f;
        for (const char* k : {"StageTimer", "DrillCharges", "DrillRechargeTick", "x", "y", "scrollX"})
            EXPECT_EQ(Field(t[f], k), Field(before, k)) << k << " at frame " << f;
    }
    EXPECT_EQ(Field(t[500], "Paused"), 0);
    // One frame after the resume the timer has counted down once, so no paused frame used it up.
    EXPECT_EQ(Field(t[501], "StageTimer"), Field(before, "StageTimer") - 1) << "the timer goes on";
    // The recharge tick moved by the pause's length: still empty 3 s of
    // play after the throw's pause began, full a little later.
    const int paused = Field(t[500], "tick") - Field(t[300], "tick");
    // The tick keeps running while paused, so the recharge deadline moves back by exactly the
    // paused span. By frame 699 the charge has come back.
    EXPECT_EQ(Field(t[500], "DrillRechargeTick"), Field(before, "DrillRechargeTick") + paused);
    EXPECT_EQ(Field(t[699], "DrillCharges"), 1);
}

TEST(Pause, EscapeQuitsByDefaultAndPausesWhenThePlayerAsks) {
    TempFolder quits("qbesc");
    // With no settings file, Escape ends the run, so the trace stops at 300 lines instead of 400.
    EXPECT_EQ(RunSim(quits, "70 enter\n300 esc\n", 400).size(), 300u) << "the run ends before frame 300";
    TempFolder pauses("qbesc");
    // The same Escape at frame 300 now pauses, and the pause is still in force 50 frames later.
    std::ofstream(pauses / "q.ini") << "escape = pause\n";
    auto t = RunSim(pauses, "70 enter\n300 esc\n", 400, "--settings '" + (pauses / "q.ini") + "'");
    ASSERT_EQ(t.size(), 400u);
    EXPECT_EQ(Field(t[350], "Paused"), 1);
}

TEST(Pause, TheSettingsScreenWritesAChangeAtOnceKeepingThePlayersLines) {
    TempFolder folder("qbset");
    std::ofstream(folder / "my.ini") << "# mine\njump = Z Space  # two\nmusic_volume = 80  # lower\n";
    std::string script = "70 enter\n300 p\n310 down\n320 enter\n";
    // After the pause and the settings entry are opened, ten presses of left bring music_volume
    // from 80 down to 0. The file must keep its comment line, the two-key jump binding and every
    // trailing comment byte for byte.
    for (int i = 0; i < 10; ++i) script += std::to_string(330 + 10 * i) + " left\n";
    RunSim(folder, script, 440, "--settings '" + (folder / "my.ini") + "'");
    std::ifstream in(folder / "my.ini");
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(), "# mine\njump = Z Space  # two\nmusic_volume = 0  # lower\n");
}

TEST(Continue, LeftAndRightPickAStageReachedAndTheSaveStays) {
    TempFolder folder("qbcont");
    fs::create_directories(folder / "data");
    const char save[4] = {'0', '7', ' ', '\0'};
    std::ofstream(folder / "data/state0.dat", std::ios::binary).write(save, 4);
    // Down selects CONTINUE. Three lefts and one right then move the choice two stages below the
    // saved one before Enter starts it.
    auto t = RunSim(folder, "60 down\n70 left\n80 left\n90 right\n100 left\n110 enter\n", 400);
    ASSERT_EQ(t.size(), 400u);
    EXPECT_EQ(Field(t[399], "StageIndex"), 5);
    EXPECT_EQ(Field(t[399], "SavedStageIndex"), 7);
    std::ifstream in(folder / "data/state0.dat", std::ios::binary);
    char back[4] = {};
    in.read(back, 4);
    // Starting a lower stage leaves the planted save as it was.
    EXPECT_EQ(std::string(back, 2), "07");
}

TEST(PauseMovie, PausesSettingsAndTheStageChoiceReplayInSync) {
    TempFolder folder("qbmovie");
    fs::create_directories(folder / "data");
    const char save[4] = {'0', '7', ' ', '\0'};
    std::ofstream(folder / "data/state0.dat", std::ios::binary).write(save, 4);
    // Settings of the recording's own: the replay below is given none.
    std::ofstream(folder / "m.ini") << "escape = pause\njump = Space\n";
    const std::string script =
        "60 down\n70 left\n80 enter\n"                // CONTINUE on stage 7 of 8
        "320 esc\n330 down\n340 enter\n350 left\n"    // pause, SETTINGS, music down
        "360 down\n370 enter\n380 p\n390 p\n"          // EFFECTS, back, resume
        "400 esc\n420-440 right\n450 space\n";         // pause, keys ignored, Space resumes
    // --record writes the run's inputs to m.qbm for the replay below.
    auto t = RunSim(folder, script, 520, "--settings '" + (folder / "m.ini") + "' --record '" + (folder / "m.qbm") + "'");
    ASSERT_EQ(t.size(), 520u);
    EXPECT_EQ(Field(t[330], "Paused"), 1);
    // One left from the saved 7 gives stage 6, still in force at the end after the pauses and the
    // settings change.
    EXPECT_EQ(Field(t[519], "StageIndex"), 6);
    // The replay runs in the same folder with no --settings, so staying in sync depends on the
    // recording carrying its own settings.
    const std::string command = std::string(QUELLBORE_BUILD_DIR) + "/quellbore-sim --dir '" + folder.path +
                                "' --replay '" + (folder / "m.qbm") + "' > '" + (folder / "out.txt") + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(folder / "out.txt");
    std::stringstream said;
    said << in.rdbuf();
    // The sync verdict must cover all 520 recorded frames.
    EXPECT_NE(said.str().find("replay: in sync (520 frames)"), std::string::npos) << said.str();
}

}  // namespace
