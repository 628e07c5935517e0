// Input movie sessions: recording every value the game reads in each pass
// of the main loop (millisecond counter, keys, pad word) as the run goes,
// and replaying a movie in place of the live inputs while checking the
// game's state against it. One session at a time, driven by the main loop.
#pragma once

#include <cstdint>
#include <string>

#include "game/app/movie_codec.h"

// ------------------------------------------------------------ state checks
// The game state now, hashed field by field.
void MovieHashState(MovieStateHash* out);
const char* MovieFieldName(int index);

// The data set's fingerprint: every file in the folder the game reads its
// data from (the engine's data folder) but the save file.
uint64_t MovieDataFingerprint();
// The version the game writes into its movies.
const char* MovieGameVersion();

// ------------------------------------------------------------ sessions
// Start one before GameMain; the main loop drives it.
// Makes a new file beside FILE to record into; it takes FILE's place once
// the game has started (a start that fails leaves FILE alone). false with
// a message.
bool MovieStartRecording(const char* path, const char* startArgument, std::string* error);

struct MovieReplayOptions {
    bool escapePassesThrough = false;  // live Escape still ends the run
    bool liveSleeps = true;            // SleepUntilTick waits on the live clock
    bool stopAtMismatch = true;        // end the loop once a mismatch is reported
    // Called when a recorded counter value differs from the live one.
    void (*followTick)(int recorded, int live) = nullptr;
};
// Reads and checks the whole movie. false with a message (a bad movie);
// warnings (another data set or game version) go to *warning.
bool MovieStartReplay(const char* path, const MovieReplayOptions& options, std::string* startArgument,
                      std::string* warning, std::string* error);

struct MovieReplayResult {
    bool active = false;
    bool mismatch = false;
    int mismatchFrame = -1;
    std::string detail;        // what differs, in words
    int framesReplayed = 0;
    int framesInMovie = 0;
    bool reachedEnd = false;   // the movie's last pass was played
    bool movieWasCut = false;  // it ends without its closing pass
};
MovieReplayResult MovieReplayOutcome();
// The message of a recording that had to stop early ("" when none).
std::string MovieRecordingProblem();
// The last counter value a replay handed to the game (for the trace).
bool MovieReplaying();
int MovieReplayTick();

// The main loop's calls. Each does nothing without a session.
void MovieEngineStarted();
bool MoviePassBegins(int frame);  // false ends the loop
void MovieSceneDone(int frame);
// Ends the session (the main loop's end, or any way out of the run before
// it); does nothing once ended.
void MovieLoopEnded();

// ------------------------------------------------------------ the window's runs
// The real game's runs (--record FILE, --replay FILE): record with the given
// start-up argument, or replay in the window (live input ignored but
// Escape). Exit codes as GameMain's, 2 for a movie that cannot be used.
int MovieRecordInWindow(const char* path, const char* startArgument);
int MovieReplayInWindow(const char* path);
