// The program: the game over the real platform backend. Before the engine
// starts it reads the command line, finds the data and names the player's
// save and log folders; every failure to start is told on the terminal.
#include <string>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "engine/engine.h"
#include "game/core/assets.h"
#include "game/app/command_line.h"
#include "game/app/entry.h"
#include "game/app/movie_session.h"
#include "game/app/player_files.h"
#include "game/app/stage_watch.h"
#include "game/app/version.h"
#include "game/world/player_stage.h"
#include "game/world/save.h"

#ifndef QUELLBORE_SHARE_DIR
#define QUELLBORE_SHARE_DIR ""
#endif

namespace {

constexpr int PathSize = 4096;
constexpr int MaxCandidates = 4;
constexpr const char* BoxTitle = "Quellbore";

// A failure to start: a line on the terminal, and a box where the terminal
// is not seen (a start from the desktop's menu).
void TellStartFailure(const char* format, ...) {
    char text[PathSize * 2];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "quellbore: %s\n", text);
    ShowStartFailure(BoxTitle, text);
}

// Finds the data and sets the engine's data folder to it; false (with the
// message printed) when there is none or it is incomplete.
bool FindData(const CommandLine& command, char* chosen) {
    char candidates[MaxCandidates][PathSize];
    int count = 0;
    if (command.dataFolder) {
        std::snprintf(candidates[0], PathSize, "%s", command.dataFolder);
        count = 1;
    } else {
        char cwd[PathSize], program[PathSize];
        if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
        ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
        program[n > 0 ? n : 0] = '\0';
        count = DataFolderCandidates(cwd, program, QUELLBORE_SHARE_DIR, candidates, MaxCandidates);
    }
    errno = 0;
    int found = ChooseDataFolder(candidates, count);
    if (found < 0 && errno == ENOMEM) {
        TellStartFailure("out of memory while the game's data was looked for");
        return false;
    }
    if (found < 0) {
        if (command.dataFolder) {
            TellStartFailure("no game data in %s (jumper.dat cannot be read there); give --data the folder "
                             "that holds jumper.dat, sound/ and bgm/.",
                             command.dataFolder);
        } else {
            std::string looked;
            for (int i = 0; i < count; ++i) looked += std::string(i ? ", " : "") + candidates[i];
            TellStartFailure("the game's data was not found (looked in %s); install the game, run it from its "
                             "build folder after building it, or name the data folder with --data DIR.",
                             looked.c_str());
        }
        return false;
    }
    std::snprintf(chosen, PathSize, "%s", candidates[found]);
    errno = 0;
    if (const char* missing = FirstMissingDataFile()) {
        char path[PathSize];
        if (ResolveDataPath(missing, path, sizeof path) != 0) std::snprintf(path, sizeof path, "%s", missing);
        if (errno == ENOMEM) {
            // The file is there; there was no memory to open it.
            TellStartFailure("out of memory while the game's data was checked (%s)", path);
        } else {
            TellStartFailure("the game's data in %s is incomplete: %s cannot be read; rebuild it or reinstall "
                             "the game.",
                             chosen, path);
        }
        return false;
    }
    // From here on, data that does not load ends the game with the reason.
    SetDataMustLoad(true);
    return true;
}

// The save in the player's data folder (an old one beside the data carried
// over once), the log in the player's state folder.
void NamePlayerFiles(const char* dataFolder, char* logFolder) {
    char folder[PathSize];
    if (GetUserFolder(UserFolderData, folder, sizeof folder) == 0) {
        char save[PathSize + 16], old[PathSize + 16];
        std::snprintf(save, sizeof save, "%s/state0.dat", folder);
        std::snprintf(old, sizeof old, "%s/state0.dat", dataFolder);
        if (CarryOverSave(old, save) < 0)
            std::fprintf(stderr, "quellbore: the old save %s could not be copied to %s\n", old, save);
        SetSaveFilePath(save);
    } else {
        std::fprintf(stderr, "quellbore: there is no folder for the save (%s); progress will not be saved in this run\n",
                     GetUserFolderProblem());
        SetSaveFilePath("");
        SetNoSaveReason(GetUserFolderProblem());
    }
    logFolder[0] = '\0';
    if (GetUserFolder(UserFolderState, logFolder, PathSize) == 0) {
        SetLogFolder(logFolder);
    } else {
        logFolder[0] = '\0';
        std::fprintf(stderr, "quellbore: there is no folder for the log (%s); no log is kept\n",
                     GetUserFolderProblem());
        SetLogFolder("");
    }
    // The settings reader finds its own folder; one it cannot have is told
    // here, not passed over.
    char settings[PathSize];
    if (GetUserFolder(UserFolderConfig, settings, sizeof settings) != 0)
        std::fprintf(stderr, "quellbore: there is no folder for the settings (%s); the defaults are used\n",
                     GetUserFolderProblem());
}

}  // namespace

int main(int argc, char** argv) {
    SetOutOfMemoryExit("quellbore");
    CommandLine command = ParseCommandLine(argc, argv);
    switch (command.action) {
    case CommandHelp:
        std::fputs(CommandLineUsage(), stdout);
        return 0;
    case CommandVersion:
        std::printf("Quellbore %s\n", GameVersion);
        return 0;
    case CommandError:
        std::fprintf(stderr, "quellbore: %s\n\n%s", command.error, CommandLineUsage());
        return 2;
    default:
        break;
    }

    // A stage of the player's that cannot be played is never started.
    if (command.stagePath) {
        std::string message;
        if (!UsePlayerStage(command.stagePath, command.atColumn, &message)) {
            TellStartFailure("%s", message.c_str());
            return 1;
        }
        // The stage is edited in another window: the game goes on behind it.
        if (command.watch) {
            WatchPlayerStage(command.stagePath, "quellbore");
            SetRunWhileInactive(1);
        }
    }
    char dataFolder[PathSize], logFolder[PathSize];
    if (!FindData(command, dataFolder)) return 1;
    NamePlayerFiles(dataFolder, logFolder);
    SetWindowOverrides(command.windowMode, command.scale);
    // MY STAGES on the title; a movie holds none, and a stage of the
    // player's has no title.
    const bool titleMenu = !command.stagePath && !command.recordPath && !command.replayPath;
    if (titleMenu) UseMyStagesFolder(MyStagesFolder().c_str());

    int result;
    if (command.replayPath) {
        result = MovieReplayInWindow(command.replayPath);
    } else if (command.recordPath) {
        result = MovieRecordInWindow(command.recordPath, command.startArgument);
    } else {
        result = GameMain(command.startArgument);
    }
    if (result == 2 && (command.replayPath || command.recordPath)) return 2;  // the movie could not be used
    if (DataFailureText()[0]) {
        if (logFolder[0]) {
            std::fprintf(stderr, "quellbore: the game ended: %s; %s/Log.txt has the details\n", DataFailureText(),
                         logFolder);
        } else {
            std::fprintf(stderr, "quellbore: the game ended: %s\n", DataFailureText());
        }
        return 1;
    }
    if (result == -1) {
        const char* why = GetStartFailureText();
        if (!why[0]) why = "the game could not start";
        // A copy turned away wrote no log: the running copy's is not its to point at.
        if (GetStartFailureKind() == StartFailureAlreadyRunning || !logFolder[0]) {
            std::fprintf(stderr, "quellbore: %s\n", why);
        } else {
            std::fprintf(stderr, "quellbore: %s; %s/Log.txt has the details\n", why, logFolder);
        }
        ShowStartFailure(BoxTitle, why);
        return 1;
    }
    return result;
}
