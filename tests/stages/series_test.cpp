// The stage series as a whole: what `quellbore-stage stats` counts, and the
// promises the shipped maps keep (varied lengths, a rising curve, the extra
// series harder than the normal one).
#include <algorithm>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path Source = QUELLBORE_SOURCE_DIR;
const fs::path Build = QUELLBORE_BUILD_DIR;
const fs::path StageTool = Build / "tools/stage/quellbore-stage";
const fs::path Stages = Source / "assets/stages";
const fs::path Data = QUELLBORE_DATA_DIR;

int Shell(const std::string& cmd, std::string* out) {
    std::string text;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int status = pclose(p);
    *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

// The rows of a --markdown table, by stage name, each split into its cells.
std::map<std::string, std::vector<std::string>> TableRows(const std::string& text) {
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| stage", 0) != 0 || line.rfind("| stage |", 0) == 0) continue;
        std::vector<std::string> cells;
        std::string cell;
        std::istringstream l(line.substr(1));
        while (std::getline(l, cell, '|')) {
            const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
            cells.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
        }
        rows[cells[0]] = cells;
    }
    return rows;
}

// The figures table of a text: its header row and the table lines after it.
std::string FiguresTable(const std::string& text) {
    std::istringstream in(text);
    std::string line, table;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (!inTable && line.rfind("| stage | world | door |", 0) == 0) inTable = true;
        if (inTable && line.rfind("|", 0) != 0) break;
        if (inTable) table += line + "\n";
    }
    return table;
}

enum Column { Name, World, Door, Clear, Pits, Widest, Enemies, Kinds, Blocks, Coins, Keys, Deaths, Reached, Floor, Above, Heights, Secrets };

class Series : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(StageTool) || !fs::exists(Data / "stage01.dat")) GTEST_SKIP() << "build quellbore-stage and the data target first";
        tmp = fs::temp_directory_path() / ("qb-series-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(tmp / "data");
    }
    void TearDown() override {
        std::error_code ec;
        if (!tmp.empty()) fs::remove_all(tmp, ec);
    }
    fs::path tmp;
};

// A 16-line map with the given lines from the bottom up (line 0 = cell 15).
std::string Map(const std::vector<std::string>& fromBottom, const std::string& roof = "") {
    std::vector<std::string> lines(16);
    if (!roof.empty()) lines[0] = roof;
    for (size_t i = 0; i < fromBottom.size(); ++i) lines[15 - i] = fromBottom[i];
    std::string t = "StageKind 1\nGroundRow 1\nmap\n";
    for (const std::string& l : lines) t += l + "\n";
    return t;
}

TEST_F(Series, StatsCountsWhatAStageHolds) {
    // a roofed pit of three strips, a deck over the water (footing, no pit),
    // two slow walkers and an unbeatable one, blocks of every sort, loose
    // coins and a key; the clear script names its first and winning frames
    const std::string ground = "##########...#######...#############################";
    const std::string deckRow = "##########...########################################";
    std::ofstream(tmp / "stage03.txt") << Map({ground, ground, ground, deckRow,
                                               "...a...............a...x.....BBCK...*.$$....D........",
                                               ".............................H......................"},
                                              std::string(60, '#'));
    std::ofstream(tmp / "stage03.input") << "# clears stage03 (found by quellbore-stage solve); gameplay starts at frame 100\n"
                                            "# stage won at frame 699\n100-699 right\n";
    std::string out;
    ASSERT_EQ(Shell(Q(StageTool) + " compile " + Q(tmp / "stage03.txt") + " " + Q(tmp / "data/stage03.dat"), &out), 0) << out;
    ASSERT_EQ(Shell(Q(StageTool) + " stats --markdown --runs 0 --data " + Q(tmp / "data") + " --scripts " + Q(tmp) + " stage03", &out), 0) << out;
    const auto rows = TableRows(out);
    ASSERT_EQ(rows.count("stage03"), 1u) << out;
    const std::vector<std::string>& r = rows.at("stage03");
    EXPECT_EQ(r[World], "cave");
    EXPECT_EQ(r[Door], "44");
    EXPECT_EQ(r[Clear], "600 (10 s)");
    // the strips 10 ... 12 have only the roof: one pit of three; the deck row
    // bridges the second gap
    EXPECT_EQ(r[Pits], "1");
    EXPECT_EQ(r[Widest], "3");
    EXPECT_EQ(r[Enemies], "3");
    EXPECT_EQ(r[Kinds], "a2 x1");
    EXPECT_EQ(r[Blocks], "2/1/1/1");
    EXPECT_EQ(r[Coins], "3");  // two loose, one in a block
    EXPECT_EQ(r[Keys], "2");   // one loose, one in a block
}

