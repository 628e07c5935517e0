// Input movies: the encoder, the decoder, the recording and replay taps
// and the main loop's calls.
#include "game/app/movie.h"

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
#include "game/world/save.h"

namespace {

// The eight bytes every movie begins with; MovieOpen refuses data that does not start with them,
// before reading anything else.
const uint8_t Magic[8] = {'Q', 'B', 'M', 'O', 'V', 'I', 'E', 0x1A};
// The largest movie file read, 256 shifted left by 20 bytes (256 MiB); ReadWholeFile refuses a
// bigger file before allocating for it.
constexpr size_t MaxMovieBytes = 256u << 20;
// A checkpoint follows every 60th pass: MovieSceneDone writes one when (frame + 1) % 60 == 0, so
// after frames 59, 119, 179 and so on.
constexpr int CheckpointEvery = 60;

// Record tags. A pass is coded against one of the last few shapes seen (the
// kinds and arguments of its reads, in order), most recent first: below
// TagLike, the latest shape with its values, the first counter value moved
// on from the last one by the tag itself (0 ... 63).
enum : uint8_t {
    // In the long form the byte minus 0x40 is the book position j, so 0x40 is the most recent
    // shape and 0x5F the 32nd; MovieNextPass treats every tag below TagShape as one of these two
    // forms.
    TagLike = 0x40,        // + shape 0 ... 31: counter step, then changed values
    TagShape = 0x60,       // a pass of a shape not among them
    // MovieNextPass refuses any byte after this record, and a closing pass never carries a check
    // byte or a checkpoint.
    TagEnd = 0x61,         // the closing pass (no scene ran); nothing follows
    // Only valid right after a pass record; met where a pass is expected, the decoder calls the
    // movie damaged.
    TagCheckpoint = 0x62,  // the full state check after the pass before it
};
constexpr int ShapeSlots = MovieShapeSlots;

// 32-bit FNV-1a; the default start value lets callers chain calls, as FinishPassRecord does,
// feeding each pass record into the running body hash.
uint32_t Fnv(const uint8_t* p, size_t n, uint32_t h = 2166136261u) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// Maps signed to unsigned so small magnitudes give short Var codes: 0 gives 0, -1 gives 1, 1 gives
// 2, -2 gives 3.
uint64_t ZigZag(int64_t v) { return ((uint64_t)v << 1) ^ (uint64_t)(v >> 63); }
// Undoes ZigZag: 3 has v >> 1 == 1 and a set low bit, so 1 ^ -1 gives -2.
int64_t UnZigZag(uint64_t v) { return (int64_t)(v >> 1) ^ -(int64_t)(v & 1); }

// ------------------------------------------------------------ writing bytes
struct Out {
    // p is a caller's buffer of cap bytes; n counts the bytes written so far.
    uint8_t* p;
    size_t n, cap;
    // Set once a byte did not fit; that byte and all later ones are dropped, so o.n bytes are
    // usable only while full is false, which Emit checks.
    bool full = false;
    void Byte(uint8_t b) {
        if (n < cap) p[n++] = b;
        else full = true;
    }
    void Bytes(const void* src, size_t len) {
        for (size_t i = 0; i < len; ++i) Byte(((const uint8_t*)src)[i]);
    }
    // Seven bits per byte, lowest first, the top bit set on every byte but the last: 300 (0x12C)
    // is written as 0xAC, 0x02.
    void Var(uint64_t v) {
        while (v >= 0x80) {
            Byte((uint8_t)(v | 0x80));
            v >>= 7;
        }
        Byte((uint8_t)v);
    }
    void Signed(int64_t v) { Var(ZigZag(v)); }
    // Little-endian, lowest byte first.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) Byte((uint8_t)(v >> (8 * i)));
    }
};

// ------------------------------------------------------------ reading bytes
struct In {
    // pos is the next byte to read; bad stays set once any read ran past n, and failed reads give
    // 0, so callers can check bad once after a group of reads.
    const uint8_t* p;
    size_t n, pos;
    bool bad = false;
    uint8_t Byte() {
        if (pos >= n) {
            bad = true;
            return 0;
        }
        return p[pos++];
    }
    // Reads at most ten bytes (shifts 0 to 63): 0xAC, 0x02 gives 44 + (2 << 7) = 300.
    uint64_t Var() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b = Byte();
            if (bad) return 0;
            v |= (uint64_t)(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        bad = true;  // longer than any 64-bit value
        return 0;
    }
    int64_t Signed() { return UnZigZag(Var()); }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= (uint32_t)Byte() << (8 * i);
        return v;
    }
    // Copies nothing and sets bad when fewer than len bytes remain.
    bool Take(void* dst, size_t len) {
        if (len > n - pos || pos > n) {
            bad = true;
            return false;
        }
        std::memcpy(dst, p + pos, len);
        pos += len;
        return true;
    }
};

