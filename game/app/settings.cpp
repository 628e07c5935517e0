/*
 * Reads the player's settings file into CurrentSettings and writes changes back while keeping the
 * player's own lines and comments. ApplySettingsFile, reached through ApplySettingsAtStart, opens
 * a session: it reads the file, parses it over the defaults, applies the result and, only when the
 * file was read or is missing, installs WriteChangesNow as SettingsChangedHook. Each write goes
 * through SettingsTextFor, which compares every setting row's written value before and after and
 * rewrites only the changed lines through ChangeLines, then through WriteSettingsFile.
 * SaveSettingsAtEnd adds the window's mode and size; KeepSettingsInMemory and UseSettingsFromText
 * stop all writing for the rest of the session.
 */
#include "game/app/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/engine.h"
#include "game/core/assets.h"
#include "game/core/regular_file.h"
#include "game/core/settings_table.h"
#include "game/core/whole_file.h"

namespace {

// The cast to unsigned char keeps tolower defined for bytes above 127.
char LowerChar(char c) { return (char)std::tolower((unsigned char)c); }

// Lengths first, then byte by byte with case ignored, so "Esc" matches "esc".
bool SameName(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (LowerChar(a[i]) != LowerChar(b[i])) return false;
    return true;
}

std::string Lower(std::string s) {
    for (char& c : s) c = LowerChar(c);
    return s;
}

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace((unsigned char)s[a])) ++a;
    while (b > a && std::isspace((unsigned char)s[b - 1])) --b;
    return s.substr(a, b - a);
}

// Whole decimal number in [low, high]; false for anything else.
bool ParseInt(const std::string& text, int low, int high, int* out) {
    // At most nine digits, so v * 10 + 9 never overflows an int. Signs, blanks and empty text are
    // refused; "08" with a range of 1 to 10 gives 8.
    if (text.empty() || text.size() > 9) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) return false;
    *out = v;
    return true;
}

// Case is ignored: "Yes", "ON" and "1" all give 1.
bool ParseFlag(const std::string& text, int* out) {
    std::string v = Lower(text);
    if (v == "yes" || v == "true" || v == "on" || v == "1") return *out = 1, true;
    if (v == "no" || v == "false" || v == "off" || v == "0") return *out = 0, true;
    return false;
}

// "WIDTHxHEIGHT", each in [low, high].
bool ParseSize(const std::string& text, int low, int high, int* w, int* h) {
    // Lower keeps every position, so the index of the first x or X splits the original text; "1280
    // X 720" gives 1280 and 720.
    size_t x = Lower(text).find('x');
    if (x == std::string::npos) return false;
    return ParseInt(Trim(text.substr(0, x)), low, high, w) && ParseInt(Trim(text.substr(x + 1)), low, high, h);
}

// A line split into what comes before its value, the value, and its
// comment with the blanks before it.
struct LineParts {
    bool setting = false;
    std::string name;    // lower case
    std::string value;   // trimmed
    std::string head;    // the line up to and including '='
    std::string comment; // "  # ..." or ""
};

// Only an '=' before any '#' makes a setting. "Scale = 3  # big" gives name "scale", value "3",
// head "Scale =" and comment "  # big"; "# a = b" is no setting.
LineParts SplitLine(const std::string& line) {
    LineParts p;
    size_t hash = line.find('#');
    size_t end = hash == std::string::npos ? line.size() : hash;
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq >= end) return p;
    p.setting = true;
    p.name = Lower(Trim(line.substr(0, eq)));
    p.value = Trim(line.substr(eq + 1, end - eq - 1));
    p.head = line.substr(0, eq + 1);
    if (hash != std::string::npos) p.comment = "  " + line.substr(hash);
    return p;
}

// A final newline starts no empty line and each "\r" before a newline is dropped; "a\r\n\nb" gives
// "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
        lines.emplace_back(text, start, stop - start);
        start = end + 1;
    }
    return lines;
}

