// Seeds from the built game data: the real pictures, effects, music and
// stages, and an archive of stages, each given to the harnesses that read
// its format. Large files are cut to a few tens of KiB, the part a fuzzer
// mutates well (headers, first frames, first rows).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/harness.h"
#include "tools/pack/pack.h"

namespace {

// Seeds are cut to this many bytes, so a 2 MB picture gives only its first 48 KiB: header and
// first rows.
constexpr size_t SeedMax = 48 * 1024;

// Grows the buffer to the limit, then shrinks it to what fread gave; a file that cannot be opened
// gives an empty seed.
FuzzBytes ReadFile(const std::string& path, size_t limit) {
    FuzzBytes b;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        b.resize(limit);
        b.resize(std::fread(b.data(), 1, limit, f));
        std::fclose(f);
    }
    return b;
}

// Lists only regular files, skipping dot names, so folders and hidden files are never read as
// seeds; sorting keeps the seed order the same from run to run whatever order readdir gives.
std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            struct stat st;
            if (n[0] != '.' && stat((dir + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool StartsWith(const FuzzBytes& b, const char* magic, size_t n) {
    return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
}

// The harness that takes a picture's own format, by its first bytes.
const char* PictureFormat(const FuzzBytes& b) {
    // Formats with a magic are tested first; TGA has none and is checked last so a file that
    // starts with a magic is not taken as TGA.
    if (StartsWith(b, "\x89PNG", 4)) return "png";
    if (StartsWith(b, "\xFF\xD8", 2)) return "jpeg";
    if (StartsWith(b, "BM", 2)) return "bmp";
    if (StartsWith(b, "BGRA", 4)) return "bgra";
    if (StartsWith(b, "DDS", 3)) return "dds";
    // Needs the 18-byte TGA header; byte 1 zero means no colour map, byte 2 is type 2
    // (uncompressed true-colour) or 10 (run-length true-colour).
    if (b.size() >= 18 && b[1] == 0 && (b[2] == 2 || b[2] == 10)) return "tga";
    return nullptr;
}

// A file of only digits, blanks, line ends and minus signs is taken as a stage; an empty file is
// not.
bool IsStageText(const FuzzBytes& b) {
    return !b.empty() && std::all_of(b.begin(), b.end(), [](uint8_t c) {
        return (c >= '0' && c <= '9') || c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '-';
    });
}

}  // namespace

void FuzzAssetSeeds(const char* target, const char* dataDir, std::vector<FuzzBytes>* out) {
    if (!dataDir || !*dataDir) return;
    std::string t = target, data = dataDir;
    std::vector<std::string> top = Files(data);
    // "image" takes every picture format, a single format's name only its own.
    if (t == "image" || t == "bmp" || t == "jpeg" || t == "png" || t == "bgra" || t == "tga" || t == "dds") {
        for (const std::string& f : top) {
            FuzzBytes b = ReadFile(f, SeedMax);
            const char* format = PictureFormat(b);
            if (format && (t == "image" || t == format)) out->push_back(b);
        }
    }
    if (t == "wave" || t == "waveconvert" || t == "sound" || t == "soundload") {
        for (const std::string& f : Files(data + "/sound")) out->push_back(ReadFile(f, SeedMax));
    }
    if (t == "sound" || t == "soundload") {
        for (const std::string& f : Files(data + "/bgm")) out->push_back(ReadFile(f, SeedMax));
    }
    if (t == "stage" || t == "stagestream" || t == "stageload") {
        for (const std::string& f : top) {
            FuzzBytes b = ReadFile(f, SeedMax);
            if (IsStageText(b)) out->push_back(b);
        }
    }
    if (t == "archive" || t == "packreader") {
        // Four real stages in an archive, compressed and stored.
        std::string base = "/tmp/quellbore-asset-seeds-" + std::to_string(getpid());
        std::string tree = base + "/pak";
        mkdir(base.c_str(), 0755);
        mkdir(tree.c_str(), 0755);
        mkdir((tree + "/sub").c_str(), 0755);
        std::vector<std::string> made;
        int count = 0;
        for (const std::string& f : top) {
            FuzzBytes b = ReadFile(f, SeedMax);
            // At most four stages are taken; the rest are still read but skipped.
            if (!IsStageText(b) || count == 4) continue;
            // Odd counts go to "sub", so stages 0 and 2 sit at the root and 1 and 3 one level
            // down, giving the reader nested names.
            std::string name = tree + (count % 2 ? "/sub/" : "/") + f.substr(f.rfind('/') + 1);
            if (FILE* o = std::fopen(name.c_str(), "wb")) {
                std::fwrite(b.data(), 1, b.size(), o);
                std::fclose(o);
                made.push_back(name);
                ++count;
            }
        }
        // One archive compressed and one stored, from the same tree.
        for (bool compress : {true, false}) {
            PackOptions o;
            o.compress = compress;
            std::string arc = base + "/out.ARC";
            // Skipped when no stage was found; read up to 1 MiB, as the harnesses ignore larger
            // input.
            if (count && PackWriteArchive(tree, arc, o) == 0) out->push_back(ReadFile(arc, size_t(1) << 20));
            // Removed after each pass so the stored archive is written fresh.
            unlink(arc.c_str());
        }
        // Files first, then folders deepest first: rmdir only removes empty folders.
        for (const std::string& m : made) unlink(m.c_str());
        rmdir((tree + "/sub").c_str());
        rmdir(tree.c_str());
        rmdir(base.c_str());
    }
}
