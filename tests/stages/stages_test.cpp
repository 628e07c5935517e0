// The shipped stages: lint, the compile/decompile round trip, and each
// stage's clear script replayed in the headless runner.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/clear_script.h"
#include "tests/support/every_extra.h"

namespace fs = std::filesystem;

namespace {

const fs::path Source = QUELLBORE_SOURCE_DIR;
const fs::path Build = QUELLBORE_BUILD_DIR;
const fs::path StageTool = Build / "tools/stage/quellbore-stage";
const fs::path Sim = Build / "quellbore-sim";
const fs::path Stages = Source / "assets/stages";
const fs::path Data = QUELLBORE_DATA_DIR;

std::vector<std::string> StageNames() {
    std::vector<std::string> names;
    for (int i = 1; i <= 30; ++i) {
        char b[16];
        std::snprintf(b, sizeof b, "stage%02d", i);
        names.push_back(b);
    }
    names.push_back("stageboss");
    for (int i = 1; i <= 10; ++i) {
        char b[16];
        std::snprintf(b, sizeof b, "stageex%02d", i);
        names.push_back(b);
    }
    names.push_back("stageexboss");
    return names;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs a command line; returns its exit code and its output in *out.
int Shell(const std::string& cmd, std::string* out = nullptr) {
    std::string text;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Q(const fs::path& p) {
    std::string q = "'";
    q.append(p.string());
    q.push_back('\'');
    return q;
}

class StageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(StageTool) || !fs::exists(Sim) || !fs::exists(Data / "stage01.dat"))
            GTEST_SKIP() << "build quellbore-stage, quellbore-sim and the data target first";
        tmp = fs::temp_directory_path() / ("qb-stages-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(tmp);
    }
    void TearDown() override {
        std::error_code ec;
        if (!tmp.empty()) fs::remove_all(tmp, ec);
    }
    fs::path tmp;
};

TEST_F(StageFiles, EveryStageHasASourceAndBuiltFileAndLintsClean) {
    std::string cmd = Q(StageTool) + " lint";
    for (const std::string& n : StageNames()) {
        ASSERT_TRUE(fs::exists(Stages / (n + ".txt"))) << n;
        ASSERT_TRUE(fs::exists(Data / (n + ".dat"))) << n;
        cmd.append(" ").append(Q(Stages / (n + ".txt"))).append(" ").append(Q(Data / (n + ".dat")));
    }
    std::string out;
    EXPECT_EQ(Shell(cmd, &out), 0) << out;
}

TEST_F(StageFiles, CompileDecompileRoundTrip) {
    for (const std::string& n : StageNames()) {
        const fs::path dat = tmp / (n + ".dat"), txt = tmp / (n + ".txt"), again = tmp / (n + "-2.dat");
        std::string out;
        ASSERT_EQ(Shell(Q(StageTool) + " compile " + Q(Stages / (n + ".txt")) + " " + Q(dat), &out), 0) << out;
        EXPECT_EQ(ReadAll(dat), ReadAll(Data / (n + ".dat"))) << n << ": the build's stage file is stale";
        ASSERT_EQ(Shell(Q(StageTool) + " decompile " + Q(dat) + " " + Q(txt), &out), 0) << out;
        ASSERT_EQ(Shell(Q(StageTool) + " compile " + Q(txt) + " " + Q(again), &out), 0) << out;
        EXPECT_EQ(ReadAll(dat), ReadAll(again)) << n;
    }
}

TEST_F(StageFiles, DecompileKeepsValuesOutsideTheLegend) {
    // 7 and 42 have no default character; -3 is a legal two-character value
    std::string body = "0\n0\n";
    for (int r = 0; r < 320; ++r) body += r == 5 ? "1 7 42 -3 0 0 0 0 0 0 0 0 0 0 0 0\n" : "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    std::ofstream(tmp / "odd.dat") << body;
    std::string out;
    ASSERT_EQ(Shell(Q(StageTool) + " decompile " + Q(tmp / "odd.dat") + " " + Q(tmp / "odd.txt"), &out), 0) << out;
    ASSERT_EQ(Shell(Q(StageTool) + " compile " + Q(tmp / "odd.txt") + " " + Q(tmp / "odd2.dat"), &out), 0) << out;
    EXPECT_EQ(ReadAll(tmp / "odd.dat"), ReadAll(tmp / "odd2.dat"));
}

TEST_F(StageFiles, CompileRejectsBadSources) {
    const std::string map16 = "map\n" + std::string(15, '\n') + std::string(320, '#') + "\n";
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"unknown character", "StageKind 0\nGroundRow 0\nmap\n" + std::string(15, '\n') + "##Q#\n", "has no legend"},
        {"too few map lines", "StageKind 0\nGroundRow 0\nmap\n####\n", "16 lines"},
        {"line too long", "StageKind 0\nGroundRow 0\nmap\n" + std::string(15, '\n') + std::string(321, '#') + "\n", "longer than 320"},
        {"missing header", "StageKind 0\n" + map16, "both needed"},
        {"legend value too big", "StageKind 0\nGroundRow 0\nlegend Q 123\n" + map16, "cannot be stored"},
    };
    for (const Case& c : cases) {
        std::ofstream(tmp / "bad.txt") << c.text;
        std::string out;
        EXPECT_EQ(Shell(Q(StageTool) + " compile " + Q(tmp / "bad.txt") + " " + Q(tmp / "bad.dat"), &out), 1) << c.what;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    }
}

