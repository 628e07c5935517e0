/*
 * Loads, checks and writes the best-times file, and decodes and encodes its bytes. LoadBestTimes
 * finds the file beside the save through BestTimesPath, reads at most one byte past the largest
 * valid size through ReadBytes, and checks the bytes with DecodeBestTimes; a file it refuses is
 * renamed aside and read as an empty table. RecordBestTime loads the table, keeps a better time,
 * encodes the whole table again and writes it through Effects(). While InMemory is set, both read
 * and write that table instead of the file. Path and AsidePath are rewritten on every call, and
 * ToldUnreadable stops the same read error from being reported twice in a row.
 */
#include "game/world/best_times.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "game/core/check_sum.h"
#include "game/core/effects.h"
#include "game/core/regular_file.h"
#include "game/core/services.h"
#include "game/world/save.h"

namespace {

constexpr char Magic[4] = {'Q', 'B', 'B', 'T'};
constexpr char FileName[] = "besttimes.dat";
constexpr int PathSize = 4096 + 32;

// Returned by BestTimesPath, so a pointer to it stays valid only until the next call.
char Path[PathSize];
char AsidePath[PathSize];
// Not owned; while it is non-null, no call here opens the file.
BestTimes* InMemory = nullptr;
// An unreadable file is told once until it reads again: the title asks
// for it on every visit.
int ToldUnreadable = 0;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened before it is shifted, so a high top byte never shifts into the sign bit of
// an int.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void PutU16(uint8_t* p, unsigned v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> 8 * i);
}

// Only series 0 has 31 stages; any other series gets 11, so callers check the series through
// BestTimeSlot first.
int StagesOf(int series) { return series == 0 ? 31 : 11; }

// Every refusal clears *out, so a failed decode never leaves part of a table behind.
BestTimesReadResult Refused(BestTimesReadResult result, const char* reason, BestTimes* out, const char** why) {
    *out = BestTimes{};
    *why = reason;
    return result;
}

// A line for the player: the log in its own words, the terminal in English.
void Tell(const char* logLine, const char* terminalLine) {
    Effects().log(logLine);
    Effects().tell(terminalLine);
}

// Either way, the caller goes on to return the refused result with an empty table; only the
// message differs.
void SetAside(const char* path, const char* why) {
    std::snprintf(AsidePath, sizeof AsidePath, "%s.bad", path);
    char logLine[2 * PathSize + 256], terminal[2 * PathSize + 256];
    if (int error = Effects().setAsideFile(path, AsidePath); error != 0) {
        std::snprintf(logLine, sizeof logLine, "右記のベストタイムファイルを退避できませんでした：%s (%s; %s)", path, why,
                      std::strerror(error));
        std::snprintf(terminal, sizeof terminal,
                      "the best times in %s cannot be used (%s) and could not be set aside (%s); they start afresh "
                      "for this run",
                      path, why, std::strerror(error));
    } else {
        std::snprintf(logLine, sizeof logLine, "右記のベストタイムファイルを退避しました：%s (%s) → %s", path, why,
                      AsidePath);
        std::snprintf(terminal, sizeof terminal,
                      "the best times in %s cannot be used (%s); set aside as %s, starting afresh", path, why,
                      AsidePath);
    }
    Tell(logLine, terminal);
}

void TellUnreadable(const char* path, int error) {
    // ToldUnreadable holds error + 1, so 0 means nothing has been told. For example, EACCES on two
    // title visits in a row is told once; a successful read sets it back to 0.
    if (ToldUnreadable == error + 1) return;
    char logLine[PathSize + 256], terminal[PathSize + 256];
    const char* why = error == EINVAL ? "not a regular file" : std::strerror(error);
    std::snprintf(logLine, sizeof logLine, "右記のベストタイムファイルを読めませんでした：%s (%s)", path, why);
    std::snprintf(terminal, sizeof terminal, "the best times in %s cannot be read (%s); they are left as they are",
                  path, why);
    Tell(logLine, terminal);
    ToldUnreadable = error + 1;
}

