// The archive table and the reading of files inside archives: headers,
// the directory walk, stored and compressed entries.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/core.h"
#include "engine/files/files_internal.h"

namespace {

// One open archive, shared by every stream that reads from it. `block` holds the whole descrambled
// header block (directory table, file table, name records), read once at open. `fileTable` and
// `dirTable` are offsets inside `block`. `dataStart` is the file offset that file entries' data
// offsets count from.
struct Archive {
    // Number of holders. A record at zero stays in its slot, so opening the same path again reuses
    // it until CloseUnreferencedArchives frees it.
    int refCount;
    char path[FilePathMax];
    int fd;
    int64_t fileSize;
    int version;
    int codePage;
    uint32_t blockSize;
    uint32_t dataStart;
    uint32_t blockOffset;
    uint32_t fileTable;
    uint32_t dirTable;
    uint32_t currentDir;
    int entrySize;
    uint8_t* block;
    // Whichever key made the header check pass: the built key or the all-zero key. Every later
    // read of this archive descrambles with it.
    uint8_t key[ArchiveKeySize];
};

// Slot table indexed by archive index; null means the slot is free. ArchivedFile::archive stores
// these indices.
Archive* g_Archives[ArchiveSlotCount];

// Copied by FileSetArchiveKey and read only when OpenArchiveAt builds a key, so archives already
// open keep their key.
char g_KeyString[64];
int g_HasKeyString = 0;

uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Besides closing and freeing, this tells the lookup to forget a cached result for this index,
// since the slot may later hold another archive.
void FreeArchive(int index) {
    Archive* a = g_Archives[index];
    if (!a) return;
    if (a->fd >= 0) close(a->fd);
    if (a->block) EngineFree(a->block);
    EngineFree(a);
    g_Archives[index] = nullptr;
    ForgetArchiveLookup(index);
}

// Reads and checks the header and the header block under one key.
int ReadArchiveHeader(Archive* a) {
    // Sized for the larger header. The first 8 bytes are read alone because the version in them
    // decides how many more to read.
    uint8_t head[ArchiveHeaderSizeV4];
    if (a->fileSize < 8 || FilesReadAt(a->fd, head, 8, 0) != 0) return -1;
    // Descrambles with file offset 0 so that byte i meets key[i % 12]; each later read passes its
    // own offset for the same reason.
    ArchiveScramble(head, 8, 0, a->key);
    if (ReadU16(head) != ArchiveMagic) return -1;
    a->version = ReadU16(head + 2);
    if (a->version > ArchiveMaxVersion) return -1;
    // Version 3 gives 24 bytes, so 16 more are read from offset 8. Version 4 gives 28, so 20 more
    // are read.
    int headSize = a->version >= 4 ? ArchiveHeaderSizeV4 : ArchiveHeaderSize;
    if (a->fileSize < headSize || FilesReadAt(a->fd, head + 8, size_t(headSize - 8), 8) != 0) return -1;
    ArchiveScramble(head + 8, size_t(headSize - 8), 8, a->key);
    a->blockSize = FilesReadU32(head + 4);
    a->dataStart = FilesReadU32(head + 8);
    a->blockOffset = FilesReadU32(head + 12);
    a->fileTable = FilesReadU32(head + 16);
    a->dirTable = FilesReadU32(head + 20);
    // Headers before version 4 have no code-page field, so names are matched as code page 932.
    a->codePage = a->version >= 4 ? int(FilesReadU32(head + 24)) : 932;
    a->entrySize = a->version >= 2 ? ArchiveFileEntrySizeV2 : ArchiveFileEntrySizeV0;
    // The sum is done in 64 bits, so an offset near 4 GiB plus a block size cannot wrap around and
    // pass the check.
    if (a->blockSize == 0 || int64_t(a->blockOffset) + a->blockSize > a->fileSize) return -1;
    // Both tables must start inside the block, and the root directory entry at dirTable must fit
    // whole. This makes DirEntry(a, 0) valid for every archive that is accepted.
    if (a->fileTable > a->blockSize || a->dirTable > a->blockSize ||
        a->blockSize - a->dirTable < uint32_t(ArchiveDirEntrySize))
        return -1;
    // If a later step fails, the block is left allocated; OpenArchiveAt frees it before retrying
    // or giving up.
    a->block = static_cast<uint8_t*>(EngineAlloc(a->blockSize));
    if (!a->block) return -1;
    if (FilesReadAt(a->fd, a->block, a->blockSize, a->blockOffset) != 0) return -1;
    ArchiveScramble(a->block, a->blockSize, a->blockOffset, a->key);
    // Offset 0 from dirTable is the root directory entry.
    a->currentDir = 0;
    return 0;
}

// An archive that stands where one is looked for but cannot be used is
// worth a line; the same one again, open after open, is not.
char g_LastRejected[FilePathMax];

// Only the last rejected path is remembered. A, A logs once; A, B, A logs three times.
void LogRejectedArchive(const char* path) {
    if (std::strcmp(g_LastRejected, path) == 0) return;
    std::snprintf(g_LastRejected, sizeof g_LastRejected, "%s", path);
    LogWriteFormat("右記のＡＲＣファイルは読めないため使いません：%s", path);
}


// Bounds-checked views into the header block.
const uint8_t* BlockAt(const Archive* a, uint64_t offset, uint64_t size) {
    // Compares size with blockSize - offset instead of adding, so huge offsets cannot overflow.
    if (offset > a->blockSize || size > a->blockSize - offset) return nullptr;
    return a->block + offset;
}
const uint8_t* DirEntry(const Archive* a, uint32_t offset) {
    // Directory entries are addressed by their offset from dirTable. Words used: +4 parent
    // directory, +8 entry count, +12 offset of the first file entry from fileTable.
    return BlockAt(a, uint64_t(a->dirTable) + offset, ArchiveDirEntrySize);
}

// Finds a name in a directory. Returns the file entry or null.
const uint8_t* FindEntry(const Archive* a, uint32_t dirOffset, const char* name, size_t length,
                         bool wantDirectory) {
    const uint8_t* dir = DirEntry(a, dirOffset);
    if (!dir) return nullptr;
    uint8_t key[1024];
    uint16_t check = 0;
    // Upper-cases the name into whole words, with n the word count and check the byte sum. n is 0
    // when the key would exceed 1024 bytes, and nothing matches then.
    int n = ArchiveSearchKey(name, length, a->codePage, key, sizeof key, &check);
    if (n == 0) return nullptr;
    uint32_t count = FilesReadU32(dir + 8);
    uint32_t first = FilesReadU32(dir + 12);
    // Linear scan of the directory's `count` consecutive entries, each entrySize bytes (40 or 44).
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry =
            BlockAt(a, uint64_t(a->fileTable) + first + uint64_t(i) * uint32_t(a->entrySize), uint32_t(a->entrySize));
        // Entry offsets only grow with i, so once one falls outside the block, all later ones do
        // too.
        if (!entry) return nullptr;
        // The first word of a file entry is the block offset of its name record: 16-bit word
        // count, 16-bit check, then n*4 key bytes.
        const uint8_t* nameEntry = BlockAt(a, FilesReadU32(entry), 4);
        if (!nameEntry) continue;
        // The word count and the check sum filter out most entries before the memcmp.
        if (ReadU16(nameEntry) != n || ReadU16(nameEntry + 2) != check) continue;
        const uint8_t* upper = BlockAt(a, uint64_t(FilesReadU32(entry)) + 4, uint64_t(n) * 4);
        if (!upper || std::memcmp(upper, key, size_t(n) * 4) != 0) continue;
        // The attribute word at +4 tells a file from a directory with the same name.
        bool isDirectory = (FilesReadU32(entry + 4) & ArchiveAttrDirectory) != 0;
        if (isDirectory != wantDirectory) continue;
        return entry;
    }
    return nullptr;
}

