#include "game/app/stage_watch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "game/core/bitmap_text.h"
#include "game/core/services.h"
#include "game/scenes/scenes.h"
#include "game/world/player_stage.h"

namespace {

// What a look at the file sees; a save changes at least one of these (an
// editor that saves by renaming a new file over the old one, its inode).
struct FileStamp {
    int error = 0;  // errno of a failed look (the file briefly missing)
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0;
    long long changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

struct Watch {
    bool on = false;
    std::string path;
    std::string program;
    FileStamp played;   // the version last loaded (or tried)
    FileStamp pending;  // a change seen at the last look, waiting to stand still
    bool changing = false;
    std::string fault;
    char lines[StageWatchLineCount][StageWatchLineWidth + 1] = {};
    int lineCount = 0;
};
Watch g_Watch;

FileStamp Look(const std::string& path) {
    FileStamp s;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        s.error = errno;
        return s;
    }
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modifiedNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    s.changedNs = (long long)st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    return s;
}

void AddLine(const char* text, int length) {
    if (g_Watch.lineCount >= StageWatchLineCount) return;
    char* line = g_Watch.lines[g_Watch.lineCount++];
    std::snprintf(line, StageWatchLineWidth + 1, "%.*s", length, text);
}

// The faults wrapped at blanks into the screen's lines, once, so that a
// frame only draws them.
void WrapFault(const std::string& fault) {
    g_Watch.lineCount = 0;
    AddLine("THE SAVED STAGE DOES NOT LOAD", 29);
    const char* p = fault.c_str();
    while (*p && g_Watch.lineCount < StageWatchLineCount - 1) {
        const char* next = p;
        AddLine(p, WrapLine(p, StageWatchLineWidth, &next));
        p = next;
    }
    AddLine("the last good version plays on", 30);
}

void Reload() {
    std::string message;
    if (ReloadPlayerStage(g_Watch.path.c_str(), &message)) {
        g_Watch.fault.clear();
        g_Watch.lineCount = 0;
        RestartPlayerStage();
        std::fprintf(stderr, "%s: %s: the new version plays\n", g_Watch.program.c_str(), g_Watch.path.c_str());
        return;
    }
    g_Watch.fault = message;
    WrapFault(message);
    std::fprintf(stderr, "%s: %s\n%s: the last good version of %s plays on\n", g_Watch.program.c_str(),
                 message.c_str(), g_Watch.program.c_str(), g_Watch.path.c_str());
}

}  // namespace

void WatchPlayerStage(const char* path, const char* program) {
    g_Watch = Watch{};
    g_Watch.on = path && *path;
    if (!g_Watch.on) return;
    g_Watch.path = path;
    g_Watch.program = program ? program : "quellbore";
    g_Watch.played = Look(g_Watch.path);
}

void StopWatchingStage() { g_Watch = Watch{}; }

bool StageWatchOn() { return g_Watch.on; }

void PollStageWatch(int frame) {
    if (!g_Watch.on || frame % StageWatchEveryFrames != 0) return;
    const FileStamp now = Look(g_Watch.path);
    if (now == g_Watch.played) {
        g_Watch.changing = false;  // changed and changed back: nothing to play
        return;
    }
    if (!g_Watch.changing || !(now == g_Watch.pending)) {
        g_Watch.changing = true;
        g_Watch.pending = now;
        return;
    }
    g_Watch.changing = false;
    g_Watch.played = now;
    Reload();
}

const std::string& StageWatchFault() { return g_Watch.fault; }

void DrawStageWatchFault() {
    if (g_Watch.lineCount == 0) return;
    constexpr int Top = 24, LineStep = 10, Margin = 8;
    TintScreen(0, Top, 256, Top + 2 * Margin + LineStep * g_Watch.lineCount - 2, 0, 0, 0, 208);
    for (int i = 0; i < g_Watch.lineCount; ++i) DrawReadableText(Margin, Top + Margin + LineStep * i, g_Watch.lines[i]);
}
