// The best time of every stage (the results extra): the fewest frames from
// a stage's start to its clear, kept in a file of its own beside the save,
// "besttimes.dat", written whole and atomically as the save is.
//
// The file, little-endian:
//   "QBBT"                      magic
//   u16 version                 BestTimesVersion
//   u16 count                   entries that follow, at most BestTimesMaxEntries
//   count x { u8 series (0 normal, 1 extra), u8 stage index, u16 0, u32 frames }
//   u32 check                   FNV-1a 32 (check_sum.h) of every byte before it
// A stage appears at most once; a stage without a best time is left out.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int BestTimeSeries = 2;   // the normal series, the extra series
constexpr int BestTimeStages = 31;  // stage indexes 0 ... 30, a series' last stage included
constexpr uint16_t BestTimesVersion = 1;
constexpr int BestTimesMaxEntries = BestTimeSeries * BestTimeStages;
constexpr size_t BestTimesHeaderBytes = 8, BestTimesEntryBytes = 8, BestTimesCheckBytes = 4;
// The largest file the game writes; anything larger is not read.
constexpr size_t BestTimesMaxBytes =
    BestTimesHeaderBytes + BestTimesMaxEntries * BestTimesEntryBytes + BestTimesCheckBytes;
// A best time is a stage's frame count, which stops at 99:59.98.
constexpr int BestTimeLongest = 100 * 60 * 60 - 1;

// Frames per stage; 0: no best time yet.
struct BestTimes {
    int frames[BestTimeSeries][BestTimeStages] = {};
};

// How a read went. Every answer but BestTimesRead leaves the table empty.
enum BestTimesReadResult {
    BestTimesRead,        // the file's times
    BestTimesMissing,     // no file (or no folder for it): a fresh start
    BestTimesUnreadable,  // it is there but cannot be read (not a file, no permission)
    BestTimesDamaged,     // not a best-times file, or its check or an entry is wrong
    BestTimesCutShort,    // it ends before its entries and check do
    BestTimesNewer,       // written by a newer version of the game
    BestTimesHuge,        // larger than any the game writes
};

// The stage's index in the table: false outside it (the extra series has
// stages 0 ... 10).
bool BestTimeSlot(int series, int stage);
// The bytes of a file into *out; *why says what is wrong in words ("" when
// nothing is).
BestTimesReadResult DecodeBestTimes(const uint8_t* data, size_t size, BestTimes* out, const char** why);
// The file's bytes for a table, into out (BestTimesMaxBytes); their count.
size_t EncodeBestTimes(const BestTimes& times, uint8_t* out);

// The file: "besttimes.dat" in the save's folder; "" when there is no save
// file (the times then last for the run only).
const char* BestTimesPath();
// Reads the file. One that is damaged, cut short, from a newer version or
// huge is told on the terminal and in the log, renamed aside (its name
// with ".bad" added) and read as empty, so the next best time starts a new
// file; the save is never touched. Through the effects in use: the pass
// ahead reads but neither renames nor tells.
BestTimesReadResult LoadBestTimes(BestTimes* out);
// Keeps frames as the stage's best time when it beats the kept one or is
// the first, writing the whole file anew. Returns the best time before
// (0: none). A file that cannot be read or written is told and left as it
// was.
int RecordBestTime(int series, int stage, int frames);

// Keeps the times in *table instead of the file while table is set (a
// replayed movie never touches the player's files); null: the file again.
void UseBestTimesInMemory(BestTimes* table);
