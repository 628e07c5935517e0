// The trace's fields: the frame and the clock, then the walk of the whole
// game state (game/scenes/game_state_walk.h) under its names. Active actors
// only; the stage grids as a hash each.
#include <cstring>

#include "engine/platform/platform.h"
#include "game/scenes/game_state_walk.h"
#include "tools/sim/trace.h"

namespace {

struct TraceVisitor : StateVisitor {
    JsonWriter& w;

    explicit TraceVisitor(JsonWriter& writer) : w(writer) {}
    bool ExtraGroup(const char*, int PlayerSettings::*extra) { return ExtraShown(extra); }
    template <typename I>
    void Int(const char* key, const I& v) {
        JsonInt(w, key, (long long)v);
    }
    void Double(const char* key, double v) { JsonDouble(w, key, v); }
    template <size_t N>
    void Text(const char* key, const char (&text)[N]) {
        char line[512];
        size_t n = N < sizeof line - 1 ? N : sizeof line - 1;
        std::memcpy(line, text, n);
        line[n] = '\0';
        JsonString(w, key, line);
    }
    // FNV-1a 32 of the bytes.
    template <typename T>
    void Block(const char* key, const T& block, const unsigned*) {
        uint32_t h = 2166136261u;
        const uint8_t* b = (const uint8_t*)&block;
        for (size_t i = 0; i < sizeof block; ++i) h = (h ^ b[i]) * 16777619u;
        JsonInt(w, key, h);
    }
    void BeginObject(const char* key) { JsonBeginObject(w, key); }
    void EndObject() { JsonEndObject(w); }
    void BeginList(const char* key) { JsonBeginArray(w, key); }
    void EndList() { JsonEndArray(w); }
    bool BeginItem(const char* cls, int index, bool active) {
        if (!active) return false;
        JsonBeginObject(w, nullptr);
        JsonString(w, "class", cls);
        JsonInt(w, "index", index);
        return true;
    }
    void EndItem() { JsonEndObject(w); }
};

}  // namespace

void TraceState(JsonWriter& w, int frame) {
    JsonInt(w, "frame", frame);
    // The live counter, as GetTickMs reads it but past any movie's tap.
    JsonInt(w, "tick", (int)(PlatformTickMs() & TickMask));
    JsonInt(w, "scene", GameState.SceneId);
    JsonInt(w, "sceneEntered", GameState.SceneEntered);
    TraceVisitor v(w);
    VisitGameState(v);
}
