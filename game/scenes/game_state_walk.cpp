#include "game/scenes/game_state_walk.h"

#include <type_traits>

namespace {

template <typename T>
StateRecord Record(const char* name, T& object, unsigned* writes = nullptr) {
    // Copied as bytes: no record may own anything.
    static_assert(std::is_trivially_copyable_v<T>);
    return {name, &object, sizeof object, writes};
}

}  // namespace

const StateRecord* GameStateRecords() {
    static const StateRecord records[StateRecordCount] = {
        Record("GameState", GameState),   Record("Player", Player),
        Record("EnemyPool", EnemyPool),   Record("ItemPool", ItemPool),
        Record("TheDrill", TheDrill),     Record("ExplosionPool", ExplosionPool),
        Record("TheDoor", TheDoor),       Record("TheDeathChaser", TheDeathChaser),
        Record("TheLastBoss", TheLastBoss), Record("TheExtraBoss", TheExtraBoss),
        Record("DebrisPool", DebrisPool), Record("FileGrid", FileGrid, &GridWrites),
        Record("FieldGrid", FieldGrid, &GridWrites),   Record("TileGrid", TileGrid, &GridWrites),
        Record("StageGrid", StageGrid, &GridWrites),   Record("Scenes", Scenes),
    };
    return records;
}
