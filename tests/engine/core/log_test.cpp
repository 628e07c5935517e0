#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/engine/core/core_test_util.h"

using LogTest = CoreTest;

TEST_F(LogTest, LinesAreStampedIndentedAndContinuedMidLine) {
    HeadlessSetTickMs(5000);
    ASSERT_EQ(LogStart(dir.c_str()), 0);
    LogWrite("ＣＯＭの初期化... ");
    LogWrite("成功しました\n");
    HeadlessSetTickMs(5250);
    LogIndentUp();
    LogIndentUp();
    LogWrite("two\n");
    LogIndentDown();
    LogIndentDown();
    LogIndentDown();  // never below 0
    LogWrite("zero\n");
    EXPECT_EQ(Log(), "0:ＣＯＭの初期化... 成功しました\r\n250:\t\ttwo\r\n250:zero\r\n");
}

TEST_F(LogTest, BareLineFeedsBecomeCrLfAndOnlyTheFirstLineIsStamped) {
    ASSERT_EQ(LogStart(dir.c_str()), 0);
    LogWrite("first\nsecond\n");
    LogWrite("kept\r\n");
    LogWrite("\n");
    EXPECT_EQ(Unstamped(Log()), "first\r\nsecond\r\nkept\r\n\r\n");
    // A UTF-8 character whose last byte lies in the Shift-JIS lead range
    // (あ = E3 81 82) must not swallow the line feed after it.
    ASSERT_EQ(LogStart(dir.c_str()), 0);
    LogWrite("あ\nい\n");
    EXPECT_EQ(Unstamped(Log()), "あ\r\nい\r\n");
}

TEST_F(LogTest, LongTextsAndTheFormatBound) {
    ASSERT_EQ(LogStart(dir.c_str()), 0);
    std::string longText(300, 'x');
    longText += "\n";
    LogWrite(longText.c_str());
    EXPECT_EQ(TrackedBlockCount(), 0);
    EXPECT_EQ(Unstamped(Log()), std::string(300, 'x') + "\r\n");

    // A text beyond the log's fixed buffer is cut after a whole character
    // and keeps its line break; the next one starts a line of its own.
    ASSERT_EQ(LogStart(dir.c_str()), 0);
    std::string tooLong = "a";
    for (int i = 0; i < 1000; ++i) tooLong += "字";
    LogWrite((tooLong + "\n").c_str());
    LogWrite("next\n");
    std::string log = Unstamped(Log());
    size_t end = log.find("\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(end, tooLong.size());
    EXPECT_EQ(end % 3, 1u);  // "a" and whole characters
    EXPECT_EQ(log.substr(end), "\r\nnext\r\n");

    ASSERT_EQ(LogStart(dir.c_str()), 0);
    std::string huge(3000, 'y');
    EXPECT_EQ(LogWriteFormat("%s", huge.c_str()), -1);
    EXPECT_EQ(Unstamped(Log()), std::string(1022, 'y') + "\r\n");

    // A cut through a character drops the whole character.
    ASSERT_EQ(LogStart(dir.c_str()), 0);
    std::string wide;
    wide += "z";
    for (int i = 0; i < 400; ++i) wide += "字";  // 3 bytes each
    LogWriteFormat("%s", wide.c_str());
    std::string expected = "z";
    for (int i = 0; i < 340; ++i) expected += "字";  // 1 + 340 * 3 = 1021 bytes
    EXPECT_EQ(Unstamped(Log()), expected + "\r\n");
}

TEST_F(LogTest, EveryStartRecreatesTheFileAndCodesetsConvert) {
    ASSERT_EQ(LogStart(dir.c_str()), 0);
    LogWrite("old run\n");
    ASSERT_EQ(LogStart(dir.c_str()), 0);
    EXPECT_EQ(Log(), "");
    LogWrite("open line ");
    ASSERT_EQ(LogStart(dir.c_str()), 0);  // the mid-line state does not carry over
    LogWrite("x\n");
    EXPECT_EQ(Unstamped(Log()), "x\r\n");

    ASSERT_EQ(LogStart(dir.c_str()), 0);
    ASSERT_EQ(LogSelectEncoding("CP932"), 0);
    LogWrite("テスト\n");
    EXPECT_EQ(Unstamped(Log()), "\x83\x65\x83\x58\x83\x67\r\n");
    EXPECT_EQ(LogSelectEncoding("ANSI_X3.4-1968"), 0);  // ASCII falls back to UTF-8
    LogWrite("テスト\n");
    EXPECT_EQ(Unstamped(Log()), "\x83\x65\x83\x58\x83\x67\r\nテスト\r\n");
    EXPECT_EQ(LogSelectEncoding("NO-SUCH-CODESET"), -1);
    LogSelectEncoding("UTF-8");
}

TEST_F(LogTest, NothingIsWrittenBeforeTheLogStarts) {
    LogStart("");  // no directory: the log is off
    EXPECT_EQ(LogWrite("lost\n"), -1);
    EXPECT_FALSE(std::filesystem::exists(dir / "Log.txt"));
}

// A failed allocation logs its report while it holds the allocator's lock;
// a long log line from another thread must not need that lock. Run in a
// child process so that a deadlock ends as a failure, not a hung suite.
TEST_F(LogTest, AFailedAllocationAndALongLineFromAnotherThreadDoNotDeadlock) {
    ASSERT_EQ(LogStart(dir.c_str()), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string line(1500, 'L');
        line += "\n";
        std::thread writer([&] {
            for (int i = 0; i < 300; ++i) LogWrite(line.c_str());
        });
        for (int i = 0; i < 300; ++i) {
            if (EngineAlloc(SIZE_MAX - 16) != nullptr) _exit(3);
        }
        writer.join();
        _exit(0);
    }
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; waited < 3000 && done == 0; ++waited) {  // 30 s at most
        done = waitpid(child, &status, WNOHANG);
        if (done == 0) usleep(10000);
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the log writer and the failed allocation deadlocked";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string log = Log();
    EXPECT_NE(log.find("Alloc memory dump"), std::string::npos);
    EXPECT_NE(log.find(std::string(1500, 'L') + "\r\n"), std::string::npos);
}
