/*
 * Turns a player's stage file into a linted StageSource. ReadStageBytes takes a regular file's
 * bytes, and LoadStageText refuses oversized or non-text bytes. It then parses them as a compiled
 * stage (name ending in .dat) or as a source, and runs LintStageFaults. Each refusal reads
 * "name:line:column: what", and FaultPlace maps lint faults back to a line and column of whichever
 * form was read. *out is written only when parsing and linting both pass.
 */
#include "game/world/stage_load.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/regular_file.h"
#include "game/world/stage_lint.h"

namespace {

constexpr int CompiledHeaderLines = 2;  // StageKind, GroundRow, then a line per strip
constexpr int ValueMin = -9;
constexpr int ValueMax = 99;

std::string Place(const std::string& name, int line, int column) {
    return name + ":" + std::to_string(line < 1 ? 1 : line) + ":" + std::to_string(column < 1 ? 1 : column) + ": ";
}

bool IsCompiledName(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0;
}

// A control byte other than tab, carriage return and newline: not text.
bool RefuseBinary(const std::string& name, const std::string& bytes, std::string* message) {
    int line = 1, column = 1;
    for (unsigned char b : bytes) {
        if (b == '\n') {
            ++line;
            column = 1;
            continue;
        }
        if ((b < 0x20 && b != '\t' && b != '\r') || b == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", b);
            *message = Place(name, line, column) + "byte " + hex + " is not text: not a stage file";
            return true;
        }
        ++column;
    }
    return false;
}

// Compiled stage: two header values, then GridRows lines of GridCells
// values, each line bottom cell first. Every value a whole number in range.
struct Tokens {
    const std::string& text;
    size_t at = 0;
    int line = 1, column = 1;
    void SkipSpace() {
        while (at < text.size() && std::strchr(" \t\r\n", text[at])) {
            if (text[at] == '\n') {
                ++line;
                // Set to 0 so that the increment below puts the next line's first byte at column
                // 1.
                column = 0;
            }
            ++at;
            ++column;
        }
    }
};

bool NextValue(const std::string& name, Tokens* t, int* value, std::string* message) {
    t->SkipSpace();
    const int line = t->line, column = t->column;
    if (t->at >= t->text.size()) {
        *message = Place(name, line, column) + "the stage file ends early: it needs 2 header values and " +
                   std::to_string(GridRows) + " lines of " + std::to_string(GridCells) + " values";
        return false;
    }
    std::string word;
    while (t->at < t->text.size() && !std::strchr(" \t\r\n", t->text[t->at]) && word.size() < 8) {
        word += t->text[t->at++];
        ++t->column;
    }
    char* end = nullptr;
    // The whole word must be the number. "123" is refused as out of range here, where the game's
    // reader takes it as 12 then 3, and "1x" fails the end check.
    const long v = std::strtol(word.c_str(), &end, 10);
    if (*end != '\0' || v < ValueMin || v > ValueMax) {
        *message = Place(name, line, column) + "'" + word + "' is not a value from -9 to 99";
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

bool ParseCompiled(const std::string& name, const std::string& text, StageSource* s, std::string* message) {
    Tokens t{text};
    if (!NextValue(name, &t, &s->stageKind, message) || !NextValue(name, &t, &s->groundRow, message)) return false;
    s->kindLine = 1;
    s->groundLine = 2;
    s->mapLine = CompiledHeaderLines + 1;
    // The file lists the bottom cell first, so position p of a strip is cell 15 - p.
    for (int r = 0; r < GridRows; ++r)
        for (int p = 0; p < GridCells; ++p)
            if (!NextValue(name, &t, &s->values[r][GridCells - 1 - p], message)) return false;
    t.SkipSpace();
    // Anything but white space after the 5120th body value is refused.
    if (t.at < text.size()) {
        *message = Place(name, t.line, t.column) + "more than " + std::to_string(GridRows) + " strips";
        return false;
    }
    return true;
}

// Where a lint fault lies in the file it came from.
void FaultPlace(const StageSource& s, bool compiled, const StageFault& f, int* line, int* column) {
    *column = 1;
    switch (f.place) {
        case StagePlace::KindLine: *line = s.kindLine; return;
        case StagePlace::GroundLine: *line = s.groundLine; return;
        // Whole-stage faults point at the line before the map: the "map" line of a source, or the
        // GroundRow line of a compiled file.
        case StagePlace::Map: *line = s.mapLine > 1 ? s.mapLine - 1 : 1; return;
        case StagePlace::Cell: break;
    }
    // A compiled line is one strip, bottom cell first, so cell 15 is column 1, and this column
    // counts values, not characters. A source line is one cell, with one character per strip.
    if (compiled) {
        *line = s.mapLine + f.strip;
        *column = GridCells - f.cell;  // the value's place on its line
    } else {
        *line = s.mapLine + f.cell;
        *column = f.strip + 1;
    }
}

}  // namespace

bool LoadStageText(const std::string& name, const std::string& bytes, StageSource* out, std::string* message) {
    if (bytes.size() > StageLoadMaxBytes) {
        *message = name + ": too large for a stage (over " + std::to_string(StageLoadMaxBytes / 1024) + " KB)";
        return false;
    }
    if (RefuseBinary(name, bytes, message)) return false;
    static StageSource s;  // 20 KB: kept off the stack
    const bool compiled = IsCompiledName(name);
    if (compiled) {
        s = StageSource{};
        if (!ParseCompiled(name, bytes, &s, message)) return false;
    } else {
        StageSourceFault fault;
        if (!ParseStageSource(bytes, &s, &fault)) {
            *message = Place(name, fault.line, fault.column) + fault.what;
            return false;
        }
    }
    std::vector<StageFault> faults;
    // Every fault is listed, one per line, and nothing is copied to *out.
    if (LintStageFaults(s, &faults) > 0) {
        message->clear();
        for (const StageFault& f : faults) {
            int line = 1, column = 1;
            FaultPlace(s, compiled, f, &line, &column);
            *message += (message->empty() ? "" : "\n") + Place(name, line, column) + f.what;
        }
        return false;
    }
    *out = s;
    return true;
}

bool ReadStageBytes(const std::string& path, std::string* bytes, std::string* message) {
    std::FILE* f = OpenRegularFileForReading(path.c_str());
    if (!f) {
        *message = path + ": " + (errno == EINVAL ? "not a regular file" : std::strerror(errno));
        return false;
    }
    bytes->clear();
    char chunk[4096];
    // The loop stops once more than StageLoadMaxBytes are held, so at most one chunk past the
    // limit is read, and LoadStageText then refuses the bytes as too large.
    size_t n = 0;
    while (bytes->size() <= StageLoadMaxBytes && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->append(chunk, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *message = path + ": could not be read";
        return false;
    }
    return true;
}

bool LoadStageFile(const std::string& path, StageSource* out, std::string* message) {
    std::string bytes;
    return ReadStageBytes(path, &bytes, message) && LoadStageText(path, bytes, out, message);
}
