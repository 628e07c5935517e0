#include "game/core/services.h"
#include "game/world/save.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "game/core/effects.h"
#include "game/core/regular_file.h"
#include "game/core/whole_file.h"

namespace {

// The save's place in the data folder until the program names another.
char SavePath[4096] = "./data/state0.dat";
// Why SavePath is "" (saving off), told when a write is asked for.
char NoSaveReason[4096 + 160];

// The last value read successfully; a failed read returns it again. A
// read in run-ahead's pass ahead counts too: it is what the file held.
int LastLoadedStage = 0;

bool InSaveRange(int v) { return v >= 0 && v <= SaveMaxStage; }

const char* Reason(int error) { return error == EINVAL ? "not a regular file" : std::strerror(error); }

// A save that cannot be read is named in the log once until it reads
// again, since the title asks for it every time it is shown. A line the
// effects in use did not log is not counted as told.
int LoggedReadError = 0;

void LogReadFailure(const char* what, int error) {
    if (LoggedReadError == error + 1) return;
    char line[4096 + 256];
    std::snprintf(line, sizeof line, "右記のセーブファイルを読めませんでした：%s (%s)", SavePath, what ? what : Reason(error));
    if (LogGameLine(line)) LoggedReadError = error + 1;
}

// A failed write goes to the log and to the terminal: the player loses
// progress and should hear of it.
void LogWriteFailure(const char* step, int error) {
    char line[4096 + 256];
    if (!SavePath[0]) {
        const char* why = NoSaveReason[0] ? NoSaveReason : "no save file was named";
        std::snprintf(line, sizeof line, "セーブファイルがありません：%s", why);
        LogGameLine(line);
        std::fprintf(stderr, "quellbore: the game could not be saved: there is no folder for the save (%s)\n", why);
        return;
    }
    std::snprintf(line, sizeof line, "右記のセーブファイルに書き込めませんでした：%s (%s: %s)", SavePath, step,
                  std::strerror(error));
    LogGameLine(line);
    std::fprintf(stderr, "quellbore: the game could not be saved to %s (%s: %s)\n", SavePath, step,
                 std::strerror(error));
}

// One value as "%02d" reads it: white space skipped, at most two
// characters, a sign counting as one.
bool ReadSaveValue(std::FILE* f, int* out) {
    int value = 0;
    if (std::fscanf(f, "%2d", &value) != 1) return false;
    *out = value;
    return true;
}

// A replay keeps its save here instead of the file (null: the file).
int* SaveInMemory = nullptr;

// Reads the file now: 1 and the value, 0 when it cannot be read, -1 when it
// cannot be opened. Never blocks on a FIFO in the file's place.
int ReadSaveFile(int* out) {
    if (SaveInMemory) {
        *out = *SaveInMemory;
        return 1;
    }
    std::FILE* f = OpenRegularFileForReading(SavePath);
    if (!f) {
        // No save yet is the normal start, not a failure.
        if (errno != ENOENT) LogReadFailure(nullptr, errno);
        return -1;
    }
    int ok = ReadSaveValue(f, out) ? 1 : 0;
    if (!ok) LogReadFailure(std::ferror(f) ? nullptr : "no stage number in it", errno);
    else LoggedReadError = 0;
    std::fclose(f);
    return ok;
}

}  // namespace

const char* SaveFilePath() { return SavePath; }

int SetSaveFilePath(const char* path) {
    if (!path) path = "./data/state0.dat";
    size_t n = std::strlen(path);
    if (n >= sizeof SavePath) return -1;
    std::memcpy(SavePath, path, n + 1);
    return 0;
}
void UseSaveInMemory(int* value) { SaveInMemory = value; }

void SetNoSaveReason(const char* why) { std::snprintf(NoSaveReason, sizeof NoSaveReason, "%s", why ? why : ""); }

void FormatSaveRecord(int index, char out[SaveRecordSize]) {
    char text[16] = {};
    std::snprintf(text, sizeof text, "%02d ", index);
    // The digits, the blank and the terminating zero byte.
    for (int i = 0; i < SaveRecordSize; ++i) out[i] = text[i];
}

int LoadSave() {
    int value = 0;
    int result = ReadSaveFile(&value);
    if (result < 0) return 0;
    // A hand-edited file may hold anything; only 0..30 is a stage to continue.
    int stage = result == 1 ? (InSaveRange(value) ? value : 0) : LastLoadedStage;
    LastLoadedStage = stage;
    return stage;
}

int ReadSavedStage() {
    int value = 0;
    if (ReadSaveFile(&value) != 1) return 0;
    return InSaveRange(value) ? value : 0;
}

int WriteSave(int index) {
    char record[SaveRecordSize];
    FormatSaveRecord(index, record);
    WholeFileResult written = Effects().writeSave(SaveWrite{SavePath, SaveInMemory, index, record, SaveRecordSize});
    if (!written.ok) {
        LogWriteFailure(written.step, written.error);
        return -1;
    }
    return 0;
}
