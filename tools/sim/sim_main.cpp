// quellbore-sim: the game's own entry and main loop over the headless
// backend, with a frame limit, scripted input, a per-frame trace and
// screenshots.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/engine.h"
#include "engine/platform/headless/headless.h"
#include "game/app/command_line.h"
#include "game/app/entry.h"
#include "game/app/movie_session.h"
#include "game/app/player_files.h"
#include "game/app/stage_watch.h"
#include "game/app/settings.h"
#include "game/core/assets.h"
#include "tools/sim/input_script.h"
#include "tools/sim/png_writer.h"
#include "tools/sim/random_input.h"
#include "tools/sim/sim_audio.h"
#include "tools/sim/trace.h"
#include "game/core/game_state.h"
#include "game/world/player_stage.h"

namespace {

// taken is set once the frame has been handled, whether the picture was written or failed, so at
// the end only shots whose frame never came are reported.
struct Shot {
    int frame;
    std::string path;
    bool taken;
};

struct SimRun {
    // Parsed by ParseCount, so any value that was given is 0 or more.
    long long frameLimit = -1;  // -1: until the game ends
    InputScript script;
    // The input state ApplyInputScript compares against from one frame to the next.
    std::vector<char> held;
    FILE* trace = nullptr;
    // Reused each frame; JsonReset clears it before every line.
    JsonWriter json;
    std::vector<Shot> shots;
    // The present count before the frame, so AfterPresent can tell whether the frame showed
    // anything.
    int presentsBefore = 0;
    bool failed = false;
    bool random = false;
    // Stays 0 without a script, so random input then drives from the first frame.
    int randomFrom = 0;  // with a script, random input takes over after its last frame
    FILE* memoryLog = nullptr;
    // Set when --frames ends the run, so a replay cut short on purpose is not reported as out of
    // sync.
    bool limitReached = false;
};
// File-wide state, because the loop hooks are plain functions that take only the frame.
SimRun g_Run;

const char* const Usage =
    "usage: quellbore-sim [--dir DIR] [--frames N] [--input FILE] [--arg TEXT]\n"
    "                     [--trace FILE] [--shot F:FILE.png ...] [--audio FILE.wav]\n"
    "                     [--random-input SEED] [--memory-log FILE] [--refresh HZ]\n"
    "                     [--record MOVIE | --replay MOVIE] [--settings FILE]\n"
    "                     [--stage FILE [--at COLUMN] [--watch]]\n";

// --stage and --at: false, with the reason on standard error, when they
// cannot be used. A stage that cannot be played is never started; its
// faults are named with their lines and columns.
bool UseStageOptions(const char* stagePath, int atColumn, bool watch, bool movie) {
    // A movie holds no stage, so the two cannot be combined.
    if (stagePath && movie) {
        std::fprintf(stderr, "quellbore-sim: --stage goes with neither --record nor --replay (a movie holds no stage)\n");
        return false;
    }
    // Names --at in the message when both --at and --watch lack --stage.
    if ((atColumn || watch) && !stagePath) {
        std::fprintf(stderr, "quellbore-sim: %s needs --stage\n", atColumn ? "--at" : "--watch");
        return false;
    }
    std::string message;
    if (stagePath && !UsePlayerStage(stagePath, atColumn, &message)) {
        std::fprintf(stderr, "quellbore-sim: %s\n", message.c_str());
        return false;
    }
    // The file is watched where it was named, before the run's change of folder.
    if (watch) {
        char cwd[4096];
        // A relative stage path is joined to the folder at launch; if getcwd fails, the path is
        // watched as given.
        const bool relative = stagePath[0] != '/' && getcwd(cwd, sizeof cwd);
        WatchPlayerStage(relative ? (std::string(cwd) + "/" + stagePath).c_str() : stagePath, "quellbore-sim");
    }
    // MY STAGES on the title as in the game; a movie holds none.
    if (!stagePath && !movie) UseMyStagesFolder(MyStagesFolder().c_str());
    return true;
}

// Returning false stops the game loop; with --frames 600, the call for frame 600 stops it, marking
// the limit as reached.
bool BeforePass(int frame) {
    if (g_Run.frameLimit >= 0 && frame >= g_Run.frameLimit) {
        g_Run.limitReached = true;
        return false;
    }
    // The script is applied before random input, which starts only at randomFrom, the frame after
    // the script's last hold.
    ApplyInputScript(g_Run.script, frame, &g_Run.held);
    if (g_Run.random && frame >= g_Run.randomFrom) RandomInputFrame(frame);
    g_Run.presentsBefore = HeadlessPresentCount();
    return true;
}

// Writes one JSON object and a newline per frame; the writer is emptied first so no earlier
// frame's text is repeated.
bool AfterScene(int frame) {
    if (g_Run.trace) {
        JsonWriter& w = g_Run.json;
        JsonReset(w);
        JsonBeginObject(w, nullptr);
        TraceState(w, frame);
        JsonEndObject(w);
        w.out += '\n';
        std::fwrite(w.out.data(), 1, w.out.size(), g_Run.trace);
    }
    return true;
}

// Resident memory in KiB from /proc: anonymous (heap, stacks) and
// file-backed (mapped files such as the font; the kernel may drop those
// pages and read them again). 0 when unknown.
struct Resident {
    long anonKb = 0, fileKb = 0;
};
// Reads the "RssAnon:" and "RssFile:" lines; strtol skips the blanks after the label and stops at
// " kB".
Resident ResidentNow() {
    Resident r;
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return r;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (!std::strncmp(line, "RssAnon:", 8)) r.anonKb = std::strtol(line + 8, nullptr, 10);
        else if (!std::strncmp(line, "RssFile:", 8)) r.fileKb = std::strtol(line + 8, nullptr, 10);
    }
    std::fclose(f);
    return r;
}

