// Input movies: the byte format over the caller's writer and reader, and
// the whole-movie helpers and file wrappers over it.
#include "game/app/movie_codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "game/core/check_sum.h"
#include "game/core/whole_file.h"

namespace {


// Encodes and decodes input movies: a checked header, then one record per pass of the game's input
// reads, each optionally followed by a state checkpoint. The writer and the reader each keep a
// small book of recently seen pass shapes, so most passes are coded as a step against one of them
// plus the values that differ. Both sides must apply exactly the same book updates in the same
// order, or later passes decode against the wrong shape. Whole-movie helpers loop over the
// per-pass calls, and the file wrappers read or write the bytes in one piece.
const uint8_t Magic[8] = {'Q', 'B', 'M', 'O', 'V', 'I', 'E', 0x1A};
// Files larger than 256 MiB are refused before any bytes are read.
constexpr size_t MaxMovieBytes = 256u << 20;

// Record tags. A pass is coded against one of the last few shapes seen (the
// kinds and arguments of its reads, in order), most recent first: below
// TagLike, the latest shape with its values, the first counter value moved
// on from the last one by the tag itself (0 ... 63).
enum : uint8_t {
    TagLike = 0x40,        // + shape 0 ... 31: counter step, then changed values
    TagShape = 0x60,       // a pass of a shape not among them
    TagEnd = 0x61,         // the closing pass (no scene ran); nothing follows
    TagCheckpoint = 0x62,  // the full state check after the pass before it
};
// A like-tag carries a book rank from 0 to 31 (TagLike + j up to 0x5F), so the book must not hold
// more slots than fit below TagShape.
constexpr int ShapeSlots = MovieShapeSlots;

// Maps signed values to unsigned so that small magnitudes stay small in the varint: 0→0, -1→1,
// 1→2, -2→3.
uint64_t ZigZag(int64_t v) { return ((uint64_t)v << 1) ^ (uint64_t)(v >> 63); }
int64_t UnZigZag(uint64_t v) { return (int64_t)(v >> 1) ^ -(int64_t)(v & 1); }

// ------------------------------------------------------------ writing bytes
struct Out {
    uint8_t* p;
    size_t n, cap;
    bool full = false;
    void Byte(uint8_t b) {
        if (n < cap) p[n++] = b;
        else full = true;
    }
    void Bytes(const void* src, size_t len) {
        for (size_t i = 0; i < len; ++i) Byte(((const uint8_t*)src)[i]);
    }
    // Little-endian base-128 varint with 7 bits per byte and the high bit meaning "more follows":
    // 300 becomes 0xAC 0x02.
    void Var(uint64_t v) {
        while (v >= 0x80) {
            Byte((uint8_t)(v | 0x80));
            v >>= 7;
        }
        Byte((uint8_t)v);
    }
    void Signed(int64_t v) { Var(ZigZag(v)); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) Byte((uint8_t)(v >> (8 * i)));
    }
};