// Walks a "/"-separated name from the archive's current directory.
const uint8_t* LookupInArchive(const Archive* a, const char* name) {
    uint32_t dir = a->currentDir;
    const char* p = name;
    // Leading separators restart the walk at the root directory.
    if (FilesIsSeparator(*p)) {
        dir = 0;
        while (FilesIsSeparator(*p)) ++p;
    }
    for (;;) {
        const char* start = p;
        while (*p && !FilesIsSeparator(*p)) {
            // A lead byte takes its trail byte along, so a trail byte with a separator's value
            // does not split the name.
            if (ArchiveIsLeadByte(a->codePage, uint8_t(*p)) && p[1]) ++p;
            ++p;
        }
        size_t length = size_t(p - start);
        // The last component is looked up as a file only. A trailing separator leaves it empty and
        // yields null, so directories cannot be opened as files.
        if (!*p) return length ? FindEntry(a, dir, start, length, false) : nullptr;
        ++p;  // the separator
        // An empty component, as in "a//b", returns to the root.
        if (length == 0) {
            dir = 0;
        } else if (length == 1 && start[0] == '.') {
        } else if (length == 2 && start[0] == '.' && start[1] == '.') {
            // ".." follows the parent word. The root's parent is ArchiveNone, so ".." at the root
            // fails.
            const uint8_t* d = DirEntry(a, dir);
            if (!d || FilesReadU32(d + 4) == ArchiveNone) return nullptr;
            dir = FilesReadU32(d + 4);
        } else {
            const uint8_t* entry = FindEntry(a, dir, start, length, true);
            if (!entry) return nullptr;
            // For a directory entry, +32 holds its offset in the directory table. For
            // "/img/a.png", "img" is found as a directory and its +32 value becomes dir, then
            // "a.png" is found as a file there.
            dir = FilesReadU32(entry + 32);
        }
    }
}

}  // namespace