// Audio is captured first; then memory is logged and due screenshots are taken.
bool AfterPresent(int frame) {
    SimAudioFrame(frame);
    // Every second, and at every change of scene.
    static int lastScene = -1;
    // Each memory-log line holds the frame, scene, stage index and the two resident sizes in KiB;
    // lastScene starts at -1, so the first frame is always logged.
    if (g_Run.memoryLog && (frame % 60 == 0 || GameState.SceneId != lastScene)) {
        Resident r = ResidentNow();
        std::fprintf(g_Run.memoryLog, "%d %d %d %ld %ld\n", frame, GameState.SceneId, GameState.StageIndex, r.anonKb,
                     r.fileKb);
    }
    lastScene = GameState.SceneId;
    for (Shot& shot : g_Run.shots) {
        if (shot.frame != frame || shot.taken) continue;
        int w = 0, h = 0, pitch = 0, format = 0;
        const uint16_t* pixels = HeadlessLastFrame(&w, &h, &pitch, &format);
        // A frame that presented nothing leaves the present count where BeforePass saw it, and
        // there is no new picture to save.
        if (!pixels || HeadlessPresentCount() == g_Run.presentsBefore) {
            std::fprintf(stderr, "quellbore-sim: frame %d presented nothing for %s\n", frame, shot.path.c_str());
            g_Run.failed = true;
            shot.taken = true;
            continue;
        }
        if (WriteScreenPng(shot.path.c_str(), pixels, w, h, pitch, format) != 0) {
            std::fprintf(stderr, "quellbore-sim: cannot write %s\n", shot.path.c_str());
            g_Run.failed = true;
        }
        shot.taken = true;
    }
    return true;
}

// A replayed movie's counter values become the virtual clock's, so that
// waits and sound follow the recorded time.
void FollowRecordedTick(int recorded, int) { HeadlessSetTickMs((uint32_t)recorded); }

// Accepts only a whole decimal from 0 to INT_MAX; an empty text, trailing characters, a negative
// value or a range error fail.
bool ParseCount(const char* text, long long* value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno || *end || v < 0 || v > INT_MAX) return false;
    *value = v;
    return true;
}

