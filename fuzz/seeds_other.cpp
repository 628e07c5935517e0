// Seeds for the archive, the decompressor, stage files, the save file and
// input movies.
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "game/app/movie_session.h"
#include "game/world/best_times.h"
#include "tools/pack/pack.h"

namespace {

// Copies every byte of the string into a seed, embedded zero bytes included.
FuzzBytes Text(const std::string& s) { return FuzzBytes(s.begin(), s.end()); }

// Writes in binary mode so bytes are not translated. A file that cannot be opened is passed over
// without a report, so that entry is simply missing from the packed tree.
void WriteText(const std::string& path, const std::string& s) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(s.data(), 1, s.size(), f);
        std::fclose(f);
    }
}

// Reads one byte at a time until EOF. A file that cannot be opened gives an empty seed, not an
// error.
FuzzBytes ReadAll(const std::string& path) {
    FuzzBytes b;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
        std::fclose(f);
    }
    return b;
}

// Cycles the ten-character pattern, so n = 12 gives "abcabcabd\nab". The repeats give the
// compressor back-references to find, and the lone 'd' makes the period ten rather than three.
std::string Repeating(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char("abcabcabd\n"[i % 10]);
    return s;
}

// Archives of a small tree (the names FuzzArchive opens), compressed and
// stored, under the default key, a key string and the plain key.
void Archives(std::vector<FuzzBytes>* out) {
    // The process id in the directory name keeps two seed runs at the same time out of each
    // other's trees.
    std::string base = std::string("/tmp/quellbore-seeds-") + std::to_string(getpid());
    std::string tree = base + "/pak";
    // The mkdir results are not checked: a directory left by an earlier run is used as it stands.
    mkdir(base.c_str(), 0755);
    mkdir(tree.c_str(), 0755);
    mkdir((tree + "/sub").c_str(), 0755);
    mkdir((tree + "/sub/deeper").c_str(), 0755);
    WriteText(tree + "/a.txt", Repeating(300));
    // The explicit length of 5 keeps the zero byte and what follows it; the literal alone would
    // stop at the zero.
    WriteText(tree + "/B.BIN", std::string("\x01\x02\x03\x00\xff", 5));
    WriteText(tree + "/sub/c.dat", Repeating(40));
    // An empty file, so the archive holds an entry of length zero.
    WriteText(tree + "/sub/deeper/d.txt", "");
    struct Variant {
        bool compress;
        const char* key;
        bool plain;
    } variants[] = {{true, nullptr, false}, {false, nullptr, false}, {true, "quellbore", false}, {true, nullptr, true}};
    for (const Variant& v : variants) {
        PackOptions o;
        o.compress = v.compress;
        o.keyString = v.key;
        o.plainKey = v.plain;
        // Every variant writes to the same path and removes it after reading. A variant whose
        // PackWriteArchive returns nonzero adds no seed.
        std::string arc = base + "/out.ARC";
        if (PackWriteArchive(tree, arc, o) == 0) out->push_back(ReadAll(arc));
        unlink(arc.c_str());
    }
    // Files go first and the deepest directory before its parent, because rmdir removes only empty
    // directories. The "" entry removes the tree root itself.
    for (const char* f : {"/sub/deeper/d.txt", "/sub/c.dat", "/B.BIN", "/a.txt"}) unlink((tree + f).c_str());
    for (const char* d : {"/sub/deeper", "/sub", ""}) rmdir((tree + d).c_str());
    rmdir(base.c_str());
}

// Each seed is a marker byte, then the original length as two bytes low first, then the packed
// bytes. For n = 700 that is b[1] = 188 and b[2] = 2; for n = 5000 it is 136 and 19. Only the low
// 16 bits of n are stored.
void Compressed(std::vector<FuzzBytes>* out) {
    for (size_t n : {size_t(1), size_t(64), size_t(700), size_t(5000)}) {
        std::string s = Repeating(n);
        uint8_t marker = 0;
        // PackCompress hands its marker back through the pointer.
        std::vector<uint8_t> packed = PackCompress(reinterpret_cast<const uint8_t*>(s.data()), s.size(), &marker);
        FuzzBytes b(3 + packed.size());
        b[0] = marker;
        b[1] = uint8_t(n);
        b[2] = uint8_t(n >> 8);
        std::copy(packed.begin(), packed.end(), b.begin() + 3);
        out->push_back(b);
    }
}

void Stages(std::vector<FuzzBytes>* out) {
    // Twenty-four lines of sixteen numbers follow the first line. Each number is (r * 7 + c * 3) %
    // 60, so it stays in 0..59; r = 1, c = 2 gives 13.
    std::string body = "1 12\n";
    for (int r = 0; r < 24; ++r) {
        for (int c = 0; c < 16; ++c) body += std::to_string((r * 7 + c * 3) % 60) + (c == 15 ? "\n" : " ");
    }
    out->push_back(Text(body));
    // A short body with a negative value and values above the grid's 0..59 range, then a seed of a
    // single "0".
    out->push_back(Text("3 10\n-1 51 52 99 123 7\n"));
    out->push_back(Text("0"));
}