// True for values that fit the 32-bit fields of MovieRead.
bool FitsInt(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Differences read from a file may be any 64-bit value: one too large for
// a 32-bit result is refused before it is added (the sum could overflow).
bool AddDelta(int64_t base, int64_t delta, int64_t* out) {
    // Any difference beyond 2^40 either way is refused; bases come from 32-bit fields, so base +
    // delta cannot overflow int64, and FitsInt or range checks after the call decide whether the
    // sum fits.
    constexpr int64_t Limit = int64_t(1) << 40;
    if (delta < -Limit || delta > Limit) return false;
    *out = base + delta;
    return true;
}

// One read in a pass of its own shape.
void PutRead(Out& o, const MovieRead& r, int* lastTick) {
    // The kind byte first, then by kind: a counter read stores only its distance from the previous
    // counter value, e.g. lastTick 1000 and value 1016 give Signed(16), one byte.
    o.Byte(r.kind);
    switch (r.kind) {
        case MovieReadTick:
            o.Signed((int64_t)r.value - *lastTick);
            *lastTick = r.value;
            break;
        case MovieReadKey:
        case MovieReadPad:
            o.Signed(r.arg);
            o.Signed(r.value);
            break;
        default:
            o.Signed(r.value);
            o.Bytes(r.keys, sizeof r.keys);
            break;
    }
}

// The inverse of PutRead; r is zeroed first so a non-keyboard read has no key bits. The comma
// expressions set *error and return false together.
bool GetRead(In& in, MovieRead* r, int* lastTick, std::string* error) {
    std::memset(r, 0, sizeof *r);
    r->kind = in.Byte();
    int64_t v = 0, arg = 0;
    switch (r->kind) {
        // A counter value must land in 0 to 0x7FFFFFFF after the difference is added; lastTick
        // moves on only for a value that passed.
        case MovieReadTick:
            if (!AddDelta(*lastTick, in.Signed(), &v) || v < 0 || v > 0x7FFFFFFF)
                return *error = "a counter value out of range", false;
            *lastTick = (int)v;
            break;
        case MovieReadKey:
        case MovieReadPad:
            arg = in.Signed();
            v = in.Signed();
            if (!FitsInt(arg) || !FitsInt(v)) return *error = "a value out of range", false;
            break;
        case MovieReadKeyboard:
            v = in.Signed();
            if (!FitsInt(v)) return *error = "a value out of range", false;
            // A short Take sets in.bad, which the check after the switch turns into an error.
            in.Take(r->keys, sizeof r->keys);
            break;
        default:
            return *error = "an unknown kind of read", false;
    }
    if (in.bad) return *error = "cut off inside a pass", false;
    r->arg = (int32_t)arg;
    r->value = (int32_t)v;
    return true;
}

// Two passes share a shape when they have the same number of reads and, read by read, the same
// kind and arg, and for keyboard reads the same key bits; the values themselves are not compared.
bool SameShape(const MovieRead* a, int na, const MovieRead* b, int nb) {
    if (na != nb) return false;
    for (int i = 0; i < na; ++i)
        if (a[i].kind != b[i].kind || a[i].arg != b[i].arg ||
            (a[i].kind == MovieReadKeyboard && std::memcmp(a[i].keys, b[i].keys, sizeof a[i].keys) != 0))
            return false;
    return true;
}

// The index of the first counter read, or -1 when the pass has none.
int FirstTick(const MovieRead* r, int n) {
    for (int i = 0; i < n; ++i)
        if (r[i].kind == MovieReadTick) return i;
    return -1;
}

// What a read is expected to hold when its pass follows a shape: counter
// values keep their distances from the shape's first one, which moves to
// lastTick + step; other values are the shape's.
int64_t Predicted(const MovieRead* shape, int n, int i, int lastTick, int64_t step) {
    // Example: a shape with counter values 500 and 503, lastTick 1000 and step 16 predicts 1016
    // and 1019. Only called for counter reads when FirstTick is then at least 0, since the shape
    // has a counter.
    if (shape[i].kind != MovieReadTick) return shape[i].value;
    int first = FirstTick(shape, n);
    return (int64_t)lastTick + step + ((int64_t)shape[i].value - shape[first].value);
}

// The last counter value of the pass, or fallback when it has none, so lastTick carries over
// passes that read no counter.
int LastTickOf(const MovieRead* r, int n, int fallback) {
    for (int i = n - 1; i >= 0; --i)
        if (r[i].kind == MovieReadTick) return r[i].value;
    return fallback;
}

// An empty book whose recency order names slots 0, 1, 2, ... in turn.
void BookReset(MovieShapeBook* b) {
    b->used = 0;
    for (int i = 0; i < ShapeSlots; ++i) b->order[i] = i, b->counts[i] = 0;
}

// Returns the position in recency order (0 is the most recent shape), not the slot number; -1 when
// no stored shape matches.
int BookFind(const MovieShapeBook* b, const MovieRead* r, int n) {
    for (int j = 0; j < b->used; ++j)
        if (SameShape(b->reads[b->order[j]], b->counts[b->order[j]], r, n)) return j;
    return -1;
}

// Puts the pass at the front of the book, in place of the shape it was
// coded against (j) or of the oldest one (j < 0).
void BookUse(MovieShapeBook* b, int j, const MovieRead* r, int n) {
    // A new shape takes the next free slot while there is one, else the position of the least
    // recently used shape, whose slot is overwritten.
    if (j < 0) {
        j = b->used < ShapeSlots ? b->used++ : ShapeSlots - 1;
    }
    // Moves the slot to the front, shifting positions 0 to j−1 back by one: order {2, 0, 1} with j
    // == 2 becomes {1, 2, 0}.
    int slot = b->order[j];
    for (int k = j; k > 0; --k) b->order[k] = b->order[k - 1];
    b->order[0] = slot;
    // The slot now holds this pass's reads with their values, so the next pass is predicted from
    // these values, not the older ones.
    std::memcpy(b->reads[slot], r, sizeof(MovieRead) * (size_t)n);
    b->counts[slot] = n;
}

// Encodes a pass (its reads, then the state check unless it is the closing
// one).
void PutPass(Out& o, MovieShapeBook* book, const MovieRead* reads, int n, int* lastTick, bool end, uint8_t check) {
    // A closing pass is never coded against the book, so TagEnd always lists its reads in full.
    int j = end ? -1 : BookFind(book, reads, n);
    if (j >= 0) {
        const MovieRead* shape = book->reads[book->order[j]];
        int first = FirstTick(reads, n);
        // How far this pass's first counter moved from the previous pass's last counter; 0 when
        // the pass reads no counter.
        int64_t step = first >= 0 ? (int64_t)reads[first].value - *lastTick : 0;
        int changes = 0;
        for (int i = 0; i < n; ++i)
            if (reads[i].value != Predicted(shape, n, i, *lastTick, step)) ++changes;
        // The one-byte form: the most recent shape, every value as predicted and a step of 0 to
        // 63. Example: lastTick 1000 and a first counter of 1016 with nothing else changed give
        // the single byte 0x10.
        if (j == 0 && changes == 0 && step >= 0 && step < TagLike) {
            o.Byte((uint8_t)step);
        } else {
            // Otherwise: the position tag, the step, the number of changed reads, then for each
            // change the reads skipped since the last one and its difference from the prediction;
            // changes at reads 2 and 5 have gaps 2 and 2.
            o.Byte((uint8_t)(TagLike + j));
            o.Signed(step);
            o.Var((uint64_t)changes);
            int last = -1;
            for (int i = 0; i < n; ++i) {
                int64_t predicted = Predicted(shape, n, i, *lastTick, step);
                if (reads[i].value == predicted) continue;
                o.Var((uint64_t)(i - last - 1));
                o.Signed((int64_t)reads[i].value - predicted);
                last = i;
            }
        }
        *lastTick = LastTickOf(reads, n, *lastTick);
        BookUse(book, j, reads, n);
        o.Byte(check);
        return;
    }
    // A new shape or the closing pass: the read count, then every read in full; the closing pass
    // stops here with no book entry and no check byte.
    o.Byte(end ? TagEnd : TagShape);
    o.Var((uint64_t)n);
    for (int i = 0; i < n; ++i) PutRead(o, reads[i], lastTick);
    if (end) return;
    BookUse(book, -1, reads, n);
    o.Byte(check);
}

// The field checks are kept as a mask of those that changed since the last
// checkpoint (*last, updated), then the changed ones.
void PutCheckpoint(Out& o, const MovieStateHash& h, uint8_t* last, uint32_t bodyHash) {
    // Layout: tag, whole-state hash, field count, an 8-byte mask with a bit per changed field, the
    // changed field bytes in order, then the hash of the pass records since the previous
    // checkpoint.
    o.Byte(TagCheckpoint);
    o.U32(h.whole);
    o.Byte(MovieFieldCount);
    uint64_t mask = 0;
    for (int i = 0; i < MovieFieldCount; ++i)
        if (h.fields[i] != last[i]) mask |= 1ull << i;
    for (int b = 0; b < 8; ++b) o.Byte((uint8_t)(mask >> (8 * b)));
    for (int i = 0; i < MovieFieldCount; ++i)
        if (mask >> i & 1) o.Byte(h.fields[i]);
    std::memcpy(last, h.fields, MovieFieldCount);
    o.U32(bodyHash);
}

// Magic, format version, game version text (cut to 255 bytes), start argument (cut to
// MovieMaxArgument, its length in two bytes), save value, 64-bit data fingerprint, then an FNV
// check over all of these.
void PutHeader(Out& o, const MovieHeader& h) {
    size_t start = o.n;
    o.Bytes(Magic, sizeof Magic);
    o.Byte(MovieFormatVersion & 0xFF), o.Byte(MovieFormatVersion >> 8);
    size_t gameLen = std::min<size_t>(h.gameVersion.size(), 255);
    o.Byte((uint8_t)gameLen), o.Bytes(h.gameVersion.data(), gameLen);
    size_t argLen = std::min<size_t>(h.startArgument.size(), MovieMaxArgument);
    o.Byte((uint8_t)argLen), o.Byte((uint8_t)(argLen >> 8)), o.Bytes(h.startArgument.data(), argLen);
    // Stored as its 32-bit pattern; MovieOpen casts it back to int32_t.
    o.U32((uint32_t)h.saveValue);
    o.U32((uint32_t)h.dataFingerprint), o.U32((uint32_t)(h.dataFingerprint >> 32));
    // Hashing from start covers only this header's bytes, wherever o began.
    o.U32(Fnv(o.p + start, o.n - start));
}

// ------------------------------------------------------------ sessions
enum Mode { ModeNone, ModeRecording, ModeReplaying };

// The recording session; book, lastTick and lastFields evolve exactly as the decoder's do, so each
// record is coded against the same state the reader will hold. Each pass record or checkpoint is
// built in buffer, then written whole.
struct Recording {
    int fd = -1;
    std::string path;
    MovieRead reads[MovieMaxPassReads];
    int readCount = 0;
    MovieShapeBook book;
    int lastTick = 0;
    uint8_t lastFields[MovieFieldCount];
    // The FNV start value; reset after each checkpoint so the next one covers only the records
    // written after it.
    uint32_t bodyHash = 2166136261u;
    bool checkpointPending = false;  // the last pass had no checkpoint
    bool failed = false;
    std::string problem;
    uint8_t buffer[MovieMaxPassReads * 48 + 256];
};

// bytes holds the whole movie and reader points into it, so bytes must stay unchanged while the
// replay runs.
struct Replay {
    std::vector<uint8_t> bytes;
    MovieReader reader;
    MovieReplayOptions options;
    MovieStep step = MovieStepBad;  // of the pass now loaded
    int readIndex = 0;
    int lastTick = 0;
    int save = 0;
    MovieReplayResult result;
    bool reportPending = false;  // a mismatch waits for the next checkpoint's fields
    bool stop = false;
};

// At most one session at a time, chosen by g_Mode; g_Rec and g_Play point at function-local
// statics and stay set after a session ends, so the outcome and problem queries still report the
// last one.
Mode g_Mode = ModeNone;
Recording* g_Rec;
Replay* g_Play;

// -------------------------------------------------------- recording taps
void RecordRead(uint8_t kind, int arg, int value, const char* keyboard) {
    Recording& r = *g_Rec;
    if (r.failed) return;
    // Once failed, every later read and pass is ignored; the pass that overflowed is never
    // written.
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

// The recording taps hand back the live value unchanged; they only note it in the current pass.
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
// Returns 1 for every call, as PlaySleep does when liveSleeps is set.
int RecSleep(int) { return 1; }

// Repeats until every byte is written, retrying after EINTR and after partial writes; an error or
// a zero-byte write gives false.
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

// A record that did not fit the buffer, or a failed write, stops the recording; errno's text is
// given only for a write failure.
void Emit(Out& o) {
    Recording& r = *g_Rec;
    if (o.full || !WriteAll(r.fd, o.p, o.n)) {
        r.failed = true;
        r.problem = std::string("writing ") + r.path + " failed: " + (o.full ? "record too long" : std::strerror(errno));
    }
}

// The state is hashed after the scene ran; only the short check byte goes into the pass record.
// Each record is added to the body hash before it is written, so the next checkpoint covers it.
void FinishPassRecord(bool end) {
    Recording& r = *g_Rec;
    if (r.failed) return;
    Out o{r.buffer, 0, sizeof r.buffer};
    MovieStateHash h;
    MovieHashState(&h);
    PutPass(o, &r.book, r.reads, r.readCount, &r.lastTick, end, h.check);
    r.bodyHash = Fnv(o.p, o.n, r.bodyHash);
    r.readCount = 0;
    Emit(o);
}

// Writes the full state check, then restarts the body hash, matching the decoder's move of
// hashFrom past the checkpoint.
void WriteCheckpoint() {
    Recording& r = *g_Rec;
    if (r.failed) return;
    Out o{r.buffer, 0, sizeof r.buffer};
    MovieStateHash h;
    MovieHashState(&h);
    PutCheckpoint(o, h, r.lastFields, r.bodyHash);
    r.bodyHash = 2166136261u;
    r.checkpointPending = false;
    Emit(o);
}

// ---------------------------------------------------------- replay taps
void Mismatch(const std::string& what) {
    Replay& p = *g_Play;
    if (p.result.mismatch) return;
    p.result.mismatch = true;
    p.result.mismatchFrame = p.reader.passes - 1;
    p.result.detail = what;
    p.reportPending = true;
}

// After a mismatch whose report is done, returns null so the taps serve live values; while the
// report waits, recorded reads keep being served in order.
const MovieRead* NextRecorded(uint8_t kind, int arg) {
    Replay& p = *g_Play;
    if (p.result.mismatch && !p.reportPending) return nullptr;
    if (p.step != MovieStepPass || p.readIndex >= p.reader.readCount) {
        Mismatch("the game read more than the movie holds for this frame");
        return nullptr;
    }
    const MovieRead& r = p.reader.reads[p.readIndex];
    // Reads must come in the recorded order with the same kind and arg; anything else means the
    // run took another path.
    if (r.kind != kind || r.arg != arg) {
        Mismatch("the game read something else than the movie holds (the run took another path)");
        return nullptr;
    }
    ++p.readIndex;
    return &r;
}

// lastTick feeds MovieReplayTick; followTick, when set, is told each time the recorded counter
// differs from the live one.
int PlayTick(int live) {
    const MovieRead* r = NextRecorded(MovieReadTick, 0);
    if (!r) return live;
    g_Play->lastTick = r->value;
    if (r->value != live && g_Play->options.followTick) g_Play->options.followTick(r->value, live);
    return r->value;
}
int PlayKey(int code, int live) {
    const MovieRead* r = NextRecorded(MovieReadKey, code);
    // With escapePassesThrough, a live 1 for code 1 is returned even when the movie holds 0; the
    // recorded read has already been consumed, so the order stays in step.
    if (code == 1 && live == 1 && g_Play->options.escapePassesThrough) return 1;
    return r ? r->value : 0;
}
int PlayKeyboard(char* buffer, int live) {
    const MovieRead* r = NextRecorded(MovieReadKeyboard, 0);
    if (!r) return live;
    for (int i = 0; i < 256; ++i) buffer[i] = (char)((r->keys[i >> 3] >> (i & 7)) & 1);
    return r->value;
}
// 0 when no recorded read can be served; the live value is not used.
int PlayPad(int type, int) {
    const MovieRead* r = NextRecorded(MovieReadPad, type);
    return r ? r->value : 0;
}
int PlaySleep(int) {
    // Once a replay has parted and serves the live clock, it waits on it too.
    const Replay& p = *g_Play;
    // 1 when liveSleeps is set or the replay has parted and finished its report.
    return p.options.liveSleeps || (p.result.mismatch && !p.reportPending) ? 1 : 0;
}

// The functions in the order of InputTap's members; MovieEngineStarted installs one of these and
// MovieLoopEnded removes it.
const InputTap RecordTap = {RecTick, RecKey, RecKeyboard, RecPad, RecSleep};
const InputTap ReplayTap = {PlayTick, PlayKey, PlayKeyboard, PlayPad, PlaySleep};

// The error text is dropped; a step other than MovieStepPass makes MoviePassBegins end the loop.
void LoadNextPass() {
    Replay& p = *g_Play;
    std::string error;
    p.step = MovieNextPass(&p.reader, &error);
    p.readIndex = 0;
}

// Names each field whose check byte differs; short checks can agree by chance, hence the text for
// when none differs.
void FieldReport(const MovieStateHash& mine, const MovieStateHash& theirs, int frame) {
    Replay& p = *g_Play;
    std::string names;
    for (int i = 0; i < MovieFieldCount; ++i)
        if (mine.fields[i] != theirs.fields[i]) names += std::string(names.empty() ? "" : ", ") + MovieFieldName(i);
    if (names.empty()) names = "(none by their short checks)";
    p.result.detail += "\n  fields that differ at frame " + std::to_string(frame) + ": " + names;
    p.reportPending = false;
}

// Returns "" on success, else the message. Only regular files up to MaxMovieBytes are read; an
// early end leaves out holding the bytes read, which decoding then reports as cut or damaged.
std::string ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string("cannot open ") + path + ": " + std::strerror(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return std::string(path) + " is not a file";
    }
    if ((uint64_t)st.st_size > MaxMovieBytes) {
        close(fd);
        return std::string(path) + " is too large to be a movie";
    }
    out->resize((size_t)st.st_size);
    size_t got = 0;
    while (got < out->size()) {
        ssize_t r = read(fd, out->data() + got, out->size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += (size_t)r;
    }
    close(fd);
    out->resize(got);
    return "";
}

// Continues a 64-bit FNV-1a hash in *h with the file's bytes; a file that cannot be opened adds
// nothing.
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

// Collects regular files as paths relative to the top folder, down to 8 levels below it; paths
// that begin with "state0.dat" are left out. stat follows symbolic links.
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
        else if (S_ISREG(st.st_mode) && r.rfind("state0.dat", 0) != 0) out->push_back(r);
    }
    closedir(d);
}

}  // namespace