TEST_F(StageFiles, LintFindsFaults) {
    // a plain stage: ground everywhere, a key, a door
    auto stage = [](int kind, int ground, const std::string& extraRow12, const std::string& row13) {
        std::string t = "StageKind " + std::to_string(kind) + "\nGroundRow " + std::to_string(ground) + "\nmap\n";
        for (int c = 0; c < 12; ++c) t += "\n";
        t += extraRow12 + "\n" + row13 + "\n";
        t += std::string(320, '#') + "\n" + std::string(320, '#') + "\n";
        return t;
    };
    const std::string ground(320, '#');
    std::string keyDoor(320, '.');
    keyDoor[50] = '*';
    keyDoor[300] = 'D';
    std::string doorKey = keyDoor;
    doorKey[50] = 'D';
    doorKey[300] = '*';
    std::string twoDoors = keyDoor;
    twoDoors[200] = 'D';
    std::string pit = ground, gap = ground;
    for (int i = 100; i < 106; ++i) pit[i] = '.';
    struct Case {
        const char* what;
        std::string text;
        const char* message;  // nullptr: clean
    } cases[] = {
        {"clean", stage(0, 0, keyDoor, ground), nullptr},
        {"stage kind", stage(5, 0, keyDoor, ground), "StageKind 5"},
        {"ground row", stage(0, 10, keyDoor, ground), "GroundRow 10"},
        {"no door", stage(0, 0, std::string(320, '.'), ground), "exactly one door, found 0"},
        {"two doors", stage(0, 0, twoDoors, ground), "exactly one door, found 2"},
        {"key after door", stage(0, 0, doorKey, ground), "no reachable key"},
        {"wide pit", "StageKind 0\nGroundRow 0\nmap\n" + std::string(12, '\n') + keyDoor + "\n" + pit + "\n" + pit + "\n" + pit + "\n", "wider than the longest jump"},
    };
    for (const Case& c : cases) {
        std::ofstream(tmp / "l.txt") << c.text;
        std::string out;
        const int rc = Shell(Q(StageTool) + " lint " + Q(tmp / "l.txt"), &out);
        if (!c.message) {
            EXPECT_EQ(rc, 0) << c.what << ": " << out;
        } else {
            EXPECT_EQ(rc, 1) << c.what;
            EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
        }
    }
    // four strips are still jumpable, six are not (above)
    std::string pit4 = ground;
    for (int i = 100; i < 104; ++i) pit4[i] = '.';
    std::ofstream(tmp / "l.txt") << "StageKind 0\nGroundRow 0\nmap\n" + std::string(12, '\n') + keyDoor + "\n" + pit4 + "\n" + pit4 + "\n" + pit4 + "\n";
    std::string out;
    EXPECT_EQ(Shell(Q(StageTool) + " lint " + Q(tmp / "l.txt"), &out), 0) << out;
}

// A trace line's value of a key ("" when absent): digits, or a flat object.
std::string TraceValue(const std::string& line, const std::string& key) {
    const size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 3;
    const size_t to = line[from] == '{' ? line.find('}', from) + 1 : line.find_first_of(",}", from);
    return line.substr(from, to - from);
}

