// Input movie sessions: the recording and replay taps on the engine's
// inputs, and the main loop's calls that drive them.
#include "game/app/movie_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "game/app/entry.h"
#include "game/app/settings.h"
#include "game/app/version.h"
#include "game/core/player_settings.h"
#include "game/core/whole_file.h"
#include "game/world/best_times.h"
#include "game/world/save.h"

namespace {

constexpr int CheckpointEvery = 60;

enum Mode { ModeNone, ModeRecording, ModeReplaying };

// A recording streams: each pass is written as soon as its scene is done,
// so a run that crashes still leaves a movie up to its last whole frame.
// It goes into a temporary file beside the movie's path that takes the
// path's place once the game has started: a game that cannot start leaves
// what stood there alone.
struct Recording {
    PendingFile file;  // its fd is the recording's
    bool placed = false;  // the file stands at its path
    std::string path;
    MovieRead reads[MovieMaxPassReads];  // the pass being read
    int readCount = 0;
    MovieWriter writer;
    bool checkpointPending = false;  // the last pass had no checkpoint
    bool failed = false;
    std::string problem;
    uint8_t buffer[MovieMaxPassBytes];
    MovieHeader header;
};

struct Replay {
    std::vector<uint8_t> bytes;
    MovieReader reader;
    MovieReplayOptions options;
    MovieStep step = MovieStepBad;  // of the pass now loaded
    int readIndex = 0;
    int lastTick = 0;
    int save = 0;
    BestTimes bestTimes;  // start empty; the player's stay as they are
    MovieReplayResult result;
    bool reportPending = false;  // a mismatch waits for the next checkpoint's fields
    bool stop = false;
};

// The one session the main loop drives; its outcome stays readable after
// the loop ends.
struct Session {
    Mode mode = ModeNone;
    bool engineStarted = false;
    Recording rec;
    Replay play;
};
Session TheSession;

// -------------------------------------------------------- recording taps
void RecordRead(uint8_t kind, int arg, int value, const char* keyboard) {
    Recording& r = TheSession.rec;
    if (r.failed) return;
    if (r.readCount >= MovieMaxPassReads) {
        r.failed = true;
        r.problem = "too many reads in one frame; the movie ends before it";
        return;
    }
    MovieRead& m = r.reads[r.readCount++];
    m.kind = kind;
    m.arg = arg;
    m.value = value;
    std::memset(m.keys, 0, sizeof m.keys);
    if (keyboard)
        for (int i = 0; i < 256; ++i)
            if (keyboard[i]) m.keys[i >> 3] |= (uint8_t)(1u << (i & 7));
}

int RecTick(int live) {
    RecordRead(MovieReadTick, 0, live, nullptr);
    return live;
}
int RecKey(int code, int live) {
    RecordRead(MovieReadKey, code, live, nullptr);
    return live;
}
int RecKeyboard(char* buffer, int live) {
    RecordRead(MovieReadKeyboard, 0, live, buffer);
    return live;
}
int RecPad(int type, int live) {
    RecordRead(MovieReadPad, type, live, nullptr);
    return live;
}
int RecSleep(int) { return 1; }

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

// Writes the record the codec put in the buffer (0 bytes: it did not fit).
void Emit(size_t n) {
    Recording& r = TheSession.rec;
    if (n == 0 || !WriteAll(r.file.fd, r.buffer, n)) {
        r.failed = true;
        r.problem = std::string("writing ") + r.path + " failed: " + (n == 0 ? "record too long" : std::strerror(errno));
    }
}

void FinishPassRecord(bool end) {
    Recording& r = TheSession.rec;
    if (r.failed) return;
    MovieStateHash h;
    MovieHashState(&h);
    size_t n = MovieEncodePass(&r.writer, r.reads, r.readCount, end, h.check, r.buffer, sizeof r.buffer);
    r.readCount = 0;
    Emit(n);
}

void WriteCheckpoint() {
    Recording& r = TheSession.rec;
    if (r.failed) return;
    MovieStateHash h;
    MovieHashState(&h);
    size_t n = MovieEncodeCheckpoint(&r.writer, h, r.buffer, sizeof r.buffer);
    r.checkpointPending = false;
    Emit(n);
}

// ---------------------------------------------------------- replay taps
void Mismatch(const std::string& what) {
    Replay& p = TheSession.play;
    if (p.result.mismatch) return;
    p.result.mismatch = true;
    p.result.mismatchFrame = p.reader.passes - 1;
    p.result.detail = what;
    p.reportPending = true;
}

const MovieRead* NextRecorded(uint8_t kind, int arg) {
    Replay& p = TheSession.play;
    if (p.result.mismatch && !p.reportPending) return nullptr;
    if (p.step != MovieStepPass || p.readIndex >= p.reader.readCount) {
        Mismatch("the game read more than the movie holds for this frame");
        return nullptr;
    }
    const MovieRead& r = p.reader.reads[p.readIndex];
    if (r.kind != kind || r.arg != arg) {
        Mismatch("the game read something else than the movie holds (the run took another path)");
        return nullptr;
    }
    ++p.readIndex;
    return &r;
}

int PlayTick(int live) {
    const MovieRead* r = NextRecorded(MovieReadTick, 0);
    if (!r) return live;
    TheSession.play.lastTick = r->value;
    if (r->value != live && TheSession.play.options.followTick) TheSession.play.options.followTick(r->value, live);
    return r->value;
}
int PlayKey(int code, int live) {
    const MovieRead* r = NextRecorded(MovieReadKey, code);
    if (code == KeyEscape && live == 1 && TheSession.play.options.escapePassesThrough) return 1;
    return r ? r->value : 0;
}
int PlayKeyboard(char* buffer, int live) {
    const MovieRead* r = NextRecorded(MovieReadKeyboard, 0);
    if (!r) return live;
    for (int i = 0; i < 256; ++i) buffer[i] = (char)((r->keys[i >> 3] >> (i & 7)) & 1);
    return r->value;
}
int PlayPad(int type, int) {
    const MovieRead* r = NextRecorded(MovieReadPad, type);
    return r ? r->value : 0;
}
int PlaySleep(int) {
    // Once a replay has parted and serves the live clock, it waits on it too.
    const Replay& p = TheSession.play;
    return p.options.liveSleeps || (p.result.mismatch && !p.reportPending) ? 1 : 0;
}

const InputTap RecordTap = {RecTick, RecKey, RecKeyboard, RecPad, RecSleep};
const InputTap ReplayTap = {PlayTick, PlayKey, PlayKeyboard, PlayPad, PlaySleep};

void LoadNextPass() {
    Replay& p = TheSession.play;
    std::string error;
    p.step = MovieNextPass(&p.reader, &error);
    p.readIndex = 0;
}

void FieldReport(const MovieStateHash& mine, const MovieStateHash& theirs, int frame) {
    Replay& p = TheSession.play;
    std::string names;
    for (int i = 0; i < MovieCheckSlots; ++i)
        if (mine.fields[i] != theirs.fields[i]) names += std::string(names.empty() ? "" : ", ") + MovieFieldName(i);
    if (names.empty()) names = "(none by their short checks)";
    p.result.detail += "\n  fields that differ at frame " + std::to_string(frame) + ": " + names;
    p.reportPending = false;
}

void HashFileInto(const std::string& path, uint64_t* h) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    uint8_t buf[65536];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        for (ssize_t i = 0; i < r; ++i) *h = (*h ^ buf[i]) * 1099511628211ull;
    }
    close(fd);
}