TEST_F(Series, StatsMeasuresTheLayout) {
    // floor at row 12 with a two-strip pit; a hill up to row 10 with a gap
    // and a coin over it (on the way from the hilltop), and a step at row 11
    // after it; a platform at row 7 with coins over it; low coins within a
    // jump of the floor; a coin block high up; a hidden block; a ceiling
    // hanging from the roof (no footing); coins behind the door
    const std::vector<std::string> layout = {
        "########################################",
        "####....................................",
        "........................................",
        "...................................$....",
        "........................................",
        "........................................",
        ".......$.....$$.........................",
        "............####.........C..............",
        "........................................",
        "..$$.............H......................",
        ".....##.##..............................",
        ".....##.###..................D..........",
        "#######.############..##################",
        "#######.############..##################",
        "#######.############..##################",
        "#######.############..##################",
    };
    std::string text = "StageKind 1\nGroundRow 1\nmap\n", flat = text;
    for (const std::string& l : layout) text += l + "\n";
    for (int c = 0; c < 16; ++c) flat += std::string(c == 11 ? "..........D" : c >= 12 ? "############" : "") + "\n";
    std::ofstream(tmp / "stage03.txt") << text;
    std::ofstream(tmp / "stage04.txt") << flat;
    std::string out;
    for (const char* n : {"stage03", "stage04"})
        ASSERT_EQ(Shell(Q(StageTool) + " compile " + Q(tmp / (std::string(n) + ".txt")) + " " + Q(tmp / "data" / (std::string(n) + ".dat")), &out), 0) << out;
    ASSERT_EQ(Shell(Q(StageTool) + " stats --markdown --runs 0 --data " + Q(tmp / "data") + " --scripts " + Q(tmp) + " stage03 stage04", &out), 0) << out;
    const auto rows = TableRows(out);
    ASSERT_EQ(rows.count("stage03"), 1u) << out;
    const std::vector<std::string>& r = rows.at("stage03");
    ASSERT_GT(r.size(), static_cast<size_t>(Secrets)) << out;
    EXPECT_EQ(r[Floor], "12");
    // strips 0 ... 29 up to the door: the step, the hill, the platform and
    // the coin block stand above the floor on 10 of them
    EXPECT_EQ(r[Above], "33 %");
    EXPECT_EQ(r[Heights], "4");  // rows 12, 11, 10, 7
    // one hidden block; caches over the platform, in the coin block and
    // behind the door, none over the hill's gap
    EXPECT_EQ(r[Secrets], "1/3");
    const std::vector<std::string>& f = rows.at("stage04");
    EXPECT_EQ(f[Floor], "12");
    EXPECT_EQ(f[Above], "0 %");
    EXPECT_EQ(f[Heights], "1");
    EXPECT_EQ(f[Secrets], "0/0");
    EXPECT_NE(out.find("series (2 stages with a door): median ground above the floor 16.5 %, 1 under 15 %; median heights 2.5; 1 with a secret"),
              std::string::npos)
        << out;
}