int OpenArchiveAt(const char* path) {
    // A path already open is reused and counted again, even if its count had fallen to zero.
    for (int i = 0; i < ArchiveSlotCount; ++i) {
        if (g_Archives[i] && std::strcmp(g_Archives[i]->path, path) == 0) {
            ++g_Archives[i]->refCount;
            return i;
        }
    }
    int slot = -1;
    // Records without holders are freed only when no slot is free, so they stay cached as long as
    // there is room.
    for (int pass = 0; pass < 2 && slot < 0; ++pass) {
        if (pass == 1) CloseUnreferencedArchives();
        for (int i = 0; i < ArchiveSlotCount; ++i) {
            if (!g_Archives[i]) {
                slot = i;
                break;
            }
        }
    }
    if (slot < 0 || std::strlen(path) >= FilePathMax) return -1;
    Archive* a = static_cast<Archive*>(EngineAllocZeroed(sizeof(Archive)));
    if (!a) return -1;
    std::strcpy(a->path, path);
    a->fd = FilesOpenPlainFd(path, &a->fileSize);
    if (a->fd < 0) {
        // ENOENT is the ordinary case of no archive and is not logged. A non-regular file fails
        // with EINVAL and is logged.
        if (errno != ENOENT) LogRejectedArchive(path);
        EngineFree(a);
        return -1;
    }
    ArchiveBuildKey(g_HasKeyString ? g_KeyString : nullptr, a->key);
    if (ReadArchiveHeader(a) != 0) {
        if (a->block) EngineFree(a->block);
        a->block = nullptr;
        // Second attempt with the all-zero key. The first attempt's block is freed first because
        // ReadArchiveHeader allocates a new one.
        ArchivePlainKey(a->key);
        if (ReadArchiveHeader(a) != 0) {
            if (a->block) EngineFree(a->block);
            close(a->fd);
            EngineFree(a);
            LogRejectedArchive(path);
            return -1;
        }
    }
    // The caller holds the new archive once.
    a->refCount = 1;
    g_Archives[slot] = a;
    return slot;
}


bool HoldArchive(int index) {
    if (index < 0 || index >= ArchiveSlotCount || !g_Archives[index]) return false;
    ++g_Archives[index]->refCount;
    return true;
}

void CloseUnreferencedArchives() {
    for (int i = 0; i < ArchiveSlotCount; ++i) {
        if (g_Archives[i] && g_Archives[i]->refCount <= 0) FreeArchive(i);
    }
}

// Never drops below zero and frees nothing; the record stays for reuse.
void ReleaseArchive(int index) {
    if (index >= 0 && index < ArchiveSlotCount && g_Archives[index] && g_Archives[index]->refCount > 0)
        --g_Archives[index]->refCount;
}

// Frees every record whatever its count.
void CloseAllArchives() {
    for (int i = 0; i < ArchiveSlotCount; ++i) FreeArchive(i);
}

void FileSetArchiveKey(const char* keyString) {
    if (!keyString || !*keyString) {
        g_HasKeyString = 0;
        return;
    }
    size_t n = std::strlen(keyString);
    // A 100-character string keeps its first 63 bytes, leaving room for the terminator.
    if (n >= sizeof g_KeyString) n = sizeof g_KeyString - 1;
    std::memcpy(g_KeyString, keyString, n);
    g_KeyString[n] = 0;
    g_HasKeyString = 1;
}


