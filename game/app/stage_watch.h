// --watch: the player's stage file (--stage) is looked at every few frames
// and played again from its new version once it has been saved. The check
// counts frames, not the clock, so the headless runner sees a save at the
// same frame every time. A new version that does not load leaves the last
// good one playing, with its faults over the play field and on standard
// error, until a save that loads.
#pragma once

#include <string>

// A look at the file every this many frames (133 ms at 60 frames a second).
// A change is taken once the file has stayed the same for one more look, so
// a save being written is not read half-way: a save is playing within
// 2 * StageWatchEveryFrames frames (267 ms).
constexpr int StageWatchEveryFrames = 8;
// The faults as shown on screen: lines of the bitmap font, wrapped.
constexpr int StageWatchLineCount = 16;
constexpr int StageWatchLineWidth = 30;

// Watches the file the player's stage was loaded from; messages on standard
// error begin with "program: ". The file as it is now counts as played.
void WatchPlayerStage(const char* path, const char* program);
void StopWatchingStage();
bool StageWatchOn();
// The main loop's call, once a frame before the frame's step: every
// StageWatchEveryFrames frames a look at the file, and a reload when it
// changed and stood still since the last look.
void PollStageWatch(int frame);
// Why the last saved version is not the one playing; "" while it is.
const std::string& StageWatchFault();
// The faults over the play field while there are any (after the frame is
// drawn, before it is shown).
void DrawStageWatchFault();