std::string Quoted(const std::string& text) { return "\"" + PrintableText(text) + "\""; }

// A list of names ("Z Space", "X, C"), one pass over the text. Each word
// goes through find (0: unknown); at most LatchMaxKeys are taken.
template <typename Find>
bool ParseNameList(const std::string& value, const std::string& setting, Find find, bool keys, int* out, int* count,
                   std::string* why) {
    // Commas and blanks both separate words. Escape is refused before lookup, and the count is
    // checked before each write, so out never gets more than LatchMaxKeys entries; *count is set
    // only on success.
    int n = 0;
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ',' || std::isspace((unsigned char)value[i]))) ++i;
        size_t start = i;
        while (i < value.size() && value[i] != ',' && !std::isspace((unsigned char)value[i])) ++i;
        if (i == start) break;
        std::string part(value, start, i - start);
        if (keys && (SameName(part, "escape") || SameName(part, "esc"))) {
            *why = "Escape always quits the game and cannot be bound";
            return false;
        }
        int code = find(part);
        if (code == 0) {
            *why = std::string(keys ? "unknown key " : "unknown pad button ") + Quoted(part);
            return false;
        }
        if (n >= LatchMaxKeys) {
            *why = "at most " + std::to_string(LatchMaxKeys) + (keys ? " keys for " : " buttons for ") + setting;
            return false;
        }
        out[n++] = code;
    }
    if (n == 0) {
        *why = std::string(keys ? "no key named for " : "no pad button named for ") + setting;
        return false;
    }
    *count = n;
    return true;
}

// "quit or pause", "a, b or c".
std::string WordList(const SettingRow& row) {
    // Three words give "a, b or c"; one word is returned alone.
    std::string t;
    for (int i = 0; i < row.wordCount; ++i) {
        if (i) t += i + 1 == row.wordCount ? " or " : ", ";
        t += row.words[i];
    }
    return t;
}

// Reads a value of the row into s; false with the reason.
bool ReadValue(const SettingRow& row, const std::string& value, PlayerSettings* s, std::string* why) {
    // Key and pad lists are parsed into local arrays first, so a bad list leaves the earlier
    // binding in s. Failures of the other kinds fall to the end, where the rejected value is
    // added: "... from 1 to 8, not \"x\"".
    const std::string name = row.name;
    switch (row.kind) {
    case SettingKeys: {
        int codes[LatchMaxKeys], n = 0;
        auto find = [](const std::string& k) { return KeyCodeFromName(k.c_str()); };
        if (!ParseNameList(value, name, find, true, codes, &n, why)) return false;
        for (int k = 0; k < n; ++k) s->keys.codes[row.action][k] = codes[k];
        s->keys.count[row.action] = n;
        return true;
    }
    case SettingPadButtons: {
        int bits[LatchMaxKeys], n = 0;
        auto find = [](const std::string& b) { return PadBitFromName(b.c_str()); };
        if (!ParseNameList(value, name, find, false, bits, &n, why)) return false;
        // Cleared, then each named bit ORed in, so a button named twice counts once.
        s->keys.padBits[row.action] = 0;
        for (int k = 0; k < n; ++k) s->keys.padBits[row.action] |= bits[k];
        return true;
    }
    case SettingNumber:
        if (ParseInt(value, row.low, row.high, &(s->*row.field))) return true;
        *why = name + " is a whole number from " + std::to_string(row.low) + " to " + std::to_string(row.high);
        break;
    case SettingFlag:
        if (ParseFlag(value, &(s->*row.field))) return true;
        *why = name + " is yes or no";
        break;
    case SettingChoice:
        for (int i = 0; i < row.wordCount; ++i)
            if (SameName(value, row.words[i])) return s->*row.field = i, true;
        *why = name + " is " + WordList(row);
        break;
    case SettingWindowSize: {
        int w = 0, h = 0;
        if (ParseSize(value, row.low, row.high, &w, &h)) return s->*row.field = w, s->*row.height = h, true;
        *why = name + " is WIDTHxHEIGHT, each " + std::to_string(row.low) + " to " + std::to_string(row.high);
        break;
    }
    }
    *why += ", not " + Quoted(value);
    return false;
}

