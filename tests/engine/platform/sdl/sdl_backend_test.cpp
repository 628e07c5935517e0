// The engine over the real SDL backend with SDL's dummy video driver: key
// taps through SDL's event queue, and a controller through SDL's virtual
// joystick with a user mapping file, plugged in while running.
#include <gtest/gtest.h>

#include <SDL.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "engine/platform/audio.h"
#include "game/core/game_state.h"
#include "game/core/input_latch.h"
#include "game/core/player_settings.h"
#include "tests/support/temp_folder.h"
#include "tests/support/engine_start.h"

namespace {

namespace fs = std::filesystem;

// A source of 16-bit mono frames that notes calls made on SDL's audio
// thread, whose callback must only mix what was decoded ahead.
struct NotedSource {
    std::atomic<int> reads{0}, onAudioThread{0};
};
void Note(NotedSource* s) {
    char name[32] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (std::strncmp(name, "SDLAudio", 8) == 0) ++s->onAudioThread;
}
void* OpenNoted(void* s) {
    Note((NotedSource*)s);
    return s;
}
int SeekNoted(void* c, uint32_t) {
    Note((NotedSource*)c);
    return 0;
}
uint32_t ReadNoted(void* c, void* out, uint32_t frames) {
    Note((NotedSource*)c);
    ++((NotedSource*)c)->reads;
    std::memset(out, 0x11, (size_t)frames * 2);
    return frames;
}
void CloseNoted(void* c) { Note((NotedSource*)c); }
void ReleaseNoted(void*) {}
const AudioSourceFunctions NotedFunctions = {OpenNoted, SeekNoted, ReadNoted, CloseNoted, ReleaseNoted};

class SdlBackend : public ::testing::Test {
protected:
    static inline std::optional<TempFolder> folder;
    static inline fs::path dir, previous;
    static inline bool started = false;

    static void SetUpTestSuite() {
        previous = fs::current_path();
        folder.emplace("quellbore-sdl-backend-");
        ASSERT_FALSE(folder->path.empty());
        dir = folder->path;
        fs::current_path(dir);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        // The dummy driver's window never has the keyboard focus, and SDL
        // drops pad input of an application in the background.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        started = StartEngineLikeTheGame("Quellbore SDL backend test");
    }
    static void TearDownTestSuite() {
        if (started) EngineEnd();
        fs::current_path(previous);
        folder->keep = getenv("KEEP") != nullptr;
        folder.reset();
    }
    void SetUp() override {
        if (!started) GTEST_SKIP() << "the engine did not start over SDL's dummy driver";
        GameState = GameStateRecord{};
        Frame();
    }
    // A frame of the main loop: the pump (keys are sampled once per
    // millisecond), then the latch.
    static void Frame() {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ProcessWindowMessages();
        LatchButtons();
    }
    static void Key(SDL_Scancode code, bool down) {
        SDL_Event e = {};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        e.key.keysym.sym = SDL_GetKeyFromScancode(code);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
};

TEST_F(SdlBackend, AKeyPressedAndReleasedInsideOnePumpJumpsOnce) {
    Key(SDL_SCANCODE_Z, true);
    Key(SDL_SCANCODE_Z, false);
    Frame();
    EXPECT_EQ(GameState.ButtonJump, LatchPressed);
    Frame();
    EXPECT_EQ(GameState.ButtonJump, LatchUp);
    Frame();
    EXPECT_EQ(GameState.ButtonJump, LatchUp);
}

TEST_F(SdlBackend, AKeyHeldOverThreeFramesIsHeldThenReleased) {
    Key(SDL_SCANCODE_Z, true);
    const int expected[] = {LatchPressed, LatchHeld, LatchHeld};
    for (int want : expected) {
        Frame();
        EXPECT_EQ(GameState.ButtonJump, want);
    }
    Key(SDL_SCANCODE_Z, false);
    Frame();
    EXPECT_EQ(GameState.ButtonJump, LatchUp);
}

// The keys' names are SDL's for the key at the same place, as the layout
// in use labels it.
TEST_F(SdlBackend, KeysAreNamedBySdlForTheirPlace) {
    struct Case {
        int code;  // the game's scan code
        SDL_Scancode at;
    } cases[] = {{44, SDL_SCANCODE_Z}, {28, SDL_SCANCODE_RETURN}, {203, SDL_SCANCODE_LEFT}, {39, SDL_SCANCODE_SEMICOLON}};
    for (const Case& c : cases) {
        char name[32];
        ASSERT_EQ(GetKeyLayoutName(c.code, name, sizeof name), 0) << c.code;
        EXPECT_STREQ(name, SDL_GetKeyName(SDL_GetKeyFromScancode(c.at))) << c.code;
    }
    char name[32];
    EXPECT_EQ(GetKeyLayoutName(0, name, sizeof name), -1) << "no key";
}

TEST_F(SdlBackend, AltEnterAndF11ToggleFullScreenWithoutConfirming) {
    ASSERT_EQ(GetWindowMode(), 1);
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    e.key.keysym.mod = KMOD_LALT;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
    Frame();
    EXPECT_EQ(GetWindowMode(), 0);
    EXPECT_EQ(GameState.ButtonConfirm, LatchUp);
    Key(SDL_SCANCODE_F11, true);
    Key(SDL_SCANCODE_F11, false);
    Frame();
    EXPECT_EQ(GetWindowMode(), 1);
    EXPECT_EQ(PresentFrame(), 0);
}

// A virtual controller (6 axes, 15 buttons) laid out by a user mapping file
// that names it by its GUID; null when SDL would not make one.
SDL_Joystick* AttachMappedPad(const fs::path& dir, int* index) {
    *index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    if (*index < 0) return nullptr;
    SDL_Joystick* joy = SDL_JoystickOpen(*index);
    if (!joy) return nullptr;
    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joy), guid, sizeof guid);
    fs::path file = dir / "gamecontrollerdb.txt";
    std::ofstream(file) << "# a pad of this test\n"
                        << guid
                        << ",Quellbore Test Pad,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,"
                           "leftstick:b7,rightstick:b8,leftshoulder:b9,rightshoulder:b10,dpup:b11,"
                           "dpdown:b12,dpleft:b13,dpright:b14,leftx:a0,lefty:a1,rightx:a2,righty:a3,"
                           "lefttrigger:a4,righttrigger:a5,platform:Linux,\n";
    EXPECT_EQ(SetControllerMappingFile(file.c_str()), 0);
    return joy;
}

