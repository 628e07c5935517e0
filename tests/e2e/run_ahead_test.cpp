// Run-ahead: the pass run ahead for the picture leaves nothing behind. Every
// clear script is played in-process with and without it; the whole state,
// as the state walk sees it, and every sound asked for must match frame for
// frame. And the pass itself plays, writes and logs nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/platform/headless/headless.h"
#include "game/app/entry.h"
#include "game/core/assets.h"
#include "game/core/effects.h"
#include "game/core/game_state.h"
#include "game/scenes/scenes.h"
#include "game/scenes/game_state_walk.h"
#include "game/world/save.h"
#include "game/world/stage_file.h"
#include "tests/support/clear_script.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tools/sim/input_script.h"

namespace fs = std::filesystem;

namespace {

// Every field of the walk, inactive pool slots too (they are state as
// well), hashed per field of the movie's check: a frame's fingerprint
// that still names what differs.
struct Fingerprint : StateVisitor {
    std::vector<uint64_t> groups;
    std::vector<const char*> names;
    void Word(uint64_t w) { groups.back() = (groups.back() ^ w) * 1099511628211ull; }
    void Bytes(const void* data, size_t size) {
        const uint8_t* b = (const uint8_t*)data;
        for (size_t i = 0; i < size; ++i) Word(b[i]);
    }
    void Group(const char* name) { groups.push_back(14695981039346656037ull), names.push_back(name); }
    template <typename I>
    void Int(const char*, const I& v) {
        Word((uint64_t)(long long)v);
    }
    void Double(const char*, double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Word(bits);
    }
    template <size_t N>
    void Text(const char*, const char (&text)[N]) {
        Bytes(text, N);
    }
    template <typename T>
    void Block(const char*, const T& block, const unsigned*) {
        const uint8_t* data = (const uint8_t*)&block;
        const size_t size = sizeof block;
        for (size_t i = 0; i + 8 <= size; i += 8) {
            uint64_t w;
            std::memcpy(&w, data + i, 8);
            Word(w);
        }
        Bytes(data + size / 8 * 8, size % 8);
    }
    bool BeginItem(const char*, int index, bool active) {
        Word((uint64_t)index * 2 + active);
        return true;
    }
};

struct Played {
    InputScript script;
    std::vector<char> held;
    int frames = 0;
    std::vector<Fingerprint> states;  // after each frame's scene
    std::vector<std::string> sounds;  // every sound asked for, with its frame
    int frame = 0;
};
Played* g_Run = nullptr;

void Note(const std::string& what) { g_Run->sounds.push_back(std::to_string(g_Run->frame) + " " + what); }

// Every record as the program started, put back before each run.
GameStateCopy& ProgramStart() {
    static GameStateCopy start = [] {
        GameStateCopy copy;
        copy.Take();
        return copy;
    }();
    return start;
}

Played Play(const std::string& scriptText, int frames, const char* startArgument, int save, bool runAhead) {
    ProgramStart().PutBack();
    Played run;
    std::string error;
    EXPECT_TRUE(ParseInputScript(scriptText, &run.script, &error)) << error;
    run.frames = frames;
    g_Run = &run;
    HeadlessReset();
    UseSaveInMemory(&save);
    AssetObservers.playSound = [](int slot) { Note("sound " + std::to_string(slot)); };
    AssetObservers.playMusic = [](int slot) { Note("music " + std::to_string(slot)); };
    AssetObservers.stopAllMusic = [] { Note("stop"); };
    GameLoopHooks hooks = {[](int frame) {
                               g_Run->frame = frame;
                               if (frame >= g_Run->frames) return false;
                               ApplyInputScript(g_Run->script, frame, &g_Run->held);
                               return true;
                           },
                           [](int) {
                               Fingerprint f;
                               VisitGameState(f);
                               g_Run->states.push_back(std::move(f));
                               return true;
                           },
                           nullptr, false, runAhead};
    EXPECT_EQ(GameMainWithHooks(startArgument, &hooks), 0);
    AssetObservers = AssetHooks{};
    UseSaveInMemory(nullptr);
    g_Run = nullptr;
    return run;
}

// The fields of the check where two frames differ, for the message.
std::string Differences(const Fingerprint& a, const Fingerprint& b) {
    std::string names;
    for (size_t i = 0; i < a.groups.size() && i < b.groups.size(); ++i)
        if (a.groups[i] != b.groups[i]) names += std::string(" ") + a.names[i];
    return names;
}

class RunAhead : public ::testing::Test {
protected:
    void SetUp() override {
        SetDataFolder(QUELLBORE_DATA_DIR);
        SetLogFolder("");
    }
    void TearDown() override { SetDataFolder(nullptr); SetLogFolder(nullptr); }
};

TEST_F(RunAhead, EveryClearScriptRunsTheSameWithAndWithoutIt) {
    ProgramStart();
    int scripts = 0;
    for (const std::string& n : ClearScriptStages()) {
        const ClearScript script = LoadClearScript(n);
        ASSERT_GT(script.frames, 0) << n;
        const int frames = script.frames;
        Played plain = Play(script.text, frames, script.argument.c_str(), script.save, false);
        Played ahead = Play(script.text, frames, script.argument.c_str(), script.save, true);
        ASSERT_EQ(plain.states.size(), (size_t)frames) << n;
        ASSERT_EQ(ahead.states.size(), plain.states.size()) << n;
        for (size_t f = 0; f < plain.states.size(); ++f)
            ASSERT_TRUE(ahead.states[f].groups == plain.states[f].groups)
                << n << " frame " << f << ":" << Differences(plain.states[f], ahead.states[f]);
        EXPECT_EQ(ahead.sounds, plain.sounds) << n;
        ++scripts;
    }
    EXPECT_GT(scripts, 0);
}

TEST_F(RunAhead, ThePassAheadPlaysWritesAndLogsNothing) {
    TempFolder folder("quellbore-ahead-");
    ASSERT_FALSE(folder.path.empty());
    const std::string save = (fs::path(folder.path) / "state0.dat").string();
    const std::string oldPath = SaveFilePath();
    ASSERT_EQ(SetSaveFilePath(save.c_str()), 0);
    std::ofstream(save, std::ios::binary).write("07 ", 4);
    ASSERT_EQ(LoadSave(), 7);
    static int played;
    played = 0;
    AssetObservers.playSound = [](int) { ++played; };
    AssetObservers.playMusic = [](int) { ++played; };
    AssetObservers.stopAllMusic = [] { ++played; };

    UseEffects(QuietEffects);
    EXPECT_EQ(WriteSave(12), 0);
    PlaySound(0);
    PlayMusic(0);
    StopAllMusic();
    // A save that cannot be read, read first by the pass ahead: its line is
    // not counted as logged, so the real game still names it.
    std::ofstream(save, std::ios::binary).write("ab ", 4);
    EXPECT_EQ(LoadSave(), 7);
    UseEffects(LastingEffects);

    EXPECT_EQ(ReadFile(save), std::string("ab \0", 4)) << "the save was written";
    EXPECT_EQ(played, 0);
    static std::vector<std::string> logged;
    logged.clear();
    GameEffects noting = LastingEffects;
    noting.log = [](const char* line) { return logged.emplace_back(line), true; };
    UseEffects(noting);
    EXPECT_EQ(LoadSave(), 7);
    EXPECT_EQ(LoadSave(), 7);
    UseEffects(LastingEffects);
    ASSERT_EQ(logged.size(), 1u) << "named once";
    EXPECT_NE(logged[0].find("state0.dat (no stage number in it)"), std::string::npos) << logged[0];
    AssetObservers = AssetHooks{};
    SetSaveFilePath(oldPath.c_str());
}

// A stage file that cannot be read once the data was checked: the game
// ends on it, naming the stage and its reason, though the pass ahead met it
// first. When only the pass ahead could not read it, the stage is played.
struct StageGone {
    fs::path link, away;
    bool forWholeRun;
};
StageGone* g_Gone = nullptr;

TEST_F(RunAhead, AStageThatCannotBeReadIsNamedByTheRealGame) {
    TempFolder data("quellbore-ahead-data-");
    ASSERT_FALSE(data.path.empty());
    for (const auto& e : fs::directory_iterator(QUELLBORE_DATA_DIR))
        fs::create_symlink(e.path(), fs::path(data.path) / e.path().filename());
    for (bool forWholeRun : {true, false}) {
        SCOPED_TRACE(forWholeRun ? "gone for the whole run" : "gone for the pass ahead only");
        StageGone gone{fs::path(data.path) / "stage01.dat", fs::path(data.path) / "stage01.away", forWholeRun};
        if (forWholeRun) fs::rename(gone.link, gone.away);
        g_Gone = &gone;
        ProgramStart().PutBack();
        HeadlessReset();
        SetDataFolder(data.path.c_str());
        int save = 0;
        UseSaveInMemory(&save);
        SetDataMustLoad(true);
        static std::vector<char> held;
        static InputScript script;
        held.clear();
        std::string error;
        ASSERT_TRUE(ParseInputScript("70 enter\n", &script, &error)) << error;
        GameLoopHooks hooks = {[](int frame) {
                                   ApplyInputScript(script, frame, &held);
                                   return frame < 300;
                               },
                               [](int) {
                                   // The pass ahead enters the stage a frame before the real game.
                                   if (!g_Gone->forWholeRun && GameState.SceneId == SceneGameplay &&
                                       GameState.PrevSceneId != SceneGameplay)
                                       fs::rename(g_Gone->link, g_Gone->away);
                                   return true;
                               },
                               [](int) {
                                   std::error_code ec;
                                   if (!g_Gone->forWholeRun && fs::exists(g_Gone->away, ec))
                                       fs::rename(g_Gone->away, g_Gone->link);
                                   return true;
                               },
                               false, true};
        const int result = GameMainWithHooks("", &hooks);
        if (forWholeRun) {
            EXPECT_EQ(result, 1);
            EXPECT_NE(std::string(DataFailureText()).find("stage01.dat could not be read: No such file or directory"),
                      std::string::npos)
                << DataFailureText();
            fs::rename(gone.away, gone.link);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_STREQ(DataFailureText(), "");
            EXPECT_EQ(GameState.SceneId, SceneGameplay);
            EXPECT_NE(FieldGrid[0][GridCells - 1], 0) << "the stage was read";
        }
        SetDataMustLoad(false);
        ClearDataFailure();
        UseSaveInMemory(nullptr);
        g_Gone = nullptr;
    }
}

}  // namespace