// ------------------------------------------------------------ reading bytes
struct In {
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
    uint64_t Var() {
        uint64_t v = 0;
        // At most ten bytes are accepted, which covers every 64-bit value; a continuation bit on
        // the tenth byte is refused.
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
    bool Take(void* dst, size_t len) {
        // The pos > n test keeps n - pos from wrapping when pos is already past the end.
        if (len > n - pos || pos > n) {
            bad = true;
            return false;
        }
        std::memcpy(dst, p + pos, len);
        pos += len;
        return true;
    }
};

bool FitsInt(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Differences read from a file may be any 64-bit value: one too large for
// a 32-bit result is refused before it is added (the sum could overflow).
bool AddDelta(int64_t base, int64_t delta, int64_t* out) {
    // The limit of 2^40 keeps base + delta far from int64 overflow when base is a 32-bit value;
    // callers still range-check the sum.
    constexpr int64_t Limit = int64_t(1) << 40;
    if (delta < -Limit || delta > Limit) return false;
    *out = base + delta;
    return true;
}

// One read in a pass of its own shape.
void PutRead(Out& o, const MovieRead& r, int* lastTick) {
    o.Byte(r.kind);
    switch (r.kind) {
        // Counter reads are stored as the distance from the previous counter value, which is
        // carried across reads and passes in *lastTick.
        case MovieReadTick:
            o.Signed((int64_t)r.value - *lastTick);
            *lastTick = r.value;
            break;
        case MovieReadKey:
        case MovieReadPad:
            o.Signed(r.arg);
            o.Signed(r.value);
            break;
        // Every other kind is written as a value plus the raw key bytes; the decoder accepts only
        // the keyboard kind for this layout and refuses any other kind.
        default:
            o.Signed(r.value);
            o.Bytes(r.keys, sizeof r.keys);
            break;
    }
}

const char* GetRead(In& in, MovieRead* r, int* lastTick) {
    // The struct is cleared first, so fields that the read's kind does not carry (keys for a tick
    // or key read) come back as zeros.
    std::memset(r, 0, sizeof *r);
    r->kind = in.Byte();
    int64_t v = 0, arg = 0;
    switch (r->kind) {
        case MovieReadTick:
            // The counter must stay in 0 ... 0x7FFFFFFF; *lastTick changes only once the value is
            // accepted.
            if (!AddDelta(*lastTick, in.Signed(), &v) || v < 0 || v > 0x7FFFFFFF)
                return "a counter value out of range";
            *lastTick = (int)v;
            break;
        case MovieReadKey:
        case MovieReadPad:
            arg = in.Signed();
            v = in.Signed();
            if (!FitsInt(arg) || !FitsInt(v)) return "a value out of range";
            break;
        case MovieReadKeyboard:
            v = in.Signed();
            if (!FitsInt(v)) return "a value out of range";
            in.Take(r->keys, sizeof r->keys);
            break;
        default:
            return "an unknown kind of read";
    }
    // Take and the varint readers only mark bad, so a cut-off record is caught here, after the
    // kind-specific parsing.
    if (in.bad) return "cut off inside a pass";
    r->arg = (int32_t)arg;
    r->value = (int32_t)v;
    return nullptr;
}

// Two passes share a shape when their kinds and arguments match read by read, and keyboard reads
// also match key bytes; the values are what vary.
bool SameShape(const MovieRead* a, int na, const MovieRead* b, int nb) {
    if (na != nb) return false;
    for (int i = 0; i < na; ++i)
        if (a[i].kind != b[i].kind || a[i].arg != b[i].arg ||
            (a[i].kind == MovieReadKeyboard && std::memcmp(a[i].keys, b[i].keys, sizeof a[i].keys) != 0))
            return false;
    return true;
}

int FirstTick(const MovieRead* r, int n) {
    for (int i = 0; i < n; ++i)
        if (r[i].kind == MovieReadTick) return i;
    return -1;
}

// What a read is expected to hold when its pass follows a shape: counter
// values keep their distances from the shape's first one, which moves to
// lastTick + step; other values are the shape's.
int64_t Predicted(const MovieRead* shape, int n, int i, int lastTick, int64_t step) {
    if (shape[i].kind != MovieReadTick) return shape[i].value;
    int first = FirstTick(shape, n);
    return (int64_t)lastTick + step + ((int64_t)shape[i].value - shape[first].value);
}

int LastTickOf(const MovieRead* r, int n, int fallback) {
    for (int i = n - 1; i >= 0; --i)
        if (r[i].kind == MovieReadTick) return r[i].value;
    return fallback;
}

// order maps recency rank (0 = newest) to storage slot; starting it as the identity lets used grow
// by simply taking the next rank.
void BookReset(MovieShapeBook* b) {
    b->used = 0;
    for (int i = 0; i < ShapeSlots; ++i) b->order[i] = i, b->counts[i] = 0;
}

int BookFind(const MovieShapeBook* b, const MovieRead* r, int n) {
    for (int j = 0; j < b->used; ++j)
        if (SameShape(b->reads[b->order[j]], b->counts[b->order[j]], r, n)) return j;
    return -1;
}

// Puts the pass at the front of the book, in place of the shape it was
// coded against (j) or of the oldest one (j < 0).
void BookUse(MovieShapeBook* b, int j, const MovieRead* r, int n) {
    if (j < 0) {
        // A new shape takes the next free rank, or, when the book is full, the oldest rank, so
        // that slot's shape is overwritten.
        j = b->used < ShapeSlots ? b->used++ : ShapeSlots - 1;
    }
    int slot = b->order[j];
    // Ranks above j shift down by one. Example: order [2,0,1] with j = 2 becomes [1,2,0].
    for (int k = j; k > 0; --k) b->order[k] = b->order[k - 1];
    b->order[0] = slot;
    std::memcpy(b->reads[slot], r, sizeof(MovieRead) * (size_t)n);
    b->counts[slot] = n;
}

// Encodes a pass (its reads, then the state check unless it is the closing
// one).
void PutPass(Out& o, MovieShapeBook* book, const MovieRead* reads, int n, int* lastTick, bool end, uint8_t check) {
    // The closing pass is never matched against the book and never enters it, matching
    // ReadShapePass, which leaves the book alone for TagEnd.
    int j = end ? -1 : BookFind(book, reads, n);
    if (j >= 0) {
        const MovieRead* shape = book->reads[book->order[j]];
        int first = FirstTick(reads, n);
        // The step moves the shape's first counter to this pass's first counter; with no counter
        // read it is 0.
        int64_t step = first >= 0 ? (int64_t)reads[first].value - *lastTick : 0;
        int changes = 0;
        for (int i = 0; i < n; ++i)
            if (reads[i].value != Predicted(shape, n, i, *lastTick, step)) ++changes;
        // The commonest case takes one byte: the newest shape, no changed values, and a step of 0
        // ... 63, so the tag byte is the step itself.
        if (j == 0 && changes == 0 && step >= 0 && step < TagLike) {
            o.Byte((uint8_t)step);
        } else {
            o.Byte((uint8_t)(TagLike + j));
            o.Signed(step);
            o.Var((uint64_t)changes);
            int last = -1;
            for (int i = 0; i < n; ++i) {
                int64_t predicted = Predicted(shape, n, i, *lastTick, step);
                if (reads[i].value == predicted) continue;
                // Changed reads are written as the gap since the previous changed index plus the
                // value's difference. Example: changes at indices 1 and 4 are written as gaps 1
                // and 2.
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
    o.Byte(end ? TagEnd : TagShape);
    // A new shape is spelled out as a count and then each read in full.
    o.Var((uint64_t)n);
    for (int i = 0; i < n; ++i) PutRead(o, reads[i], lastTick);
    if (end) return;
    BookUse(book, -1, reads, n);
    o.Byte(check);
}

// The field checks are kept as a mask of those that changed since the last
// checkpoint (*last, updated), then the changed ones.
void PutCheckpoint(Out& o, const MovieStateHash& h, uint8_t* last, uint32_t bodyHash) {
    o.Byte(TagCheckpoint);
    o.U32(h.whole);
    // The slot count is written so the reader can refuse a check of a different size.
    o.Byte(MovieCheckSlots);
    uint64_t mask = 0;
    for (int i = 0; i < MovieCheckSlots; ++i)
        if (h.fields[i] != last[i]) mask |= 1ull << i;
    // The change mask is always written as eight little-endian bytes, whatever the slot count.
    for (int b = 0; b < 8; ++b) o.Byte((uint8_t)(mask >> (8 * b)));
    for (int i = 0; i < MovieCheckSlots; ++i)
        if (mask >> i & 1) o.Byte(h.fields[i]);
    std::memcpy(last, h.fields, MovieCheckSlots);
    // bodyHash covers the pass bytes written since the previous checkpoint, or since the header
    // for the first one.
    o.U32(bodyHash);
}

void PutHeader(Out& o, const MovieHeader& h) {
    size_t start = o.n;
    o.Bytes(Magic, sizeof Magic);
    o.Byte(MovieFormatVersion & 0xFF), o.Byte(MovieFormatVersion >> 8);
    // Over-long strings are cut to what their length fields allow: 255 bytes for the game version,
    // and MovieMaxArgument or MovieMaxSettings for the two strings with 16-bit length fields.
    size_t gameLen = std::min<size_t>(h.gameVersion.size(), 255);
    o.Byte((uint8_t)gameLen), o.Bytes(h.gameVersion.data(), gameLen);
    size_t argLen = std::min<size_t>(h.startArgument.size(), MovieMaxArgument);
    o.Byte((uint8_t)argLen), o.Byte((uint8_t)(argLen >> 8)), o.Bytes(h.startArgument.data(), argLen);
    o.U32((uint32_t)h.saveValue);
    o.U32((uint32_t)h.dataFingerprint), o.U32((uint32_t)(h.dataFingerprint >> 32));
    size_t settingsLen = std::min<size_t>(h.settings.size(), MovieMaxSettings);
    o.Byte((uint8_t)settingsLen), o.Byte((uint8_t)(settingsLen >> 8)), o.Bytes(h.settings.data(), settingsLen);
    // The header check covers every header byte from the magic onward, and MovieOpen verifies it
    // over the same span.
    o.U32(CheckSum(o.p + start, o.n - start));
}

// An overflowed buffer reports 0 bytes, so callers can tell a failure from a short record.
size_t Written(const Out& o) { return o.full ? 0 : o.n; }

// A pass coded against shape j of the book: the shape's reads moved on by
// the counter step, then the values that differ from what it predicts.
const char* ReadLikePass(MovieReader* m, In& in, uint8_t tag) {
    // A bare step tag (below TagLike) always refers to rank 0 with no changed values.
    int j = tag < TagLike ? 0 : tag - TagLike;
    if (j >= m->book.used) return "a pass like one not seen before";
    int64_t step = tag < TagLike ? tag : in.Signed();
    // Only the 2^40 bound is checked here; counters that drift too far are caught when each
    // predicted value fails FitsInt.
    if (!AddDelta(0, step, &step)) return "a value out of range";
    const MovieRead* shape = m->book.reads[m->book.order[j]];
    int n = m->book.counts[m->book.order[j]];
    for (int i = 0; i < n; ++i) {
        m->reads[i] = shape[i];
        int64_t v = Predicted(shape, n, i, m->lastTick, step);
        if (!FitsInt(v)) return "a value out of range";
        m->reads[i].value = (int32_t)v;
    }
    m->readCount = n;
    uint64_t changes = tag < TagLike ? 0 : in.Var();
    if (changes > (uint64_t)n) return "more changes than reads";
    int at = -1;
    for (uint64_t c = 0; c < changes; ++c) {
        uint64_t gap = in.Var();
        // The gap must land on a read after the previous change. With n = 5 and at = 1, gaps 0 ...
        // 2 are accepted, and 2 reaches index 4.
        if (in.bad || gap >= (uint64_t)(n - at - 1)) return "a change past the last read";
        at += (int)gap + 1;
        int64_t v = 0;
        if (!AddDelta(m->reads[at].value, in.Signed(), &v) || !FitsInt(v)) return "a value out of range";
        m->reads[at].value = (int32_t)v;
    }
    for (int i = 0; i < n; ++i)
        if (m->reads[i].kind == MovieReadTick && (m->reads[i].value < 0)) return "a counter value out of range";
    m->lastTick = LastTickOf(m->reads, n, m->lastTick);
    // The book update mirrors BookUse in PutPass, so the reader's ranks stay the same as the
    // writer's.
    BookUse(&m->book, j, m->reads, n);
    m->check = in.Byte();
    return nullptr;
}

// A pass of a new shape, or the closing pass: every read written out.
const char* ReadShapePass(MovieReader* m, In& in, uint8_t tag) {
    uint64_t n = in.Var();
    if (in.bad) return "cut off";
    // The bound also keeps the loop inside the fixed m->reads array.
    if (n > MovieMaxPassReads) return "more reads than a frame may hold";
    for (uint64_t i = 0; i < n; ++i)
        if (const char* problem = GetRead(in, &m->reads[i], &m->lastTick)) return problem;
    m->readCount = (int)n;
    // The closing pass has no state-check byte and does not enter the book.
    if (tag == TagShape) {
        BookUse(&m->book, -1, m->reads, m->readCount);
        m->check = in.Byte();
    }
    m->isEnd = tag == TagEnd;
    return nullptr;
}

const char* ReadPassRecord(MovieReader* m, In& in) {
    uint8_t tag = in.Byte();
    const char* problem = nullptr;
    if (tag < TagShape) problem = ReadLikePass(m, in, tag);
    else if (tag == TagShape || tag == TagEnd) problem = ReadShapePass(m, in, tag);
    else if (tag == TagCheckpoint) problem = "a state check without a frame before it";
    else problem = "an unknown record";
    if (!problem && in.bad) problem = "cut off";
    return problem;
}

// The full state check after a pass, with the check of the body bytes
// since the one before.
const char* ReadCheckpoint(MovieReader* m, In& in) {
    // The sum is taken over the bytes from hashFrom up to the checkpoint tag, which is the span
    // the writer's running bodyHash covered.
    uint32_t bodyHash = CheckSum(m->data + m->hashFrom, in.pos - m->hashFrom);
    in.Byte();
    m->checkpoint.whole = in.U32();
    if (in.Byte() != MovieCheckSlots) return "a state check of another size";
    uint64_t mask = 0;
    for (int b = 0; b < 8; ++b) mask |= (uint64_t)in.Byte() << (8 * b);
    // Mask bits at or above the slot count mean the check was written with more slots.
    if (mask >> MovieCheckSlots) return "a state check of another size";
    for (int i = 0; i < MovieCheckSlots; ++i)
        m->checkpoint.fields[i] = mask >> i & 1 ? in.Byte() : m->lastFields[i];
    std::memcpy(m->lastFields, m->checkpoint.fields, MovieCheckSlots);
    uint32_t stored = in.U32();
    if (in.bad) return "cut off";
    if (stored != bodyHash) return "its bytes do not match their check";
    // The next body sum starts after this checkpoint, and only after this one has passed.
    m->hashFrom = in.pos;
    m->hasCheckpoint = true;
    return nullptr;
}

}  // namespace

// ------------------------------------------------------------ encoding

void MovieWriterStart(MovieWriter* w) {
    BookReset(&w->book);
    w->lastTick = 0;
    std::memset(w->lastFields, 0, sizeof w->lastFields);
    // Calls must follow the file order: header, then each pass, then the checkpoint for it. The
    // writer's book, counter and field state must match what a reader will rebuild.
    w->bodyHash = CheckSumStart;
}

size_t MovieEncodeHeader(const MovieHeader& header, uint8_t* out, size_t cap) {
    Out o{out, 0, cap};
    PutHeader(o, header);
    return Written(o);
}

size_t MovieEncodePass(MovieWriter* w, const MovieRead* reads, int count, bool isEnd, uint8_t check, uint8_t* out,
                       size_t cap) {
    Out o{out, 0, cap};
    // Counts outside 0 ... MovieMaxPassReads are clamped, so extra reads are dropped, not encoded.
    PutPass(o, &w->book, reads, std::clamp(count, 0, (int)MovieMaxPassReads), &w->lastTick, isEnd, check);
    // The body sum is advanced over the bytes placed in the buffer even when the buffer
    // overflowed.
    w->bodyHash = CheckSum(o.p, o.n, w->bodyHash);
    return Written(o);
}

size_t MovieEncodeCheckpoint(MovieWriter* w, const MovieStateHash& hash, uint8_t* out, size_t cap) {
    Out o{out, 0, cap};
    PutCheckpoint(o, hash, w->lastFields, w->bodyHash);
    // Resetting here starts the next body span, matching hashFrom moving past the checkpoint on
    // the reader's side.
    w->bodyHash = CheckSumStart;
    return Written(o);
}

// ------------------------------------------------------------ decoding

MovieStep MovieOpen(MovieReader* m, const uint8_t* data, size_t size, std::string* error) {
    // All reader state is reset before any check, so a failed open still leaves an empty reader.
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
    In in{data, size, sizeof Magic};
    int version = in.Byte();
    version |= in.Byte() << 8;
    if (in.bad) return *error = "the movie's header is cut off", MovieStepBad;
    // Format 1 is still read; its header has no settings field (see the version >= 2 branch).
    if (version != MovieFormatVersion && version != 1)
        return *error = "movie format " + std::to_string(version) + " is not one this game reads (it reads " +
                        std::to_string(MovieFormatVersion) + ")",
               MovieStepBad;
    size_t gameLen = in.Byte();
    std::string game(gameLen, '\0');
    // A short Take only sets bad; the later bad checks and the header check reject the result.
    in.Take(game.data(), gameLen);
    size_t argLen = in.Byte();
    argLen |= (size_t)in.Byte() << 8;
    if (in.bad || argLen > MovieMaxArgument) return *error = "the movie's header is cut off or damaged", MovieStepBad;
    std::string arg(argLen, '\0');
    in.Take(arg.data(), argLen);
    uint32_t save = in.U32();
    uint64_t fingerprint = in.U32();
    fingerprint |= (uint64_t)in.U32() << 32;
    std::string settings;
    if (version >= 2) {
        size_t settingsLen = in.Byte();
        settingsLen |= (size_t)in.Byte() << 8;
        if (in.bad || settingsLen > MovieMaxSettings)
            return *error = "the movie's header is cut off or damaged", MovieStepBad;
        settings.resize(settingsLen);
        in.Take(settings.data(), settingsLen);
    }
    // The check covers everything before the stored value itself.
    size_t hashed = in.pos;
    uint32_t stored = in.U32();
    if (in.bad) return *error = "the movie's header is cut off", MovieStepBad;
    if (CheckSum(data, hashed) != stored) return *error = "the movie's header is damaged (its check does not match)", MovieStepBad;
    // NUL bytes in the start argument or the settings are refused even when the check matches.
    if (arg.find('\0') != std::string::npos || settings.find('\0') != std::string::npos)
        return *error = "the movie's header is damaged", MovieStepBad;
    m->header.version = version;
    m->header.gameVersion = game;
    m->header.startArgument = arg;
    m->header.saveValue = (int32_t)save;
    m->header.dataFingerprint = fingerprint;
    m->header.settings = settings;
    // hashFrom starts at the first body byte, so the first checkpoint's sum covers every pass
    // before it.
    m->pos = m->hashFrom = in.pos;
    return MovieStepPass;
}

MovieStep MovieNextPass(MovieReader* m, std::string* error) {
    // Once the closing pass has been read, every later call returns Closed; a body that runs out
    // before it gives Cut.
    if (m->isEnd) return MovieStepClosed;
    if (m->pos >= m->size) return MovieStepCut;
    In in{m->data, m->size, m->pos};
    // hasCheckpoint describes only the pass read by this call.
    m->hasCheckpoint = false;
    const char* problem = ReadPassRecord(m, in);
    // A checkpoint may follow; it covers the body bytes before it.
    if (!problem && !m->isEnd && in.pos < m->size && m->data[in.pos] == TagCheckpoint) problem = ReadCheckpoint(m, in);
    // The closing pass must be the last byte of the data.
    if (!problem && m->isEnd && in.pos != m->size) problem = "bytes after the closing frame";
    if (problem) {
        *error = "the movie is damaged in frame " + std::to_string(m->passes) + ": " + problem;
        return MovieStepBad;
    }
    // On failure m->pos stays at the start of the bad record, although the book and counter may
    // already have changed.
    m->pos = in.pos;
    ++m->passes;
    return MovieStepPass;
}

MovieStep MovieCheckAll(const uint8_t* data, size_t size, int* passes, std::string* error) {
    auto m = std::make_unique<MovieReader>();
    MovieStep s = MovieOpen(m.get(), data, size, error);
    while (s == MovieStepPass) s = MovieNextPass(m.get(), error);
    if (passes) *passes = m->passes;
    return s;
}

std::string MovieEncode(const MovieHeader& header, const std::vector<MoviePassData>& passes) {
    auto w = std::make_unique<MovieWriter>();
    MovieWriterStart(w.get());
    // One scratch buffer serves the header, every pass and every checkpoint; each record is copied
    // out before the next is encoded.
    std::vector<uint8_t> buf(std::max<size_t>(MovieMaxHeaderBytes, MovieMaxPassBytes));
    std::string out;
    out.append((const char*)buf.data(), MovieEncodeHeader(header, buf.data(), buf.size()));
    for (const MoviePassData& pass : passes) {
        size_t n = MovieEncodePass(w.get(), pass.reads.data(), (int)std::min<size_t>(pass.reads.size(), MovieMaxPassReads),
                                   pass.isEnd, pass.check, buf.data(), buf.size());
        out.append((const char*)buf.data(), n);
        // Nothing after the closing pass is written, not even a checkpoint on the closing pass
        // itself.
        if (pass.isEnd) break;
        if (pass.hasCheckpoint)
            out.append((const char*)buf.data(), MovieEncodeCheckpoint(w.get(), pass.checkpoint, buf.data(), buf.size()));
    }
    return out;
}

MovieStep MovieDecodeAll(const uint8_t* data, size_t size, MovieHeader* header, std::vector<MoviePassData>* passes,
                         std::string* error) {
    auto m = std::make_unique<MovieReader>();
    passes->clear();
    MovieStep s = MovieOpen(m.get(), data, size, error);
    // On a bad header, *header is left untouched and passes stays empty.
    if (s != MovieStepPass) return s;
    *header = m->header;
    // The closing pass is returned as MovieStepPass with isEnd set, so it is pushed like any
    // other; the following call then gives Closed.
    while ((s = MovieNextPass(m.get(), error)) == MovieStepPass) {
        MoviePassData p;
        p.reads.assign(m->reads, m->reads + m->readCount);
        p.isEnd = m->isEnd;
        p.check = m->check;
        p.hasCheckpoint = m->hasCheckpoint;
        p.checkpoint = m->checkpoint;
        passes->push_back(p);
    }
    return s;
}

// ------------------------------------------------------------ files

bool MovieLoadFile(const char* path, std::vector<uint8_t>* out, std::string* error) {
    // O_CLOEXEC keeps the descriptor from leaking into child processes.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return *error = std::string("cannot open ") + path + ": " + std::strerror(errno), false;
    const bool ok = MovieReadOpenFile(fd, path, out, error);
    close(fd);
    return ok;
}

bool MovieReadOpenFile(int fd, const char* path, std::vector<uint8_t>* out, std::string* error) {
    struct stat st;
    // Only regular files are read, and the size from fstat decides how much to read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return *error = std::string(path) + " is not a file", false;
    if ((uint64_t)st.st_size > MaxMovieBytes)
        return *error = std::string(path) + " is too large to be a movie", false;
    out->resize((size_t)st.st_size);
    size_t got = 0;
    while (got < out->size()) {
        ssize_t r = read(fd, out->data() + got, out->size() - got);
        // A read interrupted by a signal is retried.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            *error = std::string("reading ") + path + " failed: " + std::strerror(errno);
            out->clear();
            return false;
        }
        if (r == 0) break;  // the file shrank meanwhile: what is there is the movie
        got += (size_t)r;
    }
    // A file that shrank during reading yields only the bytes actually read.
    out->resize(got);
    return true;
}

bool MovieSaveFile(const char* path, const MovieHeader& header, const std::vector<MoviePassData>& passes,
                   std::string* error) {
    const std::string bytes = MovieEncode(header, passes);
    // The bytes are handed to WriteWholeFile with a ".tmp" suffix; on failure the message names
    // the failed step and its errno.
    WholeFileResult r = WriteWholeFile(path, ".tmp", bytes.data(), bytes.size());
    if (!r.ok) *error = std::string("cannot write ") + path + " (" + r.step + "): " + std::strerror(r.error);
    return r.ok;
}