// Reads one "name = value" setting into s; false with the reason.
bool ReadSetting(const std::string& name, const std::string& value, PlayerSettings* s, std::string* why) {
    const SettingRow* row = FindSettingRow(name.c_str());
    if (row) return ReadValue(*row, value, s, why);
    *why = "unknown setting " + Quoted(name);
    return false;
}

// The value the game writes for a setting ("" for a window line that is
// not wanted).
std::string ValueText(const PlayerSettings& s, const SettingRow& row) {
    // The text written back for a row. Keys are joined by blanks, which ParseNameList splits on
    // again, so reading this text gives the same binding back. A window size of 0 gives "", which
    // ChangeLines treats as removing the line.
    std::string t;
    switch (row.kind) {
    case SettingKeys:
        for (int k = 0; k < s.keys.count[row.action] && k < LatchMaxKeys; ++k) {
            if (k) t += ' ';
            t += KeyNameFromCode(s.keys.codes[row.action][k]);
        }
        return t;
    case SettingPadButtons:
        // Pad bits are written in ascending order from 0x10 up to 0x8000000; a bit without a name
        // is left out.
        for (int bit = 0x10; bit < 0x10000000; bit <<= 1) {
            if (!(s.keys.padBits[row.action] & bit) || !PadNameFromBit(bit)[0]) continue;
            if (!t.empty()) t += ' ';
            t += PadNameFromBit(bit);
        }
        return t;
    case SettingNumber: return std::to_string(s.*row.field);
    case SettingFlag: return s.*row.field ? "yes" : "no";
    case SettingChoice: return SettingWord(row, s.*row.field);
    case SettingWindowSize:
        return s.*row.field > 0 ? std::to_string(s.*row.field) + "x" + std::to_string(s.*row.height) : "";
    }
    return t;
}

struct LineChange {
    std::string name;
    std::string value;  // "" removes the setting's lines (their comments stay)
};

// Every line of a changed setting gets the new value in place, its comment
// kept; settings without a line are added at the end.
std::string ChangeLines(const std::string& text, const std::vector<LineChange>& changes) {
    // Each setting line is matched against the changes by name, and every matching line is
    // rewritten, so duplicated lines all get the new value. "Scale=2 # x" changed to 3 becomes
    // "Scale= 3  # x"; an empty value keeps only "# x". Changes matching no line are appended in
    // their order.
    std::vector<char> written(changes.size(), 0);
    std::string out;
    out.reserve(text.size() + 64);
    for (const std::string& line : Lines(text)) {
        LineParts p = SplitLine(line);
        size_t c = 0;
        while (p.setting && c < changes.size() && changes[c].name != p.name) ++c;
        if (!p.setting || c == changes.size()) {
            out += line + "\n";
            continue;
        }
        written[c] = 1;
        if (!changes[c].value.empty()) {
            out += p.head + " " + changes[c].value + p.comment + "\n";
        } else if (!p.comment.empty()) {
            out += p.comment.substr(2) + "\n";
        }
    }
    for (size_t c = 0; c < changes.size(); ++c)
        if (!written[c] && !changes[c].value.empty()) out += changes[c].name + " = " + changes[c].value + "\n";
    return out;
}

// "" when there is no configuration folder; ApplySettingsFile then uses the defaults and writes
// nothing.
std::string SettingsPath() {
    char folder[4096];
    if (GetUserFolder(UserFolderConfig, folder, sizeof folder) != 0) return "";
    return std::string(folder) + "/quellbore.ini";
}