TEST_F(Series, LintMeasuresPitsUnderARoof) {
    // a roof over a gap gives no footing: five open strips are too wide
    std::string ground(60, '#'), keyDoor(60, '.');
    keyDoor[5] = '*';
    keyDoor[50] = 'D';
    for (int i = 20; i < 25; ++i) ground[i] = '.';
    std::ofstream(tmp / "roofed.txt") << Map({ground, ground, keyDoor}, std::string(60, '#'));
    std::string out;
    EXPECT_EQ(Shell(Q(StageTool) + " lint " + Q(tmp / "roofed.txt"), &out), 1) << out;
    EXPECT_NE(out.find("pit of 5 strips at row 20"), std::string::npos) << out;
}

TEST_F(Series, AStagesFiguresDependOnlyOnThatStage) {
    // the careless runs of the stages before it in the run change nothing
    std::string alone, company;
    const std::string stats = Q(StageTool) + " stats --markdown --data " + Q(Data) + " --scripts " + Q(Stages);
    ASSERT_EQ(Shell(stats + " stage17", &alone), 0) << alone;
    ASSERT_EQ(Shell(stats + " stage15 stage16 stage17", &company), 0) << company;
    ASSERT_EQ(TableRows(alone).count("stage17"), 1u) << alone;
    ASSERT_EQ(TableRows(company).count("stage17"), 1u) << company;
    EXPECT_EQ(TableRows(alone).at("stage17"), TableRows(company).at("stage17"));
}

TEST_F(Series, TheTableInTheDocsIsTheToolsOwn) {
    std::string out;
    ASSERT_EQ(Shell(Q(StageTool) + " stats --markdown --data " + Q(Data) + " --scripts " + Q(Stages), &out), 0) << out;
    std::ifstream in(Source / "docs/stages.md");
    std::stringstream docs;
    docs << in.rdbuf();
    const std::string table = FiguresTable(docs.str());
    ASSERT_FALSE(table.empty()) << "no figures table in docs/stages.md";
    EXPECT_EQ(table, FiguresTable(out)) << "docs/stages.md's table is not the tool's: scripts/stage-table.sh BUILD "
                                           "writes it anew";
}

TEST_F(Series, ShippedSeriesKeepsItsShape) {
    std::string out;
    ASSERT_EQ(Shell(Q(StageTool) + " stats --markdown --runs 4 --data " + Q(Data) + " --scripts " + Q(Stages), &out), 0) << out;
    const auto rows = TableRows(out);
    ASSERT_EQ(rows.size(), 42u) << out;

    std::set<std::string> doors;
    int shortest = 1 << 30, longest = 0, widestLate = 0;
    double early = 0, late = 0, normal = 0, extra = 0;
    for (const auto& [name, r] : rows) {
        if (name == "stageboss" || name == "stageexboss") continue;
        const int frames = std::atoi(r[Clear].c_str());
        ASSERT_GT(frames, 0) << name << " has no clear time";
        // well short of the stage timer (9,999 frames) that brings the chaser
        EXPECT_LT(frames, 7000) << name;
        EXPECT_EQ(r[Deaths].find("stuck"), std::string::npos) << name << ": " << r[Deaths];
        const double deaths = std::atof(r[Deaths].c_str());
        if (name.rfind("stageex", 0) == 0) {
            extra += deaths / 10;
            continue;
        }
        const int n = std::atoi(name.c_str() + 5);
        doors.insert(r[Door]);
        shortest = std::min(shortest, frames);
        longest = std::max(longest, frames);
        normal += deaths / 30;
        if (n <= 10) early += deaths / 10;
        if (n > 20) late += deaths / 10, widestLate = std::max(widestLate, std::atoi(r[Widest].c_str()));
    }
    EXPECT_GE(doors.size(), 10u) << "the doors of the normal series stand at too few places";
    EXPECT_GE(longest, 2 * shortest) << "stage lengths vary too little";
    EXPECT_EQ(widestLate, 4) << "the late stages never ask for the longest running jump";
    EXPECT_GT(late, early) << "the curve does not rise";
    EXPECT_GT(extra, normal) << "the extra series is not harder";

    // the stages use the height of the screen: ground above the main floor
    // on a good share of the way, several heights to stand at, a secret
    std::vector<double> above, heights;
    int under15 = 0, withSecret = 0;
    for (const auto& [name, r] : rows) {
        if (name == "stageboss" || name == "stageexboss") continue;
        above.push_back(std::atof(r[Above].c_str()));
        heights.push_back(std::atof(r[Heights].c_str()));
        under15 += above.back() < 15;
        withSecret += r[Secrets] != "0/0";
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    ASSERT_EQ(above.size(), 40u);
    EXPECT_GE(median(above), 25) << "the median stage has too little ground above its floor";
    EXPECT_LE(under15, 10) << "too many stages stay on one floor";
    EXPECT_GE(median(heights), 5) << "the median stage offers too few heights to stand at";
    EXPECT_GE(withSecret, 30) << "too few stages hide a secret";

    // the extra series opens with one of its easier stages and climbs without
    // walls: no stage more than three times as deadly as the one before it
    std::vector<double> ex;
    for (const auto& [name, r] : rows)
        if (name.rfind("stageex", 0) == 0 && name != "stageexboss") ex.push_back(std::atof(r[Deaths].c_str()));
    ASSERT_EQ(ex.size(), 10u);
    int easier = 0;
    for (double d : ex) easier += d < ex[0];
    EXPECT_LE(easier, 2) << "stageex01 is not one of the extra series' easier stages";
    for (size_t i = 1; i < ex.size(); ++i)
        EXPECT_LE(ex[i], 3 * ex[i - 1]) << "stageex" << (i < 9 ? "0" : "") << i + 1 << " is more than three times as deadly as the stage before it";
}

}  // namespace