// The player's files a run may leave in the data folder (the save, the
// best times, their temporaries and a set-aside file) are not data.
bool PlayersFile(const std::string& relative) {
    return relative.rfind("state0.dat", 0) == 0 || relative.rfind("besttimes.dat", 0) == 0;
}

void ListFiles(const std::string& dir, const std::string& rel, std::vector<std::string>* out, int depth) {
    if (depth > 8) return;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string full = dir + "/" + name, r = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (stat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) ListFiles(full, r, out, depth + 1);
        else if (S_ISREG(st.st_mode) && !PlayersFile(r)) out->push_back(r);
    }
    closedir(d);
}

// The folder the game reads its data from (the engine's data folder).
std::string PlayedDataFolder() {
    char path[4096];
    if (ResolveDataPath("./data/", path, sizeof path) != 0) return "./data";
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

uint64_t MovieDataFingerprint() {
    const std::string folder = PlayedDataFolder();
    std::vector<std::string> files;
    ListFiles(folder, "", &files, 0);
    std::sort(files.begin(), files.end());
    uint64_t h = 14695981039346656037ull;
    for (const std::string& f : files) {
        for (char c : f) h = (h ^ (uint8_t)c) * 1099511628211ull;
        h = (h ^ 0) * 1099511628211ull;
        HashFileInto(folder + "/" + f, &h);
    }
    return files.empty() ? 0 : h;
}

const char* MovieGameVersion() { return GameCaption; }

// ------------------------------------------------------------ sessions

bool MovieStartRecording(const char* path, const char* startArgument, std::string* error) {
    if (TheSession.mode != ModeNone) return *error = "a movie is already in use", false;
    std::string arg = startArgument ? startArgument : "";
    if (arg.size() > MovieMaxArgument) return *error = "the start-up argument is too long for a movie", false;
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode))
        return *error = std::string("cannot write ") + path + ": it is not a file", false;
    Recording& r = TheSession.rec;
    const std::string suffix = ".recording." + std::to_string((int)getpid());
    WholeFileResult begun = BeginWholeFile(path, suffix.c_str(), 0644, &r.file);
    if (!begun.ok)
        return *error = std::string("cannot write ") + path + " (" + begun.step + "): " + std::strerror(begun.error),
               false;
    r.placed = false;
    r.path = path;
    r.readCount = 0;
    MovieWriterStart(&r.writer);
    r.failed = false;
    r.problem.clear();
    r.checkpointPending = false;

    // The header is written once the game has its settings (at engine start).
    r.header = MovieHeader{};
    r.header.version = MovieFormatVersion;
    r.header.gameVersion = MovieGameVersion();
    r.header.startArgument = arg;
    r.header.saveValue = ReadSavedStage();
    r.header.dataFingerprint = MovieDataFingerprint();
    TheSession.mode = ModeRecording;
    TheSession.engineStarted = false;
    return true;
}

