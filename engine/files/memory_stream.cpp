// Memory streams, and the one-stream wrapper decoders read through.
#include <cstring>

#include "engine/files/files.h"

// Only the pointer is kept, and the caller keeps owning the bytes. Null data gives an empty stream
// whatever size is passed, so the first read reports end.
void MemoryStreamOpen(MemoryStream* stream, const void* data, size_t size) {
    stream->data = static_cast<const uint8_t*>(data);
    stream->size = data ? size : 0;
    stream->position = 0;
    stream->eof = 0;
}

// Forgets the buffer without freeing it, so the caller still owns and releases the bytes.
int MemoryStreamClose(MemoryStream* stream) {
    if (!stream) return -1;
    stream->data = nullptr;
    stream->size = 0;
    stream->position = 0;
    stream->eof = 0;
    return 0;
}

int64_t MemoryStreamTell(MemoryStream* stream) { return stream ? int64_t(stream->position) : -1; }

// Origin 0 counts from the start, 1 from the current position and 2 from the end. A target outside
// the data is clamped, not refused: with size 100 and position 40, Seek(-50, 1) lands at 0 and
// Seek(10, 2) lands at 100.
int MemoryStreamSeek(MemoryStream* stream, int64_t offset, int origin) {
    if (!stream) return -1;
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = int64_t(stream->position); break;
    case 2: base = int64_t(stream->size); break;
    default: return -1;
    }
    int64_t target = base + offset;
    if (target < 0) target = 0;
    if (target > int64_t(stream->size)) target = int64_t(stream->size);
    stream->position = size_t(target);
    // Each seek clears the end flag, so the next read decides it again.
    stream->eof = 0;
    return 0;
}

size_t MemoryStreamRead(void* buffer, size_t size, size_t count, MemoryStream* stream) {
    // A decoder whose own buffer could not be allocated passes null: nothing
    // is copied and the position stays.
    if (!buffer || !stream || size == 0 || count == 0) return 0;
    // Open, Seek and Read all keep position within size, so this subtraction cannot wrap.
    size_t left = stream->size - stream->position;
    // Taking exactly the last bytes leaves eof at 0. Only a later read that finds nothing, or only
    // a part element, sets it.
    if (left == 0) {
        stream->eof = 1;
        return 0;
    }
    // Whole elements left. With 10 bytes left and size 4, whole is 2, so count 5 is cut to 2 and 8
    // bytes are copied. The next read finds whole 0 and takes the 2-byte tail as a part element.
    size_t whole = left / size;
    if (whole == 0) {
        // A part element: its bytes are copied but not counted as read,
        // so the caller never takes a half-filled element for a whole one.
        std::memcpy(buffer, stream->data + stream->position, left);
        stream->position = stream->size;
        stream->eof = 1;
        return 0;
    }
    if (count > whole) count = whole;
    std::memcpy(buffer, stream->data + stream->position, count * size);
    stream->position += count * size;
    return count;
}

int MemoryStreamEof(MemoryStream* stream) { return stream && stream->eof ? 1 : 0; }
// A memory stream never waits for data, so it always reports idle.
int MemoryStreamIdle(MemoryStream*) { return 1; }

// ---------------------------------------------------------------- wrapper

void EngineStreamFromFile(EngineStream* stream, int handle) {
    // Zeroing first leaves the fields of the backend not chosen at zero.
    std::memset(stream, 0, sizeof *stream);
    stream->kind = EngineStreamFile;
    stream->file = handle;
}

void EngineStreamFromMemory(EngineStream* stream, const void* data, size_t size) {
    std::memset(stream, 0, sizeof *stream);
    stream->kind = EngineStreamMemory;
    MemoryStreamOpen(&stream->memory, data, size);
}

// The kind picks the backend. An unknown kind reads nothing.
size_t EngineStreamRead(EngineStream* stream, void* buffer, size_t size, size_t count) {
    switch (stream->kind) {
    case EngineStreamFile: return FileRead(buffer, size, count, stream->file);
    case EngineStreamMemory: return MemoryStreamRead(buffer, size, count, &stream->memory);
    default: return 0;
    }
}

int EngineStreamSeek(EngineStream* stream, int64_t offset, int origin) {
    switch (stream->kind) {
    case EngineStreamFile: return FileSeek(stream->file, offset, origin);
    case EngineStreamMemory: return MemoryStreamSeek(&stream->memory, offset, origin);
    default: return -1;
    }
}

int64_t EngineStreamTell(EngineStream* stream) {
    switch (stream->kind) {
    case EngineStreamFile: return FileTell(stream->file);
    case EngineStreamMemory: return MemoryStreamTell(&stream->memory);
    default: return -1;
    }
}

// An unknown kind reports end, so a loop that reads until end stops.
int EngineStreamEof(EngineStream* stream) {
    switch (stream->kind) {
    case EngineStreamFile: return FileEof(stream->file);
    case EngineStreamMemory: return MemoryStreamEof(&stream->memory);
    default: return 1;
    }
}

int64_t EngineStreamSize(EngineStream* stream) {
    switch (stream->kind) {
    case EngineStreamFile: return FileSize(stream->file);
    case EngineStreamMemory: return int64_t(stream->memory.size);
    default: return -1;
    }
}

// Reads size one-byte elements, so the returned count is a byte count and any short read gives -1.
// A zero-byte request succeeds without touching the stream.
int EngineStreamReadExact(EngineStream* stream, void* buffer, size_t size) {
    if (size == 0) return 0;
    return EngineStreamRead(stream, buffer, 1, size) == size ? 0 : -1;
}
