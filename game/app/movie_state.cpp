// The game state a movie checks: the whole walk of the state, each field of
// the check hashed on its own so that a replay that parts from its
// recording can name what differs.
#include <cstring>

#include "game/app/movie_session.h"
#include "game/scenes/game_state_walk.h"

// The extras' groups share the last field, which the state's own groups
// never reach (with every extra off it stays 0, as before the extras).
constexpr int ExtrasSlot = MovieCheckSlots - 1;
static_assert(GameStateGroupCount <= ExtrasSlot, "the state's fields fit the movie's check");

namespace {

struct BlockHash {
    bool valid;
    unsigned writes;
    size_t size;
    uint64_t hash;
};
// The last hash of each block walked, by its address (a handful of them).
BlockHash& BlockHashFor(const void* data) {
    static const void* keys[8];
    static BlockHash hashes[8];
    static int used = 0;
    for (int i = 0; i < used; ++i)
        if (keys[i] == data) return hashes[i];
    int slot = used < 8 ? used++ : 7;
    keys[slot] = data;
    hashes[slot] = {};
    return hashes[slot];
}

// FNV-1a's rule over 64-bit words (a value, or eight bytes of a block) for
// each field, folded to 32 bits where the next field begins.
struct Hasher : StateVisitor {
    uint32_t fields[MovieCheckSlots] = {};
    const char* names[MovieCheckSlots] = {};
    int index = -1;
    uint64_t h = 14695981039346656037ull;
    // The extras' field, taken up by each of their groups. An extra's
    // group ends at the next group or where its object, item or list ends;
    // the field it stood in goes on.
    bool inExtras = false;
    bool extrasUsed = false;
    uint64_t extrasH = 14695981039346656037ull;
    uint64_t interruptedH = 0;

    void Word(uint64_t w) { h = (h ^ w) * 1099511628211ull; }
    void Bytes(const void* data, size_t size) {
        const uint8_t* b = (const uint8_t*)data;
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            Word(w);
        }
        uint64_t rest = 0;
        std::memcpy(&rest, b + i, size - i);
        Word(rest ^ ((uint64_t)(size - i) << 56));
    }
    void LeaveExtras() {
        if (!inExtras) return;
        extrasH = h;
        h = interruptedH;
        inExtras = false;
    }
    void Close() {
        LeaveExtras();
        if (index >= 0) fields[index] = (uint32_t)(h ^ (h >> 32));
        h = 14695981039346656037ull;
    }
    void Group(const char* name) {
        Close();
        names[++index] = name;
    }
    bool ExtraGroup(const char*, int PlayerSettings::*extra) {
        if (!ExtraShown(extra)) return false;
        LeaveExtras();
        interruptedH = h;
        h = extrasH;
        inExtras = extrasUsed = true;
        return true;
    }
    void EndObject() { LeaveExtras(); }
    void EndList() { LeaveExtras(); }
    void EndItem() { LeaveExtras(); }
    void Finish() {
        Close();
        names[ExtrasSlot] = "extras";
        if (extrasUsed) fields[ExtrasSlot] = (uint32_t)(extrasH ^ (extrasH >> 32));
    }
    template <typename I>
    void Int(const char*, const I& v) {
        Word((uint64_t)(long long)v);
    }
    void Double(const char*, double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Word(bits);
    }
    template <size_t N>
    void Text(const char*, const char (&text)[N]) {
        Bytes(text, N);
    }
    // A block's own hash is kept while its counter stands (the stage grids
    // change a few times a stage, the check runs every frame).
    template <typename T>
    void Block(const char*, const T& block, const unsigned* writes) {
        const void* data = &block;
        const size_t size = sizeof block;
        BlockHash& kept = BlockHashFor(data);
        if (!writes || !kept.valid || kept.writes != *writes || kept.size != size) {
            uint64_t outer = h;
            h = 14695981039346656037ull;
            Bytes(data, size);
            kept = {true, writes ? *writes : 0, size, h};
            h = outer;
        }
        Word(kept.hash);
    }
    // Active actors only, each under its slot number.
    bool BeginItem(const char*, int index, bool active) {
        LeaveExtras();
        if (active) Int(nullptr, index);
        return active;
    }
};

Hasher Walk() {
    Hasher k;
    VisitGameState(k);
    k.Finish();
    return k;
}

}  // namespace

const char* MovieFieldName(int index) {
    static const Hasher names = Walk();
    if (index == ExtrasSlot) return names.names[index];
    return index >= 0 && index < GameStateGroupCount ? names.names[index] : "?";
}

void MovieHashState(MovieStateHash* out) {
    Hasher k = Walk();
    uint32_t whole = 2166136261u;
    for (int i = 0; i < MovieCheckSlots; ++i) {
        out->fields[i] = (uint8_t)(k.fields[i] ^ (k.fields[i] >> 8) ^ (k.fields[i] >> 16) ^ (k.fields[i] >> 24));
        for (int b = 0; b < 4; ++b) whole = (whole ^ ((k.fields[i] >> (8 * b)) & 0xFF)) * 16777619u;
    }
    out->whole = whole;
    out->check = (uint8_t)(whole ^ (whole >> 8) ^ (whole >> 16) ^ (whole >> 24));
}
