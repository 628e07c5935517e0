// The best-times file beside the save: its bytes, bad files set aside and
// started afresh without touching the save, and writes that never leave a
// torn file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "game/core/check_sum.h"
#include "game/core/effects.h"
#include "game/world/best_times.h"
#include "game/world/save.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Told;
void RecordTell(const char* text) { Told.push_back(text); }
bool NoLog(const char*) { return true; }

// The real effects, but what the player is told is kept here.
GameEffects TellingEffects() {
    GameEffects e = LastingEffects;
    e.tell = RecordTell;
    e.log = NoLog;
    return e;
}

std::string Bytes(const BestTimes& t) {
    uint8_t out[BestTimesMaxBytes];
    size_t n = EncodeBestTimes(t, out);
    return std::string((const char*)out, n);
}

// A file's bytes with a fresh check after them.
std::string Checked(std::string body) {
    const uint32_t h = CheckSum((const uint8_t*)body.data(), body.size());
    for (int i = 0; i < 4; ++i) body.push_back(char(h >> 8 * i));
    return body;
}
std::string Entry(int series, int stage, uint32_t frames) {
    std::string e = {char(series), char(stage), 0, 0};
    for (int i = 0; i < 4; ++i) e.push_back(char(frames >> 8 * i));
    return e;
}
std::string Header(int version, int count) {
    return std::string("QBBT") + char(version) + char(version >> 8) + char(count) + char(count >> 8);
}

class BestTimesFile : public ::testing::Test {
protected:
    TempWorkDir dir;
    GameEffects effects = TellingEffects();
    void SetUp() override {
        Told.clear();
        UseEffects(effects);
    }
    void TearDown() override { UseEffects(LastingEffects); }
    std::string File() const { return dir.Read("data/besttimes.dat"); }
    bool Exists(const char* name) const { return fs::exists(dir.root / "data" / name); }
};

TEST_F(BestTimesFile, BesideTheSaveAndNoneWithoutOne) {
    EXPECT_STREQ(BestTimesPath(), "./data/besttimes.dat");
    ASSERT_EQ(SetSaveFilePath("/home/a/.local/share/quellbore/state0.dat"), 0);
    EXPECT_STREQ(BestTimesPath(), "/home/a/.local/share/quellbore/besttimes.dat");
    ASSERT_EQ(SetSaveFilePath(""), 0);
    EXPECT_STREQ(BestTimesPath(), "");
    EXPECT_EQ(RecordBestTime(0, 3, 100), 0);  // kept nowhere, told nothing: the save tells of the missing folder
    EXPECT_TRUE(Told.empty());
    SetSaveFilePath(nullptr);
}

TEST_F(BestTimesFile, EncodedTimesReadBackAndOnlyStagesWithATimeAreKept) {
    BestTimes t;
    t.frames[0][0] = 1;
    t.frames[0][30] = BestTimeLongest;
    t.frames[1][10] = 4321;
    const std::string bytes = Bytes(t);
    EXPECT_EQ(bytes.size(), BestTimesHeaderBytes + 3 * BestTimesEntryBytes + BestTimesCheckBytes);
    EXPECT_EQ(bytes, Checked(Header(1, 3) + Entry(0, 0, 1) + Entry(0, 30, BestTimeLongest) + Entry(1, 10, 4321)));
    BestTimes back;
    const char* why = nullptr;
    ASSERT_EQ(DecodeBestTimes((const uint8_t*)bytes.data(), bytes.size(), &back, &why), BestTimesRead) << why;
    EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
}

TEST_F(BestTimesFile, RecordKeepsOnlyABetterTime) {
    EXPECT_EQ(RecordBestTime(0, 4, 2000), 0);  // the first: a new file
    EXPECT_EQ(RecordBestTime(0, 4, 2500), 2000);
    EXPECT_EQ(RecordBestTime(0, 4, 2000), 2000);
    EXPECT_EQ(RecordBestTime(0, 4, 1800), 2000);
    EXPECT_EQ(RecordBestTime(1, 10, 900), 0);
    // Outside the table or no time at all: nothing kept.
    for (auto [series, stage, frames] : {std::tuple{2, 0, 5}, {-1, 0, 5}, {1, 11, 5}, {0, 31, 5}, {0, 1, 0},
                                         {0, 1, -3}, {0, 1, BestTimeLongest + 1}})
        EXPECT_EQ(RecordBestTime(series, stage, frames), 0) << series << " " << stage << " " << frames;
    BestTimes t;
    ASSERT_EQ(LoadBestTimes(&t), BestTimesRead);
    BestTimes want;
    want.frames[0][4] = 1800;
    want.frames[1][10] = 900;
    EXPECT_EQ(std::memcmp(&t, &want, sizeof t), 0);
    EXPECT_FALSE(Exists("besttimes.dat.tmp"));
    EXPECT_FALSE(Exists("state0.dat"));
    EXPECT_TRUE(Told.empty());
}

