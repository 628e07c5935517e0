// quellbore-stage solve: searches an input script that clears a stage.
//
//   quellbore-stage solve NAME --data DIR --offset F [--extra] [--index N]
//                         [--beam B] [--frames MAX] [--rand STATE] --out FILE
//   quellbore-stage solve --stage FILE --data DIR --offset F --out FILE
//
// --stage solves a stage of the player's own (a source or a stage file) as
// the game's --stage plays it.
//
// Plays the game's own frame step (StepFrame: the gameplay scene) on the
// headless engine with drawing clipped away, from the game's own stage
// entry, and beam-searches sequences of short macro actions (runs, jumps
// of several heights, waits, drill throws), keeping the furthest living
// states. Copies of the game's state (the records run-ahead copies) make
// branching cheap.
// The found inputs are written as an input script whose first play frame is
// the runner's frame F (the frame after the gameplay scene was entered).
// --rand gives the random generator's state at that moment when earlier
// play has drawn from it (default: its state at program start).
// SOLVE_TRACE=1 prints the best state of every search step, SOLVE_DUMP=1
// the player's position in every frame of the found play.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "engine/platform/headless/headless.h"
#include "game/actors/actors.h"
#include "game/scenes/game_state_walk.h"
#include "game/scenes/scenes.h"
#include "game/core/game_state.h"
#include "game/core/input_latch.h"
#include "game/world/field.h"
#include "game/actors/player.h"
#include "game/world/player_stage.h"
#include "game/world/stage_file.h"
#include "stage_commands.h"
#include "stage_sim.h"