// ------------------------------------------------------------ decoding

MovieStep MovieOpen(MovieReader* m, const uint8_t* data, size_t size, std::string* error) {
    // Every field is reset first, so a reader can be reused and holds an empty header after a
    // failure.
    m->data = data;
    m->size = size;
    m->pos = 0;
    m->readCount = 0;
    BookReset(&m->book);
    std::memset(m->lastFields, 0, sizeof m->lastFields);
    m->lastTick = 0;
    m->isEnd = false;
    m->hasCheckpoint = false;
    m->passes = 0;
    m->header = MovieHeader{};
    if (!data || size < sizeof Magic || std::memcmp(data, Magic, sizeof Magic) != 0)
        return *error = "not a Quellbore movie", MovieStepBad;
    // Reading continues right after the magic bytes.
    In in{data, size, sizeof Magic};
    int version = in.Byte();
    version |= in.Byte() << 8;
    if (in.bad) return *error = "the movie's header is cut off", MovieStepBad;
    if (version != MovieFormatVersion)
        return *error = "movie format " + std::to_string(version) + " is not one this game reads (it reads " +
                        std::to_string(MovieFormatVersion) + ")",
               MovieStepBad;
    size_t gameLen = in.Byte();
    std::string game(gameLen, '\0');
    in.Take(game.data(), gameLen);
    size_t argLen = in.Byte();
    argLen |= (size_t)in.Byte() << 8;
    // The length is checked before the string is allocated.
    if (in.bad || argLen > MovieMaxArgument) return *error = "the movie's header is cut off or damaged", MovieStepBad;
    std::string arg(argLen, '\0');
    in.Take(arg.data(), argLen);
    uint32_t save = in.U32();
    uint64_t fingerprint = in.U32();
    fingerprint |= (uint64_t)in.U32() << 32;
    // The check covers bytes 0 up to here, matching PutHeader, which hashes from the header's
    // first byte.
    size_t hashed = in.pos;
    uint32_t stored = in.U32();
    if (in.bad) return *error = "the movie's header is cut off", MovieStepBad;
    if (Fnv(data, hashed) != stored) return *error = "the movie's header is damaged (its check does not match)", MovieStepBad;
    // A zero byte would cut the argument short when it is handed on as C text, as
    // MovieReplayInWindow does.
    if (arg.find('\0') != std::string::npos) return *error = "the movie's header is damaged", MovieStepBad;
    m->header.version = version;
    m->header.gameVersion = game;
    m->header.startArgument = arg;
    m->header.saveValue = (int32_t)save;
    m->header.dataFingerprint = fingerprint;
    // The first checkpoint's body hash covers the bytes from the end of the header, as the
    // recorder's does.
    m->pos = m->hashFrom = in.pos;
    return MovieStepPass;
}