// "/a/b" gives "/a", "/b" gives "/" and "b" gives ".".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The one settings session. While text is "", the default settings text serves as the base of each
// write.
struct Session {
    bool writes = false;  // changes go to the file
    std::string path;
    std::string text;     // the file as it is now ("" when there is none yet)
};
Session g_Session;

void Warn(const std::string& what) { std::fprintf(stderr, "quellbore: %s\n", what.c_str()); }

// Writes the settings in force into the file, keeping the player's lines.
void WriteChanges(const std::string& base) {
    std::string text = SettingsTextFor(base, CurrentSettings);
    // An empty text always writes, so a missing file gets created the first time.
    if (!g_Session.text.empty() && text == g_Session.text) return;
    std::string why;
    if (!WriteSettingsFile(g_Session.path, text, &why)) {
        Warn("the settings could not be saved to " + PrintableText(g_Session.path, 4096) + " (" + why + ")");
        WriteLogLine(("the settings could not be saved: " + why).c_str());
        return;
    }
    // Kept only after a successful write, so the next comparison is made against what the file now
    // holds.
    g_Session.text = text;
}

void WriteChangesNow() {
    if (!g_Session.writes) return;
    // An allocation failure loses only this save; nothing is thrown back to the code that changed
    // the setting.
    try {
        WriteChanges(g_Session.text.empty() ? DefaultSettingsText() : g_Session.text);
    } catch (const std::bad_alloc&) {
        Warn("out of memory: the settings changed in the game were not saved");
    }
}

bool ApplySettingsFile(const char* chosen) {
    // Reset first, so no return path leaves a hook that writes for an earlier session.
    g_Session = Session{};
    SettingsChangedHook = nullptr;
    std::string path = chosen ? chosen : SettingsPath();
    if (path.empty()) return true;  // no home: the defaults, nothing written
    std::string text;
    SettingsReadResult read = ReadSettingsFile(path, &text);
    const std::string shown = PrintableText(path, 4096);
    if (read == SettingsTooLarge) {
        Warn(shown + " is larger than " + std::to_string(MaxSettingsBytes >> 20) +
             " MiB, so it is not a settings file: the defaults are used and it is never written");
        text.clear();
    } else if (read == SettingsUnreadable) {
        Warn(shown + " cannot be read (" + std::strerror(errno) + "): the defaults are used and it is never written");
        text.clear();
    }
    // A file that was too large or unreadable is never written in this session.
    g_Session.writes = read == SettingsRead || read == SettingsMissing;
    g_Session.path = path;
    g_Session.text = read == SettingsRead ? text : "";
    std::vector<std::string> problems;
    PlayerSettings s = ParseSettings(read == SettingsMissing ? DefaultSettingsText() : text, &problems);
    for (const std::string& p : problems) Warn(shown + ", " + p + " (ignored)");
    CurrentSettings = s;
    ApplyPlayerSettings();
    if (s.fullscreen) ChangeWindowMode(0);
    // An explicit window size overrides the scale: 768x512 gives scales of about 3.002 and 2.002.
    if (s.windowWidth > 0)
        SetWindowScale((s.windowWidth + 0.5) / 256.0, (s.windowHeight + 0.5) / 256.0);
    else if (s.scale != DefaultWindowScale)
        SetWindowScale(s.scale, -1.0);
    if (g_Session.writes) SettingsChangedHook = WriteChangesNow;
    // Extra controller layouts, in SDL's mapping text, beside the settings.
    std::string mappings = FolderOf(path) + "/gamecontrollerdb.txt";
    // The mapping file is passed on only when it opens as a regular file.
    if (std::FILE* f = OpenRegularFileForReading(mappings.c_str())) {
        std::fclose(f);
        SetControllerMappingFile(mappings.c_str());
    }
    return true;
}

}  // namespace