namespace {

enum Key { KUp = 1, KDown = 2, KLeft = 4, KRight = 8, KJump = 16, KDrill = 32 };
const char* const KeyNames[] = {"up", "down", "left", "right", "z", "x"};

// The game's whole state (the records run-ahead copies too) and the
// solver's own counters.
struct Snapshot {
    GameStateCopy state;
    int frame;
    int rechargeFrame;
};

int Frame = 0;
int RechargeFrame = -1000;

void Save(Snapshot& s) {
    s.state.Take();
    s.frame = Frame;
    s.rechargeFrame = RechargeFrame;
}

void Load(Snapshot& s) {
    s.state.PutBack();
    Frame = s.frame;
    RechargeFrame = s.rechargeFrame;
}

uint32_t TickAt(int frame) { return HeadlessStartTickMs + static_cast<uint32_t>(frame * 50 / 3); }

// The gameplay scene's stage entry; the frames after it run the scene
// itself, drawing nothing.
void Enter() {
    EnterStage();
    GameState.SceneId = GameState.PrevSceneId = SceneGameplay;
    SetDrawClip(0, 0, 0, 0);
}

// One frame of the game with these keys down.
void Step(int keys) {
    HeadlessSetTickMs(TickAt(Frame));
    const bool down[LatchCount] = {(keys & KUp) != 0,   (keys & KDown) != 0, (keys & KLeft) != 0, (keys & KRight) != 0,
                                   false,               (keys & KJump) != 0, (keys & KDrill) != 0};
    const int chargesBefore = GameState.DrillCharges;
    StepFrame({FrameButtons::Given, down});
    if (chargesBefore == 0 && GameState.DrillCharges == 1) RechargeFrame = Frame;
    ++Frame;
}

struct Macro {
    std::vector<int> keys;
    bool drill = false;
};

// Every macro lasts the same 16 frames, so the states of one search step
// are all at the same moment and compare fairly. A held jump carries over
// from one jump macro to the next (a higher jump); a jump needs a frame
// with the button up before it.
constexpr int MacroFrames = 16;

// keys held through the macro, jump held for its first jumpFrames frames
Macro Hold(int keys, int jumpFrames) {
    Macro mc;
    mc.keys.assign(MacroFrames, keys);
    for (int i = 0; i < jumpFrames && i < MacroFrames; ++i) mc.keys[i] |= KJump;
    return mc;
}

std::vector<Macro> MakeMacros() {
    std::vector<Macro> m;
    auto make = [](int keys, int jumpFrames, int drillFrame, int drillKeys) {
        Macro mc = Hold(keys, jumpFrames);
        if (drillFrame >= 0) {
            // turning to throw backwards: a direction turns the player
            // only once held (its second frame), so it leads the throw
            if (drillKeys & KLeft) {
                for (int i = std::max(0, drillFrame - 2); i <= drillFrame; ++i) mc.keys[i] = (mc.keys[i] & ~KRight) | KLeft;
            }
            mc.keys[drillFrame] |= KDrill | drillKeys;
            mc.drill = true;
        }
        return mc;
    };
    m.push_back(make(KRight, 0, -1, 0));
    m.push_back(make(KRight, MacroFrames, -1, 0));
    m.push_back(make(KRight, 3, -1, 0));
    m.push_back(make(0, 0, -1, 0));
    m.push_back(make(KLeft, 0, -1, 0));
    m.push_back(make(KLeft, MacroFrames, -1, 0));
    m.push_back(make(0, MacroFrames, -1, 0));
    m.push_back(make(KRight, 0, 0, 0));
    m.push_back(make(0, 0, 0, KUp));
    m.push_back(make(0, 0, 0, KDown));
    m.push_back(make(0, MacroFrames, 12, 0));
    m.push_back(make(KRight, MacroFrames, 8, 0));
    m.push_back(make(KLeft, 0, 0, 0));
    // running on while throwing back over the shoulder (a pursuer behind)
    m.push_back(make(KRight, MacroFrames, 5, KLeft));
    m.push_back(make(KRight, MacroFrames, 13, KLeft));
    m.push_back(make(KRight, 0, 8, KLeft));
    // running take-offs later in the step: the widest gaps leave a
    // window of a few frames at the edge
    for (int from : {4, 8, 12}) {
        Macro mc = Hold(KRight, 0);
        for (int i = from; i < MacroFrames; ++i) mc.keys[i] |= KJump;
        m.push_back(mc);
    }
    return m;
}

struct Node {
    int parent;
    int macro;
};

// States of one step that differ in these are kept apart in the beam.
using BeamKey = std::tuple<int, int, int, int, int>;

struct Candidate {
    double score;
    int node;
    std::shared_ptr<Snapshot> snap;
    BeamKey key;
    int column;  // the player's 32-pixel stretch
    double x;
};

double Score() {
    if (GameState.StageCleared) return 1e9;
    double s = Player.x;
    if (GameState.Keys > 0) s += 6000;
    if (TheDoor.active && GameState.Keys > 0) {
        const double slot = TheDoor.x + 8;
        const double d = std::fabs(Player.x - slot);
        s = 20000 + TheDoor.state * 3000 - d * 4;
    }
    if (TheExtraBoss.active) {
        // keep a throw's distance ahead of the runner: too far and the
        // drill leaves the screen before it arrives; any state of the fight
        // ranks above the way to it (x stays under the world's 5120)
        const double gap = Player.x - (TheExtraBoss.x + TheExtraBoss.width);
        s = 10000.0 + 5000.0 * (10 - TheExtraBoss.hp) + (TheExtraBoss.state == 4 ? 100000 : 0) - std::fabs(gap - (TheExtraBoss.hp >= 6 ? 70 : 135)) * 3 + 0.2 * Player.x;
    }
    return s;
}

// ---- the last stage of the normal series --------------------------------
// The boss is beaten by stages of its script, not by distance: ten drill
// hits on the flying form, then outliving the third form until the stage
// timer brings the chaser, then the drill on the floating remnant (kind 99)
// that the chaser leaves. The score ranks states of one moment by the stage
// of the fight reached and, within it, by how well placed they are.

bool IsLastStage() { return GameState.StageIndex == LastNormalStage && !GameState.ExtraMode; }

constexpr int RemnantKind = 99;
constexpr int ShotKind = 30;

// Throws upward need the up key held before the drill key is pressed, so
// the throwing macros hold it from their first frame. Throws come at two
// moments of a macro for a finer aim.
std::vector<Macro> MakeBossMacros() {
    std::vector<Macro> m;
    auto make = [](int keys, int jumpFrames, int drillFrame, int aim) {
        Macro mc = Hold(keys, jumpFrames);
        if (drillFrame >= 0) {
            for (int i = 0; i <= drillFrame; ++i) mc.keys[i] |= aim;
            mc.keys[drillFrame] |= KDrill;
            mc.drill = true;
        }
        return mc;
    };
    for (int walk : {0, static_cast<int>(KRight), static_cast<int>(KLeft)}) {
        m.push_back(make(walk, 0, -1, 0));
        m.push_back(make(walk, MacroFrames, -1, 0));
        m.push_back(make(walk, 0, 1, KUp));
        m.push_back(make(walk, 0, 9, KUp));
    }
    m.push_back(make(KRight, 3, -1, 0));
    m.push_back(make(KLeft, 3, -1, 0));
    // sideways throws at a low pass, facing first (a turn needs a held key)
    m.push_back(make(KRight, 0, 2, 0));
    m.push_back(make(KLeft, 0, 2, 0));
    m.push_back(make(0, MacroFrames, 10, KUp));
    return m;
}

// How far apart two boxes are: the larger of the gaps on the two axes,
// negative when they overlap.
double Gap(double ax, double ay, int aw, int ah, double bx, double by, int bw, int bh) {
    const double gx = std::max(bx - (ax + aw), ax - (bx + bw));
    const double gy = std::max(by - (ay + ah), ay - (by + bh));
    return std::max(gx, gy);
}

// How soon and how surely the shots in flight will pass where the player
// stands: each shot is played forward on its own (straight, accelerating,
// the fall cap on its vertical speed); one that would meet the player's box
// adds more the sooner it would.
double ShotThreat() {
    constexpr int Horizon = 90;
    double threat = 0;
    for (const Enemy& e : EnemyPool) {
        if (!e.active || e.state != 1 || e.kind != ShotKind) continue;
        const double a = e.param / 180.0 * 3.14159265358979323846;
        const double ax = static_cast<float>(std::cos(a) * 0.02), ay = static_cast<float>(std::sin(a) * 0.02);
        double x = e.x, y = e.y, vx = e.vx, vy = e.vy;
        for (int k = 1; k <= Horizon; ++k) {
            vx += ax;
            vy = std::min(vy + ay, 2.5);
            x += vx;
            y += vy;
            if (y > 256) break;
            if (Gap(x, y, 16, 16, Player.x, Player.y, 16, 16) < 6) {
                threat += 1.0 - static_cast<double>(k) / (Horizon + 30);
                break;
            }
        }
    }
    return threat;
}

// Danger of the boss's own body over the next frames; the flying form's
// path depends on its timer alone.
double BossThreat() {
    const LastBoss& b = TheLastBoss;
    if (!b.active) return 0;
    double x = b.x, y = b.y;
    int t = b.timer;
    double threat = 0;
    const bool flying = b.phase == LastBossFlying || b.phase == LastBossVolley;
    // long enough to walk out from under a low pass
    for (int k = 0; k <= 96; k += 4) {
        if (Gap(x, y, b.width, b.height, Player.x, Player.y, 16, 16) < 12) threat = std::max(threat, 1.0 - k / 128.0);
        if (!flying) break;
        for (int i = 0; i < 4; ++i) {
            ++t;
            x += -1.5 * std::sin(0.01 * t);
            y += 1.5 * std::cos(0.02 * t);
        }
    }
    return threat;
}

// Where the flying form's centre will be in k frames.
double FlightCentreX(int k) {
    const LastBoss& b = TheLastBoss;
    double x = b.x;
    for (int i = 1; i <= k; ++i) x += -1.5 * std::sin(0.01 * (b.timer + i));
    return x + b.width / 2.0;
}

const Enemy* Remnant() {
    for (const Enemy& e : EnemyPool)
        if (e.active && e.state == 1 && e.kind == RemnantKind) return &e;
    return nullptr;
}

// Frames until the drill can be thrown again.
double DrillWait() {
    if (TheDrill.active) return 180;
    if (GameState.DrillCharges > 0) return 0;
    const double ms = 3000.0 - (static_cast<double>(TickAt(Frame)) - GameState.DrillRechargeTick);
    return std::max(0.0, ms * 3 / 50);
}

Snapshot Scratch;

// A drill in flight is judged by what it will hit: the game plays on
// without keys until the drill is gone. Returns the boss's hp then and
// whether the chaser was driven off.
void Rollout(int* hp, bool* drivenOff) {
    Save(Scratch);
    for (int k = 0; k < 120 && TheDrill.active && Player.state == PlayerAlive && !GameState.StageCleared; ++k) Step(0);
    *hp = TheLastBoss.hp;
    *drivenOff = TheDeathChaser.active && TheDeathChaser.state == 5;
    Load(Scratch);
}

// The way in need not lead straight to the right: it may wind back under
// itself. Its progress is the length of the way still to go, found once
// over the open cells of the field (blocks count as a little longer, the
// drill opens them) from the cell the boss stands on.
std::vector<double> WayLeft;

void MeasureWayIn() {
    WayLeft.assign(GridRows * GridCells, 1e9);
    int goal = -1;
    for (int r = 0; r < GridRows && goal < 0; ++r)
        for (int c = 0; c < GridCells; ++c)
            if (StageGrid[r][c] == LastBossCode) goal = r * GridCells + c;
    if (goal < 0) return;
    std::set<std::pair<double, int>> open{{0.0, goal}};
    WayLeft[goal] = 0;
    while (!open.empty()) {
        const auto [d, at] = *open.begin();
        open.erase(open.begin());
        const int r = at / GridCells, c = at % GridCells;
        const int next[4][2] = {{r + 1, c}, {r - 1, c}, {r, c + 1}, {r, c - 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[0] >= GridRows || n[1] < 0 || n[1] >= GridCells) continue;
            const int code = FieldGrid[n[0]][n[1]];
            if (code == 1) continue;
            const double nd = d + 16 * (code >= 2 && code <= 5 ? 3 : 1);
            const int to = n[0] * GridCells + n[1];
            if (nd < WayLeft[to]) {
                open.erase({WayLeft[to], to});
                WayLeft[to] = nd;
                open.insert({nd, to});
            }
        }
    }
}

// The way still to go from the player's centre: through the nearest open
// cell around it.
double WayToGo() {
    const double px = Player.x + 8, py = Player.y + 8;
    const int r0 = static_cast<int>(px / 16), c0 = static_cast<int>(py / 16);
    double best = 1e9;
    for (int r = r0 - 1; r <= r0 + 1; ++r)
        for (int c = c0 - 1; c <= c0 + 1; ++c) {
            if (r < 0 || r >= GridRows || c < 0 || c >= GridCells) continue;
            const double d = WayLeft[r * GridCells + c];
            if (d >= 1e9) continue;
            best = std::min(best, d + std::hypot(px - (16 * r + 8), py - (16 * c + 8)));
        }
    return best >= 1e9 ? 1e4 : best;
}

double LastStageScore() {
    if (GameState.StageCleared) return 1e9;
    const LastBoss& b = TheLastBoss;
    const DeathChaser& c = TheDeathChaser;
    const double pc = Player.x + 8;
    int hp = b.hp;
    bool drivenOff = c.active && c.state == 5;
    if (TheDrill.active && !drivenOff) Rollout(&hp, &drivenOff);
    const double shots = ShotThreat();
    if (drivenOff) return 9e6 - 2000 * shots - (c.active ? c.y : 0);

    double s;
    if (b.code != LastBossCode) {
        // the way in: less of it left is better, until the boss comes into view
        s = 1e4 - WayToGo();
    } else if (b.active && b.phase == LastBossIntro) {
        // the intro: wait left of where the flying form sets off
        s = 1e5 - std::fabs(pc - (b.x - 40)) * 2;
    } else if (b.active && (b.phase == LastBossFlying || b.phase == LastBossVolley)) {
        s = 1e6 + 1e5 * (10 - hp) - DrillWait() * 5;
        if (hp > 0) s -= std::fabs(pc - FlightCentreX(30)) * 3;
    } else if (b.active && b.phase < LastBossThirdForm) {
        // beaten and flashing: the third form appears at the top, where
        // this one stopped; stand off to its right
        s = 2e6 - std::fabs(pc - (b.x + b.width / 2.0 + 200)) * 2;
    } else if (b.active && b.phase == LastBossThirdForm && !c.active) {
        // outlive the third form: stay a good way to its right, moving
        // with it, never cornered at the end of the world; close in as the
        // timer runs out, so the remnant will float near
        const double d = pc - (b.x + b.width / 2.0);
        const bool late = GameState.StageTimer < 240;
        const double near = late ? 0 : 160, far = late ? 160 : 320;
        s = 3e6 - std::max(0.0, near - d) * 8 - std::max(0.0, d - far) * 4 - std::max(0.0, Player.x - 4800) * 10;
    } else if (b.active && b.phase == LastBossThirdForm) {
        // the chaser hunts the boss: stand under it, where the remnant
        // will appear; the chaser holds its catch a while before it turns
        s = 4e6 - std::fabs(pc - (b.x + b.width / 2.0)) * 4;
    } else {
        // the remnant floats where the boss was seized: under it with the
        // drill ready, away from the chaser
        const Enemy* r = Remnant();
        const double target = r ? r->x + 8 : (b.active ? b.x + b.width / 2.0 : pc);
        s = 5e6 - std::fabs(pc - target) * 4 - DrillWait() * 5;
        if (c.active && c.state != 5) {
            const double g = Gap(c.x, c.y, c.width, c.height, Player.x, Player.y, 16, 16);
            if (g < 48) s -= (48 - g) * 300;
        }
    }
    return s - 2000 * shots - 3000 * BossThreat();
}

BeamKey LastStageKey() {
    const int drill = TheDrill.active ? 2 : GameState.DrillCharges > 0 ? 1 : 0;
    return std::make_tuple(static_cast<int>(Player.x / 6), static_cast<int>(Player.y / 8), static_cast<int>(Player.vx * 2),
                           TheLastBoss.hp, drill);
}

BeamKey StageKey() {
    return std::make_tuple(static_cast<int>(Player.x / 4), static_cast<int>(Player.y / 8), static_cast<int>(GameState.Keys > 0),
                           TheDoor.state, static_cast<int>(Player.vx * 2));
}

// The best state of a search step, for SOLVE_TRACE.
void PrintBest(const Candidate& best, size_t states) {
    Load(*best.snap);
    std::printf("frame %d: %zu states, best x %.1f y %.1f keys %d score %.0f", Frame, states, Player.x, Player.y, GameState.Keys,
                best.score);
    const ExtraBoss& e = TheExtraBoss;
    const LastBoss& b = TheLastBoss;
    const DeathChaser& c = TheDeathChaser;
    if (e.active) std::printf(" extra boss x %.0f hp %d", e.x, e.hp);
    if (b.active) std::printf(" boss phase %d x %.0f y %.0f hp %d", b.phase, b.x, b.y, b.hp);
    if (c.active) std::printf(" chaser %d x %.0f y %.0f", c.state, c.x, c.y);
    std::printf(" timer %d\n", GameState.StageTimer);
}

}  // namespace