MovieStep MovieNextPass(MovieReader* m, std::string* error) {
    // After the closing pass: Closed. Data ending without one: Cut, a recording that stopped
    // early.
    if (m->isEnd) return MovieStepClosed;
    if (m->pos >= m->size) return MovieStepCut;
    In in{m->data, m->size, m->pos};
    m->hasCheckpoint = false;
    // The index of the pass being decoded, for the error text.
    const int frame = m->passes;
    auto bad = [&](const std::string& what) {
        *error = "the movie is damaged in frame " + std::to_string(frame) + ": " + what;
        return MovieStepBad;
    };
    uint8_t tag = in.Byte();
    // The one-byte form uses position 0 and the tag as the step; the long form names the position
    // and reads the step.
    if (tag < TagShape) {
        int j = tag < TagLike ? 0 : tag - TagLike;
        if (j >= m->book.used) return bad("a pass like one not seen before");
        int64_t step = tag < TagLike ? tag : in.Signed();
        // With a base of 0 this only limits the step to 2^40 either way.
        if (!AddDelta(0, step, &step)) return bad("a value out of range");
        const MovieRead* shape = m->book.reads[m->book.order[j]];
        int n = m->book.counts[m->book.order[j]];
        // Every read starts as the shape's read with its predicted value; the listed changes are
        // then applied.
        for (int i = 0; i < n; ++i) {
            m->reads[i] = shape[i];
            int64_t v = Predicted(shape, n, i, m->lastTick, step);
            if (!FitsInt(v)) return bad("a value out of range");
            m->reads[i].value = (int32_t)v;
        }
        m->readCount = n;
        uint64_t changes = tag < TagLike ? 0 : in.Var();
        // There can be at most one change per read.
        if (changes > (uint64_t)n) return bad("more changes than reads");
        int at = -1;
        for (uint64_t c = 0; c < changes; ++c) {
            uint64_t gap = in.Var();
            // Keeps the change inside the pass: with n == 6 and at == 2 the gap must be below 3,
            // so at stays at most 5.
            if (in.bad || gap >= (uint64_t)(n - at - 1)) return bad("a change past the last read");
            at += (int)gap + 1;
            int64_t v = 0;
            if (!AddDelta(m->reads[at].value, in.Signed(), &v) || !FitsInt(v)) return bad("a value out of range");
            m->reads[at].value = (int32_t)v;
        }
        for (int i = 0; i < n; ++i)
            if (m->reads[i].kind == MovieReadTick && (m->reads[i].value < 0)) return bad("a counter value out of range");
        m->lastTick = LastTickOf(m->reads, n, m->lastTick);
        BookUse(&m->book, j, m->reads, n);
        m->check = in.Byte();
    } else if (tag == TagShape || tag == TagEnd) {
        uint64_t n = in.Var();
        if (in.bad) return bad("cut off");
        // Checked before reads go into the fixed array m->reads.
        if (n > MovieMaxPassReads) return bad("more reads than a frame may hold");
        for (uint64_t i = 0; i < n; ++i)
            if (!GetRead(in, &m->reads[i], &m->lastTick, error)) return bad(*error);
        m->readCount = (int)n;
        if (tag == TagShape) {
            BookUse(&m->book, -1, m->reads, m->readCount);
            m->check = in.Byte();
        }
        // The closing pass does not enter the book and has no check byte.
        m->isEnd = tag == TagEnd;
    } else if (tag == TagCheckpoint) {
        return bad("a state check without a frame before it");
    } else {
        return bad("an unknown record");
    }
    if (in.bad) return bad("cut off");
    // A checkpoint may follow; it covers the body bytes before it.
    if (!m->isEnd && in.pos < m->size && m->data[in.pos] == TagCheckpoint) {
        uint32_t bodyHash = Fnv(m->data + m->hashFrom, in.pos - m->hashFrom);
        in.Byte();
        m->checkpoint.whole = in.U32();
        // The field count must equal this build's MovieFieldCount.
        if (in.Byte() != MovieFieldCount) return bad("a state check of another size");
        uint64_t mask = 0;
        for (int b = 0; b < 8; ++b) mask |= (uint64_t)in.Byte() << (8 * b);
        // A mask bit at or above the field count is refused.
        if (mask >> MovieFieldCount) return bad("a state check of another size");
        for (int i = 0; i < MovieFieldCount; ++i)
            m->checkpoint.fields[i] = mask >> i & 1 ? in.Byte() : m->lastFields[i];
        std::memcpy(m->lastFields, m->checkpoint.fields, MovieFieldCount);
        uint32_t stored = in.U32();
        if (in.bad) return bad("cut off");
        if (stored != bodyHash) return bad("its bytes do not match their check");
        m->hashFrom = in.pos;
        m->hasCheckpoint = true;
    }
    // The closing pass must end exactly at the last byte.
    if (m->isEnd && in.pos != m->size) return bad("bytes after the closing frame");
    m->pos = in.pos;
    ++m->passes;
    return MovieStepPass;
}

