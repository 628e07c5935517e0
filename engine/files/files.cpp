// The archive-aware stream table: the open-file slots, plain files, and
// files inside archives (read by archive_reader.cpp, found by
// archive_lookup.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/core.h"
#include "engine/files/files_internal.h"

namespace {

// ------------------------------------------------------------- records

enum { RecordPlain = 1, RecordArchived = 2 };

// Reads use pread at `position`, so the descriptor's own offset is never used.
struct PlainFile {
    int fd;
    int64_t size;
    int64_t position;
    int eof;
};

// `kind` tells which of the two members is in use.
struct OpenFile {
    int kind;
    PlainFile plain;
    ArchivedFile archived;
};

// Stream slot table; null means free.
OpenFile* g_Files[FileSlotCount];

int g_UseArchives = 1;
// The directory remembered at init, restored by FileLayerEnd.
char g_StartDirectory[FilePathMax];
int g_HaveStartDirectory = 0;

const char* const kTooManyFiles = "同時に開けるファイルの数が限界を超えました\n";
const char* const kNoRecordMemory = "ファイルの情報を格納するメモリの確保に失敗しました\n";
const char* const kNotInArchive = "ＡＲＣファイルの中に指定のファイルは見つかりませんでした\n";

// A handle is the slot number with the top four bits set: 0xF0000003 is slot 3. 0 and small
// numbers are refused.
OpenFile* RecordOf(int handle) {
    if ((uint32_t(handle) & 0xF0000000u) != 0xF0000000u) return nullptr;
    uint32_t slot = uint32_t(handle) & 0x0FFFFFFFu;
    if (slot >= uint32_t(FileSlotCount)) return nullptr;
    return g_Files[slot];
}

int TakeSlot() {
    for (int i = 0; i < FileSlotCount; ++i)
        if (!g_Files[i]) return i;
    return -1;
}

}  // namespace

uint32_t FilesReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool FilesIsSeparator(char c) { return c == '/' || c == '\\'; }

// pread may return fewer bytes than asked, so it loops. EINTR is retried. A zero return at end of
// file counts as failure, so a short file gives -1.
int FilesReadAt(int fd, void* buffer, size_t size, int64_t offset) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        ssize_t got = pread(fd, p, size, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return -1;
        p += got;
        size -= size_t(got);
        offset += got;
    }
    return 0;
}

// Regular files only, for reading. The open does not block: a FIFO or a
// device in place of a file is refused by its type, never waited on.
int FilesOpenPlainFd(const char* path, int64_t* size) {
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // EINVAL lets OpenArchiveAt tell a wrong file type from a missing file (ENOENT) and log
        // it.
        errno = EINVAL;  // not a file to read
        return -1;
    }
    // The file is regular by now, so blocking reads are restored.
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *size = int64_t(st.st_size);
    return fd;
}

// ---------------------------------------------------------------- layer

int FileLayerInit() {
    CloseUnreferencedArchives();
    g_HaveStartDirectory = getcwd(g_StartDirectory, sizeof g_StartDirectory) != nullptr;
    return 0;
}

void FileLayerEnd() {
    for (int i = 0; i < FileSlotCount; ++i) {
        // The handle is rebuilt from the slot index so FileClose can decode it.
        if (g_Files[i]) FileClose(int(uint32_t(i) | 0xF0000000u));
    }
    CloseAllArchives();
    // -1 clears whatever lookup result is left.
    ForgetArchiveLookup(-1);
    if (g_HaveStartDirectory && chdir(g_StartDirectory) != 0) {
        // The directory is gone; nothing better to do.
    }
    g_HaveStartDirectory = 0;
}

void FileSetUseArchives(int use) { g_UseArchives = use ? 1 : 0; }

