// Where the log goes, and why the last start failed.
#include <cstdio>
#include <cstring>

#include "engine/core/core.h"
#include "engine/engine.h"
#include "engine/files/files.h"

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