MovieStep MovieCheckAll(const uint8_t* data, size_t size, int* passes, std::string* error) {
    // One static reader serves every call; passes counts every pass decoded, the closing one
    // included.
    static MovieReader m;
    MovieStep s = MovieOpen(&m, data, size, error);
    while (s == MovieStepPass) s = MovieNextPass(&m, error);
    if (passes) *passes = m.passes;
    return s;
}

// Builds the bytes the recorder would write: a fresh book, lastTick 0 and the FNV start value.
// Reads beyond MovieMaxPassReads in a pass are dropped, encoding stops after the first closing
// pass, and checkpoints follow other passes only.
std::string MovieEncode(const MovieHeader& header, const std::vector<MoviePassData>& passes) {
    static MovieShapeBook book;
    BookReset(&book);
    // Room for the fixed header fields plus both strings.
    std::vector<uint8_t> buf(256 + header.startArgument.size() + header.gameVersion.size());
    std::string out;
    Out o{buf.data(), 0, buf.size()};
    PutHeader(o, header);
    out.append((const char*)o.p, o.n);
    std::vector<uint8_t> rec(MovieMaxPassReads * 48 + 256);
    int lastTick = 0;
    uint8_t lastFields[MovieFieldCount] = {};
    uint32_t bodyHash = 2166136261u;
    for (const MoviePassData& pass : passes) {
        Out r{rec.data(), 0, rec.size()};
        int n = (int)std::min<size_t>(pass.reads.size(), MovieMaxPassReads);
        PutPass(r, &book, pass.reads.data(), n, &lastTick, pass.isEnd, pass.check);
        bodyHash = Fnv(r.p, r.n, bodyHash);
        out.append((const char*)r.p, r.n);
        if (pass.isEnd) break;
        if (pass.hasCheckpoint) {
            Out c{rec.data(), 0, rec.size()};
            PutCheckpoint(c, pass.checkpoint, lastFields, bodyHash);
            bodyHash = 2166136261u;
            out.append((const char*)c.p, c.n);
        }
    }
    return out;
}

