/*
 * Builds the two tables of effect functions and keeps a pointer to the one in use, which Effects
 * returns and UseEffects replaces. LastingEffects joins the playback and volume functions of
 * effects_lasting.h with the local log, file, terminal and settings writers. QuietEffects does
 * nothing: writes report success, a log line reports false, a set-aside returns 0, and
 * dataLoadFailed still gives its answer through DataFailureLetsGameGoOn.
 */
#include "game/core/effects.h"

#include <cerrno>
#include <cstdio>

#include "engine/engine.h"
#include "game/core/effects_lasting.h"
#include "game/core/player_settings.h"
#include "game/core/screenshot.h"
#include "game/core/whole_file.h"

namespace {

WholeFileResult Succeeded() {
    WholeFileResult ok;
    ok.ok = true;
    return ok;
}

// WriteLogLine answers 0 when the line was written; any other value becomes false.
bool LogNow(const char* text) { return WriteLogLine(text) == 0; }

WholeFileResult WriteSaveNow(const SaveWrite& save) {
    // With inMemory set, only the stage number is kept, and path, record and size go unused, so no
    // file is touched.
    if (save.inMemory) {
        *save.inMemory = save.stage;
        return Succeeded();
    }
    // A new file beside the old one, renamed over it: a crash or a full
    // disk never leaves a torn or empty save.
    return WriteWholeFile(save.path, ".tmp", save.record, (size_t)(save.size > 0 ? save.size : 0));
}

WholeFileResult WriteBestTimesNow(const char* path, const void* data, size_t size) {
    return WriteWholeFile(path, ".tmp", data, size);
}

// rename answers 0 on success; on failure the errno it left is returned.
int SetAsideNow(const char* path, const char* aside) { return std::rename(path, aside) == 0 ? 0 : errno; }

void TellNow(const char* text) { std::fprintf(stderr, "quellbore: %s\n", text); }

void SettingsChangedNow() {
    // With no hook set, a settings change goes nowhere.
    if (SettingsChangedHook) SettingsChangedHook();
}

// Do-nothing functions for QuietEffects, one for each signature in GameEffects.
void NoSlot(int) {}
void Nothing() {}
void NoVolumes(int, int) {}
void NoHush(bool) {}
bool NoLog(const char*) { return false; }
// A quiet save reports success, so the caller goes on as after a real write.
WholeFileResult NoSave(const SaveWrite&) { return Succeeded(); }
WholeFileResult NoFile(const char*, const void*, size_t) { return Succeeded(); }
int NoSetAside(const char*, const char*) { return 0; }
void NoTell(const char*) {}

// The real effects run until UseEffects says otherwise.
const GameEffects* g_Effects = &LastingEffects;

}  // namespace

const GameEffects LastingEffects = {
    .playSound = PlaySoundNow,
    .playMusic = PlayMusicNow,
    .stopAllMusic = StopAllMusicNow,
    .stopAllEffects = StopAllEffectsNow,
    .setVolumes = SetVolumesNow,
    .setMusicHushed = SetMusicHushedNow,
    .log = LogNow,
    .writeSave = WriteSaveNow,
    .settingsChanged = SettingsChangedNow,
    .dataLoadFailed = ReportDataFailure,
    .takeScreenshot = TakeScreenshotNow,
    .writeBestTimes = WriteBestTimesNow,
    .setAsideFile = SetAsideNow,
    .tell = TellNow,
};

const GameEffects QuietEffects = {
    .playSound = NoSlot,
    .playMusic = NoSlot,
    .stopAllMusic = Nothing,
    .stopAllEffects = Nothing,
    .setVolumes = NoVolumes,
    .setMusicHushed = NoHush,
    .log = NoLog,
    .writeSave = NoSave,
    .settingsChanged = Nothing,
    .dataLoadFailed = DataFailureLetsGameGoOn,
    .takeScreenshot = Nothing,
    .writeBestTimes = NoFile,
    .setAsideFile = NoSetAside,
    .tell = NoTell,
};

const GameEffects& Effects() { return *g_Effects; }

// Only the address is kept, so the table passed must outlive its use.
void UseEffects(const GameEffects& effects) { g_Effects = &effects; }
