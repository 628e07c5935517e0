// Running out of memory: the count of failed allocations that start-up
// failures and failed loads are judged by, the last load's failure, and
// the program's end when C++'s operator new finds no memory.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

#include "engine/core/core.h"
#include "engine/engine.h"

namespace {

constexpr size_t FilePathMaxForLoads = 4096;

std::atomic<int> g_Shortages{0};
char g_LoadFailure[FilePathMaxForLoads + 160];
int g_LoadForMemory;
char g_Program[64] = "quellbore";

void WriteAll(int fd, const char* text) {
    size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= (size_t)n;
    }
}

// No allocation from here on: the heap has just refused.
void OutOfMemory() {
    char line[160];
    std::snprintf(line, sizeof line, "%s: out of memory; the game ends, its save and settings as they were\n",
                  g_Program);
    WriteAll(2, line);
    LogWrite("メモリの確保に失敗しました\n");
    _exit(1);
}

}  // namespace

void EngineNoteOutOfMemory() { g_Shortages.fetch_add(1); }
int EngineOutOfMemoryCount() { return g_Shortages.load(); }

int SetOutOfMemoryExit(const char* programName) {
    std::snprintf(g_Program, sizeof g_Program, "%s", programName && *programName ? programName : "quellbore");
    std::set_new_handler(OutOfMemory);
    return 0;
}

EngineLoad EngineLoadBegins() {
    g_LoadFailure[0] = '\0';
    g_LoadForMemory = 0;
    errno = 0;
    return EngineLoad{g_Shortages.load()};
}

void EngineLoadFailed(const EngineLoad& load, const char* path, const char* cause) {
    g_LoadForMemory = g_Shortages.load() != load.shortages || errno == ENOMEM;
    if (g_LoadForMemory) cause = "out of memory";
    std::snprintf(g_LoadFailure, sizeof g_LoadFailure, "%s could not be loaded: %s", path ? path : "",
                  cause && *cause ? cause : "it cannot be read");
}

const char* GetLoadFailureText() { return g_LoadFailure; }
int LoadFailedForMemory() { return g_LoadForMemory; }
