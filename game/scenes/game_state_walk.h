// The game's whole state: the records that hold every value a frame
// changes, walked through their types' descriptions (the Describe
// functions beside each type; game/core/state_description.h has the
// visitor's calls). The runner's trace writes the walk, the movie's check
// hashes it group by group, run-ahead and the stage solver copy the
// records (GameStateCopy); the number of records and of the check's fields
// are counted from the same walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "game/actors/actors.h"
#include "game/actors/player.h"
#include "game/actors/random.h"
#include "game/core/game_state.h"
#include "game/scenes/scenes.h"
#include "game/world/stage_file.h"

namespace state_walk {

template <typename V, typename T>
constexpr void Record(V& v, const char* name, T& object) {
    v.Record(name, object);
    Describe(v, object);
}

// A pool of actors (one for a single one), slot by slot.
template <typename V, typename T, size_t N>
constexpr void Pool(V& v, const char* name, const char* group, const char* cls, T (&pool)[N]) {
    v.Record(name, pool);
    v.Group(group);
    for (size_t i = 0; i < N; ++i) {
        if (!v.BeginItem(cls, (int)i, pool[i].active)) continue;
        Describe(v, pool[i]);
        v.EndItem();
    }
}
template <typename V, typename T>
constexpr void Single(V& v, const char* name, const char* group, const char* cls, T& actor) {
    v.Record(name, actor);
    v.Group(group);
    if (!v.BeginItem(cls, 0, actor.active)) return;
    Describe(v, actor);
    v.EndItem();
}

template <typename V>
constexpr void Grids(V& v) {
    v.Group("grids");
    const char* const names[] = {"FileGrid", "FieldGrid", "TileGrid", "StageGrid"};
    Grid* const grids[] = {&FileGrid, &FieldGrid, &TileGrid, &StageGrid};
    for (int i = 0; i < 4; ++i) {
        v.Record(names[i], *grids[i], &GridWrites);
        DescribeGrid(v, names[i], *grids[i]);
    }
}

}  // namespace state_walk

template <typename V>
constexpr void VisitGameState(V& v) {
    using namespace state_walk;
    Record(v, "GameState", GameState);
    Record(v, "Player", Player);
    v.BeginList("actors");
    Pool(v, "EnemyPool", "actors.enemy", "enemy", EnemyPool);
    Pool(v, "ItemPool", "actors.item", "item", ItemPool);
    Single(v, "TheDrill", "actors.drill", "drill", TheDrill);
    Pool(v, "ExplosionPool", "actors.explosion", "explosion", ExplosionPool);
    Single(v, "TheDoor", "actors.door", "door", TheDoor);
    Single(v, "TheDeathChaser", "actors.deathChaser", "deathChaser", TheDeathChaser);
    Single(v, "TheLastBoss", "actors.lastBoss", "lastBoss", TheLastBoss);
    Single(v, "TheExtraBoss", "actors.extraBoss", "extraBoss", TheExtraBoss);
    Pool(v, "DebrisPool", "actors.debris", "debris", DebrisPool);
    v.EndList();
    Record(v, "GameRandom", GameRandom);
    Record(v, "Scenes", Scenes);
    Grids(v);
}

// How many records the walk names and how many fields of the movie's
// check it makes, counted from the walk itself: the groups, and apart the
// extras' groups (which share one field of the check).
struct StateCounter : StateVisitor {
    int records = 0;
    int groups = 0;
    int extraGroups = 0;
    template <typename T>
    constexpr void Record(const char*, T&, unsigned* = nullptr) {
        ++records;
    }
    constexpr void Group(const char*) { ++groups; }
    constexpr bool ExtraGroup(const char*, int PlayerSettings::*) {
        ++extraGroups;
        return true;
    }
};
constexpr StateCounter CountGameState() {
    StateCounter counter;
    VisitGameState(counter);
    return counter;
}
constexpr int GameStateRecordCount = CountGameState().records;
constexpr int GameStateGroupCount = CountGameState().groups;
constexpr int GameStateExtraGroupCount = CountGameState().extraGroups;

// Whether the walks that show the state (the runner's trace, the movie's
// check) take an extra's group: while the extra is on in the settings in
// force.
bool ExtraShown(int PlayerSettings::*extra);

// One record of the state: its bytes, whole (every pool slot, active or not).
struct StateRecord {
    const char* name;
    void* data;
    size_t size;
    // When set, the record changes only with this counter (a copy taken
    // at one value holds while it stands).
    unsigned* writes;
};
// The records in the walk's order.
const StateRecord* GameStateRecords();

// A copy of every record. Taking it again copies only the records that
// changed since (by their counters); putting it back writes only those
// that changed since it was taken.
class GameStateCopy {
public:
    void Take();
    void PutBack();

private:
    std::unique_ptr<uint8_t[]> bytes_;  // every record, end to end
    bool kept_[GameStateRecordCount] = {};
    unsigned keptAt_[GameStateRecordCount] = {};
};
