// MY STAGES: the player's folder read in name order, each stage checked,
// the broken ones kept with their reasons, the folder never changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "game/core/game_state.h"
#include "game/world/my_stages.h"
#include "game/world/stage_load.h"
#include "game/world/stage_source.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string Small(const std::string& title, int kind, const std::string& keyLine = "..........*.......D") {
    std::string t = title + "StageKind " + std::to_string(kind) + "\nGroundRow 0\nmap\n";
    for (int line = 0; line < 13; ++line) t += "\n";
    return t + keyLine + "\n" + std::string(320, '#') + "\n" + std::string(320, '#') + "\n";
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every entry's name, size and modification time: what a write would change.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        // lstat reads the entry itself, so the fifo is recorded without being opened; the mode
        // records the kind of entry as well as its permissions.
        struct stat st;
        lstat(e.path().c_str(), &st);
        files[e.path().filename()] = std::to_string(st.st_size) + "/" + std::to_string(st.st_mtim.tv_sec) + "." +
                                     std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_mode);
    }
    return files;
}

class MyStagesTest : public ::testing::Test {
protected:
    TempFolder folder{"quellbore-mystages-"};
    fs::path dir;
    std::string report;
    void SetUp() override { dir = folder.path; }
    // Clearing after each test keeps the stages loaded here out of the next test.
    void TearDown() override { ClearMyStages(); }
};

}  // namespace

// The title is the first '#' line before map, trimmed of spaces and the \r, with bytes outside
// printable ASCII dropped: the accented letter's two bytes, the control byte and the tab go, the
// space stays.
TEST(StageTitle, ComesFromTheFirstCommentLineBeforeTheMap) {
    const struct {
        const char* text;
        const char* title;
    } cases[] = {
        {"# Frozen pier\nStageKind 4\n", "Frozen pier"},
        {"StageKind 4\n  #   Late title  \r\nmap\n", "Late title"},
        {"#\n# second\n", ""},                       // the first comment is empty
        {"StageKind 0\nmap\n# in the map\n", ""},     // none before the map
        {"# caf\xc3\xa9 \x01tab\tend\n", "caf tabend"},  // printable ASCII only
        {"", ""},
        {"# no line break", "no line break"},
    };
    for (const auto& c : cases) EXPECT_EQ(StageTitleFromText(c.text), c.title) << c.text;
    const std::string longTitle = "# " + std::string(200, 'x') + "\n";
    EXPECT_EQ(StageTitleFromText(longTitle).size(), (size_t)MyStageTitleMax);
}

TEST_F(MyStagesTest, TakesSourcesAndStageFilesInNameOrderAndKeepsWhyTheBrokenOnesFail) {
    // Of the ten entries, the hidden file, notes.md and the ~ backup are expected to be left out,
    // leaving seven.
    Write(dir / "b-meadow.txt", Small("# Meadow run\n", 0));
    static StageSource cave;
    std::string message;
    // a-cave.dat is written by StageFileText from a source parsed from text, so the .dat form is
    // read in the listing.
    ASSERT_TRUE(LoadStageText("cave.txt", Small("", 1), &cave, &message)) << message;
    Write(dir / "a-cave.dat", StageFileText(cave));
    Write(dir / "c-broken.txt", Small("# Broken\n", 2, "..........?.......D"));
    std::string huge = Small("# Huge\n", 0);
    while (huge.size() <= StageLoadMaxBytes + 8192) huge += "# padding padding padding padding\n";
    Write(dir / "d-huge.txt", huge);
    Write(dir / "e-binary.dat", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10));
    fs::create_directory(dir / "f-folder.txt");
    ASSERT_EQ(mkfifo((dir / "g-fifo.txt").c_str(), 0600), 0);  // never opened for a blocking read
    Write(dir / ".h-hidden.txt", Small("# Hidden\n", 0));
    Write(dir / "notes.md", "not a stage");
    Write(dir / "i-backup.txt~", Small("# Backup\n", 0));
    const auto before = Snapshot(dir);

    ASSERT_EQ(LoadMyStages(dir.string(), &report), 7);
    // Expected in name order; a stage without a title comment is titled by its file name without
    // the extension.
    const struct {
        const char* file;
        const char* title;
        const char* fault;  // a part of it; "" for a stage that plays
    } expected[] = {
        {"a-cave.dat", "a-cave", ""},
        {"b-meadow.txt", "Meadow run", ""},
        {"c-broken.txt", "Broken", "c-broken.txt:18:11: character '?'"},
        {"d-huge.txt", "Huge", "d-huge.txt: too large for a stage"},
        {"e-binary.dat", "e-binary", "e-binary.dat:1:1: byte 0x7f is not text"},
        {"f-folder.txt", "f-folder", "f-folder.txt: not a regular file"},
        {"g-fifo.txt", "g-fifo", "g-fifo.txt: not a regular file"},
    };
    for (int i = 0; i < 7; ++i) {
        const MyStage* s = MyStageAt(i);
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->file, expected[i].file);
        EXPECT_EQ(s->title, expected[i].title) << s->file;
        if (expected[i].fault[0]) {
            EXPECT_NE(s->fault.find(expected[i].fault), std::string::npos) << s->fault;
            EXPECT_NE(report.find(expected[i].fault), std::string::npos) << report;
            EXPECT_TRUE(s->fileText.empty());
        } else {
            EXPECT_EQ(s->fault, "") << s->file;
        }
    }
    EXPECT_EQ(report.find("a-cave"), std::string::npos) << "only the broken ones are reported";

    // ReadMyStage loads a playable stage, returns GridValueLimit and sets the stage kind from its
    // file: index 0, the cave, gives kind 1; the meadow gives 0. A broken index or one outside the
    // list gives -1.
    EXPECT_EQ(ReadMyStage(0), GridValueLimit);
    EXPECT_EQ(GameState.StageKind, 1);
    EXPECT_EQ(ReadMyStage(1), GridValueLimit);
    EXPECT_EQ(GameState.StageKind, 0);
    for (int index : {2, 7, -1, 1 << 30}) EXPECT_EQ(ReadMyStage(index), -1) << index;
    EXPECT_EQ(MyStageAt(7), nullptr);
    EXPECT_EQ(MyStageAt(-1), nullptr);
    EXPECT_EQ(Snapshot(dir), before) << "the folder is only read";
}

TEST_F(MyStagesTest, AFullFolderGivesTheFirstStagesByNameAndAMissingOneNone) {
    const std::string stage = Small("", 0);
    // MyStagesMax + 5 files named in descending order, so taking them in name order, not the order
    // written, is what yields s000 first; s099 last matches the report's 100.
    for (int i = 0; i < MyStagesMax + 5; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "s%03d.txt", MyStagesMax + 4 - i);  // written out of order
        Write(dir / name, stage);
    }
    ASSERT_EQ(LoadMyStages(dir.string(), &report), MyStagesMax);
    EXPECT_EQ(MyStageAt(0)->file, "s000.txt");
    EXPECT_EQ(MyStageAt(MyStagesMax - 1)->file, "s099.txt");
    EXPECT_NE(report.find("the first 100 in name order"), std::string::npos) << report;

    report.clear();
    // A folder that does not exist gives no stages, an empty report and an emptied list.
    EXPECT_EQ(LoadMyStages((dir / "missing").string(), &report), 0);
    EXPECT_EQ(MyStageCount(), 0);
    EXPECT_EQ(report, "");
    EXPECT_FALSE(fs::exists(dir / "missing")) << "a missing folder is not made";
}