// Each bad file is told, renamed aside as it was and read as empty; the
// next time starts a new file; the save stays as it was.
TEST_F(BestTimesFile, ABadFileIsToldSetAsideAndStartedAfresh) {
    const std::string good = Checked(Header(1, 1) + Entry(0, 2, 700));
    std::string flipped = good;
    flipped[12] ^= 0x01;
    struct Case {
        const char* what;
        std::string bytes;
        BestTimesReadResult result;
    } cases[] = {
        {"empty", "", BestTimesCutShort},
        {"cut in the magic", "QB", BestTimesCutShort},
        {"cut in the header", "QBBT\x01", BestTimesCutShort},
        {"cut in an entry", good.substr(0, 12), BestTimesCutShort},
        {"cut in the check", good.substr(0, good.size() - 1), BestTimesCutShort},
        {"another file's magic", "state0.dat of a kind", BestTimesDamaged},
        {"check does not match", flipped, BestTimesDamaged},
        {"bytes after the end", good + "x", BestTimesDamaged},
        {"version 0", Checked(Header(0, 0)), BestTimesDamaged},
        {"a newer version", Checked(Header(2, 1) + Entry(0, 2, 700)), BestTimesNewer},
        {"a count beyond every stage", Checked(Header(1, 0xFFFF)), BestTimesDamaged},
        {"a series beyond two", Checked(Header(1, 1) + Entry(2, 0, 5)), BestTimesDamaged},
        {"an extra stage beyond 10", Checked(Header(1, 1) + Entry(1, 11, 5)), BestTimesDamaged},
        {"a time of 0", Checked(Header(1, 1) + Entry(0, 1, 0)), BestTimesDamaged},
        {"a time beyond the timer", Checked(Header(1, 1) + Entry(0, 1, 0x7FFFFFFF)), BestTimesDamaged},
        {"a stage named twice", Checked(Header(1, 2) + Entry(0, 1, 5) + Entry(0, 1, 6)), BestTimesDamaged},
        {"huge", std::string(1 << 20, 'Q'), BestTimesHuge},
    };
    const std::string save = dir.Write("data/state0.dat", std::string("07 \0", 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Told.clear();
        fs::remove(dir.root / "data/besttimes.dat.bad");
        dir.Write("data/besttimes.dat", c.bytes);
        BestTimes t;
        t.frames[0][0] = 99;
        EXPECT_EQ(LoadBestTimes(&t), c.result);
        EXPECT_EQ(t.frames[0][0], 0);
        ASSERT_EQ(Told.size(), 1u);
        EXPECT_NE(Told[0].find("besttimes.dat.bad"), std::string::npos) << Told[0];
        EXPECT_FALSE(Exists("besttimes.dat"));
        EXPECT_EQ(dir.Read("data/besttimes.dat.bad"), c.bytes);
        // Started afresh: this time is the only one.
        EXPECT_EQ(RecordBestTime(0, 5, 1234), 0);
        EXPECT_EQ(File(), Checked(Header(1, 1) + Entry(0, 5, 1234)));
        EXPECT_EQ(dir.Read("data/state0.dat"), std::string("07 \0", 4));
        fs::remove(dir.root / "data/besttimes.dat");
    }
    (void)save;
}

// The pass ahead reads a bad file as the real pass does but leaves it
// where it is and tells nothing; the real pass then sets it aside.
TEST_F(BestTimesFile, TheQuietPassLeavesABadFileForTheRealOne) {
    dir.Write("data/besttimes.dat", "junk");
    UseEffects(QuietEffects);
    BestTimes t;
    EXPECT_EQ(LoadBestTimes(&t), BestTimesDamaged);
    EXPECT_EQ(RecordBestTime(0, 1, 50), 0);
    EXPECT_EQ(File(), "junk");
    UseEffects(effects);
    EXPECT_TRUE(Told.empty());
    EXPECT_EQ(RecordBestTime(0, 1, 50), 0);
    EXPECT_EQ(Told.size(), 1u);
    EXPECT_EQ(File(), Checked(Header(1, 1) + Entry(0, 1, 50)));
}

// A write that fails leaves the old file whole; so does a file that is
// there but cannot be read, which is told once and never written over.
TEST_F(BestTimesFile, AFailedWriteOrAnUnreadableFileKeepsTheOldOne) {
    ASSERT_EQ(RecordBestTime(0, 1, 500), 0);
    const std::string before = File();
    // The temporary's name is taken by a folder with something in it: the
    // write fails before the old file is touched.
    fs::create_directories(dir.root / "data/besttimes.dat.tmp/inside");
    EXPECT_EQ(RecordBestTime(0, 1, 400), 500);
    EXPECT_EQ(File(), before);
    ASSERT_EQ(Told.size(), 1u);
    EXPECT_NE(Told[0].find("could not be kept"), std::string::npos) << Told[0];
    fs::remove_all(dir.root / "data/besttimes.dat.tmp");

    fs::remove(dir.root / "data/besttimes.dat");
    fs::create_directories(dir.root / "data/besttimes.dat/inside");
    Told.clear();
    BestTimes t;
    EXPECT_EQ(LoadBestTimes(&t), BestTimesUnreadable);
    EXPECT_EQ(RecordBestTime(0, 1, 300), 0);
    EXPECT_EQ(Told.size(), 1u);  // once, however often it is asked for
    EXPECT_TRUE(fs::is_directory(dir.root / "data/besttimes.dat/inside"));
    EXPECT_FALSE(Exists("besttimes.dat.bad"));
}

// A replay keeps its times in memory: the player's file is neither read
// nor written.
TEST_F(BestTimesFile, TimesInMemoryLeaveTheFileAlone) {
    dir.Write("data/besttimes.dat", "junk");
    BestTimes memory;
    UseBestTimesInMemory(&memory);
    EXPECT_EQ(RecordBestTime(0, 8, 640), 0);
    EXPECT_EQ(RecordBestTime(0, 8, 700), 640);
    BestTimes t;
    EXPECT_EQ(LoadBestTimes(&t), BestTimesRead);
    EXPECT_EQ(t.frames[0][8], 640);
    UseBestTimesInMemory(nullptr);
    EXPECT_EQ(File(), "junk");
    EXPECT_TRUE(Told.empty());
}

}  // namespace