// ---- the careless player ---------------------------------------------------
// Picks each 16-frame step at random: a pause, a plain run to the right, a
// tap or a held jump starting at one of four moments, or a throw ahead. After a death it goes back four steps
// and tries again with fresh choices, as a player would from a checkpoint.
// The stage timer is held, so only the stage's own hazards count.

CarelessRun RunCarelessPlayer(int extra, int index, uint32_t seed, int frameCap) {
    GameState.ExtraMode = extra;
    GameState.StageIndex = index;
    GameState.Lives = 3;
    GameState.Coins = 0;
    SetGameRandState(1);
    Frame = 0;
    RechargeFrame = -1000;
    Enter();
    CarelessRun run;
    if (!TheDoor.active) return run;
    const double goal = TheDoor.x + 8;
    constexpr int Ring = 8, Back = 4;
    std::vector<Snapshot> ring(Ring);
    uint32_t r = seed * 2654435761u + 12345u;
    auto next = [&r]() {
        r = r * 1103515245u + 12345u;
        return (r >> 16) % 100;
    };
    // ring[s % Ring] holds step s for every s from `oldest` to `step`
    int step = 0, oldest = 0, simulated = 0;
    Save(ring[0]);
    while (simulated < frameCap) {
        if (Player.x >= goal) {
            run.reached = true;
            break;
        }
        // Inside the door short of the goal's column nothing moves any
        // more (and the game would go on to the next stage).
        if (GameState.StageCleared) break;
        const unsigned pick = next(), from = next() % 4 * 4;
        Macro mc = Hold(pick < 10 ? 0 : KRight, 0);
        if (pick >= 45 && pick < 90)
            for (unsigned i = from; i < (pick < 60 ? from + 3 : MacroFrames); ++i) mc.keys[i] |= KJump;
        if (pick >= 90 && GameState.DrillCharges > 0 && !TheDrill.active) mc.keys[0] |= KDrill;
        bool dead = false;
        for (int k : mc.keys) {
            // the figure is about the stage's hazards: the chaser stays away
            GameState.StageTimer = StageTimerStart;
            Step(k);
            ++simulated;
            run.furthest = std::max(run.furthest, std::min(Player.x, goal));
            if (Player.state == PlayerDying) {
                dead = true;
                break;
            }
        }
        if (dead) {
            ++run.deaths;
            step = std::max(oldest, step - Back);
            Load(ring[step % Ring]);
            continue;
        }
        ++step;
        Save(ring[step % Ring]);
        oldest = std::max(oldest, step - (Ring - 1));
    }
    run.frames = simulated;
    return run;
}

