#include "game/world/stage_lint.h"

namespace {

constexpr int StageKindCount = 5;
constexpr int GroundStyleCount = 10;  // rows of the ground picture
constexpr int DoorValue = 49;
constexpr int LooseKeyValue = 11;
constexpr int KeyBlockValue = 4;
constexpr int ExtraBossValue = 98;
constexpr int LastBossValue = 99;

bool Solid(const StageSource& s, int r, int c) {
    if (r < 0 || r >= GridRows || c < 0 || c >= GridCells) return false;
    return s.values[r][c] >= 1 && s.values[r][c] <= 5;
}

// Horizontal distance of a jump at top speed with the button held, from
// take-off to landing at the same height, by the player's own rules.
double LongestJump() {
    double y = 0.0, vy = -4.9, x = 0.0;
    bool rising = true;
    for (int f = 0; f < 200; ++f) {
        const double g = (rising && vy < 0) ? 0.2 : 0.55;
        if (vy >= 0) rising = false;
        vy += g;
        if (vy > 2.5) vy = 2.5;
        y += vy;
        x += 1.3;
        if (y >= 0) break;
    }
    return x;
}

struct Faults {
    std::vector<StageFault>* out;
    int count = 0;
    void Add(StagePlace place, int strip, int cell, const std::string& what) {
        out->push_back(StageFault{place, strip, cell, what});
        ++count;
    }
};

// A key before the door (left of it) that the player can reach.
bool KeyBeforeDoor(const StageSource& s, int doorRow) {
    for (int r = 0; r < doorRow; ++r) {
        for (int c = 0; c < GridCells; ++c) {
            const int v = s.values[r][c];
            if (v != LooseKeyValue && v != KeyBlockValue) continue;
            // a key in a block is reached through the block; a loose key
            // must not be walled in on all four sides
            if (v == LooseKeyValue && Solid(s, r - 1, c) && Solid(s, r + 1, c) && Solid(s, r, c - 1) && Solid(s, r, c + 1)) continue;
            return true;
        }
    }
    return false;
}

void LintDoorsAndBosses(const StageSource& s, Faults* f) {
    int doors = 0, doorRow = -1, doorCell = -1, bosses = 0;
    for (int r = 0; r < GridRows; ++r) {
        for (int c = 0; c < GridCells; ++c) {
            const int v = s.values[r][c];
            if (v == DoorValue) {
                ++doors;
                doorRow = r;
                doorCell = c;
            }
            if (v == ExtraBossValue || v == LastBossValue) {
                ++bosses;
                // the boss box: 48 x 48 (last) or 64 x 64 (extra) above its cell
                if (v == LastBossValue && r < 1) f->Add(StagePlace::Cell, r, c, "last-stage boss too close to the left end");
            }
        }
    }
    const StagePlace doorPlace = doors > 0 ? StagePlace::Cell : StagePlace::Map;
    if (bosses == 0 && doors != 1) f->Add(doorPlace, doorRow, doorCell, "a normal stage needs exactly one door, found " + std::to_string(doors));
    if (bosses > 0 && doors > 1) f->Add(doorPlace, doorRow, doorCell, "more than one door");
    if (bosses > 1) f->Add(StagePlace::Map, 0, 0, "more than one boss code");
    if (Solid(s, 1, 1) || Solid(s, 1, 2)) f->Add(StagePlace::Cell, 1, 1, "the player's start (row 1, cell 1) is inside a solid cell");
    if (doors != 1) return;
    if (Solid(s, doorRow, doorCell) || Solid(s, doorRow, doorCell - 1)) f->Add(StagePlace::Cell, doorRow, doorCell, "the door is inside a solid cell");
    if (!Solid(s, doorRow, doorCell + 1) && doorCell + 1 < GridCells) f->Add(StagePlace::Cell, doorRow, doorCell, "the door stands on nothing");
    if (!KeyBeforeDoor(s, doorRow)) f->Add(StagePlace::Cell, doorRow, doorCell, "no reachable key before the door");
}

// Runs of strips with nothing to stand on.
void LintPits(const StageSource& s, Faults* f) {
    const double jump = LongestJump();
    int run = 0;
    for (int r = 0; r <= GridRows; ++r) {
        if (r < GridRows && PitStrip(s, r)) {
            ++run;
            continue;
        }
        // from the left edge (left foot over ground) to the right foot landing
        if (run > 0 && r < GridRows && 16.0 * run - 10.0 > jump)
            f->Add(StagePlace::Cell, r - run, GridCells - 1,
                   "pit of " + std::to_string(run) + " strips at row " + std::to_string(r - run) + " is wider than the longest jump");
        run = 0;
    }
}

}  // namespace

int LintStageFaults(const StageSource& s, std::vector<StageFault>* out) {
    Faults f{out};
    if (s.stageKind < 0 || s.stageKind >= StageKindCount)
        f.Add(StagePlace::KindLine, 0, 0, "StageKind " + std::to_string(s.stageKind) + " is outside 0.." + std::to_string(StageKindCount - 1));
    if (s.groundRow < 0 || s.groundRow >= GroundStyleCount)
        f.Add(StagePlace::GroundLine, 0, 0, "GroundRow " + std::to_string(s.groundRow) + " is outside 0..9");
    LintDoorsAndBosses(s, &f);
    LintPits(s, &f);
    return f.count;
}
