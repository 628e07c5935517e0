// The player's stage loader: good stages in both forms load; every broken
// one is refused with the file, the line and the column of its fault.
#include <gtest/gtest.h>

#include <string>

#include "game/world/stage_load.h"
#include "tests/support/temp_folder.h"

namespace {

// A small playable source: the key at column 11 and the door at 19 on map
// line 14 (file line 18), a floor under them.
std::string Small(const std::string& keyLine = "..........*.......D") {
    std::string t = "# a small stage\nStageKind 2\nGroundRow 2\nmap\n";
    for (int line = 0; line < 13; ++line) t += "\n";
    t += keyLine + "\n" + std::string(320, '#') + "\n" + std::string(320, '#') + "\n";
    return t;
}

TEST(StageLoad, LoadsASourceAndEveryCompiledStageOfTheSeries) {
    static StageSource s;
    std::string message;
    ASSERT_TRUE(LoadStageText("small.txt", Small(), &s, &message)) << message;
    EXPECT_EQ(s.stageKind, 2);
    EXPECT_EQ(s.values[10][13], 11);  // the key, strip 10, line 14 (cell 13)
    EXPECT_EQ(s.values[18][13], 49);  // the door
    // The bottom floor line is cell 15, and its '#' at strip 200 loads as 1.
    EXPECT_EQ(s.values[200][15], 1);
    for (const char* name : {"stage01", "stage17", "stage30", "stageex04"}) {
        const std::string path = std::string(QUELLBORE_DATA_DIR) + "/" + name + ".dat";
        // Each shipped stage must load both compiled from the data folder and as its text source
        // from the assets.
        EXPECT_TRUE(LoadStageFile(path, &s, &message)) << message;
        const std::string source = std::string(QUELLBORE_SOURCE_DIR) + "/assets/stages/" + name + ".txt";
        EXPECT_TRUE(LoadStageFile(source, &s, &message)) << message;
    }
}

TEST(StageLoad, RefusesEachFaultWithItsLineAndColumn) {
    std::string huge = Small();
    while (huge.size() <= StageLoadMaxBytes) huge += "# padding padding padding padding padding\n";
    std::string binary = Small();
    binary[binary.find("GroundRow") + 3] = '\0';
    std::string unknown = Small();
    unknown[unknown.rfind('#') - 7] = '@';
    std::string header = Small();
    header.replace(header.find("StageKind 2"), 11, "StageKind 7");
    const struct {
        const char* name;
        std::string text;
        const char* expect;
    } cases[] = {
        {"huge.txt", huge, "huge.txt: too large for a stage"},
        {"binary.txt", binary, "binary.txt:3:4: byte 0x00 is not text"},
        {"cut.txt", Small().substr(0, 60), "cut.txt:18:1: the map needs 16 lines, found 14"},
        {"unknown.txt", unknown, "unknown.txt:20:313: character '@' at column 313 has no legend"},
        {"kind.txt", header, "kind.txt:2:1: StageKind 7 is outside 0..4"},
        {"nodoor.txt", Small("..........*"), "nodoor.txt:4:1: a normal stage needs exactly one door, found 0"},
        {"nokey.txt", Small("..................D"), "nokey.txt:18:19: no reachable key before the door"},
        {"empty.txt", "", "empty.txt:1:1: StageKind and GroundRow are both needed"},
        {"cut.dat", "0 0\n1 1 1\n", "cut.dat:3:1: the stage file ends early"},
        {"word.dat", "0 0\n1 x 1\n", "word.dat:2:3: 'x' is not a value from -9 to 99"},
    };
    for (const auto& c : cases) {
        static StageSource s;
        // 42 lies outside 0..4, so this value would change if a failed load wrote to s.
        s.stageKind = 42;
        std::string message;
        EXPECT_FALSE(LoadStageText(c.name, c.text, &s, &message)) << c.name;
        // rfind from position 0 tests that the message begins with the expected text.
        EXPECT_EQ(message.rfind(c.expect, 0), 0u) << c.name << ": " << message;
        EXPECT_EQ(s.stageKind, 42) << c.name << ": nothing is changed on failure";
    }
    // A door over a gap cannot be reached: every fault is named, one a line.
    std::string gap = Small();
    gap.replace(gap.size() - 2 * 321 + 12, 100, std::string(100, '.'));
    gap.replace(gap.size() - 321 + 12, 100, std::string(100, '.'));
    static StageSource s;
    std::string message;
    EXPECT_FALSE(LoadStageText("gap.txt", gap, &s, &message));
    // One message carries several faults, each ending in its own newline.
    EXPECT_NE(message.find("gap.txt:18:19: the door stands on nothing\n"), std::string::npos) << message;
    EXPECT_NE(message.find("gap.txt:20:13: pit of 100 strips at row 12 is wider than the longest jump"), std::string::npos)
        << message;
}

TEST(StageLoad, RefusesWhatIsNotARegularFile) {
    TempWorkDir dir;
    static StageSource s;
    std::string message;
    // A missing path and a directory are refused with their reasons; only the regular file written
    // after them loads.
    EXPECT_FALSE(LoadStageFile((dir.root / "missing.txt").string(), &s, &message));
    EXPECT_NE(message.find("missing.txt: No such file"), std::string::npos) << message;
    EXPECT_FALSE(LoadStageFile(dir.root.string(), &s, &message));
    EXPECT_NE(message.find(": not a regular file"), std::string::npos) << message;
    dir.Write("mine.txt", Small());
    EXPECT_TRUE(LoadStageFile((dir.root / "mine.txt").string(), &s, &message)) << message;
}

}  // namespace
