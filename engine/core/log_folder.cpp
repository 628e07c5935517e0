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
    char startFailure[256];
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

void EngineSetStartFailure(const char* text) {
    std::snprintf(g_Folders.startFailure, sizeof g_Folders.startFailure, "%s", text ? text : "");
}

const char* GetStartFailureText() { return g_Folders.startFailure; }