TEST_F(SdlBackend, AVirtualControllerPluggedInWhileRunning) {
    int index = -1;
    SDL_Joystick* joy = AttachMappedPad(dir, &index);
    ASSERT_NE(joy, nullptr) << SDL_GetError();
    Frame();
    EXPECT_EQ(ReadPadState(1), 0) << "plugged in, nothing pressed";

    struct Case {
        int button;  // SDL controller button (= virtual button by the mapping)
        int bits;    // pad word
        int* latch;  // the game's latch it drives
    } cases[] = {
        {0, 0x10, &GameState.ButtonJump},     // south
        {6, 0x80, &GameState.ButtonConfirm},  // start
        {1, 0x20, &GameState.ButtonDrill},    // east
        {2, 0x100, &GameState.ButtonDrill},   // west
        {11, 0x8, &GameState.ButtonUp},       // d-pad up
        {13, 0x2, &GameState.ButtonLeft},     // d-pad left
    };
    for (const Case& c : cases) {
        SDL_JoystickSetVirtualButton(joy, c.button, 1);
        Frame();
        EXPECT_EQ(ReadPadState(1), c.bits) << "button " << c.button;
        EXPECT_EQ(*c.latch, LatchPressed) << "button " << c.button;
        SDL_JoystickSetVirtualButton(joy, c.button, 0);
        Frame();
        EXPECT_EQ(*c.latch, LatchUp) << "button " << c.button;
    }
    // The stick, past the dead zone.
    SDL_JoystickSetVirtualAxis(joy, 0, 32767);
    Frame();
    EXPECT_EQ(ReadPadState(1), 0x4);
    SDL_JoystickSetVirtualAxis(joy, 0, 0);

    // Down and up again between two of the game's pumps: still one jump.
    SDL_JoystickSetVirtualButton(joy, 0, 1);
    SDL_PumpEvents();
    SDL_JoystickSetVirtualButton(joy, 0, 0);
    SDL_PumpEvents();
    Frame();
    EXPECT_EQ(GameState.ButtonJump, LatchPressed);
    Frame();
    EXPECT_EQ(GameState.ButtonJump, LatchUp);

    // Pulled out: nothing left pressed.
    SDL_JoystickSetVirtualButton(joy, 0, 1);
    Frame();
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
    Frame();
    Frame();
    EXPECT_EQ(ReadPadState(1), 0);
    EXPECT_EQ(GameState.ButtonJump, LatchUp);
}