int FileOpen(const char* path, int, int, int) {
    char mapped[FilePathMax];
    path = EngineMapDataPath(path, mapped, sizeof mapped);  // the data folder
    if (!path || !*path) return 0;
    // The slot is only claimed by storing the record, so each failure path below just frees the
    // record.
    int slot = TakeSlot();
    if (slot < 0) {
        LogWrite(kTooManyFiles);
        return 0;
    }
    OpenFile* file = static_cast<OpenFile*>(EngineAllocZeroed(sizeof(OpenFile)));
    if (!file) {
        LogWrite(kNoRecordMemory);
        return 0;
    }
    if (g_UseArchives) {
        char normal[FilePathMax];
        int length = NormalisePath(path, normal, sizeof normal);
        const char* rest = nullptr;
        // A found archive is held once more. That hold passes to the stream and is released by
        // FileClose, or right below on failure.
        int archive = length > 0 ? FindArchiveFor(normal, size_t(length), &rest) : -1;
        if (archive >= 0) {
            if (OpenArchivedFile(&file->archived, archive, rest) != 0) {
                // Returns before the plain open, so a name missing from its archive never falls
                // back to disk.
                LogWrite(kNotInArchive);
                ReleaseArchive(archive);
                EngineFree(file);
                return 0;
            }
            file->kind = RecordArchived;
            g_Files[slot] = file;
            return int(uint32_t(slot) | 0xF0000000u);
        }
    }
    // The plain open uses the mapped path, not the normalised one.
    file->plain.fd = FilesOpenPlainFd(path, &file->plain.size);
    if (file->plain.fd < 0) {
        EngineFree(file);
        return 0;
    }
    file->kind = RecordPlain;
    g_Files[slot] = file;
    return int(uint32_t(slot) | 0xF0000000u);
}

int FileClose(int handle) {
    OpenFile* file = RecordOf(handle);
    if (!file) return -1;
    if (file->kind == RecordPlain) {
        close(file->plain.fd);
    } else {
        CloseArchivedFile(&file->archived);
    }
    EngineFree(file);
    g_Files[uint32_t(handle) & 0x0FFFFFFFu] = nullptr;
    return 0;
}

int FileIsOpen(int handle) { return RecordOf(handle) ? 1 : 0; }

int64_t FileTell(int handle) {
    OpenFile* file = RecordOf(handle);
    if (!file) return -1;
    return file->kind == RecordPlain ? file->plain.position : file->archived.position;
}

int64_t FileSize(int handle) {
    OpenFile* file = RecordOf(handle);
    if (!file) return -1;
    return file->kind == RecordPlain ? file->plain.size : int64_t(file->archived.dataSize);
}

// Plain files may seek past the end, and the next read then reports end-of-file. Archived files
// are clamped: with size 100, seeking 50 from the end gives 100 for an archived file and 150 for a
// plain one.
int FileSeek(int handle, int64_t offset, int origin) {
    OpenFile* file = RecordOf(handle);
    if (!file) return -1;
    int64_t size = FileSize(handle);
    int64_t base;
    int64_t current = FileTell(handle);
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = current; break;
    case 2: base = size; break;
    default: return -1;
    }
    int64_t target = base + offset;
    if (file->kind == RecordPlain) {
        if (target < 0) return -1;  // the operating system refuses it
        file->plain.position = target;
        file->plain.eof = 0;
        return 0;
    }
    if (target < 0) target = 0;
    if (target > size) target = size;
    file->archived.position = target;
    file->archived.eof = 0;
    return 0;
}

size_t FileRead(void* buffer, size_t size, size_t count, int handle) {
    OpenFile* file = RecordOf(handle);
    if (!file || !buffer || size == 0 || count == 0) return 0;
    if (file->kind == RecordPlain) {
        PlainFile& f = file->plain;
        int64_t left = f.size - f.position;
        // With fewer than one element left, nothing is read and eof is set. Unlike archived files,
        // no trailing bytes are copied.
        if (left <= 0 || uint64_t(left) < size) {
            f.eof = 1;
            return 0;
        }
        // Whole elements left: with 10 bytes left, size 4 and count 3, count drops to 2 and 8
        // bytes are read.
        size_t whole = size_t(uint64_t(left) / size);
        if (count > whole) count = whole;
        size_t bytes = count * size;
        uint8_t* p = static_cast<uint8_t*>(buffer);
        size_t done = 0;
        while (done < bytes) {
            ssize_t got = pread(f.fd, p + done, bytes - done, off_t(f.position + int64_t(done)));
            if (got < 0 && errno == EINTR) continue;
            // After an error or an early end, the bytes already read still advance position, and
            // eof stays clear.
            if (got <= 0) break;
            done += size_t(got);
        }
        f.position += int64_t(done);
        return done / size;
    }
    return ReadArchivedFile(&file->archived, buffer, size, count);
}

int FileEof(int handle) {
    OpenFile* file = RecordOf(handle);
    if (!file) return 0;
    int eof = file->kind == RecordPlain ? file->plain.eof : file->archived.eof;
    // Reports -1, not 1, once a read hit the end.
    return eof ? -1 : 0;
}

int FileIdle(int) { return 1; }

int FileSetCurrentDirectory(const char* path) {
    if (!path) return -1;
    return chdir(path) == 0 ? 0 : -1;
}

int FileGetCurrentDirectory(char* buffer, size_t size) {
    if (!buffer || size == 0) return -1;
    return getcwd(buffer, size) ? 0 : -1;
}