int OpenArchivedFile(ArchivedFile* file, int archiveIndex, const char* name) {
    // Expects archiveIndex to name an open slot, as an index from FindArchiveFor does.
    Archive* a = g_Archives[archiveIndex];
    const uint8_t* entry = LookupInArchive(a, name);
    if (!entry) return -1;
    // Entry words: +32 data offset, +36 unpacked size, and from version 2 a +40 packed size.
    // ArchiveNone there means the data is stored as it is.
    uint32_t dataOffset = FilesReadU32(entry + 32);
    uint32_t dataSize = FilesReadU32(entry + 36);
    uint32_t packedSize = a->version >= 2 ? FilesReadU32(entry + 40) : ArchiveNone;
    // Computed in 64 bits so dataStart plus dataOffset cannot wrap around.
    int64_t start = int64_t(a->dataStart) + dataOffset;
    ArchivedFile& f = *file;
    f.archive = archiveIndex;
    f.dataOffset = dataOffset;
    f.dataSize = dataSize;
    f.buffer = nullptr;
    f.position = 0;
    f.eof = 0;
    if (packedSize == ArchiveNone) {
        // Stored data is only range-checked here; ReadArchivedFile reads it on demand.
        if (start + dataSize > a->fileSize) return -1;
        return 0;
    }
    if (packedSize < uint32_t(ArchiveBlockHeadSize) || start + packedSize > a->fileSize) return -1;
    uint8_t* packed = static_cast<uint8_t*>(EngineAlloc(packedSize));
    if (!packed) return -1;
    if (FilesReadAt(a->fd, packed, packedSize, start) != 0) {
        EngineFree(packed);
        return -1;
    }
    // The packed bytes are descrambled with their own file offset so the key lines up.
    ArchiveScramble(packed, packedSize, uint64_t(start), a->key);
    // Block head: +0 stated size, +4 block size including the 9-byte head, +8 marker byte passed
    // to the decoder.
    uint32_t stated = FilesReadU32(packed);
    uint32_t blockSize = FilesReadU32(packed + 4);
    int result = -1;
    // The size is believed only when the packed bytes decode to exactly
    // that many, so a damaged entry never reserves memory it cannot fill.
    if (stated == dataSize && blockSize >= uint32_t(ArchiveBlockHeadSize) && blockSize <= packedSize &&
        ArchiveDecodedSize(packed + ArchiveBlockHeadSize, blockSize - ArchiveBlockHeadSize, packed[8]) ==
            int64_t(dataSize)) {
        // Always at least one byte, so even an empty file gets a non-null buffer. That buffer is
        // what makes ReadArchivedFile copy instead of reading from disk.
        f.buffer = static_cast<uint8_t*>(EngineAlloc(dataSize ? dataSize : 1));
        if (f.buffer) {
            result = ArchiveDecompress(packed + ArchiveBlockHeadSize, blockSize - ArchiveBlockHeadSize, packed[8],
                                       f.buffer, dataSize);
            if (result != 0) {
                EngineFree(f.buffer);
                f.buffer = nullptr;
            }
        }
    }
    // Only the decoded copy is kept; the packed bytes are always freed.
    EngineFree(packed);
    return result;
}

void CloseArchivedFile(ArchivedFile* file) {
    if (file->buffer) EngineFree(file->buffer);
    file->buffer = nullptr;
    // Drops the hold that came with the lookup. The archive stays cached.
    ReleaseArchive(file->archive);
}

size_t ReadArchivedFile(ArchivedFile* file, void* buffer, size_t size, size_t count) {
    ArchivedFile& f = *file;
    // Once eof is set, reads return 0 until FileSeek clears it.
    if (f.eof) return 0;
    int64_t left = int64_t(f.dataSize) - f.position;
    if (left <= 0) {
        f.eof = 1;
        return 0;
    }
    // An overflowing product saturates and is then clamped to what is left. Size 4 and count 3
    // with 10 bytes left copies 10 bytes, returns 2, and moves position by 10.
    size_t bytes = count > SIZE_MAX / size ? SIZE_MAX : count * size;
    if (uint64_t(bytes) > uint64_t(left)) bytes = size_t(left);
    if (f.buffer) {
        std::memcpy(buffer, f.buffer + f.position, bytes);
    } else {
        Archive* a = g_Archives[f.archive];
        int64_t at = int64_t(a->dataStart) + f.dataOffset + f.position;
        // On a read error, position and eof stay unchanged.
        if (FilesReadAt(a->fd, buffer, bytes, at) != 0) return 0;
        // Each read descrambles with its own file offset, so reads may start anywhere in the data.
        ArchiveScramble(static_cast<uint8_t*>(buffer), bytes, uint64_t(at), a->key);
    }
    f.position += int64_t(bytes);
    return bytes / size;
}
