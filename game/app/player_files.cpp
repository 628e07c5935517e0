// Finding the data folder and carrying an old save over to the player's
// data folder.
#include "game/app/player_files.h"
#include "game/core/regular_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/engine.h"
#include "game/scenes/scenes.h"
#include "game/core/assets.h"
#include "game/core/game_state.h"

namespace {

// Matches the 4096 bytes of each row of the out array in the header's signature; a candidate must
// fit together with its terminator.
constexpr int FolderSize = 4096;
// A save is 4 bytes; anything far larger is not one.
constexpr int MaxOldSaveBytes = 4096;

// Copies folder into the next free row and counts it. It returns false and leaves the count alone
// when out is full, the name is empty, or the name would be cut at FolderSize bytes, so a
// truncated path is never offered.
bool Add(char (*out)[FolderSize], int maxCount, int* count, const char* folder) {
    if (*count >= maxCount) return false;
    int n = std::snprintf(out[*count], FolderSize, "%s", folder);
    if (n <= 0 || n >= FolderSize) return false;
    ++*count;
    return true;
}

// Loops because write may take only part of the buffer. EINTR retries; an error or a write of zero
// bytes stops with false.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

}  // namespace

// The order is the precedence. For program /usr/bin/game and no working directory it gives
// /usr/bin/data, then /usr/bin/../share/quellbore, then sharedFolder, so three rows are used of
// the caller's four.
int DataFolderCandidates(const char* workingDirectory, const char* programPath, const char* sharedFolder,
                         char (*out)[4096], int maxCount) {
    int count = 0;
    char folder[FolderSize];
    if (workingDirectory && *workingDirectory) {
        std::snprintf(folder, sizeof folder, "%s/data", workingDirectory);
        Add(out, maxCount, &count, folder);
    }
    if (programPath && *programPath) {
        // The program's folder: the build folder, or bin/ of an install
        // whose share/quellbore lies beside it (any prefix).
        const char* slash = std::strrchr(programPath, '/');
        // A program path without a slash yields no folder of its own.
        if (slash) {
            int length = (int)(slash - programPath);
            std::snprintf(folder, sizeof folder, "%.*s/data", length, programPath);
            Add(out, maxCount, &count, folder);
            std::snprintf(folder, sizeof folder, "%.*s/../share/quellbore", length, programPath);
            Add(out, maxCount, &count, folder);
        }
    }
    if (sharedFolder && *sharedFolder) Add(out, maxCount, &count, sharedFolder);
    return count;
}

// A candidate counts only when the engine accepts it (SetDataFolder returns 0) and the first image
// opens there. When none does, the last folder tried is unset again.
int ChooseDataFolder(char (*candidates)[4096], int count) {
    for (int i = 0; i < count; ++i) {
        if (SetDataFolder(candidates[i]) != 0) continue;
        if (CanOpenFile(ImageFiles[0])) return i;
    }
    SetDataFolder(nullptr);
    return -1;
}

const char* FirstMissingDataFile() {
    for (const char* name : ImageFiles)
        if (!CanOpenFile(name)) return name;
    for (const char* name : SoundFiles)
        if (!CanOpenFile(name)) return name;
    for (const char* name : MusicFiles)
        if (!CanOpenFile(name)) return name;
    // Every stage of both series; the stage files are read with the C
    // library, so they must be plain files.
    static char stagePath[300];
    for (int extra = 0; extra <= 1; ++extra) {
        int last = extra ? LastExtraStage : LastNormalStage;
        for (int index = 0; index <= last; ++index) {
            char name[StageNameSize];
            StageNameFor(extra, index, name);
            std::snprintf(stagePath, sizeof stagePath, "./data/%s.dat", name);
            char path[4096];
            // A stage name that cannot be resolved under the data folder is reported as missing as
            // well.
            if (ResolveDataPath(stagePath, path, sizeof path) != 0) return stagePath;
            std::FILE* f = OpenRegularFileForReading(path);
            if (!f) return stagePath;
            std::fclose(f);
        }
    }
    return nullptr;
}

int CarryOverSave(const char* from, const char* to) {
    if (!from || !to || !*from || !*to) return 0;
    struct stat st;
    // Returns 0 both when to exists and when its existence cannot be told (any errno but ENOENT),
    // so only a surely absent target is ever written.
    if (lstat(to, &st) == 0 || errno != ENOENT) return 0;  // the new place has one
    // O_NOFOLLOW refuses a symbolic link and O_NONBLOCK keeps open from waiting on a FIFO; the
    // fstat below then admits only a regular file.
    int in = open(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return 0;
    char data[MaxOldSaveBytes];
    ssize_t size = -1;
    if (fstat(in, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MaxOldSaveBytes) {
        size = 0;
        for (;;) {
            ssize_t n = read(in, data + size, sizeof data - (size_t)size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                size = -1;
                break;
            }
            if (n == 0) break;
            size += n;
            // The file was already checked to be at most the buffer's size, so a full buffer ends
            // the copy.
            if (size == (ssize_t)sizeof data) break;
        }
    }
    close(in);
    if (size < 0) return 0;  // not a save: nothing to carry over

    // Written under a temporary name, then linked in: link() never
    // replaces a file that appeared meanwhile.
    char temp[4096 + 32];
    // The process id keeps two runs apart, and O_EXCL makes open fail (-1) rather than reuse a
    // file already lying at that name.
    std::snprintf(temp, sizeof temp, "%s.carry.%d", to, (int)getpid());
    int out = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) return -1;
    bool ok = WriteAll(out, data, (size_t)size);
    // Each of fsync and close still runs after an earlier failure; ok stays false if any of the
    // three steps failed.
    ok = fsync(out) == 0 && ok;
    ok = close(out) == 0 && ok;
    int result = -1;
    if (ok) {
        if (link(temp, to) == 0) {
            result = 1;
        } else if (errno == EEXIST) {
            result = 0;
        }
    }
    // The temporary name goes in every case; after a successful link the data lives on under to.
    unlink(temp);
    return result;
}

// A relative $XDG_DATA_HOME or $HOME is ignored, as if unset.
std::string MyStagesFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/quellbore/stages";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/quellbore/stages";
    return "";
}
