// The input movie's byte format: a header, then one record per pass of the
// main loop (every value the game read in it), with a state check after
// each pass and a full one now and then. docs/movies.md has the format.
//
// The codec keeps no state of its own: a MovieWriter or a MovieReader that
// the caller owns carries what the next record is coded against, so any
// number of movies can be written and read at once. Writing fills the
// caller's buffer; reading walks bytes the caller holds. The whole-movie
// helpers and the file wrappers at the end are for tools and tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ------------------------------------------------------------ state checks
// A state check holds this many fields, a byte each, in every format so
// far; the game's state fills the first GameStateGroupCount of them
// (game/scenes/game_state_walk.h), the rest stay 0.
enum { MovieCheckSlots = 63 };
struct MovieStateHash {
    uint32_t whole;                  // over every field
    uint8_t check;                   // whole folded to a byte (kept per frame)
    uint8_t fields[MovieCheckSlots]; // each field folded to a byte (kept every 60 frames)
};

// ------------------------------------------------------------ records
// Format 2 adds the player's settings to the header; format 1 movies are
// read with the game's own settings.
enum { MovieFormatVersion = 2, MovieMaxPassReads = 512, MovieMaxArgument = 4096, MovieMaxSettings = 4096 };
enum MovieReadKind : uint8_t { MovieReadTick = 0, MovieReadKey = 1, MovieReadPad = 2, MovieReadKeyboard = 3 };

struct MovieRead {
    uint8_t kind;
    int32_t arg;    // key code or pad input type
    int32_t value;  // what the call returned
    uint8_t keys[32];  // ReadKeyboard: the keys down, one bit each
};

struct MovieHeader {
    int version = 0;
    std::string gameVersion;
    std::string startArgument;
    int saveValue = 0;
    uint64_t dataFingerprint = 0;
    std::string settings;  // the settings in force at the start, as settings-file lines
};

// Room enough for any one record the writer makes.
enum {
    MovieMaxHeaderBytes = 32 + 255 + MovieMaxArgument + 2 + MovieMaxSettings,
    MovieMaxPassBytes = MovieMaxPassReads * 48 + 256,
    MovieMaxCheckpointBytes = 32 + MovieCheckSlots,
};

// The last shapes seen (kinds and arguments of a pass's reads, in order),
// most recent first; writer and reader keep the same book.
enum { MovieShapeSlots = 32 };
struct MovieShapeBook {
    MovieRead reads[MovieShapeSlots][MovieMaxPassReads];
    int counts[MovieShapeSlots];
    int order[MovieShapeSlots];
    int used;
};

// ------------------------------------------------------------ writing
// What the writer's next records are coded against. Large (the shape
// book): keep it static or on the heap.
struct MovieWriter {
    MovieShapeBook book;
    int lastTick = 0;
    uint8_t lastFields[MovieCheckSlots] = {};
    uint32_t bodyHash = 2166136261u;  // of the pass records since the last checkpoint
};
// Makes the writer ready for a movie's first pass.
void MovieWriterStart(MovieWriter* writer);
// Each writes one record into out (cap bytes) and returns its length, or 0
// when it does not fit (the writer is then out of step: start over).
size_t MovieEncodeHeader(const MovieHeader& header, uint8_t* out, size_t cap);
// A pass: its reads (at most MovieMaxPassReads), then the state check
// unless it is the closing pass (no scene ran; nothing may follow it).
size_t MovieEncodePass(MovieWriter* writer, const MovieRead* reads, int count, bool isEnd, uint8_t check,
                       uint8_t* out, size_t cap);
// The full state check after the pass just written.
size_t MovieEncodeCheckpoint(MovieWriter* writer, const MovieStateHash& hash, uint8_t* out, size_t cap);

// ------------------------------------------------------------ reading
// Reads a movie pass by pass from bytes held by the caller. Nothing in it
// allocates after MovieOpen. Large (the shape book): keep it static or on
// the heap.
struct MovieReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;         // next record
    size_t hashFrom = 0;    // body bytes since the last checkpoint
    MovieHeader header;
    // The pass just read, and the last shapes seen (the next ones' models).
    MovieRead reads[MovieMaxPassReads];
    int readCount = 0;
    MovieShapeBook book;
    int lastTick = 0;
    bool isEnd = false;      // the pass is the closing one (no scene ran)
    uint8_t check = 0;       // state check after the pass's scene
    bool hasCheckpoint = false;
    MovieStateHash checkpoint = {};
    uint8_t lastFields[MovieCheckSlots] = {};
    int passes = 0;          // passes read so far
};

enum MovieStep {
    MovieStepPass,     // a pass was read
    MovieStepClosed,   // the closing pass was read before: nothing follows
    MovieStepCut,      // the bytes end cleanly after a pass, without the closing one
    MovieStepBad,      // not a movie, or damaged: message in error
};

// Reads the header. MovieStepPass when it is good.
MovieStep MovieOpen(MovieReader* reader, const uint8_t* data, size_t size, std::string* error);
// Reads the next pass.
MovieStep MovieNextPass(MovieReader* reader, std::string* error);
// Reads the whole movie once: MovieStepClosed or MovieStepCut with the
// number of passes, else MovieStepBad.
MovieStep MovieCheckAll(const uint8_t* data, size_t size, int* passes, std::string* error);

// ------------------------------------------------------------ whole movies
// Whole movies as lists of passes. The passes' reads, checks and
// checkpoints are written as given.
struct MoviePassData {
    std::vector<MovieRead> reads;
    bool isEnd = false;
    uint8_t check = 0;
    bool hasCheckpoint = false;
    MovieStateHash checkpoint = {};
};
std::string MovieEncode(const MovieHeader& header, const std::vector<MoviePassData>& passes);
// MovieStepClosed or MovieStepCut with every pass, else MovieStepBad.
MovieStep MovieDecodeAll(const uint8_t* data, size_t size, MovieHeader* header, std::vector<MoviePassData>* passes,
                         std::string* error);

// ------------------------------------------------------------ files
// A movie file's bytes (a regular file of at most 256 MiB). false with a
// message.
bool MovieLoadFile(const char* path, std::vector<uint8_t>* bytes, std::string* error);
// The same from a file already open for reading (path names it in the
// messages); a read that fails is an error, not the movie's end.
bool MovieReadOpenFile(int fd, const char* path, std::vector<uint8_t>* bytes, std::string* error);
// Writes a whole movie at once, never leaving a torn file. false with a
// message.
bool MovieSaveFile(const char* path, const MovieHeader& header, const std::vector<MoviePassData>& passes,
                   std::string* error);