// The file's bytes, up to one more than the largest file; -1 with errno
// when it cannot be opened or read.
long ReadBytes(const char* path, uint8_t* out, size_t cap) {
    std::FILE* f = OpenRegularFileForReading(path);
    if (!f) return -1;
    // The caller's cap is BestTimesMaxBytes + 1, so an oversized file reads as 509 bytes and is
    // refused as huge, never cut to a size that might decode.
    size_t n = std::fread(out, 1, cap, f);
    const bool failed = std::ferror(f) != 0;
    // errno is saved before fclose can change it, and EIO stands in when ferror is set but errno
    // is 0.
    const int error = errno;
    std::fclose(f);
    if (failed) {
        errno = error ? error : EIO;
        return -1;
    }
    return long(n);
}

}  // namespace

// Used before every index into BestTimes::frames, so it keeps reads and writes inside the table.
bool BestTimeSlot(int series, int stage) {
    return series >= 0 && series < BestTimeSeries && stage >= 0 && stage < StagesOf(series);
}

BestTimesReadResult DecodeBestTimes(const uint8_t* data, size_t size, BestTimes* out, const char** why) {
    *out = BestTimes{};
    *why = "";
    if (size > BestTimesMaxBytes) return Refused(BestTimesHuge, "it is larger than any the game writes", out, why);
    // Fewer than four bytes that match the start of the magic, or no bytes at all, count as cut
    // short; anything else that does not start with the magic counts as foreign.
    if (size < sizeof Magic || std::memcmp(data, Magic, sizeof Magic) != 0) {
        // A file cut inside its magic still starts like one.
        if (size < sizeof Magic && (size == 0 || std::memcmp(data, Magic, size) == 0))
            return Refused(BestTimesCutShort, "it is cut short", out, why);
        return Refused(BestTimesDamaged, "it is not a best-times file", out, why);
    }
    if (size < BestTimesHeaderBytes) return Refused(BestTimesCutShort, "it is cut short", out, why);
    const unsigned version = U16(data + 4);
    // A newer version is refused before its count or entries are looked at, because their layout
    // may differ.
    if (version > BestTimesVersion)
        return Refused(BestTimesNewer, "it is from a newer version of the game", out, why);
    if (version == 0) return Refused(BestTimesDamaged, "its version is 0", out, why);
    const size_t count = U16(data + 6);
    if (count > size_t(BestTimesMaxEntries)) return Refused(BestTimesDamaged, "it names too many stages", out, why);
    // The size must match exactly. For example, a count of 3 needs 8 + 24 + 4 = 36 bytes; 35 is
    // cut short and 37 is damaged.
    const size_t whole = BestTimesHeaderBytes + count * BestTimesEntryBytes + BestTimesCheckBytes;
    if (size < whole) return Refused(BestTimesCutShort, "it is cut short", out, why);
    if (size > whole) return Refused(BestTimesDamaged, "bytes follow its end", out, why);
    const size_t checked = whole - BestTimesCheckBytes;
    if (CheckSum(data, checked) != U32(data + checked))
        return Refused(BestTimesDamaged, "its check does not match", out, why);

    BestTimes times;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = data + BestTimesHeaderBytes + i * BestTimesEntryBytes;
        const int series = e[0], stage = e[1];
        const uint32_t frames = U32(e + 4);
        // An entry needs a valid slot, a zero padding field and frames in 1 ... BestTimeLongest.
        if (!BestTimeSlot(series, stage) || U16(e + 2) != 0 || frames == 0 || frames > uint32_t(BestTimeLongest))
            return Refused(BestTimesDamaged, "an entry is out of range", out, why);
        // Frames of 0 are refused above, so any non-zero slot here means the same stage appeared
        // earlier.
        if (times.frames[series][stage] != 0)
            return Refused(BestTimesDamaged, "a stage is named twice", out, why);
        times.frames[series][stage] = int(frames);
    }
    *out = times;
    return BestTimesRead;
}