int StageSolveMain(int argc, char** argv) {
    std::string name, data, out, stage;
    int offset = -1, extra = 0, index = -1, beam = 24, maxFrames = 9000;
    long long randArg = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--data") data = next();
        else if (a == "--offset") offset = std::atoi(next());
        else if (a == "--extra") extra = 1;
        else if (a == "--index") index = std::atoi(next());
        else if (a == "--beam") beam = std::max(1, std::atoi(next()));
        else if (a == "--frames") maxFrames = std::atoi(next());
        else if (a == "--out") out = next();
        else if (a == "--rand") randArg = std::atoll(next());
        else if (a == "--stage") stage = next();
        else if (name.empty()) name = a;
        else {
            std::fprintf(stderr, "quellbore-stage solve: unexpected '%s'\n", a.c_str());
            return 2;
        }
    }
    if (!stage.empty() && index < 0) index = 0;
    if (data.empty() || out.empty() || offset < 0 || index < 0) {
        std::fprintf(stderr,
                     "usage: quellbore-stage solve --data DIR {--index N [--extra] | --stage FILE} --offset F --out FILE.input [--beam B] [--frames MAX] [--rand STATE]\n");
        return 2;
    }
    if (!stage.empty()) {
        std::string message;
        if (!UsePlayerStage(std::filesystem::absolute(stage).c_str(), 0, &message)) {
            std::fprintf(stderr, "quellbore-stage solve: %s\n", message.c_str());
            return 1;
        }
    }
    out = std::filesystem::absolute(out).string();  // named from where the tool was started
    const std::filesystem::path dataDir = std::filesystem::absolute(data);
    if (chdir(dataDir.parent_path().c_str()) != 0) {
        std::fprintf(stderr, "quellbore-stage solve: cannot enter %s\n", dataDir.parent_path().c_str());
        return 1;
    }
    const uint32_t startRand = randArg >= 0 ? static_cast<uint32_t>(randArg) : GameRandState();
    SetScreenMode(256, 256, 16, 60);
    ChangeWindowMode(1);
    if (EngineInit() == -1) {
        std::fprintf(stderr, "quellbore-stage solve: the engine did not start\n");
        return 1;
    }
    SetGameRandState(startRand);
    GameState.ExtraMode = extra;
    GameState.StageIndex = index;
    GameState.Lives = extra ? 30 : 3;
    GameState.Coins = 0;
    Enter();
    if (name.empty()) name = stage.empty() ? GameState.StageName : stage;

    const bool lastStage = IsLastStage();
    if (lastStage) MeasureWayIn();
    const std::vector<Macro> macros = lastStage ? MakeBossMacros() : MakeMacros();
    auto score = [&]() { return lastStage ? LastStageScore() : Score(); };
    std::vector<Node> nodes{{-1, -1}};
    std::vector<Candidate> frontier;
    auto key = [&]() { return lastStage ? LastStageKey() : StageKey(); };
    auto root = std::make_shared<Snapshot>();
    Save(*root);
    frontier.push_back({score(), 0, root, key(), static_cast<int>(Player.x / 32), Player.x});
    int solved = -1;
    long simulated = 0;
    double furthest = Player.x;  // kept across generations: a search that dies out still says how far it got
    while (solved < 0 && !frontier.empty() && frontier[0].snap->frame < maxFrames) {
        std::vector<Candidate> next;
        for (const Candidate& c : frontier) {
            for (size_t m = 0; m < macros.size() && solved < 0; ++m) {
                Load(*c.snap);
                if (macros[m].drill && (GameState.DrillCharges == 0 || TheDrill.active || Frame - RechargeFrame < 4)) continue;
                bool dead = false;
                for (int k : macros[m].keys) {
                    Step(k);
                    ++simulated;
                    if (Player.state == PlayerDying) {
                        dead = true;
                        break;
                    }
                    if (GameState.StageCleared) break;
                }
                if (dead) continue;
                nodes.push_back({c.node, static_cast<int>(m)});
                auto s = std::make_shared<Snapshot>();
                Save(*s);
                next.push_back({score(), static_cast<int>(nodes.size()) - 1, s, key(), static_cast<int>(Player.x / 32), Player.x});
                furthest = std::max(furthest, Player.x);
                if (GameState.StageCleared) solved = static_cast<int>(nodes.size()) - 1;
            }
        }
        std::sort(next.begin(), next.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
        frontier.clear();
        std::set<BeamKey> seen;
        // on the last stage no stretch of 32 pixels holds more than an
        // eighth of the beam: spread out, some states dodge what others meet
        std::map<int, int> perColumn;
        const int columnCap = std::max(2, beam / 8);
        for (Candidate& c : next) {
            if (lastStage && perColumn[c.column] >= columnCap) continue;
            if (!seen.insert(c.key).second) continue;
            ++perColumn[c.column];
            frontier.push_back(std::move(c));
            if (static_cast<int>(frontier.size()) >= beam) break;
        }
        if (std::getenv("SOLVE_TRACE") && !frontier.empty()) PrintBest(frontier[0], frontier.size());
    }
    if (solved < 0) {
        std::printf("%s: not solved (best x %.0f, %ld frames simulated)\n", name.c_str(), furthest, simulated);
        EngineEnd();
        return 1;
    }
    std::vector<int> order;
    for (int n = solved; n > 0; n = nodes[n].parent) order.push_back(nodes[n].macro);
    std::reverse(order.begin(), order.end());
    // replay to find the clearing frame and the exact key list
    Load(*root);
    std::vector<int> keys;
    for (int m : order) {
        for (int k : macros[m].keys) {
            keys.push_back(k);
            Step(k);
            if (std::getenv("SOLVE_DUMP")) std::printf("%d %.4f %.4f %d\n", Frame - 1 + offset, Player.x, Player.y, GameState.ButtonRight);
            if (GameState.StageCleared) break;
        }
        if (GameState.StageCleared) break;
    }
    const bool ok = GameState.StageCleared != 0;
    EngineEnd();
    if (!ok) {
        std::printf("%s: the replay did not clear the stage\n", name.c_str());
        return 1;
    }
    std::string text = "# clears " + name + " (found by quellbore-stage solve); gameplay starts at frame " +
                       std::to_string(offset) + "\n# stage won at frame " + std::to_string(offset + static_cast<int>(keys.size()) - 1) + "\n";
    for (int b = 0; b < 6; ++b) {
        int start = -1;
        for (size_t f = 0; f <= keys.size(); ++f) {
            const bool on = f < keys.size() && (keys[f] & (1 << b));
            if (on && start < 0) start = static_cast<int>(f);
            if (!on && start >= 0) {
                const int a = offset + start, e = offset + static_cast<int>(f) - 1;
                text += (a == e ? std::to_string(a) : std::to_string(a) + "-" + std::to_string(e)) + " " + KeyNames[b] + "\n";
                start = -1;
            }
        }
    }
    std::FILE* f = std::fopen(out.c_str(), "w");
    if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0) {
        std::fprintf(stderr, "quellbore-stage solve: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: cleared in %zu frames (%ld frames simulated)\n", name.c_str(), keys.size(), simulated);
    return 0;
}
