/*
 * Scans a folder for stage files, loads each one once into a file-local list, and serves them by
 * index. LoadMyStages clears the list, gathers up to MyStagesScanMax directory entries, sorts the
 * stage names and keeps the first MyStagesMax. It then loads each one through LoadOne, which
 * converts it to the stage file form or records a fault. ReadMyStage later feeds that stored text
 * to ReadStageFromText, so the folder is not read again after loading.
 */
#include "game/world/my_stages.h"

#include <dirent.h>

#include <algorithm>
#include <vector>

#include "game/world/player_stage.h"
#include "game/world/stage_load.h"
#include "game/world/stage_source.h"

namespace {

// Replaced whole by each LoadMyStages, so pointers from MyStageAt last only until the next load or
// clear.
std::vector<MyStage> g_Stages;

bool EndsWith(const std::string& name, const char* ending) {
    const std::string e(ending);
    // The strict greater-than means a name needs at least one character before its ending.
    return name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
}

// Sources and stage files; hidden files (an editor's swap file) are not stages.
bool IsStageName(const std::string& name) {
    return !name.empty() && name[0] != '.' && (EndsWith(name, ".txt") || EndsWith(name, ".dat"));
}

// The stage names in the folder in byte order, at most MyStagesScanMax looked at.
std::vector<std::string> StageNames(const std::string& folder, bool* scanCut) {
    std::vector<std::string> names;
    *scanCut = false;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    int seen = 0;
    while (const dirent* entry = readdir(dir)) {
        // Every entry counts, including "." and ".." and names that are not stages, so the cap
        // bounds the scan rather than the number of stages.
        if (++seen > MyStagesScanMax) {
            *scanCut = true;
            break;
        }
        if (IsStageName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    // readdir gives no fixed order, so sorting makes the list, and which stages the cap keeps, the
    // same on each start.
    std::sort(names.begin(), names.end());
    return names;
}

MyStage LoadOne(const std::string& folder, const std::string& file) {
    MyStage stage;
    stage.file = file;
    std::string bytes, message;
    static StageSource source;  // 20 KB: kept off the stack
    const std::string path = folder + "/" + file;
    if (!ReadStageBytes(path, &bytes, &message)) {
        stage.fault = file + message.substr(path.size());  // "file: why"
    } else {
        // Titles come only from text sources, and only from the first StageLoadMaxBytes bytes.
        if (!EndsWith(file, ".dat")) stage.title = StageTitleFromText(bytes.substr(0, StageLoadMaxBytes));
        if (LoadStageText(file, bytes, &source, &message)) stage.fileText = StageFileText(source);
        else stage.fault = message;
    }
    // Dropping four characters removes ".txt" or ".dat": "cave.txt" becomes "cave".
    if (stage.title.empty()) stage.title = file.substr(0, file.size() - 4);
    return stage;
}

}  // namespace

std::string StageTitleFromText(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t p = text.find_first_not_of(" \t\r", at);
        // find_first_not_of may return npos or a position on a later line; p < end keeps the test
        // on this line.
        if (p < end && text[p] == '#') {
            std::string title;
            size_t k = p + 1;
            while (k < end && (text[k] == ' ' || text[k] == '\t')) ++k;
            // The cap counts kept characters, so dropped control bytes do not use it up.
            for (; k < end && title.size() < (size_t)MyStageTitleMax; ++k) {
                const unsigned char c = (unsigned char)text[k];
                if (c >= 0x20 && c < 0x7f) title += (char)c;
            }
            const size_t last = title.find_last_not_of(' ');
            return last == std::string::npos ? "" : title.substr(0, last + 1);
        }
        // Comments come before the map; a header line does not end the search.
        if (p < end && text.compare(p, 3, "map") == 0) return "";
        at = end + 1;
    }
    return "";
}

int LoadMyStages(const std::string& folder, std::string* report) {
    g_Stages.clear();
    bool scanCut = false;
    std::vector<std::string> names = StageNames(folder, &scanCut);
    if (scanCut)
        *report += folder + ": more than " + std::to_string(MyStagesScanMax) + " files; only the first looked at\n";
    // With 130 names, a line is reported and only the first 100 are loaded.
    if ((int)names.size() > MyStagesMax) {
        *report += folder + ": " + std::to_string(names.size()) + " stages; the first " + std::to_string(MyStagesMax) +
                   " in name order are played\n";
        names.resize(MyStagesMax);
    }
    for (const std::string& name : names) {
        g_Stages.push_back(LoadOne(folder, name));
        if (!g_Stages.back().fault.empty()) *report += g_Stages.back().fault + "\n";
    }
    return (int)g_Stages.size();
}

void ClearMyStages() { g_Stages.clear(); }

int MyStageCount() { return (int)g_Stages.size(); }

const MyStage* MyStageAt(int index) {
    if (index < 0 || index >= (int)g_Stages.size()) return nullptr;
    return &g_Stages[index];
}

int ReadMyStage(int index) {
    const MyStage* stage = MyStageAt(index);
    if (!stage || !stage->fault.empty()) {
        ClearStageGrids();
        return -1;
    }
    return ReadStageFromText(stage->fileText);
}