// out must hold BestTimesMaxBytes. The count is written only after the loop, and the check covers
// the header and every entry.
size_t EncodeBestTimes(const BestTimes& times, uint8_t* out) {
    std::memcpy(out, Magic, sizeof Magic);
    PutU16(out + 4, BestTimesVersion);
    size_t at = BestTimesHeaderBytes;
    unsigned count = 0;
    for (int series = 0; series < BestTimeSeries; ++series) {
        for (int stage = 0; stage < StagesOf(series); ++stage) {
            const int frames = times.frames[series][stage];
            // Times Decode would refuse are left out, so the bytes written always decode again. A
            // table with one time encodes to 8 + 8 + 4 = 20 bytes.
            if (frames <= 0 || frames > BestTimeLongest) continue;
            out[at] = uint8_t(series), out[at + 1] = uint8_t(stage);
            PutU16(out + at + 2, 0);
            PutU32(out + at + 4, uint32_t(frames));
            at += BestTimesEntryBytes;
            ++count;
        }
    }
    PutU16(out + 6, count);
    PutU32(out + at, CheckSum(out, at));
    return at + BestTimesCheckBytes;
}

const char* BestTimesPath() {
    const char* save = SaveFilePath();
    if (!save[0]) {
        Path[0] = '\0';
        return Path;
    }
    // The folder keeps its trailing slash: "a/b.sav" gives "a/besttimes.dat". A save path with no
    // slash gives the bare file name.
    const char* slash = std::strrchr(save, '/');
    const int folder = slash ? int(slash - save) + 1 : 0;
    // A path cut short by the buffer becomes "", which callers treat like having no folder.
    if (std::snprintf(Path, sizeof Path, "%.*s%s", folder, save, FileName) >= int(sizeof Path)) Path[0] = '\0';
    return Path;
}

BestTimesReadResult LoadBestTimes(BestTimes* out) {
    *out = BestTimes{};
    if (InMemory) {
        *out = *InMemory;
        return BestTimesRead;
    }
    const char* path = BestTimesPath();
    if (!path[0]) return BestTimesMissing;
    uint8_t bytes[BestTimesMaxBytes + 1];
    const long n = ReadBytes(path, bytes, sizeof bytes);
    if (n < 0) {
        // A missing file is normal before the first best time, so it is not told.
        if (errno == ENOENT) return BestTimesMissing;
        TellUnreadable(path, errno);
        return BestTimesUnreadable;
    }
    ToldUnreadable = 0;
    const char* why = "";
    BestTimesReadResult result = DecodeBestTimes(bytes, size_t(n), out, &why);
    // This also covers BestTimesNewer and BestTimesHuge: every refused decode is set aside.
    if (result != BestTimesRead) SetAside(path, why);
    return result;
}

int RecordBestTime(int series, int stage, int frames) {
    if (!BestTimeSlot(series, stage) || frames <= 0 || frames > BestTimeLongest) return 0;
    BestTimes times;
    // A file that cannot be read may hold times: it is not written over.
    if (LoadBestTimes(&times) == BestTimesUnreadable) return 0;
    const int before = times.frames[series][stage];
    // An equal time is not an improvement, so neither the table nor the file changes.
    if (before != 0 && before <= frames) return before;
    times.frames[series][stage] = frames;
    if (InMemory) {
        *InMemory = times;
        return before;
    }
    const char* path = BestTimesPath();
    if (!path[0]) return before;  // no folder: the save tells of it
    uint8_t bytes[BestTimesMaxBytes];
    const size_t size = EncodeBestTimes(times, bytes);
    WholeFileResult written = Effects().writeBestTimes(path, bytes, size);
    // A failed write is told, but the earlier best time is still returned, so the caller's result
    // is the same either way.
    if (!written.ok) {
        char logLine[PathSize + 256], terminal[PathSize + 256];
        std::snprintf(logLine, sizeof logLine, "右記のベストタイムファイルに書き込めませんでした：%s (%s: %s)", path,
                      written.step, std::strerror(written.error));
        std::snprintf(terminal, sizeof terminal, "the best time could not be kept in %s (%s: %s)", path,
                      written.step, std::strerror(written.error));
        Tell(logLine, terminal);
    }
    return before;
}

// The caller must keep *table alive until it passes null again.
void UseBestTimesInMemory(BestTimes* table) { InMemory = table; }
