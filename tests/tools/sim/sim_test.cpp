// End-to-end runs of quellbore-sim as a subprocess, each in a fresh
// working directory.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The integer value of "key": in a trace line (-999999 when absent).
long long Field(const std::string& line, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(line, m, std::regex("\"" + key + "\":(-?[0-9]+)"))) return -999999;
    return std::stoll(m[1]);
}

class SimTest : public ::testing::Test {
protected:
    TempFolder folder{"quellbore-sim-"};
    std::filesystem::path dir;
    std::string errors;

    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        dir = folder.path;
    }
    void Write(const char* name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
    // Runs the sim in dir with the arguments; returns its exit code.
    // env: "NAME=value ..." for the runner alone.
    int Sim(const std::string& args, const std::string& env = "") {
        std::string sim = std::string(QUELLBORE_BUILD_DIR) + "/quellbore-sim";
        std::string command = "cd '" + dir.string() + "' && " + env + " '" + sim + "' --dir '" + dir.string() + "' " + args +
                              " >stdout.txt 2>stderr.txt";
        int status = std::system(command.c_str());
        errors = ReadFile(dir / "stderr.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
    }
    std::vector<std::string> Trace() { return Lines(ReadFile(dir / "trace.jsonl")); }
};

}  // namespace

TEST_F(SimTest, RunsTheFrameCountAndLeavesTheLog) {
    ASSERT_EQ(Sim("--frames 10 --trace trace.jsonl"), 0) << errors;
    std::vector<std::string> trace = Trace();
    ASSERT_EQ(trace.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Field(trace[i], "frame"), i);
        EXPECT_EQ(Field(trace[i], "scene"), 3);
        EXPECT_EQ(Field(trace[i], "sceneEntered"), i == 0 ? 1 : 0);
        long long sinceStart = Field(trace[i], "tick") - Field(trace[i], "LastFrameTick");
        EXPECT_GE(sinceStart, 0);
        EXPECT_LE(sinceStart, 16);
        EXPECT_NE(trace[i].find("\"StageName\":\"\""), std::string::npos);
        EXPECT_EQ(trace[i].front(), '{');
        EXPECT_EQ(trace[i].back(), '}');
    }
    std::string log = ReadFile(dir / "Log.txt");
    EXPECT_EQ(log.rfind("0:システムの情報を出力します\r\n", 0), 0u);
    EXPECT_NE(log.find("Alloc memory dump\r\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(log, std::regex(":\tTotal size:[0-9]+\\([0-9.]+kb\\)  Alloc num:[0-9]+\r\n[0-9]+:\r\n$")));

    // Deterministic: the same run gives the same trace.
    std::string first = ReadFile(dir / "trace.jsonl");
    ASSERT_EQ(Sim("--frames 10 --trace trace.jsonl"), 0);
    EXPECT_EQ(ReadFile(dir / "trace.jsonl"), first);
    EXPECT_EQ(Sim("--frames 0 --trace trace.jsonl"), 0);
    EXPECT_TRUE(Trace().empty());
}

TEST_F(SimTest, EscapeInTheScriptEndsTheRun) {
    Write("input.txt", "# quit at frame 3\n3-4 esc   # held two frames\n\n");
    ASSERT_EQ(Sim("--frames 50 --input input.txt --trace trace.jsonl"), 0) << errors;
    EXPECT_EQ(Trace().size(), 3u);
}

TEST_F(SimTest, StartArgumentComesOnlyFromArg) {
    struct Case { const char* args; int value; } cases[] = {
        {"", -1}, {"--arg 5", 5}, {"--arg abc", 0}, {"--arg '12 x'", 12},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Sim(std::string("--frames 1 --trace trace.jsonl ") + c.args), 0) << errors;
        std::vector<std::string> trace = Trace();
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(Field(trace[0], "StartArgument"), c.value) << c.args;
    }
}