// True when a trace line shows the last boss in its third form.
bool ThirdForm(const std::string& line) {
    const size_t at = line.find("\"class\":\"lastBoss\"");
    if (at == std::string::npos) return false;
    const size_t phase = line.find("\"phase\":12,", at);
    return phase != std::string::npos && phase < line.find('}', at);
}

// The third form cannot be hurt and stays until the stage timer runs out:
// the way to the boss is long enough that it stays no longer than this.
constexpr int ThirdFormFrames = 2700;

// What a run of a clear script did with its stage: "" in verdict when it
// played the stage, then reached the next intro or the series' ending.
struct ClearRun {
    std::string verdict = "the stage was never played";
    int wonAt = -1;     // the trace line (the frame) the stage is won in: StageCleared set
    int thirdForm = 0;  // the frames the last boss spent in its third form
};

ClearRun JudgeClearRun(const ClearScript& script, const fs::path& tracePath) {
    ClearRun r;
    std::ifstream trace(tracePath);
    std::string line;
    bool played = false, running = false;
    const std::string thisIndex = "\"StageIndex\":" + std::to_string(script.index) + ",";
    const std::string nextIndex = "\"StageIndex\":" + std::to_string(script.index + 1) + ",";
    // the last stage of a series ends in its ending, the others in the next intro
    const bool last = script.stage == "stageboss" || script.stage == "stageexboss";
    const std::string ending = script.extra ? "\"scene\":13," : "\"scene\":11,";
    for (int at = 0; std::getline(trace, line); ++at) {
        if (played && ThirdForm(line)) ++r.thirdForm;
        if (line.find("\"scene\":5,") != std::string::npos && line.find(thisIndex) != std::string::npos) {
            played = true;
            r.verdict = "the script does not clear the stage";
            // the stage before (stage30 in the boss's script) leaves its flag set for a frame
            const bool won = TraceValue(line, "StageCleared") == "1";
            if (!won) running = true;
            else if (running && r.wonAt < 0) r.wonAt = at;
        } else if (played && line.find("\"scene\":4,") != std::string::npos) {
            r.verdict = !last && line.find(nextIndex) != std::string::npos ? "" : "the stage was lost";
            break;
        } else if (played && (line.find("\"scene\":11,") != std::string::npos || line.find("\"scene\":13,") != std::string::npos)) {
            r.verdict = last && line.find(ending) != std::string::npos ? "" : "the stage ended in the wrong scene";
            break;
        }
    }
    return r;
}

// Replays one stage's clear script; returns "" when it clears the stage,
// otherwise what went wrong.
std::string ReplayClears(const std::string& n, const fs::path& tmp) {
    const ClearScript script = LoadClearScript(n);
    if (!script.frames) return "the script names no frame count";
    const fs::path run = tmp / n;
    PrepareClearScriptRun(script, run);
    std::string out;
    if (Shell(ClearScriptCommand(script, run, "--trace " + Q(run / "t.jsonl")), &out) != 0)
        return "quellbore-sim failed: " + out;
    const ClearRun r = JudgeClearRun(script, run / "t.jsonl");
    std::error_code ec;
    fs::remove_all(run, ec);
    if (r.verdict.empty() && r.thirdForm > ThirdFormFrames)
        return "the third form lasts " + std::to_string(r.thirdForm) + " frames";
    return r.verdict;
}

