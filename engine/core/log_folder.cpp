// Where the log goes, why the last start failed, and that failure shown
// where the terminal is not seen.
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "engine/core/core.h"
#include "engine/engine.h"
#include "engine/files/files.h"
#include "engine/platform/platform.h"

namespace {

struct FolderState {
    char logFolder[FilePathMax];
    int logFolderSet;              // 0: the working directory at EngineInit
    char startFailure[256];  // the step and its hint
    char startStep[256];
    StartFailureKind startKind;
};
FolderState g_Folders;

}  // namespace

int SetLogFolder(const char* folder) {
    if (!folder) {
        g_Folders.logFolderSet = 0;
        g_Folders.logFolder[0] = '\0';
        return 0;
    }
    if (FileCopyFolderName(g_Folders.logFolder, sizeof g_Folders.logFolder, folder) != 0) return -1;
    g_Folders.logFolderSet = 1;
    return 0;
}

const char* EngineLogFolder(const char* workingDirectory) {
    return g_Folders.logFolderSet ? g_Folders.logFolder : workingDirectory;
}

void EngineSetStartFailure(StartFailureKind kind, const char* step, const char* hint) {
    if (kind == StartFailureNone || !step) step = "";
    if (kind == StartFailureNone) hint = nullptr;
    g_Folders.startKind = kind;
    std::snprintf(g_Folders.startStep, sizeof g_Folders.startStep, "%s", step);
    std::snprintf(g_Folders.startFailure, sizeof g_Folders.startFailure, "%s%s%s%s", step, hint ? " (" : "",
                  hint ? hint : "", hint ? ")" : "");
}

const char* GetStartFailureText() { return g_Folders.startFailure; }
StartFailureKind GetStartFailureKind() { return g_Folders.startKind; }
const char* EngineStartFailureStep() { return g_Folders.startStep; }

namespace {
constexpr int BoxColumns = 72;  // the box does not wrap its text itself
}  // namespace

int ShowStartFailure(const char* title, const char* text) {
    if (!text || !*text || isatty(STDERR_FILENO)) return -1;
    char lines[FilePathMax * 2];
    std::snprintf(lines, sizeof lines, "%s", text);
    // Lines of at most BoxColumns where a space allows.
    int lineStart = 0, lastSpace = -1;
    for (int i = 0; lines[i]; ++i) {
        if (lines[i] == '\n') {
            lineStart = i + 1;
            lastSpace = -1;
        } else if (lines[i] == ' ') {
            lastSpace = i;
        }
        if (i - lineStart >= BoxColumns && lastSpace > lineStart) {
            lines[lastSpace] = '\n';
            lineStart = lastSpace + 1;
            lastSpace = -1;
        }
    }
    return PlatformShowMessageBox(title && *title ? title : "Quellbore", lines);
}