// passes gets every pass decoded before the result: Closed or Cut for a readable movie, Bad with
// *error otherwise.
MovieStep MovieDecodeAll(const uint8_t* data, size_t size, MovieHeader* header, std::vector<MoviePassData>* passes,
                         std::string* error) {
    static MovieReader m;
    passes->clear();
    MovieStep s = MovieOpen(&m, data, size, error);
    if (s != MovieStepPass) return s;
    *header = m.header;
    while ((s = MovieNextPass(&m, error)) == MovieStepPass) {
        MoviePassData p;
        p.reads.assign(m.reads, m.reads + m.readCount);
        p.isEnd = m.isEnd;
        p.check = m.check;
        p.hasCheckpoint = m.hasCheckpoint;
        p.checkpoint = m.checkpoint;
        passes->push_back(p);
    }
    return s;
}

// 64-bit FNV-1a over the files under ./data in sorted path order, each path followed by a zero
// byte and then its contents; the sort frees the value from directory order, and the zero byte
// keeps a path from running into its file's bytes. 0 when no file is found.
uint64_t MovieDataFingerprint() {
    std::vector<std::string> files;
    ListFiles("./data", "", &files, 0);
    std::sort(files.begin(), files.end());
    uint64_t h = 14695981039346656037ull;
    for (const std::string& f : files) {
        for (char c : f) h = (h ^ (uint8_t)c) * 1099511628211ull;
        h = (h ^ 0) * 1099511628211ull;
        HashFileInto("./data/" + f, &h);
    }
    return files.empty() ? 0 : h;
}

