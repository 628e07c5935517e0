// How a clear script (assets/stages/<stage>.input: input that clears its
// stage) is started: the stage its name stands for, the frames it runs
// ("# frames N" in it), and where the game begins. The normal series
// starts from the title's "continue" with the save holding the stage
// before; the extra series from the start-up argument. Every test that
// plays a clear script starts it here; tests/support/clear_script.sh does
// the same for the shell scripts.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct ClearScript {
    std::string stage;           // stage07, stageboss, stageex03, stageexboss
    std::filesystem::path path;  // the script
    std::string text;            // what it holds; "" when it cannot be read
    int frames = 0;              // its "# frames N"; 0 when it names none
    bool extra = false;          // a stage of the extra series
    int index = 0;               // the stage's index in its series (the bosses: 30 and 10)
    // The index the save holds as the run starts: the stage before in the
    // normal series (never the boss's 30: its script continues at stage30
    // and clears that first); 0 in the extra series, which writes no save.
    int save = 0;
    std::string argument;  // the start-up argument: the index in the extra series, "" otherwise
};

inline std::filesystem::path ClearScriptFolder() {
    return std::filesystem::path(QUELLBORE_SOURCE_DIR) / "assets/stages";
}

// A stage's clear script by the stage's name.
inline ClearScript LoadClearScript(const std::string& stage) {
    ClearScript s;
    s.stage = stage;
    s.path = ClearScriptFolder() / (stage + ".input");
    std::ifstream in(s.path, std::ios::binary);
    s.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const size_t at = s.text.find("# frames ");
    if (at != std::string::npos) s.frames = std::atoi(s.text.c_str() + at + 9);
    s.extra = stage.rfind("stageex", 0) == 0;
    if (stage == "stageboss") s.index = 30;
    else if (stage == "stageexboss") s.index = 10;
    else s.index = std::atoi(stage.c_str() + (s.extra ? 7 : 5)) - 1;
    s.save = s.extra ? 0 : std::min(s.index, 29);
    s.argument = s.extra ? std::to_string(s.index) : "";
    return s;
}

// Every stage that has a clear script, by name in order.
inline std::vector<std::string> ClearScriptStages() {
    std::vector<std::string> stages;
    for (const auto& e : std::filesystem::directory_iterator(ClearScriptFolder()))
        if (e.path().extension() == ".input") stages.push_back(e.path().stem().string());
    std::sort(stages.begin(), stages.end());
    return stages;
}

// The save file naming a stage index: two digits, a blank and a NUL.
inline std::string SaveFileBytes(int index) {
    const char bytes[4] = {char('0' + index / 10), char('0' + index % 10), ' ', '\0'};
    return std::string(bytes, 4);
}

// dir/data with every file of the built data linked but the save and the
// best times, so that the run's are its own.
inline void LinkBuiltData(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "data");
    for (const auto& e : fs::directory_iterator(QUELLBORE_DATA_DIR)) {
        const fs::path link = dir / "data" / e.path().filename();
        const std::string name = e.path().filename().string();
        const bool players = name.rfind("state0.dat", 0) == 0 || name.rfind("besttimes.dat", 0) == 0;
        if (!players && !fs::exists(fs::symlink_status(link)))
            fs::create_symlink(e.path(), link);
    }
}

// The save the script starts from, into dir/data (the normal series).
inline void WriteClearScriptSave(const ClearScript& s, const std::filesystem::path& dir) {
    if (s.extra) return;
    const std::string bytes = SaveFileBytes(s.save);
    std::ofstream(dir / "data/state0.dat", std::ios::binary | std::ios::trunc).write(bytes.data(), 4);
}

// A folder for one run of the script: the built data linked, the save.
inline void PrepareClearScriptRun(const ClearScript& s, const std::filesystem::path& dir) {
    LinkBuiltData(dir);
    WriteClearScriptSave(s, dir);
}

// The runner's options that play the script from its start: its input and,
// in the extra series, the argument (the frames are the caller's).
inline std::string ClearScriptOptions(const ClearScript& s) {
    std::string options = "--input '" + s.path.string() + "'";
    if (s.extra) options += " --arg " + s.argument;
    return options;
}

// The runner's command line over a folder made by PrepareClearScriptRun,
// for the script's frames, with more options (a trace, a recording).
inline std::string ClearScriptCommand(const ClearScript& s, const std::filesystem::path& dir,
                                      const std::string& more) {
    return "'" + std::string(QUELLBORE_BUILD_DIR) + "/quellbore-sim' --dir '" + dir.string() + "' --frames " +
           std::to_string(s.frames) + " " + ClearScriptOptions(s) + " " + more;
}
