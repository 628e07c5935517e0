// The player's own folders, after the XDG base-directory rules: a variable
// holding an absolute path wins, else the default under $HOME. Built in
// fixed buffers: this runs before the engine starts, also when memory is
// short.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "engine/engine.h"

namespace {

struct FolderRule {
    const char* variable;
    const char* fallback;  // below $HOME
};
constexpr FolderRule Rules[] = {
    {"XDG_DATA_HOME", ".local/share"},
    {"XDG_STATE_HOME", ".local/state"},
    {"XDG_CONFIG_HOME", ".config"},
    {"XDG_PICTURES_DIR", "Pictures"},  // read from user-dirs.dirs, not the environment
};
constexpr int PicturesRule = 3;
constexpr size_t FolderPathMax = 4096;

char g_Problem[FolderPathMax + 200];

int Refuse(const char* format, const char* a, const char* b) {
    std::snprintf(g_Problem, sizeof g_Problem, format, a, b);
    return -1;
}

// Creates every missing folder of an absolute path (mode 0700 as the rules
// ask for new base folders). 0 when the whole path is a folder afterwards;
// otherwise the reason is kept.
int MakeFolders(char* path) {
    size_t length = std::strlen(path);
    for (size_t at = 1; at <= length; ++at) {
        if (at != length && path[at] != '/') continue;
        char kept = path[at];
        path[at] = '\0';
        int made = mkdir(path, 0700);
        int error = errno;
        struct stat st;
        bool folder = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
        if (!folder) {
            if (made != 0 && error == EEXIST) error = ENOTDIR;
            Refuse("%s cannot be made a folder: %s", path, std::strerror(error));
            path[at] = kept;
            return -1;
        }
        path[at] = kept;
    }
    return 0;
}

// XDG_PICTURES_DIR as user-dirs.dirs gives it ("$HOME/..." or an absolute
// path, in quotes), written to out; false when the file or line is missing.
bool PicturesFromUserDirs(char* out, size_t size) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    char path[FolderPathMax];
    int n = config && config[0] == '/' ? std::snprintf(path, sizeof path, "%s/user-dirs.dirs", config)
            : home && home[0] == '/'   ? std::snprintf(path, sizeof path, "%s/.config/user-dirs.dirs", home)
                                       : -1;
    if (n < 0 || (size_t)n >= sizeof path) return false;
    FILE* file = std::fopen(path, "r");
    if (!file) return false;
    char line[FolderPathMax];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file)) {
        const char key[] = "XDG_PICTURES_DIR=\"";
        if (std::strncmp(line, key, sizeof key - 1) != 0) continue;
        char* value = line + sizeof key - 1;
        char* end = std::strchr(value, '"');
        if (!end) continue;
        *end = '\0';
        if (std::strncmp(value, "$HOME", 5) == 0 && home && home[0] == '/')
            n = std::snprintf(out, size, "%s%s", home, value + 5);
        else if (value[0] == '/')
            n = std::snprintf(out, size, "%s", value);
        else
            continue;
        found = n > 0 && (size_t)n < size;
    }
    std::fclose(file);
    return found;
}

}  // namespace

int GetUserFolder(int which, char* out, int size) {
    g_Problem[0] = '\0';
    if (!out || size <= 0) return Refuse("%s%s", "no room for the folder's name", "");
    out[0] = '\0';
    if (which < 0 || which >= (int)(sizeof Rules / sizeof Rules[0]))
        return Refuse("%s%s", "no such kind of folder", "");
    const FolderRule& rule = Rules[which];
    char folder[FolderPathMax];
    int n;
    char pictures[FolderPathMax];
    const char* value = which == PicturesRule ? (PicturesFromUserDirs(pictures, sizeof pictures) ? pictures : nullptr)
                                              : std::getenv(rule.variable);
    if (value && value[0] == '/') {
        n = std::snprintf(folder, sizeof folder, "%s", value);
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return Refuse("neither %s nor HOME names a folder", rule.variable, "");
        n = std::snprintf(folder, sizeof folder, "%s/%s", home, rule.fallback);
    }
    if (n < 0 || (size_t)n >= sizeof folder) return Refuse("the path in %s%s is too long", rule.variable, "");
    while (n > 1 && folder[n - 1] == '/') folder[--n] = '\0';
    if (value && value[0] == '/') {
        // A variable that names something other than a folder is told, not
        // passed over in silence.
        struct stat st;
        if (stat(folder, &st) == 0 && !S_ISDIR(st.st_mode))
            return Refuse("%s names %s, which is not a folder", rule.variable, folder);
    }
    // The pictures folder is the player's to browse: the game's name as
    // it is shown.
    const char* leaf = which == PicturesRule ? "/Quellbore" : "/quellbore";
    const size_t leafLength = std::strlen(leaf);
    if ((size_t)n + leafLength + 1 > sizeof folder) return Refuse("the path in %s%s is too long", rule.variable, "");
    std::memcpy(folder + n, leaf, leafLength + 1);
    n += (int)leafLength;
    if (n + 1 > size) return Refuse("%s%s", "no room for the folder's name", "");
    if (MakeFolders(folder) != 0) return -1;
    std::memcpy(out, folder, (size_t)n + 1);
    return 0;
}

const char* GetUserFolderProblem() { return g_Problem; }