// Stored in every header; a replay warns when the stored text differs.
const char* MovieGameVersion() { return "Quellbore Ver 1.01"; }

// ------------------------------------------------------------ sessions

bool MovieStartRecording(const char* path, const char* startArgument, std::string* error) {
    // Refused while a recording or a replay is active.
    if (g_Mode != ModeNone) return *error = "a movie is already in use", false;
    std::string arg = startArgument ? startArgument : "";
    if (arg.size() > MovieMaxArgument) return *error = "the start-up argument is too long for a movie", false;
    // An existing file is truncated.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return *error = std::string("cannot write ") + path + ": " + std::strerror(errno), false;
    // One object serves every recording, so each field is reset here.
    static Recording recording;
    g_Rec = &recording;
    recording.fd = fd;
    recording.path = path;
    recording.readCount = 0;
    BookReset(&recording.book);
    std::memset(recording.lastFields, 0, sizeof recording.lastFields);
    recording.lastTick = 0;
    recording.bodyHash = 2166136261u;
    recording.failed = false;
    recording.problem.clear();
    recording.checkpointPending = false;

    MovieHeader header;
    header.version = MovieFormatVersion;
    header.gameVersion = MovieGameVersion();
    header.startArgument = arg;
    // The saved stage as the recording begins; a replay uses this value in memory instead of the
    // player's save.
    header.saveValue = ReadSavedStage();
    header.dataFingerprint = MovieDataFingerprint();
    // Room for the fixed fields (29 bytes) plus both strings.
    std::vector<uint8_t> head(64 + arg.size() + header.gameVersion.size());
    Out o{head.data(), 0, head.size()};
    PutHeader(o, header);
    if (!WriteAll(fd, o.p, o.n)) {
        close(fd);
        return *error = std::string("cannot write ") + path + ": " + std::strerror(errno), false;
    }
    // The taps go in later, in MovieEngineStarted, so reads before engine start are not recorded.
    g_Mode = ModeRecording;
    return true;
}