bool MovieStartReplay(const char* path, const MovieReplayOptions& options, std::string* startArgument,
                      std::string* warning, std::string* error) {
    if (TheSession.mode != ModeNone) return *error = "a movie is already in use", false;
    Replay& p = TheSession.play;
    p.step = MovieStepBad;
    p.readIndex = 0;
    p.lastTick = 0;
    p.result = MovieReplayResult{};
    p.reportPending = false;
    p.stop = false;
    std::string problem;
    if (!MovieLoadFile(path, &p.bytes, &problem)) return *error = problem, false;
    int passes = 0;
    MovieStep all = MovieCheckAll(p.bytes.data(), p.bytes.size(), &passes, &problem);
    if (all == MovieStepBad) return *error = std::string(path) + ": " + problem, false;
    if (MovieOpen(&p.reader, p.bytes.data(), p.bytes.size(), &problem) != MovieStepPass)
        return *error = std::string(path) + ": " + problem, false;
    warning->clear();
    if (all == MovieStepCut)
        *warning += std::string(path) + ": the recording stopped without its last frame (the game may have "
                    "crashed); it plays up to frame " + std::to_string(passes - 1) + "\n";
    if (p.reader.header.gameVersion != MovieGameVersion())
        *warning += std::string(path) + ": recorded by \"" + p.reader.header.gameVersion + "\", this is \"" +
                    MovieGameVersion() + "\"; the replay may part from it\n";
    if (p.reader.header.dataFingerprint != MovieDataFingerprint())
        *warning += std::string(path) + ": recorded with other data files; the replay may part from it\n";
    p.options = options;
    p.save = p.reader.header.saveValue;
    p.bestTimes = BestTimes{};
    p.result.active = true;
    p.result.framesInMovie = passes;
    p.result.movieWasCut = all == MovieStepCut;
    *startArgument = p.reader.header.startArgument;
    TheSession.mode = ModeReplaying;
    TheSession.engineStarted = false;
    return true;
}

MovieReplayResult MovieReplayOutcome() { return TheSession.play.result; }
std::string MovieRecordingProblem() { return TheSession.rec.problem; }
bool MovieReplaying() { return TheSession.mode == ModeReplaying; }
int MovieReplayTick() { return TheSession.play.lastTick; }

// The header, and the recording put in place of whatever stood at its path.
void BeginRecordedFile() {
    Recording& r = TheSession.rec;
    r.header.settings = SettingsLines(CurrentSettings);
    uint8_t head[MovieMaxHeaderBytes];
    size_t n = MovieEncodeHeader(r.header, head, sizeof head);
    if (n == 0 || !WriteAll(r.file.fd, head, n)) {
        r.failed = true;
        r.problem = "cannot write " + r.path + ": " + std::strerror(errno);
        AbandonWholeFile(&r.file);
    } else if (WholeFileResult placed = PlaceWholeFile(&r.file); !placed.ok) {
        r.failed = true;
        r.problem = "cannot put the movie in place at " + r.path + ": " + std::strerror(placed.error);
    } else {
        r.placed = true;
    }
}

void MovieEngineStarted() {
    TheSession.engineStarted = true;
    if (TheSession.mode == ModeRecording) {
        BeginRecordedFile();
        SetInputTap(&RecordTap);
    } else if (TheSession.mode == ModeReplaying) {
        // The save the recording began with, kept in memory: a replay
        // never touches the player's own.
        UseSaveInMemory(&TheSession.play.save);
        UseBestTimesInMemory(&TheSession.play.bestTimes);
        // The settings the recording began with (the window stays the
        // player's); changes made during the replay stay in memory.
        UseSettingsFromText(TheSession.play.reader.header.settings);
        LoadNextPass();
        SetInputTap(&ReplayTap);
    }
}

