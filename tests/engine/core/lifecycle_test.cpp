/*
 * Drives the engine's start and end on the headless backend. It checks the order of the steps
 * written to the log, where the window is placed and how big it is, the refusal of a second
 * running copy, failed starts and the reason kept for the player, settings made before and after
 * the start, the default names, and the tick counter. Each test runs in a fresh directory, so the
 * Log.txt it reads back holds only its own run. GameSettings supplies the caption, the 256 x 256
 * screen, the icon, windowed mode and scale 2 that EngineInit then uses.
 */
#include <string>

#include "tests/engine/core/core_test_util.h"

using LifecycleTest = CoreTest;

TEST_F(LifecycleTest, StartAndEndWriteTheirStepsInOrder) {
    GameSettings();
    // The frame is 4 px on the left, 30 on top, 4 on the right and 4 at the bottom, so the framed
    // window is 512 + 8 = 520 wide and 512 + 34 = 546 high.
    HeadlessSetWindowFrame(4, 30, 4, 4);
    ASSERT_EQ(EngineInit(), 0);
    EXPECT_EQ(EngineInit(), 0);  // already started
    EXPECT_TRUE(g_Window.initialised);
    std::string log = Log();
    // rfind from position 0 checks that the log begins with this line; its stamp is 0 because
    // stamps count milliseconds from the log's start.
    EXPECT_EQ(log.rfind("0:システムの情報を出力します\r\n", 0), 0u) << log;
    EXPECT_TRUE(InOrder(Unstamped(log), {
        "システムの情報を出力します\r\n",
        "\tゲームエンジン Ver3.03\r\n",
        "\tＯＳ  Linux",
        "ＣＯＭの初期化... 成功しました\r\n",
        "メモリ総量:",
        "タイマーの精度を検査します\r\n",
        "精度結果 更新回数 マルチメディアタイマー：",
        "ソフトの二重起動検査... 二重起動はされていませんでした\r\n",
        "ウインドウクラスを登録します... 登録に成功しました\r\n",
        "ウインドウモード起動用のウインドウを作成します\r\n",
        "ウインドウの作成に成功しました\r\n",
        "ＩＭＥを無効にしました\r\n",
        "ウインドウスタイルをウインドウモード用に変更します... 完了\r\n",
        "文字コードバッファの初期化を行います... 完了しました\r\n",
    }));

    // 512 x 512 client, the framed window (520 x 546) centred on 1024 x 768.
    HeadlessWindowInfo w;
    HeadlessGetWindow(&w);
    EXPECT_TRUE(w.exists);
    EXPECT_STREQ(w.caption, "Quellbore Ver 1.01");
    EXPECT_EQ(w.iconId, 101);
    EXPECT_EQ(w.clientWidth, 512);
    EXPECT_EQ(w.clientHeight, 512);
    // The frame's left edge lands at (1024 - 520) / 2 = 252, and the 4 px border puts the client
    // at 256; in the same way (768 - 546) / 2 = 111 plus 30 gives 141.
    EXPECT_EQ(w.x, (1024 - 520) / 2 + 4);
    EXPECT_EQ(w.y, (768 - 546) / 2 + 30);
    EXPECT_FALSE(w.screenSaverEnabled);
    EXPECT_STREQ(g_Window.className, "Quellbore Ver 1.01");

    ASSERT_EQ(EngineEnd(), 0);
    // A second EngineEnd finds the engine stopped and still returns 0.
    EXPECT_EQ(EngineEnd(), 0);  // not started any more
    EXPECT_FALSE(g_Window.initialised);
    HeadlessGetWindow(&w);
    EXPECT_FALSE(w.exists);
    EXPECT_TRUE(w.screenSaverEnabled);
    // The memory dump is the last thing written, after COM is closed.
    EXPECT_TRUE(InOrder(Unstamped(Log()), {
        "文字コードバッファの初期化を行います... 完了しました\r\n",
        "ネットワーク関連の終了処理を行います \r\n",
        "ネットワーク関連の終了処理は完了しました\r\n",
        "ウインドウを閉じようとしています\r\n",
        "ウインドウが破棄されようとしています\r\n",
        "ソフトを終了する準備が整いました\r\n",
        "ＣＯＭを終了... 完了\r\n",
        "\r\nAlloc memory dump\r\n",
        "\tTotal size:",
    }));

    // A second run in the same process starts from a new log.
    GameSettings();
    ASSERT_EQ(EngineInit(), 0);
    // EngineInit starts the log afresh, so the previous run's dump is gone.
    EXPECT_EQ(Log().find("Alloc memory dump"), std::string::npos);
}

