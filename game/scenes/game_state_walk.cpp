#include "game/scenes/game_state_walk.h"

#include <cstring>
#include <type_traits>

namespace {

struct RecordList : StateVisitor {
    StateRecord records[GameStateRecordCount] = {};
    int used = 0;
    template <typename T>
    void Record(const char* name, T& object, unsigned* writes = nullptr) {
        // Copied as bytes: no record may own anything.
        static_assert(std::is_trivially_copyable_v<T>);
        records[used++] = {name, &object, sizeof object, writes};
    }
};

const RecordList& Records() {
    static const RecordList list = [] {
        RecordList l;
        VisitGameState(l);
        return l;
    }();
    return list;
}

}  // namespace

const StateRecord* GameStateRecords() { return Records().records; }

bool ExtraShown(int PlayerSettings::*extra) { return extra && CurrentSettings.*extra != 0; }

void GameStateCopy::Take() {
    const StateRecord* r = GameStateRecords();
    if (!bytes_) {
        size_t total = 0;
        for (int i = 0; i < GameStateRecordCount; ++i) total += r[i].size;
        bytes_.reset(new uint8_t[total]);  // filled below: no record is kept yet
    }
    size_t at = 0;
    for (int i = 0; i < GameStateRecordCount; at += r[i].size, ++i) {
        if (r[i].writes && kept_[i] && keptAt_[i] == *r[i].writes) continue;
        std::memcpy(bytes_.get() + at, r[i].data, r[i].size);
        if (r[i].writes) kept_[i] = true, keptAt_[i] = *r[i].writes;
    }
}

void GameStateCopy::PutBack() {
    if (!bytes_) return;
    const StateRecord* r = GameStateRecords();
    size_t at = 0;
    for (int i = 0; i < GameStateRecordCount; at += r[i].size, ++i) {
        if (r[i].writes && *r[i].writes == keptAt_[i]) continue;
        std::memcpy(r[i].data, bytes_.get() + at, r[i].size);
        // Putting back is a change: the counter moves on, never back, so
        // that a value it shows stands for one content only.
        if (r[i].writes) ++*r[i].writes, keptAt_[i] = *r[i].writes;
    }
}
