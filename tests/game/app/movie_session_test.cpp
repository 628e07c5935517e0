// The movie session around a run of the game: nothing at the movie's path
// changes before the game has started, the session ends on every way out
// of the run, and the data fingerprint is taken of the data the game plays.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/platform/headless/headless.h"
#include "game/app/entry.h"
#include "game/app/movie_codec.h"
#include "game/app/movie_session.h"
#include "game/core/assets.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string OldMovie = "the player's own movie, not to be lost";

std::string g_Path;          // the movie being recorded
std::string g_AtFirstFrame;  // what stood there when the first frame began
std::vector<std::string> g_NamesAtFirstFrame;

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

bool FiveFrames(int frame) {
    if (frame == 0) {
        g_AtFirstFrame = ReadFile(g_Path);
        g_NamesAtFirstFrame = Names(fs::path(g_Path).parent_path());
    }
    return frame < 5;
}

// How many of this process's open files are the file at path.
int OpenCount(const std::string& path) {
    int count = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (!ec && target == path) ++count;
    }
    return count;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class MovieSessionTest : public ::testing::Test {
protected:
    TempFolder folder{"quellbore-movie-session-"};
    fs::path dir, previous;
    std::string error;

    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        previous = fs::current_path();
        dir = folder.path;
        fs::current_path(dir);
        HeadlessReset();
        SetLogFolder("");  // no Log.txt beside the movie
        g_Path = (dir / "run.qbm").string();
        std::ofstream(g_Path, std::ios::binary) << OldMovie;
    }
    void TearDown() override {
        MovieLoopEnded();
        SetDataMustLoad(false);
        ClearDataFailure();
        SetLogFolder(nullptr);
        fs::current_path(previous);
        HeadlessReset();
    }
    int Run() {
        GameLoopHooks hooks = {FiveFrames, nullptr, nullptr, false, false};
        return GameMainWithHooks("", &hooks);
    }
    // No session left: no tap on the inputs, the file closed, room for the next.
    void ExpectSessionEnded(const char* what) {
        EXPECT_EQ(CurrentInputTap(), nullptr) << what;
        EXPECT_FALSE(MovieReplaying()) << what;
        EXPECT_EQ(OpenCount(g_Path), 0) << what;
        ASSERT_TRUE(MovieStartRecording((dir / "next.qbm").c_str(), "", &error)) << what << ": " << error;
        MovieLoopEnded();
    }
};

}  // namespace

TEST_F(MovieSessionTest, AGameThatCannotStartLeavesTheMovieAtItsPathAlone) {
    // A second copy of the game, asked to record over the first one's movie.
    HeadlessSimulateOtherInstance(1);
    ASSERT_TRUE(MovieStartRecording(g_Path.c_str(), "", &error)) << error;
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(ReadFile(g_Path), OldMovie);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"run.qbm"}) << "a temporary file was left behind";
    EXPECT_TRUE(MovieRecordingProblem().empty()) << MovieRecordingProblem();
    ExpectSessionEnded("after a failed start");
}

TEST_F(MovieSessionTest, TheRecordingTakesThePathOnceTheGameHasStarted) {
    ASSERT_TRUE(MovieStartRecording(g_Path.c_str(), "", &error)) << error;
    EXPECT_EQ(ReadFile(g_Path), OldMovie) << "touched before the start";
    ASSERT_EQ(Run(), 0);
    // From the first frame on, the path holds the new movie (a crash from
    // there on leaves a movie that plays), and nothing else is beside it.
    EXPECT_EQ(g_AtFirstFrame.compare(0, 7, "QBMOVIE"), 0);
    EXPECT_EQ(g_NamesAtFirstFrame, std::vector<std::string>{"run.qbm"});
    int passes = 0;
    std::vector<uint8_t> bytes = Bytes(ReadFile(g_Path));
    EXPECT_EQ(MovieCheckAll(bytes.data(), bytes.size(), &passes, &error), MovieStepClosed) << error;
    EXPECT_EQ(passes, 6);  // five frames and the closing pass
    ExpectSessionEnded("after a run");

    // A replay whose game cannot start ends its session too.
    MovieReplayOptions options;
    std::string argument, warning;
    HeadlessSimulateOtherInstance(1);
    ASSERT_TRUE(MovieStartReplay(g_Path.c_str(), options, &argument, &warning, &error)) << error;
    EXPECT_EQ(Run(), -1);
    ExpectSessionEnded("after a replay that did not start");
}

TEST_F(MovieSessionTest, ARunWhoseDataDidNotLoadEndsItsRecording) {
    // No data in this folder, and data that must load: the run ends before
    // its main loop, after the engine started.
    SetDataMustLoad(true);
    ASSERT_TRUE(MovieStartRecording(g_Path.c_str(), "", &error)) << error;
    EXPECT_EQ(Run(), 1);
    int passes = 0;
    std::vector<uint8_t> bytes = Bytes(ReadFile(g_Path));
    EXPECT_EQ(MovieCheckAll(bytes.data(), bytes.size(), &passes, &error), MovieStepClosed) << error;
    ExpectSessionEnded("after the data failed");
}

TEST_F(MovieSessionTest, TheDataFingerprintIsOfTheFolderTheGamePlays) {
    // The working folder's data/ and another data folder, told apart by one file.
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "elsewhere/data");
    std::ofstream(dir / "data/stage01.dat") << "1 0\n";
    std::ofstream(dir / "elsewhere/data/stage01.dat") << "2 0\n";
    const uint64_t here = MovieDataFingerprint();
    ASSERT_NE(here, 0u);
    ASSERT_EQ(SetDataFolder((dir / "elsewhere/data").c_str()), 0);
    const uint64_t played = MovieDataFingerprint();
    fs::current_path(dir / "elsewhere");
    ASSERT_EQ(SetDataFolder(nullptr), 0);
    EXPECT_EQ(played, MovieDataFingerprint()) << "not the data folder the game reads";
    EXPECT_NE(played, here);
    // A data folder given with a slash at its end is the same folder.
    ASSERT_EQ(SetDataFolder((dir / "elsewhere/data/").c_str()), 0);
    EXPECT_EQ(played, MovieDataFingerprint());
    SetDataFolder(nullptr);
}