bool MovieStartReplay(const char* path, const MovieReplayOptions& options, std::string* startArgument,
                      std::string* warning, std::string* error) {
    if (g_Mode != ModeNone) return *error = "a movie is already in use", false;
    // One object serves every replay; its fields are reset below.
    static Replay replay;
    Replay& p = replay;
    p.step = MovieStepBad;
    p.readIndex = 0;
    p.lastTick = 0;
    p.result = MovieReplayResult{};
    p.reportPending = false;
    p.stop = false;
    std::string problem = ReadWholeFile(path, &p.bytes);
    if (!problem.empty()) return *error = problem, false;
    int passes = 0;
    // The whole movie is decoded once before play: damage refuses it, while a cut movie is
    // accepted with a warning. The reader is then opened afresh to replay from the first pass.
    MovieStep all = MovieCheckAll(p.bytes.data(), p.bytes.size(), &passes, &problem);
    if (all == MovieStepBad) return *error = std::string(path) + ": " + problem, false;
    if (MovieOpen(&p.reader, p.bytes.data(), p.bytes.size(), &problem) != MovieStepPass)
        return *error = std::string(path) + ": " + problem, false;
    warning->clear();
    // passes counts whole passes, so the last one played is passes − 1.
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
    p.result.active = true;
    p.result.framesInMovie = passes;
    p.result.movieWasCut = all == MovieStepCut;
    *startArgument = p.reader.header.startArgument;
    // g_Play is set only once everything has succeeded.
    g_Play = &p;
    g_Mode = ModeReplaying;
    return true;
}

MovieReplayResult MovieReplayOutcome() { return g_Play ? g_Play->result : MovieReplayResult{}; }
std::string MovieRecordingProblem() { return g_Rec ? g_Rec->problem : ""; }
bool MovieReplaying() { return g_Mode == ModeReplaying; }
int MovieReplayTick() { return g_Play ? g_Play->lastTick : 0; }

// Called by Run right after EngineInit; a replay loads its first pass before its tap can serve
// reads.
void MovieEngineStarted() {
    if (g_Mode == ModeRecording) {
        SetInputTap(&RecordTap);
    } else if (g_Mode == ModeReplaying) {
        // The save the recording began with, kept in memory: a replay
        // never touches the player's own.
        UseSaveInMemory(&g_Play->save);
        LoadNextPass();
        SetInputTap(&ReplayTap);
    }
}

// false ends the main loop before this pass runs.
bool MoviePassBegins(int) {
    if (g_Mode != ModeReplaying) return true;
    Replay& p = *g_Play;
    if (p.stop) return false;
    if (p.step != MovieStepPass) return false;  // past the last pass
    // A closing pass without reads: the recorded run ended by the window
    // or the frame limit, before anything was read.
    if (p.reader.isEnd && p.reader.readCount == 0) {
        // Nothing was read in that closing pass, so the replay ends here, matched.
        p.result.reachedEnd = true;
        return false;
    }
    return true;
}

// Recording: this pass's record, then a checkpoint every 60 passes; checkpointPending tells
// MovieLoopEnded that the last pass still needs one.
void MovieSceneDone(int frame) {
    if (g_Mode == ModeRecording) {
        FinishPassRecord(false);
        g_Rec->checkpointPending = true;
        if ((frame + 1) % CheckpointEvery == 0) WriteCheckpoint();
        return;
    }
    if (g_Mode != ModeReplaying) return;
    Replay& p = *g_Play;
    // Checks that every recorded read was used, then the short check, then the full check when a
    // checkpoint came with the pass; the field report needs that checkpoint.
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
        // The movie had no more passes, or held its closing pass, while the game ran another
        // scene.
        Mismatch("the run went on where the recording ended");
    }
    LoadNextPass();
    // No later pass can carry a checkpoint, so the waiting report ends without field names.
    if (p.reportPending && (p.step != MovieStepPass || p.reader.isEnd)) {
        p.result.detail += "\n  (no later state check to name the fields that differ)";
        p.reportPending = false;
    }
    // With stopAtMismatch, MoviePassBegins ends the loop at the next pass.
    if (p.result.mismatch && !p.reportPending && p.options.stopAtMismatch) p.stop = true;
}

// Called at the end of MainLoop and again by Run and its scope; later calls find g_Mode at
// ModeNone and only clear the tap. A recording writes any pending checkpoint before the closing
// pass, which holds the reads of the pass in which no scene ran.
void MovieLoopEnded() {
    if (g_Mode == ModeRecording) {
        Recording& r = *g_Rec;
        if (r.checkpointPending) WriteCheckpoint();
        // A recording that had to stop stays without its closing pass:
        // it still plays up to its last whole frame.
        if (!r.failed) FinishPassRecord(true);
        close(r.fd);
        r.fd = -1;
    } else if (g_Mode == ModeReplaying) {
        Replay& p = *g_Play;
        // Matched to the end only when the closing pass is loaded and all its reads were used.
        if (p.step == MovieStepPass && p.reader.isEnd) {
            if (p.readIndex == p.reader.readCount) p.result.reachedEnd = true;
            else if (!p.result.mismatch) Mismatch("the run ended where the recording went on");
        } else if (p.step != MovieStepPass && !p.reader.isEnd) {
            p.result.reachedEnd = true;  // a cut movie, played to its last frame
        }
        // The in-memory save is dropped; later runs use the player's own again.
        UseSaveInMemory(nullptr);
    }
    SetInputTap(nullptr);
    g_Mode = ModeNone;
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

// Replays in the window: Escape can still end the run, the window keeps its own pace, and a
// mismatch is reported after the run without stopping it; 2 when the movie cannot be opened, else
// GameMain's exit code.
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