// Reads the whole file as bytes, without newline conversion.
bool ReadFile(const char* path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    SetOutOfMemoryExit("quellbore-sim");
    const char* dir = nullptr;
    const char* inputPath = nullptr;
    const char* tracePath = nullptr;
    const char* audioPath = nullptr;
    const char* recordPath = nullptr;
    const char* replayPath = nullptr;
    const char* settingsPath = nullptr;
    bool argumentGiven = false;
    const char* stagePath = nullptr;
    int atColumn = 0;
    bool watch = false;
    long long refresh = -1;
    std::string startArgument;
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        // Takes the option's argument and moves past it; with none left, prints usage and exits
        // with 2.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "quellbore-sim: %s needs a value\n%s", opt.c_str(), Usage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (opt == "--dir") {
            dir = value();
        } else if (opt == "--frames") {
            const char* v = value();
            if (!ParseCount(v, &g_Run.frameLimit)) {
                std::fprintf(stderr, "quellbore-sim: --frames needs a count, not \"%s\"\n", v);
                return 2;
            }
        } else if (opt == "--input") {
            inputPath = value();
        } else if (opt == "--stage") {
            stagePath = value();
        } else if (opt == "--watch") {
            watch = true;
        } else if (opt == "--at") {
            const char* v = value();
            long long column = 0;
            // The column must lie from 1 to MaxStageColumn; 0 is refused here, though it is what
            // UseStageOptions receives when --at is absent.
            if (!ParseCount(v, &column) || column < 1 || column > MaxStageColumn) {
                std::fprintf(stderr, "quellbore-sim: --at takes a map column from 1 to %d, not \"%s\"\n", MaxStageColumn, v);
                return 2;
            }
            atColumn = (int)column;
        } else if (opt == "--arg") {
            startArgument = value();
            argumentGiven = true;
        } else if (opt == "--refresh") {
            const char* v = value();
            if (!ParseCount(v, &refresh) || refresh > 1000) {
                std::fprintf(stderr, "quellbore-sim: --refresh needs a rate in Hz (0 ... 1000), not \"%s\"\n", v);
                return 2;
            }
        } else if (opt == "--settings") {
            settingsPath = value();
        } else if (opt == "--record") {
            recordPath = value();
        } else if (opt == "--replay") {
            replayPath = value();
        } else if (opt == "--trace") {
            tracePath = value();
        } else if (opt == "--shot") {
            const char* v = value();
            const char* colon = std::strchr(v, ':');
            long long frame = 0;
            // The text is split at its first colon, so "120:out.png" shoots frame 120 into
            // out.png; the frame must be a count and the file name must not be empty.
            if (!colon || !ParseCount(std::string(v, colon).c_str(), &frame) || !colon[1]) {
                std::fprintf(stderr, "quellbore-sim: --shot needs FRAME:FILE.png, not \"%s\"\n", v);
                return 2;
            }
            g_Run.shots.push_back({(int)frame, colon + 1, false});
        } else if (opt == "--random-input") {
            const char* v = value();
            long long seed = 0;
            if (!ParseCount(v, &seed)) {
                std::fprintf(stderr, "quellbore-sim: --random-input needs a seed, not \"%s\"\n", v);
                return 2;
            }
            // Seeds at once; a second --random-input reseeds.
            RandomInputStart(uint64_t(seed));
            g_Run.random = true;
        } else if (opt == "--memory-log") {
            const char* v = value();
            // Opened at once, so a relative path is taken from the folder at launch.
            g_Run.memoryLog = std::fopen(v, "w");
            if (!g_Run.memoryLog) {
                std::fprintf(stderr, "quellbore-sim: cannot write %s\n", v);
                return 2;
            }
        } else if (opt == "--audio") {
            audioPath = value();
        } else if (opt == "--help" || opt == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "quellbore-sim: unknown option %s\n%s", opt.c_str(), Usage);
            return 2;
        }
    }

    // A replay brings its own input and start argument, so it takes no other input source and no
    // recording.
    if (replayPath && (recordPath || inputPath || argumentGiven || g_Run.random)) {
        std::fprintf(stderr, "quellbore-sim: --replay takes its input and argument from the movie; it goes with "
                             "neither --record, --input, --random-input nor --arg\n");
        return 2;
    }
    if (!UseStageOptions(stagePath, atColumn, watch, replayPath || recordPath)) return 2;
    if (inputPath) {
        std::string text, error;
        if (!ReadFile(inputPath, &text)) {
            std::fprintf(stderr, "quellbore-sim: cannot read input script %s\n", inputPath);
            return 2;
        }
        if (!ParseInputScript(text, &g_Run.script, &error)) {
            std::fprintf(stderr, "quellbore-sim: %s: %s\n", inputPath, error.c_str());
            return 2;
        }
        // randomFrom becomes one past the latest hold end: holds ending at 120 and 300 give 301.
        for (const ScriptHold& hold : g_Run.script.holds)
            if (hold.last + 1 > g_Run.randomFrom) g_Run.randomFrom = hold.last + 1;
    }
    if (tracePath) {
        // Opened before the change of folder, so a relative trace path is taken from the folder at
        // launch.
        g_Run.trace = std::fopen(tracePath, "wb");
        if (!g_Run.trace) {
            std::fprintf(stderr, "quellbore-sim: cannot write trace %s\n", tracePath);
            return 2;
        }
    }
    // Output paths are taken before the change of directory, as given.
    char cwd[4096];
    // An empty cwd leaves relative paths as given, which then resolve inside --dir.
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    for (Shot& shot : g_Run.shots)
        if (shot.path[0] != '/' && cwd[0]) shot.path = std::string(cwd) + "/" + shot.path;
    std::string audio;
    if (audioPath) audio = audioPath[0] == '/' || !cwd[0] ? audioPath : std::string(cwd) + "/" + audioPath;
    // A settings file the run was meant to test that cannot be read is an
    // error, not the defaults in silence.
    std::string settings;
    if (settingsPath) {
        settings = settingsPath[0] == '/' || !cwd[0] ? settingsPath : std::string(cwd) + "/" + settingsPath;
        std::string text;
        SettingsReadResult read = ReadSettingsFile(settings, &text);
        if (read != SettingsRead) {
            // errno is saved before any other call can change it.
            const int error = errno;
            const char* why = read == SettingsTooLarge ? "it is too large to be a settings file"
                              : error == EINVAL      ? "it is not a regular file"
                                                     : std::strerror(error);
            std::fprintf(stderr, "quellbore-sim: cannot read the settings %s: %s\n", settings.c_str(), why);
            return 2;
        }
        UseSettingsFile(settings.c_str());
    }

    // Only after every output path has been resolved.
    if (dir && chdir(dir) != 0) {
        std::fprintf(stderr, "quellbore-sim: cannot enter %s: %s\n", dir, std::strerror(errno));
        return 2;
    }
    if (refresh >= 0) HeadlessSetRefreshRate((int)refresh);
    std::string movieWarning, movieError;
    if (recordPath) {
        std::string path = recordPath[0] == '/' || !cwd[0] ? recordPath : std::string(cwd) + "/" + recordPath;
        if (!MovieStartRecording(path.c_str(), startArgument.c_str(), &movieError)) {
            std::fprintf(stderr, "quellbore-sim: %s\n", movieError.c_str());
            return 2;
        }
    }
    if (replayPath) {
        std::string path = replayPath[0] == '/' || !cwd[0] ? replayPath : std::string(cwd) + "/" + replayPath;
        MovieReplayOptions options;
        // Lets the replay set the virtual clock from the movie's recorded tick values.
        options.followTick = FollowRecordedTick;
        if (!MovieStartReplay(path.c_str(), options, &startArgument, &movieWarning, &movieError)) {
            std::fprintf(stderr, "quellbore-sim: %s\n", movieError.c_str());
            return 2;
        }
        if (!movieWarning.empty()) std::fprintf(stderr, "quellbore-sim: warning: %s", movieWarning.c_str());
    }
    // A pad is attached only when the script names a pad button or direction; random input uses
    // keys only.
    if (g_Run.script.usesPad) HeadlessSetJoystickCount(1);
    if (audioPath) SimAudioCapture(audio.c_str());

    GameLoopHooks hooks = {BeforePass, AfterScene, AfterPresent, false, false};
    // Runs the game loop with the three hooks; -1 means the game never started.
    int code = GameMainWithHooks(startArgument.c_str(), &hooks);
    if (code == -1) {
        const char* why = GetStartFailureText();
        std::fprintf(stderr, "quellbore-sim: the game did not start: %s\n", why[0] ? why : "no reason given");
        code = 1;
    } else if (DataFailureText()[0]) {
        std::fprintf(stderr, "quellbore-sim: the game ended: %s\n", DataFailureText());
    }

    // A failing close can mean buffered trace lines were lost, so the run counts as failed.
    if (g_Run.trace && std::fclose(g_Run.trace) != 0) {
        std::fprintf(stderr, "quellbore-sim: writing the trace failed\n");
        g_Run.failed = true;
    }
    if (audioPath && SimAudioFinish() != 0) g_Run.failed = true;
    if (recordPath && !MovieRecordingProblem().empty()) {
        std::fprintf(stderr, "quellbore-sim: the movie stopped early: %s\n", MovieRecordingProblem().c_str());
        g_Run.failed = true;
    }
    // Sync is judged only when the game ended normally; exit code 3 means the replay went out of
    // sync.
    if (replayPath && code == 0) {
        MovieReplayResult r = MovieReplayOutcome();
        if (r.mismatch) {
            std::printf("replay: out of sync at frame %d: %s\n", r.mismatchFrame, r.detail.c_str());
            return 3;
        }
        // Falling short of the movie is out of sync unless --frames stopped the run.
        if (!r.reachedEnd && !g_Run.limitReached) {
            std::printf("replay: out of sync at frame %d: the run ended before the movie's %d frames\n",
                        r.framesReplayed, r.framesInMovie);
            return 3;
        }
        std::printf("replay: in sync (%d frames)\n", r.framesReplayed);
    }
    if (g_Run.memoryLog && std::fclose(g_Run.memoryLog) != 0) g_Run.failed = true;
    for (const Shot& shot : g_Run.shots) {
        if (!shot.taken) {
            std::fprintf(stderr, "quellbore-sim: the run ended before frame %d (%s)\n", shot.frame,
                         shot.path.c_str());
            g_Run.failed = true;
        }
    }
    // The game's own nonzero code wins; otherwise any failed output gives 1.
    if (code != 0) return code;
    return g_Run.failed ? 1 : 0;
}