TEST_F(SimTest, ScriptedKeysAndPadReachTheButtonLatches) {
    Write("input.txt", "1-3 z\n2 left padright\n5-6 pad0\n");
    ASSERT_EQ(Sim("--frames 9 --input input.txt --trace trace.jsonl"), 0) << errors;
    std::vector<std::string> t = Trace();
    ASSERT_EQ(t.size(), 9u);
    std::vector<long long> jump, left, right;
    for (const std::string& line : t) {
        jump.push_back(Field(line, "ButtonJump"));
        left.push_back(Field(line, "ButtonLeft"));
        right.push_back(Field(line, "ButtonRight"));
    }
    EXPECT_EQ(jump, (std::vector<long long>{0, 1, 2, 2, 0, 1, 2, 0, 0}));
    EXPECT_EQ(left, (std::vector<long long>{0, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(right, (std::vector<long long>{0, 0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SimTest, ShotsAreTheScreenOfTheirFrame) {
    ASSERT_EQ(Sim("--frames 4 --shot 1:a.png --shot 3:shots_b.png"), 0) << errors;
    for (const char* name : {"a.png", "shots_b.png"}) {
        std::string png = ReadFile(dir / name);
        ASSERT_GT(png.size(), 24u) << name;
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        auto be32 = [&](size_t at) {
            return ((unsigned char)png[at] << 24) | ((unsigned char)png[at + 1] << 16) |
                   ((unsigned char)png[at + 2] << 8) | (unsigned char)png[at + 3];
        };
        EXPECT_EQ(be32(16), 256);  // IHDR width
        EXPECT_EQ(be32(20), 256);  // and height
    }
    // A shot of a frame the run never reaches fails the run.
    EXPECT_EQ(Sim("--frames 2 --shot 5:late.png"), 1);
    EXPECT_NE(errors.find("frame 5"), std::string::npos) << errors;
}

TEST_F(SimTest, BadCommandLinesAndScriptsAreRefused) {
    Write("bad.txt", "0 z\n1-x z\n");
    Write("unknown.txt", "\n\n2 jump\n");
    Write("backwards.txt", "5-2 z\n");
    struct Case { const char* args; const char* message; } cases[] = {
        {"--input bad.txt", "line 2"},
        {"--input unknown.txt", "line 3: unknown key \"jump\""},
        {"--input backwards.txt", "line 1"},
        {"--input missing.txt", "missing.txt"},
        {"--frames abc", "--frames"},
        {"--frames -1", "--frames"},
        {"--shot nocolon.png", "--shot"},
        {"--bogus", "unknown option"},
        {"--frames", "needs a value"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sim(c.args), 2) << c.args;
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.args << ": " << errors;
    }
}

TEST_F(SimTest, UnenterableDirectoryIsRefused) {
    // A --dir that cannot be entered never starts the game.
    EXPECT_EQ(Sim("--frames 1 --dir /nonexistent/quellbore"), 2);
}

TEST_F(SimTest, SettingsAreTheCallersFileAndOneThatCannotBeReadIsAnError) {
    // A relative path is taken from where the runner was started, not from
    // --dir: the file's key for "down" moves the title's cursor.
    std::filesystem::create_directory(dir / "game");
    Write("keys.ini", "down = S\n");
    Write("input.txt", "5 s\n");
    ASSERT_EQ(Sim("--dir game --settings keys.ini --frames 10 --input input.txt --trace trace.jsonl"), 0) << errors;
    std::vector<std::string> trace = Trace();
    ASSERT_EQ(trace.size(), 10u);
    EXPECT_EQ(Field(trace[9], "MenuCursor"), 1) << "the settings were not used";

    // A file the run was meant to use that cannot be read ends it before
    // it starts, naming the file and the reason.
    std::filesystem::create_directory(dir / "folder.ini");
    struct Case { const char* name; const char* reason; } cases[] = {
        {"missing.ini", "No such file"},
        {"folder.ini", "not a regular file"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sim(std::string("--dir game --settings ") + c.name + " --frames 10"), 2) << c.name;
        EXPECT_NE(errors.find((dir / c.name).string()), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
    }
}

// A stage of the player's own (--stage): a floor, the key at column 30 and
// the door at column 40 on map line 14 (file line 18).
namespace {

std::string TinyStage(const std::string& keyLine, int kind = 0, const std::string& title = "tiny: a floor, a key and a door") {
    std::string t = "# " + title + "\nStageKind " + std::to_string(kind) + "\nGroundRow 0\nmap\n";
    for (int line = 0; line < 13; ++line) t += "\n";
    return t + keyLine + "\n" + std::string(320, '#') + "\n" + std::string(320, '#') + "\n";
}
const std::string TinyKeyLine = std::string(29, '.') + "*" + std::string(9, '.') + "D";

}  // namespace

TEST_F(SimTest, PlaysAStageOfThePlayersAtOnceAndStartsItAgainAfterAClear) {
    Write("tiny.txt", TinyStage(TinyKeyLine));
    // Right past the door (it opens), then back into it.
    Write("in.txt", "0-640 right\n660-760 left\n");
    ASSERT_EQ(Sim("--stage tiny.txt --input in.txt --frames 1100 --trace trace.jsonl"), 0) << errors;
    std::vector<std::string> trace = Trace();
    ASSERT_EQ(trace.size(), 1100u);
    EXPECT_EQ(Field(trace[0], "scene"), 4) << "no title: the intro at once";
    int cleared = -1, restarted = -1;
    for (int i = 0; i < (int)trace.size(); ++i) {
        if (cleared < 0 && Field(trace[i], "StageCleared") == 1) cleared = i;
        if (cleared >= 0 && restarted < 0 && Field(trace[i], "scene") == 5 && Field(trace[i], "sceneEntered") == 1)
            restarted = i;
    }
    ASSERT_GT(cleared, 0);
    ASSERT_GT(restarted, cleared) << "the stage starts again after its clear";
    EXPECT_EQ(Field(trace[restarted], "Lives"), 3);
    EXPECT_EQ(Field(trace[restarted], "StageIndex"), 0);
    EXPECT_NE(trace[restarted].find("\"player\":{\"state\":1,\"x\":16,"), std::string::npos) << "from its start";

    // --at: the player starts on that map column.
    ASSERT_EQ(Sim("--stage tiny.txt --at 36 --frames 200 --trace trace.jsonl"), 0) << errors;
    trace = Trace();
    EXPECT_NE(trace[160].find("\"player\":{\"state\":1,\"x\":560,"), std::string::npos) << trace[160].substr(0, 400);
}

TEST_F(SimTest, RefusesABrokenStageOfThePlayersWithItsLineAndColumn) {
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {TinyStage(TinyKeyLine.substr(0, 35) + "?" + TinyKeyLine.substr(36)),
         "broken.txt:18:36: character '?' at column 36 has no legend"},
        {TinyStage(std::string(39, '.') + "D"), "broken.txt:18:40: no reachable key before the door"},
        {TinyStage(TinyKeyLine).substr(0, 200), "broken.txt:19:1: the map needs 16 lines, found 15"},
    };
    for (const auto& c : cases) {
        Write("broken.txt", c.text);
        EXPECT_EQ(Sim("--stage broken.txt --frames 10 --trace trace.jsonl"), 2);
        EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
        EXPECT_EQ(ReadFile(dir / "trace.jsonl"), "") << "never started";
    }
    EXPECT_EQ(Sim("--stage missing.txt --frames 10"), 2);
    EXPECT_NE(errors.find("missing.txt: No such file"), std::string::npos) << errors;
}

// MY STAGES: the player's folder under XDG_DATA_HOME, chosen with Right on
// the title's extra entry, played in name order; the broken stage between
// is shown with its reason and passed over, and the folder stays as it was.
TEST_F(SimTest, MyStagesOnTheTitlePlaysTheFolderInNameOrderPassingOverABrokenStage) {
    const std::filesystem::path stages = dir / "xdg/quellbore/stages";
    std::filesystem::create_directories(stages);
    std::ofstream(stages / "a.txt") << TinyStage(TinyKeyLine, 0, "First of mine");
    std::ofstream(stages / "b.txt") << TinyStage(std::string(35, '.') + "?", 1, "Broken one");
    std::ofstream(stages / "c.txt") << TinyStage(TinyKeyLine, 4, "Third");
    const std::string before = ReadFile(stages / "a.txt") + ReadFile(stages / "b.txt") + ReadFile(stages / "c.txt");
    // To the extra entry, Right, Enter; each stage walked past its door and back in.
    Write("in.txt", "10 tap down\n20 tap down\n30 tap right\n40 tap enter\n192-675 right\n695-795 left\n"
                    "1164-1647 right\n1667-1767 left\n");
    const std::string xdg = "XDG_DATA_HOME='" + (dir / "xdg").string() + "'";
    ASSERT_EQ(Sim("--input in.txt --frames 1900 --trace trace.jsonl", xdg), 0) << errors;
    std::vector<std::string> trace = Trace();
    ASSERT_EQ(trace.size(), 1900u);
    EXPECT_EQ(Field(trace[29], "ExtraMode"), 0) << "the title as always until Right";
    EXPECT_EQ(Field(trace[30], "ExtraMode"), 2);
    std::vector<std::string> played;
    bool brokenIntro = false;
    for (const std::string& line : trace) {
        if (Field(line, "scene") == 4 && Field(line, "StageIndex") == 1) brokenIntro = true;
        if (Field(line, "scene") == 5 && Field(line, "StageCleared") == 0 && Field(line, "sceneEntered") == 0) {
            std::smatch m;
            std::regex_search(line, m, std::regex("\"StageName\":\"([^\"]*)\""));
            if (m[1] != "" && (played.empty() || played.back() != m[1])) played.push_back(m[1]);
            EXPECT_EQ(Field(line, "Lives"), 3);
        }
    }
    EXPECT_EQ(played, (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_TRUE(brokenIntro) << "the broken stage's intro shows why it is passed over";
    EXPECT_EQ(Field(trace.back(), "scene"), 3) << "after the last stage, the title";
    const std::string log = ReadFile(dir / "Log.txt");
    const std::string reason = "b.txt:18:36: character '?' at column 36 has no legend";
    ASSERT_NE(log.find(reason), std::string::npos) << log;
    EXPECT_EQ(log.find(reason), log.rfind(reason)) << "reported once";
    EXPECT_EQ(ReadFile(stages / "a.txt") + ReadFile(stages / "b.txt") + ReadFile(stages / "c.txt"), before);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(stages)) ++entries;
    EXPECT_EQ(entries, 3) << "nothing written into the folder";

    // An empty folder: the extra entry is the extra series, Right or not.
    std::filesystem::remove_all(stages);
    std::filesystem::create_directories(stages);
    ASSERT_EQ(Sim("--input in.txt --frames 60 --trace trace.jsonl", xdg), 0) << errors;
    trace = Trace();
    EXPECT_EQ(Field(trace[59], "ExtraMode"), 1);
    EXPECT_EQ(Field(trace[59], "Lives"), 30);
}

// --watch through the runner: the flag goes with --stage only.
TEST_F(SimTest, WatchNeedsAStage) {
    EXPECT_EQ(Sim("--watch --frames 10"), 2);
    EXPECT_NE(errors.find("--watch needs --stage"), std::string::npos) << errors;
    Write("tiny.txt", TinyStage(TinyKeyLine));
    EXPECT_EQ(Sim("--stage tiny.txt --watch --frames 30 --trace trace.jsonl"), 0) << errors;
    EXPECT_EQ(Trace().size(), 30u);
}

// The picture of the frame (F12) in the pictures folder user-dirs.dirs
// names; presses in one second get names of their own, and the game's own
// run (its trace) is the same as without them.
TEST_F(SimTest, F12WritesThePictureOfTheFrameAndTheLogSaysWhere) {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "home" / ".config");
    Write("home/.config/user-dirs.dirs", "# by xdg-user-dirs\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    const std::string env = "HOME='" + (dir / "home").string() + "' XDG_CONFIG_HOME=";
    ASSERT_EQ(Sim("--frames 12 --trace plain.jsonl"), 0) << errors;
    Write("input.txt", "3 f12\n6 tap f12\n");
    ASSERT_EQ(Sim("--frames 12 --input input.txt --trace trace.jsonl", env), 0) << errors;
    EXPECT_EQ(ReadFile(dir / "trace.jsonl"), ReadFile(dir / "plain.jsonl"));
    std::vector<fs::path> pictures;
    for (const auto& entry : fs::directory_iterator(dir / "home" / "Bilder" / "Quellbore")) pictures.push_back(entry.path());
    ASSERT_EQ(pictures.size(), 2u);
    std::string log = ReadFile(dir / "Log.txt");
    for (const fs::path& p : pictures) {
        EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}(-2)?\\.png")))
            << p;
        std::string png = ReadFile(p);
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(png.substr(16, 8), std::string("\0\0\1\0\0\0\1\0", 8));  // 256 x 256
        EXPECT_NE(log.find("Picture of the frame written to " + p.string()), std::string::npos) << log;
    }
}

// A pictures folder that cannot be made or written is told once, however
// often F12 is pressed, and the run goes on to its end.
TEST_F(SimTest, APicturesFolderThatCannotBeWrittenIsLoggedOnceAndTheGameGoesOn) {
    namespace fs = std::filesystem;
    struct Case { const char* name; const char* dirs; } cases[] = {
        {"a file in the way", "XDG_PICTURES_DIR=\"$HOME/file\"\n"},
        {"a folder that cannot be written", "XDG_PICTURES_DIR=\"$HOME/locked\"\n"},
    };
    fs::create_directories(dir / "home" / ".config");
    Write("home/file", "not a folder");
    fs::create_directories(dir / "home" / "locked" / "Quellbore");
    fs::permissions(dir / "home" / "locked" / "Quellbore", fs::perms::owner_read | fs::perms::owner_exec);
    const bool rootWritesAnyway = access((dir / "home" / "locked" / "Quellbore").c_str(), W_OK) == 0;
    Write("input.txt", "2 f12\n5 f12\n8 tap f12\n");
    const std::string env = "HOME='" + (dir / "home").string() + "' XDG_CONFIG_HOME=";
    for (const Case& c : cases) {
        if (rootWritesAnyway && std::string(c.dirs).find("locked") != std::string::npos) continue;
        Write("home/.config/user-dirs.dirs", c.dirs);
        ASSERT_EQ(Sim("--frames 12 --input input.txt --trace trace.jsonl", env), 0) << c.name << errors;
        EXPECT_EQ(Trace().size(), 12u) << c.name;
        std::string log = ReadFile(dir / "Log.txt");
        size_t first = log.find("No picture of the frame: ");
        EXPECT_NE(first, std::string::npos) << c.name << log;
        EXPECT_EQ(log.find("No picture of the frame", first + 1), std::string::npos) << c.name << log;
        EXPECT_EQ(log.find("Picture of the frame written"), std::string::npos) << c.name;
    }
    fs::permissions(dir / "home" / "locked" / "Quellbore", fs::perms::owner_all);
}

TEST_F(SimTest, ExtrasSkipTheIntroAndCountTheTimeOnlyWhenOn) {
    // Enter on the title starts a game; Enter in its intro skips the
    // intro with skip_scenes and does nothing without.
    std::filesystem::create_directory(dir / "game");
    Write("input.txt", "5 enter\n12 enter\n");
    struct Case { const char* settings; long long sceneAt20; } cases[] = {
        {"timer = yes\n", 4},
        {"skip_scenes = yes\ntimer = yes\n", 5},
        {"skip_scenes = maybe\ntimer = yes\n", 4},  // reported, the default kept
    };
    for (const Case& c : cases) {
        Write("extras.ini", c.settings);
        ASSERT_EQ(Sim("--dir game --settings extras.ini --frames 21 --input input.txt --trace trace.jsonl"), 0)
            << errors;
        std::vector<std::string> trace = Trace();
        ASSERT_EQ(trace.size(), 21u);
        EXPECT_EQ(Field(trace[20], "scene"), c.sceneAt20) << c.settings;
        // The run's time counts from the intro on, the stage's in play.
        EXPECT_GT(Field(trace[20], "RunFrames"), 0) << c.settings;
        if (c.sceneAt20 == 5) {
            EXPECT_GT(Field(trace[20], "StageFrames"), 0);
        }
        if (std::string(c.settings).find("maybe") != std::string::npos) {
            EXPECT_NE(errors.find("line 1"), std::string::npos) << errors;
        }
    }
}

TEST_F(SimTest, TheFocusComingBackInPlayOpensThePauseMenuWithFocusPause) {
    // Enter on the title starts a game; play begins before frame 199. The
    // window is away and back before frame 200 (in play) and frame 3 (on
    // the title, where it does nothing).
    std::filesystem::create_directory(dir / "game");
    Write("input.txt", "3 focus\n5 enter\n200 focus\n");
    struct Case { const char* settings; long long pausedAt200; } cases[] = {
        {"", 0},
        {"focus_pause = yes\n", 1},
    };
    for (const Case& c : cases) {
        Write("extras.ini", c.settings);
        ASSERT_EQ(Sim("--dir game --settings extras.ini --frames 202 --input input.txt --trace trace.jsonl"), 0)
            << errors;
        std::vector<std::string> trace = Trace();
        ASSERT_EQ(trace.size(), 202u);
        EXPECT_EQ(Field(trace[3], "scene"), 3) << c.settings;
        EXPECT_EQ(Field(trace[3], "SettingsOpen"), 0) << c.settings;
        EXPECT_EQ(Field(trace[199], "scene"), 5) << c.settings;
        EXPECT_EQ(Field(trace[199], "Paused"), 0) << c.settings;
        EXPECT_EQ(Field(trace[200], "Paused"), c.pausedAt200) << c.settings;
        EXPECT_EQ(Field(trace[201], "Paused"), c.pausedAt200) << c.settings << ": it stays open";
        // Its own value only with the extra: without it the trace is as before.
        EXPECT_EQ(Field(trace[200], "FocusBack"), c.pausedAt200 ? 1 : -999999) << c.settings;
    }
}

TEST_F(SimTest, AnExtrasFieldsAreTracedOnlyWhileItIsOn) {
    std::filesystem::create_directory(dir / "game");
    struct Case { const char* settings; const char* shown; const char* hidden; } cases[] = {
        {"", "", "\"RunFrames\""},
        {"timer = yes\n", "\"RunFrames\"", "\"airFrames\""},
        {"coyote_time = yes\n", "\"airFrames\"", "\"jumpBuffered\""},
        {"jump_buffer = yes\n", "\"jumpBuffered\"", "\"FocusBack\""},
    };
    for (const Case& c : cases) {
        Write("extras.ini", c.settings);
        ASSERT_EQ(Sim("--dir game --settings extras.ini --frames 2 --trace trace.jsonl"), 0) << errors;
        const std::string line = Trace().at(1);
        if (*c.shown) EXPECT_NE(line.find(c.shown), std::string::npos) << c.settings;
        EXPECT_EQ(line.find(c.hidden), std::string::npos) << c.settings;
    }
}

TEST_F(SimTest, RevisedTextsShowOnScreenAndReplayFromAMoviesHeader) {
    // Left alone, the title gives way to the prologue after 15 seconds;
    // by frame 1200 its first line is typed.
    std::filesystem::create_directory_symlink(QUELLBORE_DATA_DIR, dir / "data");
    struct Case {
        const char* settings;
        const char* firstLine;
        const char* shot;
    } cases[] = {
        {"", "This is certain adventurer's", "original.png"},
        {"text = revised\n", "This is the story of a ", "revised.png"},
        {"text = fancy\n", "This is certain adventurer's", "fancy.png"},  // reported, the default kept
    };
    for (const Case& c : cases) {
        Write("texts.ini", c.settings);
        ASSERT_EQ(Sim(std::string("--settings texts.ini --frames 1200 --trace trace.jsonl --shot 1199:") + c.shot), 0)
            << errors;
        std::vector<std::string> trace = Trace();
        ASSERT_EQ(trace.size(), 1200u);
        EXPECT_EQ(Field(trace.back(), "scene"), 10) << c.settings;
        EXPECT_NE(trace.back().find(std::string("\"StoryPage\":[\"") + c.firstLine), std::string::npos)
            << c.settings << trace.back().substr(trace.back().find("StoryPage"), 80);
        bool fancy = std::string(c.settings).find("fancy") != std::string::npos;
        EXPECT_EQ(errors.find("texts.ini, line 1: text is original or revised") != std::string::npos, fancy)
            << errors;
    }
    EXPECT_NE(ReadFile(dir / "original.png"), ReadFile(dir / "revised.png"));
    EXPECT_EQ(ReadFile(dir / "original.png"), ReadFile(dir / "fancy.png"));

    // A movie keeps the choice in its header: replayed without settings,
    // it types the revised page again.
    Write("texts.ini", "text = revised\n");
    ASSERT_EQ(Sim("--settings texts.ini --frames 1200 --trace a.jsonl --record run.qbm"), 0) << errors;
    ASSERT_EQ(Sim("--frames 1200 --replay run.qbm --trace b.jsonl"), 0) << errors;
    EXPECT_NE(ReadFile(dir / "stdout.txt").find("replay: in sync (1200 frames)"), std::string::npos)
        << ReadFile(dir / "stdout.txt");
    EXPECT_EQ(ReadFile(dir / "a.jsonl"), ReadFile(dir / "b.jsonl"));
    EXPECT_NE(ReadFile(dir / "b.jsonl").find("This is the story of a "), std::string::npos);
}