TEST_F(LifecycleTest, WindowIsKeptOnTheDesktop) {
    GameSettings();
    HeadlessSetDesktop(400, 300, 32);
    HeadlessSetWindowFrame(4, 30, 4, 4);
    ASSERT_EQ(EngineInit(), 0);
    HeadlessWindowInfo w;
    HeadlessGetWindow(&w);
    // A 400 x 300 desktop is smaller than the 520 x 546 window, so the window is pushed back to 0,
    // 0.
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    // Each case gives the desktop size, the client size and the expected client position. With no
    // frame, (1024 - 512) / 2 = 256 and (768 - 512) / 2 = 128; 1025 x 769 rounds down to the same
    // values, and a 511-wide desktop, narrower than the client, gives 0, 0.
    struct Case { int dw, dh, cw, ch, x, y; } cases[] = {
        {1024, 768, 512, 512, 256, 128}, {1025, 769, 512, 512, 256, 128}, {511, 100, 512, 512, 0, 0},
    };
    PlatformFrame none = {0, 0, 0, 0};
    for (const Case& c : cases) {
        EngineWindowPlacement at = EnginePlaceWindow(c.dw, c.dh, none, c.cw, c.ch);
        EXPECT_EQ(at.clientX, c.x) << c.dw;
        EXPECT_EQ(at.clientY, c.y) << c.dh;
    }
}

TEST_F(LifecycleTest, SecondInstanceIsRefused) {
    GameSettings();
    // The running copy's log is left as it is: the second copy writes none.
    ASSERT_EQ(LogStart("."), 0);
    LogWrite("the first copy's line\n");
    std::string before = Log();
    // The backend pretends another copy is running, so EngineInit stops before it writes the log
    // or makes a window.
    HeadlessSimulateOtherInstance(1);
    EXPECT_EQ(EngineInit(), -1);
    EXPECT_FALSE(g_Window.initialised);
    EXPECT_TRUE(g_Window.quit);
    EXPECT_EQ(Log(), before);
    EXPECT_STREQ(GetStartFailureText(), "another copy of the game is already running");
    EXPECT_EQ(GetStartFailureKind(), StartFailureAlreadyRunning);
    HeadlessWindowInfo w;
    HeadlessGetWindow(&w);
    EXPECT_EQ(w.created, 0);
    EXPECT_EQ(ProcessWindowMessages(), -1);  // no window and the quit flag set
    // Once the other copy is gone the program starts.
    HeadlessSimulateOtherInstance(0);
    EXPECT_EQ(EngineInit(), 0);
}

TEST_F(LifecycleTest, FailedStartsReturnMinusOneWithTheirLines) {
    // Each case sets up one failure on the backend, then checks the log line, the text for the
    // player and the failure kind.
    struct Case {
        const char* line;
        void (*arrange)();
        const char* reason;  // what the program tells the player
        StartFailureKind kind;
    } cases[] = {
        {"ウインドウの作成に失敗しました\r\n", [] { HeadlessFailNextWindowCreation(1); },
         "the window could not be created", StartFailureWindow},
        {"このエンジンは２４ビットカラーモードに対応していません\r\n", [] { HeadlessSetDesktop(1024, 768, 24); },
         "the desktop's 24-bit colour mode is not supported", StartFailureColourMode},
        // The cause was memory: that is what is told.
        {"メモリの確保に失敗しました\r\n", [] { HeadlessFailNextWindowCreation(2); },
         "there was not enough memory to start (the window could not be created)", StartFailureOutOfMemory},
    };
    for (const Case& c : cases) {
        // A reset between cases keeps one case's failure or desktop from reaching the next.
        HeadlessReset();
        GameSettings();
        c.arrange();
        EXPECT_EQ(EngineInit(), -1) << c.line;
        EXPECT_STREQ(GetStartFailureText(), c.reason);
        EXPECT_EQ(GetStartFailureKind(), c.kind) << c.reason;
        EXPECT_FALSE(g_Window.initialised);
        // Neither flag stays set after a failure, which is what lets the last EngineInit succeed.
        EXPECT_FALSE(g_Window.starting);
        EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
        HeadlessWindowInfo w;
        HeadlessGetWindow(&w);
        EXPECT_FALSE(w.exists);
    }
    // The start can be tried again.
    HeadlessReset();
    GameSettings();
    EXPECT_EQ(EngineInit(), 0);
}