// Control bytes become \xNN, so "a\tb" gives "a\x09b". Copying stops once out holds limit bytes;
// up to four UTF-8 continuation bytes (10xxxxxx) may follow so a character is not split, and "..."
// marks any text left over.
std::string PrintableText(const std::string& text, size_t limit) {
    std::string out;
    size_t i = 0;
    for (; i < text.size() && out.size() < limit; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    // Finish a character cut in the middle, then say that more followed.
    while (i < text.size() && ((unsigned char)text[i] & 0xC0) == 0x80 && out.size() < limit + 4) out += text[i++];
    if (i < text.size()) out += "...";
    return out;
}

PlayerSettings DefaultSettings() { return DefaultPlayerSettings(); }

PlayerSettings ParseSettings(const std::string& text, std::vector<std::string>* problems) {
    PlayerSettings s = DefaultSettings();
    std::vector<std::string> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        auto problem = [&](const std::string& why) {
            if (problems) problems->push_back("line " + std::to_string(i + 1) + ": " + why);
        };
        const std::string& line = lines[i];
        size_t hash = line.find('#');
        std::string body = Trim(hash == std::string::npos ? line : line.substr(0, hash));
        if (body.empty() || body[0] == ';' || (body.front() == '[' && body.back() == ']')) continue;
        LineParts p = SplitLine(line);
        if (!p.setting) {
            problem("expected \"name = value\"");
            continue;
        }
        std::string why;
        if (!ReadSetting(p.name, p.value, &s, &why)) problem(why);
    }
    return s;
}

// A row whose default value is "" gets only its comment line.
std::string DefaultSettingsText() {
    PlayerSettings d = DefaultSettings();
    std::string t = "# Quellbore settings. Lines are \"name = value\"; '#' starts a comment.\n";
    for (int i = 0; i < SettingRowCount; ++i) {
        const SettingRow& row = SettingRows[i];
        if (row.comment[0]) t += std::string("# ") + row.comment + "\n";
        std::string value = ValueText(d, row);
        if (!value.empty()) t += std::string(row.name) + " = " + value + "\n";
    }
    return t;
}

std::string UpdateSettingsText(const std::string& text, int fullscreen, int windowWidth, int windowHeight) {
    PlayerSettings s = ParseSettings(text, nullptr);
    // A square window of 256 times the scale (768x768 at scale 3) removes the window line; any
    // other size writes it as "WxH".
    bool plainScale = windowWidth == windowHeight && windowWidth == 256 * s.scale;
    std::string size = std::to_string(windowWidth) + "x" + std::to_string(windowHeight);
    return ChangeLines(text, {{"fullscreen", fullscreen ? "yes" : "no"}, {"window", plainScale ? "" : size}});
}

std::string SettingsTextFor(const std::string& text, const PlayerSettings& now) {
    PlayerSettings before = ParseSettings(text, nullptr);
    std::vector<LineChange> changes;
    for (int i = 0; i < SettingRowCount; ++i) {
        std::string value = ValueText(now, SettingRows[i]);
        if (value != ValueText(before, SettingRows[i])) changes.push_back({SettingRows[i].name, value});
    }
    // With no change the text is returned untouched, byte for byte.
    return changes.empty() ? text : ChangeLines(text, changes);
}