// The stages that have a clear script, each judged by verdict (name, tmp)
// two at a time (the runs are independent); "" is a pass.
template <typename Verdict>
void ExpectEveryScript(const fs::path& tmp, Verdict verdict) {
    std::vector<std::string> names;
    for (const std::string& n : StageNames())
        if (fs::exists(Stages / (n + ".input"))) names.push_back(n);
    ASSERT_FALSE(names.empty());
    std::vector<std::string> verdicts(names.size());
    std::atomic<size_t> next{0};
    auto worker = [&]() {
        for (size_t i = next++; i < names.size(); i = next++) verdicts[i] = verdict(names[i], tmp);
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(verdicts[i], "") << names[i];
    ::testing::Test::RecordProperty("proven", static_cast<int>(names.size()));
}

TEST_F(StageFiles, ClearScriptsClearTheirStages) { ExpectEveryScript(tmp, ReplayClears); }

// The player as the rules without the extras see it: its extras' fields left out.
std::string PlayerWithoutExtras(const std::string& line) {
    std::string p = TraceValue(line, "player");
    for (const char* key : {",\"airFrames\":", ",\"jumpBuffered\":"}) {
        const size_t at = p.find(key);
        if (at != std::string::npos) p.erase(at, p.find_first_of(",}", at + 1) - at);
    }
    return p;
}

// With every extra on, the script plays as without them until the stage is
// won: no difference at all, but that the jump extras may add a jump the
// script did not plan (a press just before landing, held on, or just after
// walking off a ledge; after such a jump the run may part from the script).
// And it clears its stage, won in the same frame as without the extras: the
// scripts hold no such press (tools/stage/drop_extra_jumps.py removes them).
std::string ReplayWithEveryExtra(const std::string& n, const fs::path& tmp) {
    const ClearScript script = LoadClearScript(n);
    if (!script.frames) return "the script names no frame count";
    const fs::path run = tmp / n;
    PrepareClearScriptRun(script, run);
    std::ofstream(run / "extras.ini") << EveryExtraOnSettings();
    std::string out;
    if (Shell(ClearScriptCommand(script, run, "--trace " + Q(run / "plain.jsonl")), &out) != 0)
        return "quellbore-sim failed: " + out;
    WriteClearScriptSave(script, run);
    if (Shell(ClearScriptCommand(script, run, "--settings " + Q(run / "extras.ini") + " --trace " + Q(run / "on.jsonl")),
              &out) != 0)
        return "quellbore-sim failed: " + out;
    // from a win to the next intro the extras show screens of their own
    const ClearRun plainRun = JudgeClearRun(script, run / "plain.jsonl");
    const ClearRun onRun = JudgeClearRun(script, run / "on.jsonl");
    std::ifstream plain(run / "plain.jsonl"), on(run / "on.jsonl");
    std::string a, b, before, verdict;
    int lines = 0;
    bool running = false, won = false;  // the stage before the boss's: from its win to the next intro
    while ((plainRun.wonAt < 0 || lines <= plainRun.wonAt) && std::getline(plain, a) && std::getline(on, b)) {
        ++lines;
        const std::string scene = TraceValue(a, "scene"), cleared = TraceValue(a, "StageCleared");
        if (scene == "4") running = won = false;
        else if (scene == "5" && !won && cleared == "0") running = true;
        else if (scene == "5" && running && cleared == "1" && lines - 1 < plainRun.wonAt) won = true;
        if (won) continue;
        if (TraceValue(a, "scene") != TraceValue(b, "scene") || TraceValue(a, "StageIndex") != TraceValue(b, "StageIndex")) {
            verdict = "the scenes part at line " + std::to_string(lines) + " without an added jump";
            break;
        }
        if (PlayerWithoutExtras(a) != PlayerWithoutExtras(b)) {
            // An added jump: a take-off (rising from the ground or from a
            // fall) on a press the rules without the extras ignore.
            const bool rising = std::atof(TraceValue(b, "vy").c_str()) < 0;
            const std::string was = TraceValue(before, "vy"), latch = TraceValue(b, "ButtonJump");
            const bool buffered = was == "0" && latch == "2";
            const bool coyote = std::atof(was.c_str()) > 0 && latch == "1";
            if (!rising || !(buffered || coyote)) verdict = "the player parts at line " + std::to_string(lines) + " without an added jump";
            break;
        }
        before = b;
    }
    if (lines == 0) verdict = "no trace";
    else if (verdict.empty() && !plainRun.verdict.empty()) verdict = "without the extras: " + plainRun.verdict;
    else if (verdict.empty() && !onRun.verdict.empty()) verdict = "with every extra on: " + onRun.verdict;
    else if (verdict.empty() && onRun.wonAt != plainRun.wonAt)
        verdict = "won in frame " + std::to_string(onRun.wonAt) + " with every extra on, in frame " +
                  std::to_string(plainRun.wonAt) + " without";
    plain.close(), on.close();
    std::error_code ec;
    fs::remove_all(run, ec);
    return verdict;
}

TEST_F(StageFiles, ClearScriptsPlayAsWithoutTheExtrasUntilAnAddedJump) {
    ASSERT_NE(EveryExtraOnSettings().find("jump_buffer = yes"), std::string::npos) << EveryExtraOnSettings();
    ExpectEveryScript(tmp, ReplayWithEveryExtra);
}

}  // namespace
