#include "game/core/screenshot.h"

#include <cstdio>
#include <ctime>

#include "engine/engine.h"
#include "game/core/effects.h"

namespace {

// A folder that cannot be written is told once a run, not at every press.
bool g_FolderProblemTold = false;

void TellFolderProblem(const char* why) {
    if (g_FolderProblemTold) return;
    char line[4400];
    std::snprintf(line, sizeof line, "No picture of the frame: %s", why);
    g_FolderProblemTold = Effects().log(line);
}

// "2026-12-13_18-45-12": sorts by when it was taken.
void TimeStem(char* out, int size) {
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    if (!localtime_r(&now, &local) || std::strftime(out, (size_t)size, "%Y-%m-%d_%H-%M-%S", &local) == 0)
        std::snprintf(out, (size_t)size, "picture");
}

// The log line of one finished picture; false when none had finished.
bool LogOneOutcome() {
    char text[4400];
    int outcome = TakeScreenshotOutcome(text, sizeof text);
    if (outcome < 0) {
        TellFolderProblem(text);
    } else if (outcome > 0) {
        char line[4500];
        std::snprintf(line, sizeof line, "Picture of the frame written to %s", text);
        Effects().log(line);
    }
    return outcome != 0;
}

}  // namespace

void TakeScreenshotNow() {
    char folder[4200];
    if (GetUserFolder(UserFolderPictures, folder, sizeof folder) != 0) {
        TellFolderProblem(GetUserFolderProblem());
        return;
    }
    char stem[64];
    TimeStem(stem, sizeof stem);
    if (BeginScreenshot(folder, stem) != 0) Effects().log("No picture of the frame: the earlier ones are still being written");
}

void KeepScreenshots() {
    if (TakeScreenshotRequest()) Effects().takeScreenshot();
    LogOneOutcome();
}

void EndScreenshots() {
    FinishScreenshots();
    while (LogOneOutcome()) {}
    g_FolderProblemTold = false;  // a new run tells again
}