// Reads until the text passes MaxSettingsBytes. errno is saved before fclose and restored on a
// read error, because ApplySettingsFile reports it with strerror.
SettingsReadResult ReadSettingsFile(const std::string& path, std::string* text) {
    text->clear();
    std::FILE* f = OpenRegularFileForReading(path.c_str());
    if (!f) return errno == ENOENT ? SettingsMissing : SettingsUnreadable;
    // One byte past the limit tells a file that is too large.
    char chunk[4096];
    size_t n;
    while (text->size() <= MaxSettingsBytes && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text->append(chunk, n);
    bool failed = std::ferror(f) != 0;
    int error = errno;
    std::fclose(f);
    if (text->size() > MaxSettingsBytes) {
        text->clear();
        return SettingsTooLarge;
    }
    if (failed) {
        errno = error;
        text->clear();
        return SettingsUnreadable;
    }
    return SettingsRead;
}

// An existing file keeps its permission bits; a new one gets 0644. Anything that exists but is not
// a regular file is refused.
bool WriteSettingsFile(const std::string& path, const std::string& text, std::string* why) {
    struct stat old;
    unsigned mode = 0644;
    if (stat(path.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) {
            *why = "it is not a regular file";
            return false;
        }
        mode = old.st_mode & 0777;
    }
    WholeFileResult r = WriteWholeFile(path.c_str(), ".new", text.data(), text.size(), mode);
    // Something at the usual temporary name that cannot be removed (a
    // directory) is stepped around with a name of this process.
    if (!r.ok && r.failed == WholeFileRemoveOldTemporary) {
        std::string suffix = ".new." + std::to_string((int)getpid());
        r = WriteWholeFile(path.c_str(), suffix.c_str(), text.data(), text.size(), mode);
    }
    if (!r.ok) {
        *why = std::string(r.step) + ": " + std::strerror(r.error);
        return false;
    }
    return true;
}

// After an allocation failure the session is reset, so nothing is written later.
bool ApplySettingsAtStart(const char* path) {
    try {
        return ApplySettingsFile(path);
    } catch (const std::bad_alloc&) {
        g_Session = Session{};
        SettingsChangedHook = nullptr;
        std::fprintf(stderr, "quellbore: out of memory while reading the settings; the game cannot start "
                             "(the save and the settings are untouched)\n");
        return false;
    }
}

void UseDefaultSettings() {
    g_Session = Session{};
    SettingsChangedHook = nullptr;
    CurrentSettings = DefaultSettings();
    ApplyPlayerSettings();
}

void KeepSettingsInMemory() {
    g_Session.writes = false;
    SettingsChangedHook = nullptr;
}

// Skipped when the window's size cannot be had. Window mode 0 is written as fullscreen, matching
// ChangeWindowMode(0) at start.
void SaveSettingsAtEnd() {
    if (!g_Session.writes) return;
    int w = 0, h = 0;
    if (GetWindowClientSize(&w, &h) != 0) return;
    try {
        std::string base = g_Session.text.empty() ? DefaultSettingsText() : g_Session.text;
        std::string text = UpdateSettingsText(SettingsTextFor(base, CurrentSettings), GetWindowMode() == 0 ? 1 : 0, w, h);
        if (!g_Session.text.empty() && text == g_Session.text) return;
        std::string why;
        if (!WriteSettingsFile(g_Session.path, text, &why))
            Warn("the settings could not be saved to " + PrintableText(g_Session.path, 4096) + " (" + why + ")");
    } catch (const std::bad_alloc&) {
        Warn("out of memory: the window's size was not saved");
    }
}

// Lists, as "name = value" lines, only the rows whose value differs from the defaults, after the
// window's fields are set to off, the default scale and no size.
std::string SettingsLines(const PlayerSettings& s) {
    PlayerSettings plain = s;
    plain.fullscreen = 0;
    plain.scale = DefaultWindowScale;
    plain.windowWidth = plain.windowHeight = 0;
    return SettingsTextFor("", plain);
}

void UseSettingsFromText(const std::string& text) {
    // Writing stops first, so these settings never reach the file; the window's fields stay as
    // they are now.
    KeepSettingsInMemory();
    PlayerSettings s = ParseSettings(text, nullptr);
    s.fullscreen = CurrentSettings.fullscreen;
    s.scale = CurrentSettings.scale;
    s.windowWidth = CurrentSettings.windowWidth;
    s.windowHeight = CurrentSettings.windowHeight;
    CurrentSettings = s;
    ApplyPlayerSettings();
}

bool RunAheadChosen() { return CurrentSettings.runAhead != 0; }