bool MoviePassBegins(int) {
    if (TheSession.mode != ModeReplaying) return true;
    Replay& p = TheSession.play;
    if (p.stop) return false;
    if (p.step != MovieStepPass) return false;  // past the last pass
    // A closing pass without reads: the recorded run ended by the window
    // or the frame limit, before anything was read.
    if (p.reader.isEnd && p.reader.readCount == 0) {
        p.result.reachedEnd = true;
        return false;
    }
    return true;
}

void MovieSceneDone(int frame) {
    if (TheSession.mode == ModeRecording) {
        FinishPassRecord(false);
        TheSession.rec.checkpointPending = true;
        if ((frame + 1) % CheckpointEvery == 0) WriteCheckpoint();
        return;
    }
    if (TheSession.mode != ModeReplaying) return;
    Replay& p = TheSession.play;
    if (p.step == MovieStepPass && !p.reader.isEnd) {
        if (p.readIndex != p.reader.readCount) Mismatch("the game read less than the movie holds for this frame");
        MovieStateHash mine;
        MovieHashState(&mine);
        if (!p.result.mismatch && mine.check != p.reader.check) Mismatch("the game state differs");
        if (p.reader.hasCheckpoint) {
            if (!p.result.mismatch && mine.whole != p.reader.checkpoint.whole) Mismatch("the game state differs");
            if (p.reportPending) FieldReport(mine, p.reader.checkpoint, frame);
        }
        ++p.result.framesReplayed;
    } else {
        Mismatch("the run went on where the recording ended");
    }
    LoadNextPass();
    if (p.reportPending && (p.step != MovieStepPass || p.reader.isEnd)) {
        p.result.detail += "\n  (no later state check to name the fields that differ)";
        p.reportPending = false;
    }
    if (p.result.mismatch && !p.reportPending && p.options.stopAtMismatch) p.stop = true;
}

void MovieLoopEnded() {
    if (TheSession.mode == ModeNone) return;  // ended already, or never begun
    if (TheSession.mode == ModeRecording && !TheSession.rec.placed) {
        // The game never started (or the file never took its place):
        // whatever stood at the movie's path stays as it was.
        AbandonWholeFile(&TheSession.rec.file);
    } else if (TheSession.mode == ModeRecording) {
        Recording& r = TheSession.rec;
        if (r.checkpointPending) WriteCheckpoint();
        // A recording that had to stop stays without its closing pass:
        // it still plays up to its last whole frame.
        if (!r.failed) FinishPassRecord(true);
        close(r.file.fd);
        r.file.fd = -1;
    } else if (TheSession.mode == ModeReplaying && TheSession.engineStarted) {
        Replay& p = TheSession.play;
        if (p.step == MovieStepPass && p.reader.isEnd) {
            if (p.readIndex == p.reader.readCount) p.result.reachedEnd = true;
            else if (!p.result.mismatch) Mismatch("the run ended where the recording went on");
        } else if (p.step != MovieStepPass && !p.reader.isEnd) {
            p.result.reachedEnd = true;  // a cut movie, played to its last frame
        }
        UseSaveInMemory(nullptr);
        UseBestTimesInMemory(nullptr);
    }
    SetInputTap(nullptr);
    TheSession.mode = ModeNone;
}

// ------------------------------------------------------------ the window's runs

int MovieRecordInWindow(const char* path, const char* startArgument) {
    std::string argument = startArgument ? startArgument : "";
    std::string error;
    if (!MovieStartRecording(path, argument.c_str(), &error)) {
        std::fprintf(stderr, "quellbore: %s\n", error.c_str());
        return 2;
    }
    int code = GameMain(argument.c_str());
    std::string problem = MovieRecordingProblem();
    if (!problem.empty()) std::fprintf(stderr, "quellbore: the movie stopped early: %s\n", problem.c_str());
    return code;
}

int MovieReplayInWindow(const char* path) {
    MovieReplayOptions options;
    options.escapePassesThrough = true;
    options.liveSleeps = false;  // the window paces itself; the recorded clock is not this one
    options.stopAtMismatch = false;
    std::string argument, warning, error;
    if (!MovieStartReplay(path, options, &argument, &warning, &error)) {
        std::fprintf(stderr, "quellbore: %s\n", error.c_str());
        return 2;
    }
    if (!warning.empty()) std::fprintf(stderr, "quellbore: warning: %s", warning.c_str());
    int code = GameMain(argument.c_str());
    MovieReplayResult r = MovieReplayOutcome();
    if (r.mismatch)
        std::fprintf(stderr, "quellbore: the replay parted from the recording at frame %d: %s\n", r.mismatchFrame,
                     r.detail.c_str());
    return code;
}
