// Where the game's relative data names lead: "data/..." and "./data/..."
// stand for the data folder once the program names one.
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/files/files.h"

namespace {

char g_DataFolder[FilePathMax];  // "" = the working directory's data/

// The part after "./data/" or "data/", or null when the name has neither.
const char* DataRest(const char* path) {
    if (std::strncmp(path, "./data/", 7) == 0) return path + 7;
    if (std::strncmp(path, "data/", 5) == 0) return path + 5;
    return nullptr;
}

}  // namespace

int FileCopyFolderName(char* dest, size_t size, const char* folder) {
    if (!folder) folder = "";
    size_t n = std::strlen(folder);
    while (n > 1 && folder[n - 1] == '/') --n;  // "dir/" and "dir" are one folder
    if (n >= size) return -1;
    std::memcpy(dest, folder, n);
    dest[n] = '\0';
    return 0;
}

int SetDataFolder(const char* folder) {
    char kept[FilePathMax];
    if (FileCopyFolderName(kept, sizeof kept, folder) != 0) return -1;
    std::memcpy(g_DataFolder, kept, sizeof kept);
    return 0;
}

const char* EngineMapDataPath(const char* path, char* buffer, size_t size) {
    if (!path || !g_DataFolder[0]) return path;
    const char* rest = DataRest(path);
    if (!rest) return path;
    int n = std::snprintf(buffer, size, "%s/%s", g_DataFolder, rest);
    // A name too long for the buffer opens nothing rather than a cut name.
    if (n < 0 || (size_t)n >= size) return "";
    return buffer;
}

int ResolveDataPath(const char* path, char* out, int size) {
    if (!path || !out || size <= 0) return -1;
    char mapped[FilePathMax];
    const char* result = EngineMapDataPath(path, mapped, sizeof mapped);
    size_t n = std::strlen(result);
    if (!*result || n >= (size_t)size) {
        out[0] = '\0';
        return -1;
    }
    std::memmove(out, result, n + 1);
    return 0;
}

int CanOpenFile(const char* path) {
    int handle = FileOpen(path, 0, 1, 0);
    if (handle == 0) return 0;
    // A folder opens as a plain file on this platform; it is no data file.
    int64_t size = FileSize(handle);
    FileClose(handle);
    return size >= 0 ? 1 : 0;
}

