// Shared by the file layer's own files only: the stream table (files.cpp),
// the archive reader (archive_reader.cpp) and the mapping of directories to
// the archives that stand for them (archive_lookup.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/files/files.h"

// A file inside an archive, as a stream reads it.
struct ArchivedFile {
    int archive;
    uint32_t dataOffset;  // from the start of the data area
    uint32_t dataSize;
    uint8_t* buffer;      // decompressed data, or null when stored
    int64_t position;
    int eof;
};

// ------------------------------------------------------------ files.cpp

// Reads exactly size bytes at offset; 0, or -1 on an error or a short file.
int FilesReadAt(int fd, void* buffer, size_t size, int64_t offset);
// Opens a regular file for reading, its size into *size; -1 (errno set)
// when it is missing or not a regular file.
int FilesOpenPlainFd(const char* path, int64_t* size);
bool FilesIsSeparator(char c);
uint32_t FilesReadU32(const uint8_t* p);

// --------------------------------------------------- archive_reader.cpp

// The open archive of that path (counted once more), or the archive opened
// now; -1 when it cannot be used.
int OpenArchiveAt(const char* path);
// Counts one more user of an open archive; false when the slot is empty.
bool HoldArchive(int index);
void ReleaseArchive(int index);
void CloseUnreferencedArchives();
void CloseAllArchives();
// Opens `name` (a path inside the archive) into *file; 0, or -1.
int OpenArchivedFile(ArchivedFile* file, int archiveIndex, const char* name);
void CloseArchivedFile(ArchivedFile* file);
// Whole elements read from the archived file (a trailing part of one is
// copied but not counted).
size_t ReadArchivedFile(ArchivedFile* file, void* buffer, size_t size, size_t count);

// --------------------------------------------------- archive_lookup.cpp

// Absolute, "/"-separated, without "." and "..", letter case kept.
// Returns the length, or -1 when it does not fit.
int NormalisePath(const char* path, char* out, size_t outSize);
// Which archive stands for a directory of the normalised path (held once
// more for the caller), and the rest of the path inside it. -1 when none.
int FindArchiveFor(const char* path, size_t length, const char** rest);
// Forgets the archive found last when it is this one (-1: whatever it is).
void ForgetArchiveLookup(int index);