namespace {

// The careless player's deaths per screen, by stage name, from the docs'
// table (the test above holds it to be the tool's own, with every run).
std::map<std::string, double> DocumentedDeaths() {
    std::ifstream in(Source / "docs/stages.md");
    std::stringstream docs;
    docs << in.rdbuf();
    std::map<std::string, double> deaths;
    for (const auto& [name, r] : TableRows(FiguresTable(docs.str())))
        if (r[Deaths] != "-") deaths[name] = std::atof(r[Deaths].c_str());
    return deaths;
}

std::string NormalName(int n) { return std::string("stage") + (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

TEST(SeriesCurve, EachWorldRisesToItsLastStageAndTheSeriesWorldByWorld) {
    const auto deaths = DocumentedDeaths();
    ASSERT_EQ(deaths.size(), 40u);
    const std::set<int> breathers = {5, 10, 15, 22, 28};
    // a stage may sit a little under the one before it (a tenth), never far
    const double slack = 0.9;
    double lastOfWorld = 0;
    for (int world = 0; world < 5; ++world) {
        double previous = 0, highest = 0;
        for (int n = world * 6 + 1; n <= world * 6 + 6; ++n) {
            const double d = deaths.at(NormalName(n));
            highest = std::max(highest, d);
            if (breathers.count(n)) {
                EXPECT_LT(d, previous) << NormalName(n) << " is a breather, yet no easier than the stage before it";
                continue;
            }
            if (n == world * 6 + 1 && world > 0)
                EXPECT_LT(d, lastOfWorld) << NormalName(n) << " opens its world harder than the last one closed";
            EXPECT_GE(d, slack * previous) << NormalName(n) << " falls back from the stage before it";
            previous = d;
        }
        const double last = deaths.at(NormalName(world * 6 + 6));
        EXPECT_EQ(last, highest) << NormalName(world * 6 + 6) << " is not its world's hardest stage";
        EXPECT_GT(last, lastOfWorld) << NormalName(world * 6 + 6) << " is no harder than the world before it closed";
        lastOfWorld = last;
    }
    double previous = 0, highest = 0;
    for (int n = 1; n <= 10; ++n) {
        const std::string name = "stageex" + std::string(n < 10 ? "0" : "") + std::to_string(n);
        const double d = deaths.at(name);
        EXPECT_GE(d, slack * previous) << name << " falls back from the stage before it";
        highest = std::max(highest, d);
        previous = d;
    }
    EXPECT_EQ(previous, highest) << "stageex10 is not the extra series' hardest stage";
}
