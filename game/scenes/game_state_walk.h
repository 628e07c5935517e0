// The game's whole state, described once. Everything that changes while
// the game runs lives in the records GameStateRecords lists; VisitGameState
// walks the same records field by field, under the names the runner's
// trace shows. The movie's check hashes the walk, the trace writes it and
// run-ahead copies the records.
#pragma once

#include <cstddef>

#include "game/actors/actors.h"
#include "game/actors/player.h"
#include "game/actors/random.h"
#include "game/core/game_state.h"
#include "game/scenes/scenes.h"
#include "game/world/stage_file.h"

// One record of the state: its bytes, whole (every pool slot, active or
// not).
struct StateRecord {
    const char* name;
    void* data;
    size_t size;
    // When set, the record changes only with this counter (a copy taken
    // at one value holds while it stands).
    unsigned* writes;
};
enum { StateRecordCount = 16 };
// The records in a fixed order. The random generator's state is not among
// them (it lives behind GameRandState); copies take it on their own.
const StateRecord* GameStateRecords();

// The walk. A visitor V has:
//   void Group(const char* name)   one field of the movie's check begins
//   void Int(const char* key, long long v)
//   void Double(const char* key, double v)
//   void Text(const char* key, const char* text, size_t size)  NUL-padded
//   void Block(const char* key, const void* data, size_t size, const unsigned* writes)
//                                  raw bytes; they change only when *writes moves
//   void BeginObject(const char* key), EndObject()
//   void BeginList(const char* key), EndList()
//   bool BeginItem(const char* cls, int index, bool active)  false: skip
//   void EndItem()                                         (only after true)
namespace state_walk {

template <typename V>
void Common(V& v, const Actor& a) {
    v.Int("state", a.state);
    v.Double("x", a.x);
    v.Double("y", a.y);
    v.Double("vx", a.vx);
    v.Double("vy", a.vy);
    v.Int("dir", a.dir);
    v.Int("timer", a.timer);
}

template <typename V, typename T>
void AnimationTrio(V& v, const T& a) {
    v.Int("animTimer", a.animTimer);
    v.Int("animStep", a.animStep);
    v.Int("animFrame", a.animFrame);
}

template <typename V>
void Shape(V& v, const Actor& a) {
    v.Double("gravity", a.gravity);
    v.Int("width", a.width);
    v.Int("height", a.height);
}

template <typename V>
void GameStateFields(V& v) {
    const GameStateRecord& s = GameState;
    v.Group("SceneId"), v.Int("SceneId", s.SceneId);
    v.Group("PrevSceneId"), v.Int("PrevSceneId", s.PrevSceneId);
    v.Group("SceneEntered"), v.Int("SceneEntered", s.SceneEntered);
    v.Group("QuitRequested"), v.Int("QuitRequested", s.QuitRequested);
    v.Group("StartArgument"), v.Int("StartArgument", s.StartArgument);
    v.Group("LastFrameTick"), v.Int("LastFrameTick", s.LastFrameTick);
    v.Group("buttons");  // the latches, one field of the movie's check
    v.Int("ButtonUp", s.ButtonUp);
    v.Int("ButtonDown", s.ButtonDown);
    v.Int("ButtonLeft", s.ButtonLeft);
    v.Int("ButtonRight", s.ButtonRight);
    v.Int("ButtonConfirm", s.ButtonConfirm);
    v.Int("ButtonJump", s.ButtonJump);
    v.Int("ButtonDrill", s.ButtonDrill);
    v.Int("ButtonPause", s.ButtonPause);
    v.Group("ExtraMode"), v.Int("ExtraMode", s.ExtraMode);
    v.Group("StageIndex"), v.Int("StageIndex", s.StageIndex);
    v.Group("SavedStageIndex"), v.Int("SavedStageIndex", s.SavedStageIndex);
    v.Group("Lives"), v.Int("Lives", s.Lives);
    v.Group("Coins"), v.Int("Coins", s.Coins);
    v.Group("StageName"), v.Text("StageName", s.StageName, sizeof s.StageName);
    v.Group("StageKind"), v.Int("StageKind", s.StageKind);
    v.Group("GroundRow"), v.Int("GroundRow", s.GroundRow);
    v.Group("Keys"), v.Int("Keys", s.Keys);
    v.Group("DrillCharges"), v.Int("DrillCharges", s.DrillCharges);
    v.Group("DrillRechargeTick"), v.Int("DrillRechargeTick", s.DrillRechargeTick);
    v.Group("StageTimer"), v.Int("StageTimer", s.StageTimer);
    v.Group("StageCleared"), v.Int("StageCleared", s.StageCleared);
    v.Group("ClearFrames"), v.Int("ClearFrames", s.ClearFrames);
    v.Group("ChaserSpawned"), v.Int("ChaserSpawned", s.ChaserSpawned);
    v.Group("Paused"), v.Int("Paused", s.Paused);
}

template <typename V>
void PlayerFields(V& v) {
    const PlayerRecord& p = Player;
    v.BeginObject("player");
    v.Group("player.state"), v.Int("state", p.state);
    v.Group("player.x"), v.Double("x", p.x);
    v.Group("player.y"), v.Double("y", p.y);
    v.Group("player.vx"), v.Double("vx", p.vx);
    v.Group("player.vy"), v.Double("vy", p.vy);
    v.Group("player.dir"), v.Int("dir", p.dir);
    v.Group("player.gravity"), v.Double("gravity", p.gravity);
    v.Group("player.jumpHeld"), v.Int("jumpHeld", p.jumpHeld);
    v.Group("player.animFrame"), v.Int("animFrame", p.animFrame);
    v.Group("player.timer"), v.Int("timer", p.timer);
    v.Group("player.size"), v.Int("width", p.width), v.Int("height", p.height);
    v.Group("player.animation"), v.Int("animTimer", p.animTimer), v.Int("animStep", p.animStep);
    v.EndObject();
    v.Group("scrollX"), v.Int("scrollX", p.scrollX);
}

// A pool of n actors (1 for a single one), slot by slot.
template <typename V, typename T, typename Extra>
void Pool(V& v, const char* group, const char* cls, const T* pool, int n, Extra extra) {
    v.Group(group);
    for (int i = 0; i < n; ++i) {
        const T& a = pool[i];
        if (!v.BeginItem(cls, i, a.active)) continue;
        Common(v, a);
        extra(a);
        v.EndItem();
    }
}

template <typename V>
void ActorFields(V& v) {
    v.BeginList("actors");
    Pool(v, "actors.enemy", "enemy", EnemyPool, EnemyPoolSize, [&](const Enemy& e) {
        v.Int("kind", e.kind), v.Int("phase", e.phase);
        Shape(v, e), AnimationTrio(v, e);
        v.Int("vdir", e.vdir), v.Int("frameBase", e.frameBase), v.Int("look", e.look), v.Int("param", e.param);
        v.Int("falls", e.falls), v.Int("turnsAtLedges", e.turnsAtLedges), v.Int("stompable", e.stompable);
        v.Int("drillable", e.drillable), v.Int("fragile", e.fragile), v.Int("bounces", e.bounces);
        v.Int("ghost", e.ghost), v.Int("revives", e.revives), v.Int("pingPong", e.pingPong);
    });
    Pool(v, "actors.item", "item", ItemPool, ItemPoolSize, [&](const Item& it) {
        v.Int("kind", it.kind);
        Shape(v, it), AnimationTrio(v, it), v.Int("oneUp", it.oneUp);
    });
    Pool(v, "actors.drill", "drill", &TheDrill, 1, [&](const Drill& d) {
        v.Int("kind", d.kind);
        Shape(v, d), AnimationTrio(v, d);
    });
    Pool(v, "actors.explosion", "explosion", ExplosionPool, ExplosionPoolSize, [&](const Explosion& x) {
        v.Int("kind", x.kind), v.Int("animFrame", x.animFrame);
        Shape(v, x), v.Int("animTimer", x.animTimer), v.Int("animStep", x.animStep);
    });
    Pool(v, "actors.door", "door", &TheDoor, 1, [&](const Door& d) {
        v.Int("kind", d.kind);
        Shape(v, d), AnimationTrio(v, d);
    });
    Pool(v, "actors.deathChaser", "deathChaser", &TheDeathChaser, 1, [&](const DeathChaser& c) {
        v.Int("kind", c.kind), v.Int("moving", c.moving);
        Shape(v, c), AnimationTrio(v, c);
    });
    Pool(v, "actors.lastBoss", "lastBoss", &TheLastBoss, 1, [&](const LastBoss& b) {
        v.Int("phase", b.phase), v.Int("hp", b.hp);
        Shape(v, b), AnimationTrio(v, b);
        v.Int("code", b.code), v.Int("image", b.image), v.Int("animPeriod", b.animPeriod);
    });
    Pool(v, "actors.extraBoss", "extraBoss", &TheExtraBoss, 1, [&](const ExtraBoss& b) {
        v.Int("phase", b.phase), v.Int("hp", b.hp);
        Shape(v, b), AnimationTrio(v, b);
        v.Int("code", b.code), v.Int("image", b.image), v.Int("animPeriod", b.animPeriod);
    });
    Pool(v, "actors.debris", "debris", DebrisPool, DebrisPoolSize, [&](const Debris& d) {
        v.Int("kind", d.kind);
        Shape(v, d);
    });
    v.EndList();
}

template <typename V>
void SceneFields(V& v) {
    const SceneLocals& c = Scenes;
    v.Group("MenuCursor"), v.Int("MenuCursor", c.MenuCursor);
    v.Group("TitleIdleTick"), v.Int("TitleIdleTick", c.TitleIdleTick);
    v.Group("TitleFrame"), v.Int("TitleFrame", c.TitleFrame);
    v.Group("DeleteCursor"), v.Int("DeleteCursor", c.DeleteCursor);
    v.Group("SaveDeleted"), v.Int("SaveDeleted", c.SaveDeleted);
    v.Group("DeletedFrames"), v.Int("DeletedFrames", c.DeletedFrames);
    v.Group("IntroTick"), v.Int("IntroTick", c.IntroTick);
    v.Group("GameOverTick"), v.Int("GameOverTick", c.GameOverTick);
    v.Group("StoryCounter"), v.Int("StoryCounter", c.StoryCounter);
    v.Group("CreditsCounter"), v.Int("CreditsCounter", c.CreditsCounter);
    v.Group("continue"), v.Int("ContinueStage", c.ContinueStage), v.Int("ContinueFurthest", c.ContinueFurthest);
    v.Group("pauseMenu"), v.Int("PauseCursor", c.PauseCursor), v.Int("PauseTick", c.PauseTick);
    v.Group("settingsScreen");
    v.Int("SettingsOpen", c.SettingsOpen);
    v.Int("SettingsPage", c.SettingsPage);
    v.Int("SettingsCursor", c.SettingsCursor);
    v.Int("SettingsWaiting", c.SettingsWaiting);
    v.Int("WaitFrames", c.WaitFrames);
    v.Int("SettingsTick", c.SettingsTick);
    v.BeginList("PrevKeyBits");
    for (unsigned bits : c.PrevKeyBits) v.Int(nullptr, bits);
    v.EndList();
    v.Int("PrevPad", c.PrevPad);
    v.Group("StoryPage"), v.BeginList("StoryPage");
    for (int i = 0; i < StoryPageLines; ++i) v.Text(nullptr, c.StoryPage[i], sizeof c.StoryPage[i]);
    v.EndList();
}

}  // namespace state_walk

template <typename V>
void VisitGameState(V& v) {
    state_walk::GameStateFields(v);
    state_walk::PlayerFields(v);
    state_walk::ActorFields(v);
    v.Group("randState"), v.Int("randState", GameRandState());
    state_walk::SceneFields(v);
    v.Group("grids");
    v.Block("FileGrid", FileGrid, sizeof FileGrid, &GridWrites);
    v.Block("FieldGrid", FieldGrid, sizeof FieldGrid, &GridWrites);
    v.Block("TileGrid", TileGrid, sizeof TileGrid, &GridWrites);
    v.Block("StageGrid", StageGrid, sizeof StageGrid, &GridWrites);
}