// Stage sources: a small playable one, and the same cut short, with an
// unknown character, without its key.
void StageSources(std::vector<FuzzBytes>* out) {
    std::string head = "# a stage\nStageKind 1\nGroundRow 1\nlegend ? 10 a coin\nmap\n";
    std::string map;
    // Thirteen empty map lines come before the content line.
    for (int line = 0; line < 13; ++line) map += "\n";
    map += "..........*...?...D\n";
    // Two solid rows, each 320 characters long.
    map += std::string(320, '#') + "\n" + std::string(320, '#') + "\n";
    out->push_back(Text(head + map));
    // The cut falls partway through the map, so the stage file ends early.
    out->push_back(Text(head + map.substr(0, map.size() / 2)));
    std::string odd = head + map;
    // Five from the end is a '#' in the last row, four characters before its newline.
    odd[odd.size() - 5] = '@';
    out->push_back(Text(odd));
    std::string keyless = head + map;
    // The head holds no '*', so find lands on the one in the map's content line.
    keyless[keyless.find('*')] = '.';
    out->push_back(Text(keyless));
}

void Saves(std::vector<FuzzBytes>* out) {
    // The trailing zero byte follows the text inside the seed.
    out->push_back(FuzzBytes{'0', '7', ' ', 0});
    out->push_back(FuzzBytes{'2', '9', ' ', 0});
    // The same kind of text without a trailing zero, then a negative value.
    out->push_back(Text("31 "));
    out->push_back(Text("-5"));
}

// A best-times file of a few stages, one of one stage, an empty one.
void BestTimesFiles(std::vector<FuzzBytes>* out) {
    // One buffer serves all three encodings; EncodeBestTimes returns the number of bytes it wrote,
    // which marks the end of each seed.
    BestTimes t;
    uint8_t bytes[BestTimesMaxBytes];
    // The first seed encodes a BestTimes left at its defaults.
    out->push_back(FuzzBytes(bytes, bytes + EncodeBestTimes(t, bytes)));
    // Changes build on each other: the second seed holds one time and the third holds three,
    // spread over two stages.
    t.frames[0][3] = 1830;
    out->push_back(FuzzBytes(bytes, bytes + EncodeBestTimes(t, bytes)));
    t.frames[0][30] = 9000;
    t.frames[1][10] = 12000;
    out->push_back(FuzzBytes(bytes, bytes + EncodeBestTimes(t, bytes)));
}

// Small movies: a few passes of each kind of read, a checkpoint, the end.
void Movies(std::vector<FuzzBytes>* out) {
    MovieHeader h;
    h.gameVersion = MovieGameVersion();
    h.startArgument = "3";
    h.saveValue = 7;
    h.dataFingerprint = 0x0123456789ABCDEFull;
    std::vector<MoviePassData> passes;
    for (int f = 0; f < 70; ++f) {
        MoviePassData p;
        // Tick values rise by 16 with each pass: 1000 at pass 0 and 2104 at pass 69.
        MovieRead tick{MovieReadTick, 0, 1000 + 16 * f, {}};
        MovieRead escape{MovieReadKey, 1, 0, {}};
        // The key's value is 1 only for passes 20 to 29.
        MovieRead right{MovieReadKey, 205, f >= 20 && f < 30, {}};
        MovieRead pad{MovieReadPad, 1, f == 40 ? 0x10 : 0, {}};
        MovieRead keys{MovieReadKeyboard, 0, 0, {}};
        // Entry 25 alternates between 0 and 1 from pass to pass.
        keys.keys[25] = (uint8_t)(f & 1);
        p.reads = {tick, escape, tick, right};
        // The pad read is added only while the key is up, so passes 20 to 29 leave it out.
        if (!right.value) p.reads.push_back(pad);
        // Passes 0, 10, 20 and so on up to 60 carry a keyboard read, seven passes in all.
        if (f % 10 == 0) p.reads.push_back(keys);
        p.check = (uint8_t)f;
        p.hasCheckpoint = f == 59;
        passes.push_back(p);
    }
    std::string full = MovieEncode(h, passes);
    out->push_back(FuzzBytes(full.begin(), full.end()));
    MoviePassData end;
    end.isEnd = true;
    end.reads = {MovieRead{MovieReadKey, 1, 1, {}}};
    // The second movie keeps passes 0 to 4 and ends with the end pass.
    passes.resize(5);
    passes.push_back(end);
    std::string closed = MovieEncode(h, passes);
    out->push_back(FuzzBytes(closed.begin(), closed.end()));
}

}  // namespace

// Appends to out without clearing it, and a target it does not know adds nothing. "stageload" gets
// both the stage bodies and the stage sources.
void FuzzOtherSeeds(const char* target, std::vector<FuzzBytes>* out) {
    std::string t = target;
    if (t == "archive" || t == "packreader") Archives(out);
    if (t == "decompress") Compressed(out);
    if (t == "stage" || t == "stagestream" || t == "stageload") Stages(out);
    if (t == "stageload") StageSources(out);
    if (t == "save") Saves(out);
    if (t == "movie") Movies(out);
    if (t == "besttimes") BestTimesFiles(out);
}
