// The game state a movie checks: the whole walk of the state, each field of
// the check hashed on its own so that a replay that parts from its
// recording can name what differs.
#include <cstring>

#include "game/app/movie.h"
#include "game/scenes/game_state_walk.h"

namespace {

// FNV-1a over each field's bytes; a field closes where the next begins.
struct Hasher {
    uint32_t fields[MovieFieldCount] = {};
    const char* names[MovieFieldCount] = {};
    int index = -1;
    uint32_t h = 2166136261u;

    void Bytes(const void* p, size_t n) {
        const uint8_t* b = (const uint8_t*)p;
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
    }
    void Close() {
        if (index >= 0 && index < MovieFieldCount) fields[index] = h;
        h = 2166136261u;
    }
    void Group(const char* name) {
        Close();
        if (++index < MovieFieldCount) names[index] = name;
    }
    void Int(const char*, long long v) {
        int64_t x = v;
        Bytes(&x, sizeof x);
    }
    void Double(const char*, double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Bytes(&bits, sizeof bits);
    }
    void Text(const char*, const char* text, size_t size) { Bytes(text, size); }
    void Block(const char*, const void* data, size_t size) { Bytes(data, size); }
    void BeginObject(const char*) {}
    void EndObject() {}
    void BeginList(const char*) {}
    void EndList() {}
    // Active actors only, each under its slot number.
    bool BeginItem(const char*, int index, bool active) {
        if (active) Int(nullptr, index);
        return active;
    }
    void EndItem() {}
};

Hasher Walk() {
    Hasher k;
    VisitGameState(k);
    k.Close();
    return k;
}

}  // namespace

const char* MovieFieldName(int index) {
    static const Hasher names = Walk();
    return index >= 0 && index < MovieFieldCount && names.names[index] ? names.names[index] : "?";
}

void MovieHashState(MovieStateHash* out) {
    Hasher k = Walk();
    uint32_t whole = 2166136261u;
    for (int i = 0; i < MovieFieldCount; ++i) {
        out->fields[i] = (uint8_t)(k.fields[i] ^ (k.fields[i] >> 8) ^ (k.fields[i] >> 16) ^ (k.fields[i] >> 24));
        for (int b = 0; b < 4; ++b) whole = (whole ^ ((k.fields[i] >> (8 * b)) & 0xFF)) * 16777619u;
    }
    out->whole = whole;
    out->check = (uint8_t)(whole ^ (whole >> 8) ^ (whole >> 16) ^ (whole >> 24));
}