TEST_F(SdlBackend, EachTriggerPressedPastHalfWayIsAButtonThatCanBeBound) {
    int index = -1;
    SDL_Joystick* joy = AttachMappedPad(dir, &index);
    ASSERT_NE(joy, nullptr) << SDL_GetError();
    const int leftBit = PadBitFromName("lefttrigger"), rightBit = PadBitFromName("righttrigger");
    ASSERT_NE(leftBit, 0) << "the settings file names the left trigger";
    ASSERT_NE(rightBit, 0) << "and the right one";
    ASSERT_NE(leftBit, rightBit);
    EXPECT_STREQ(PadNameFromBit(rightBit), "righttrigger");
    // Both triggers at rest (the joystick's axis at its low end).
    SDL_JoystickSetVirtualAxis(joy, 4, -32768);
    SDL_JoystickSetVirtualAxis(joy, 5, -32768);
    Frame();
    EXPECT_EQ(ReadPadState(1), 0);
    // A quarter of the way in is not pressed; most of the way is.
    SDL_JoystickSetVirtualAxis(joy, 4, -16384);
    Frame();
    EXPECT_EQ(ReadPadState(1), 0);
    SDL_JoystickSetVirtualAxis(joy, 4, 16384);
    Frame();
    EXPECT_EQ(ReadPadState(1), leftBit);
    SDL_JoystickSetVirtualAxis(joy, 4, -32768);
    SDL_JoystickSetVirtualAxis(joy, 5, 32767);
    Frame();
    EXPECT_EQ(ReadPadState(1), rightBit);
    SDL_JoystickSetVirtualAxis(joy, 5, -32768);

    // Bound to jump in the settings: a squeeze between two pumps jumps once.
    const PlayerSettings before = CurrentSettings;
    CurrentSettings.keys.padBits[ActionJump] = rightBit;
    ApplyPlayerSettings();
    Frame();
    EXPECT_EQ(GameState.ButtonJump, LatchUp);
    SDL_JoystickSetVirtualAxis(joy, 5, 32767);
    SDL_PumpEvents();
    SDL_JoystickSetVirtualAxis(joy, 5, -32768);
    SDL_PumpEvents();
    Frame();
    EXPECT_EQ(GameState.ButtonJump, LatchPressed);
    Frame();
    EXPECT_EQ(GameState.ButtonJump, LatchUp);
    CurrentSettings = before;
    ApplyPlayerSettings();
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
    Frame();
}

// A mapping file of n distinct pads (ids from `first` on), one per line.
fs::path WriteMappings(const fs::path& file, int first, int n) {
    std::ofstream out(file);
    char line[160];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "03000000%08x0000%012x,Pad %d,a:b0,b:b1,leftx:a0,lefty:a1,platform:Linux,\n",
                      0x51u, (unsigned)(first + i), first + i);
        out << line;
    }
    return file;
}

// A huge controller database once kept the window from answering for a
// minute: the file is cut to a size and a count of lines, and loading looks
// for a request to quit as it goes.
TEST_F(SdlBackend, ControllerMappingFilesAreCappedAndYieldToAQuit) {
    fs::path big = dir / "big-mappings.txt";
    {
        std::ofstream out(big);
        std::string filler(1023, '#');
        for (int i = 0; i < 5 * 1024; ++i) out << filler << "\n";  // 5 MiB of comments
    }
    int before = SDL_GameControllerNumMappings();
    EXPECT_EQ(SetControllerMappingFile(big.c_str()), -1);
    EXPECT_EQ(SDL_GameControllerNumMappings(), before);

    WriteMappings(dir / "many-mappings.txt", 0x100000, 5000 + 50);
    EXPECT_EQ(SetControllerMappingFile((dir / "many-mappings.txt").c_str()), 0);
    EXPECT_EQ(SDL_GameControllerNumMappings(), before + 5000);

    // A quit already asked for (SIGTERM arrives as one) stops the reading.
    before = SDL_GameControllerNumMappings();
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    WriteMappings(dir / "more-mappings.txt", 0x200000, 1000);
    EXPECT_EQ(SetControllerMappingFile((dir / "more-mappings.txt").c_str()), 0);
    int added = SDL_GameControllerNumMappings() - before;
    EXPECT_LT(added, 100);
    EXPECT_TRUE(SDL_HasEvent(SDL_QUIT));  // left for the game's pump to end on
    SDL_FlushEvent(SDL_QUIT);
    SetControllerMappingFile("");
}

TEST_F(SdlBackend, TheSoundCardsCallbackMixesMusicTheSoundThreadDecoded) {
    NotedSource source;
    AudioFormat f = {1, 16, 44100};
    int id = AudioCreateSourceBuffer(&f, 44100 * 2 * 3, AudioBufferStatic, &NotedFunctions, &source);
    ASSERT_GT(id, 0);
    ASSERT_EQ(AudioPlay(id, 1), 0);
    // Over a second of play, however busy the machine (the dummy device
    // consumes in real time).
    uint32_t played = 0, last = 0;
    for (int i = 0; i < 1000 && played < 44100 * 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        uint32_t now = 0;
        ASSERT_EQ(AudioGetPosition(id, &now, nullptr), 0);
        played += (now >= last ? now - last : now + 44100 * 2 * 3 - last);
        last = now;
    }
    EXPECT_GE(played, 44100u * 2);
    EXPECT_GT(source.reads.load(), 1);  // decoded ahead beyond the first piece
    EXPECT_EQ(source.onAudioThread.load(), 0);
    RecordProperty("underrun_frames", std::to_string(MixerUnderrunFrames()));
    AudioReleaseBuffer(id);
}

}  // namespace