// A step's hint for the player is kept apart from the step, so that the
// step can be named on its own (after a shortage of memory), whatever the
// hint's wording; a bracket in the step itself stays.
TEST(StartFailure, TheHintIsKeptApartFromTheStep) {
    // The text joins step and hint as "step (hint)", while EngineStartFailureStep gives the step
    // alone, with its own brackets kept.
    EngineSetStartFailure(StartFailureNoDisplay, "no display (of any kind) could be opened", "is DISPLAY set?");
    EXPECT_STREQ(GetStartFailureText(), "no display (of any kind) could be opened (is DISPLAY set?)");
    EXPECT_STREQ(EngineStartFailureStep(), "no display (of any kind) could be opened");
    EXPECT_EQ(GetStartFailureKind(), StartFailureNoDisplay);
    // With kind None the text is cleared, whatever strings are passed.
    EngineSetStartFailure(StartFailureNone, "ignored", "ignored");
    EXPECT_STREQ(GetStartFailureText(), "");
    EXPECT_EQ(GetStartFailureKind(), StartFailureNone);
}

TEST_F(LifecycleTest, SettingsBeforeAndAfterStart) {
    ChangeWindowMode(0);
    // modeSet is cleared by hand so that the next call can be seen setting it.
    g_Window.modeSet = 0;
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(g_Window.windowed, 1);
    EXPECT_EQ(g_Window.modeSet, 1);
    EXPECT_EQ(ChangeWindowMode(1), 0);  // same mode: nothing changes

    // A negative y scale takes the x value, so both scales become 2.0.
    EXPECT_EQ(SetWindowScale(2.0, -1.0), 0);
    EXPECT_EQ(g_Window.scaleX, 2.0);
    EXPECT_EQ(g_Window.scaleY, 2.0);
    // Zeros fall back to 1.0.
    EXPECT_EQ(SetWindowScale(0.0, 0.0), 0);
    EXPECT_EQ(g_Window.scaleX, 1.0);
    EXPECT_EQ(g_Window.scaleY, 1.0);

    GameSettings();
    ASSERT_EQ(EngineInit(), 0);
    // Restarting the log here leaves only what the calls below write.
    LogStart(dir.c_str());
    EXPECT_EQ(ChangeWindowMode(1), 0);
    // After the start, a call with the current mode writes just this one line.
    EXPECT_EQ(Unstamped(Log()), "ChangeWindowMode実行 \r\n");
    SetWindowCaption("Other");
    // At scale 1 the 256 x 256 screen gives a 256-wide client, recentred at (1024 - 256) / 2 =
    // 384.
    SetWindowScale(1.0, -1.0);  // fitted again at once
    HeadlessWindowInfo w;
    HeadlessGetWindow(&w);
    EXPECT_STREQ(w.caption, "Other");
    EXPECT_EQ(w.clientWidth, 256);
    EXPECT_EQ(w.x, (1024 - 256) / 2);
}

TEST_F(LifecycleTest, EmptyCaptionGetsTheDefaults) {
    SetWindowCaption("");
    SetScreenMode(256, 256, 16, 60);
    ChangeWindowMode(1);
    ASSERT_EQ(EngineInit(), 0);
    // An empty caption gets these fixed defaults for both the class name and the caption.
    EXPECT_STREQ(g_Window.className, "D123987X");
    EXPECT_STREQ(g_Window.caption, "Engine");
}

TEST_F(LifecycleTest, TickHasBit31Cleared) {
    // Only the low 31 bits are kept, so 0x80000000 reads 0 and 0xFFFFFFF0 reads 0x7FFFFFF0.
    uint32_t ticks[] = {0, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u};
    for (uint32_t t : ticks) {
        HeadlessSetTickMs(t);
        int got = GetTickMs();
        EXPECT_GE(got, 0);
        EXPECT_EQ((uint32_t)got, t & 0x7FFFFFFFu);
    }
    // Elapsed time wraps within 31 bits: from 0x7FFFFFF5 there are 11 ticks to the wrap and 5 more
    // after it, 16 in all, the same as 100 - 84.
    EXPECT_EQ(TickElapsed(5, 0x7FFFFFF5), 16);
    EXPECT_EQ(TickElapsed(100, 84), 16);
    // Between two reads the microsecond clock never goes backwards.
    long long a = EngineMicroseconds();
    long long b = EngineMicroseconds();
    EXPECT_LE(a, b);
}
