// Which archive stands for a directory of a path: path normalisation, the
// cached listing of each directory's archive names, the last archive found.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <initializer_list>

#include "engine/files/files_internal.h"

namespace {

struct LookupCache {
    int valid;
    int archive;
    size_t prefixLength;
    size_t parentLength;       // of the part before the directory's own name
    char prefix[FilePathMax];  // the directory the archive stands for
};
LookupCache g_Cache;

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// ------------------------------------------------ directory listing cache
// Answers "does this directory hold an archive of this name" with one stat
// of the directory: its archive names are listed once and trusted while
// the directory is unchanged.

enum { DirCacheCount = 16, DirNamesSize = 2048 };
struct DirListing {
    int used;
    int trusted;
    int overflow;
    dev_t device;
    ino_t inode;
    struct timespec modified;
    char path[FilePathMax];
    size_t namesLength;
    char names[DirNamesSize];  // zero-separated names ending in .ARC/.arc
};
DirListing g_DirCache[DirCacheCount];
int g_DirCacheNext = 0;

// ASCII letters compared without regard to case; double-byte characters
// compared as they are.
bool EqualsIgnoringAsciiCase(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (ArchiveIsLeadByte(932, uint8_t(b[i])) && i + 1 < length) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

// Names ending in ".ARC" in any letter case.
bool EndsWithArcExtension(const char* name) {
    size_t n = std::strlen(name);
    return n > 4 && EqualsIgnoringAsciiCase(name + n - 4, ".ARC", 4);
}

// 1 when name is "<component>.ARC" ignoring ASCII case.
bool NamesArchiveOf(const char* name, const char* component, size_t length) {
    return std::strlen(name) == length + 4 && EqualsIgnoringAsciiCase(name, component, length) &&
           EqualsIgnoringAsciiCase(name + length, ".ARC", 4);
}

// Of two matching names, the one to use: "<component>.ARC" as written,
// then ".arc", then the smallest by bytes, so that the choice never
// depends on the order the directory lists them in.
bool PreferredName(const char* candidate, const char* best, const char* component, size_t length) {
    auto rank = [&](const char* name) {
        if (std::strncmp(name, component, length) != 0) return 2;
        if (std::strcmp(name + length, ".ARC") == 0) return 0;
        if (std::strcmp(name + length, ".arc") == 0) return 1;
        return 2;
    };
    int a = rank(candidate), b = rank(best);
    return a != b ? a < b : std::strcmp(candidate, best) < 0;
}

// Appends name to out (zero-separated, at most outSize bytes) when it
// names component's archive; returns the new fill.
size_t CollectMatches(const char* name, const char* component, size_t length, char* out, size_t fill,
                      size_t outSize) {
    if (!NamesArchiveOf(name, component, length)) return fill;
    size_t n = std::strlen(name) + 1;
    if (fill + n > outSize) return fill;
    std::memcpy(out + fill, name, n);
    return fill + n;
}

// The file names in directory that stand for component (equal to
// "<component>.ARC" ignoring ASCII case), zero-separated into out; returns
// their total length, 0 when there are none, -1 when the directory itself
// is missing. When the listing cannot be read, the two usual spellings are
// given for the opens to decide. One stat of the directory while its
// listing can be trusted.
int64_t ArchiveNamesIn(const char* directory, const char* component, size_t length, char* out, size_t outSize) {
    struct stat st;
    if (stat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    DirListing* entry = nullptr;
    for (auto& d : g_DirCache) {
        if (d.used && std::strcmp(d.path, directory) == 0) {
            entry = &d;
            break;
        }
    }
    bool fresh = entry && entry->trusted && entry->device == st.st_dev && entry->inode == st.st_ino &&
                 entry->modified.tv_sec == st.st_mtim.tv_sec && entry->modified.tv_nsec == st.st_mtim.tv_nsec;
    if (!fresh && std::strlen(directory) < FilePathMax) {
        if (!entry) {
            entry = &g_DirCache[g_DirCacheNext];
            g_DirCacheNext = (g_DirCacheNext + 1) % DirCacheCount;
        }
        std::memset(entry, 0, offsetof(DirListing, path));
        std::strcpy(entry->path, directory);
        entry->namesLength = 0;
        entry->device = st.st_dev;
        entry->inode = st.st_ino;
        entry->modified = st.st_mtim;
        if (DIR* dir = opendir(directory)) {
            while (struct dirent* e = readdir(dir)) {
                if (!EndsWithArcExtension(e->d_name)) continue;
                size_t nameLength = std::strlen(e->d_name) + 1;
                if (entry->namesLength + nameLength > DirNamesSize) {
                    entry->overflow = 1;
                    break;
                }
                std::memcpy(entry->names + entry->namesLength, e->d_name, nameLength);
                entry->namesLength += nameLength;
            }
            closedir(dir);
            entry->used = 1;
            // A change within the same timestamp tick would go unseen, so
            // only a listing of a directory unchanged for two seconds is reused.
            struct timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            entry->trusted = (now.tv_sec - st.st_mtim.tv_sec) > 2;
        }
    }
    size_t fill = 0;
    if (!entry || !entry->used) {
        // Unreadable listing (or a path too long to keep).
        for (const char* extension : {".ARC", ".arc"}) {
            if (fill + length + 5 > outSize) break;
            std::memcpy(out + fill, component, length);
            std::memcpy(out + fill + length, extension, 5);
            fill += length + 5;
        }
        return int64_t(fill);
    }
    if (entry->overflow) {
        // Too many archive names to keep: read the directory itself.
        if (DIR* dir = opendir(directory)) {
            while (struct dirent* e = readdir(dir)) fill = CollectMatches(e->d_name, component, length, out, fill, outSize);
            closedir(dir);
        }
        return int64_t(fill);
    }
    for (size_t i = 0; i < entry->namesLength; i += std::strlen(entry->names + i) + 1)
        fill = CollectMatches(entry->names + i, component, length, out, fill, outSize);
    return int64_t(fill);
}

}  // namespace

// Absolute, "/"-separated, without "." and "..", letter case kept.
// Returns the length, or -1 when it does not fit.
int NormalisePath(const char* path, char* out, size_t outSize) {
    char joined[FilePathMax * 2];
    size_t n = 0;
    if (!FilesIsSeparator(path[0])) {
        if (!getcwd(joined, FilePathMax)) return -1;
        n = std::strlen(joined);
        if (n + 1 >= sizeof joined) return -1;
        joined[n++] = '/';
    }
    size_t pathLength = std::strlen(path);
    if (n + pathLength + 1 > sizeof joined) return -1;
    std::memcpy(joined + n, path, pathLength + 1);

    size_t o = 0;
    const char* p = joined;
    while (*p) {
        while (FilesIsSeparator(*p)) ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && !FilesIsSeparator(*p)) {
            if (ArchiveIsLeadByte(932, uint8_t(*p)) && p[1]) ++p;
            ++p;
        }
        size_t length = size_t(p - start);
        if (length == 1 && start[0] == '.') continue;
        if (length == 2 && start[0] == '.' && start[1] == '.') {
            while (o > 0 && out[o - 1] != '/') --o;
            if (o > 0) --o;  // the separator before it
            continue;
        }
        if (o + 1 + length + 1 > outSize) return -1;
        out[o++] = '/';
        std::memcpy(out + o, start, length);
        o += length;
    }
    if (o == 0) {
        if (outSize < 2) return -1;
        out[o++] = '/';
    }
    out[o] = 0;
    return int(o);
}

void ForgetArchiveLookup(int index) {
    if (g_Cache.valid && (index < 0 || g_Cache.archive == index)) g_Cache.valid = 0;
}

// Which archive stands for a directory of the normalised path, and the
// rest of the path inside it. -1 when none.
int FindArchiveFor(const char* path, size_t length, const char** rest) {
    // The cached archive stands for its directory under the same rule as
    // the walk: the parent path as the file system spells it, the
    // directory's own name in any ASCII letter case.
    if (g_Cache.valid && length > g_Cache.prefixLength + 1 &&
        path[g_Cache.prefixLength] == '/' && std::memcmp(path, g_Cache.prefix, g_Cache.parentLength) == 0 &&
        EqualsIgnoringAsciiCase(path + g_Cache.parentLength, g_Cache.prefix + g_Cache.parentLength,
                                g_Cache.prefixLength - g_Cache.parentLength) &&
        HoldArchive(g_Cache.archive)) {
        *rest = path + g_Cache.prefixLength + 1;
        return g_Cache.archive;
    }
    size_t lastSeparator = 0;
    for (size_t i = 0; i < length; ++i)
        if (path[i] == '/') lastSeparator = i;
    char candidate[FilePathMax + 8];
    char directory[FilePathMax];
    char names[DirNamesSize + 2 * (FilePathMax + 8)];
    size_t componentStart = 1;
    while (componentStart < lastSeparator) {
        size_t end = componentStart;
        while (end < length && path[end] != '/') ++end;
        if (end == componentStart) break;  // empty component ends the walk
        size_t parentLength = componentStart > 1 ? componentStart - 1 : 1;
        std::memcpy(directory, path, parentLength);
        directory[parentLength] = 0;
        size_t componentLength = end - componentStart;
        if (end + 5 > sizeof candidate) return -1;
        int64_t fill = ArchiveNamesIn(directory, path + componentStart, componentLength, names, sizeof names);
        if (fill < 0) return -1;  // the directory is missing: nothing below exists
        // Try the matching names best first; the first that opens wins.
        std::memcpy(candidate, path, componentStart);
        for (;;) {
            const char* best = nullptr;
            for (size_t i = 0; i < size_t(fill); i += std::strlen(names + i) + 1) {
                if (!names[i]) continue;  // tried already
                if (!best || PreferredName(names + i, best, path + componentStart, componentLength)) best = names + i;
            }
            if (!best) break;
            std::memcpy(candidate + componentStart, best, componentLength + 5);
            std::memset(const_cast<char*>(best), 0, componentLength + 4);
            int index = OpenArchiveAt(candidate);
            if (index >= 0) {
                g_Cache.valid = 1;
                g_Cache.archive = index;
                g_Cache.prefixLength = end;
                g_Cache.parentLength = componentStart;
                std::memcpy(g_Cache.prefix, path, end);
                g_Cache.prefix[end] = 0;
                *rest = path + end + 1;
                return index;
            }
        }
        componentStart = end + 1;
    }
    return -1;
}
