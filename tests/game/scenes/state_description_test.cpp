// The game's state described once: every byte of every record is a
// described field (a field added without its line in Describe fails here),
// and a copy of the records puts back all that a frame changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "game/scenes/game_state_walk.h"

namespace {

// Which bytes of an object its description names (1), each at most once.
struct ByteMap : StateVisitor {
    const uint8_t* base;
    std::vector<int> named;
    ByteMap(const void* object, size_t size) : base((const uint8_t*)object), named(size, 0) {}
    void Mark(const void* field, size_t size) {
        const size_t at = (const uint8_t*)field - base;
        for (size_t i = 0; i < size; ++i) ++named.at(at + i);
    }
    template <typename I>
    void Int(const char*, const I& v) {
        Mark(&v, sizeof v);
    }
    void Double(const char*, const double& v) { Mark(&v, sizeof v); }
    template <size_t N>
    void Text(const char*, const char (&text)[N]) {
        Mark(text, N);
    }
    template <typename T>
    void Block(const char*, const T& block, const unsigned*) {
        Mark(&block, sizeof block);
    }
    void Active(const bool& active) { Mark(&active, sizeof active); }
};

// The bytes of a T that hold a field rather than padding: where the
// compiler can tell, all that are not padding; elsewhere those the
// constructor sets alike over memory of all zeros and of all ones.
template <typename T>
std::vector<bool> FieldBytes() {
    std::vector<bool> field(sizeof(T));
    alignas(T) uint8_t a[sizeof(T)], b[sizeof(T)];
#if defined(__has_builtin) && __has_builtin(__builtin_clear_padding)
    std::memset(b, 0xFF, sizeof b);
    __builtin_clear_padding(reinterpret_cast<T*>(b));
    for (size_t i = 0; i < sizeof(T); ++i) field[i] = b[i] != 0;
    (void)a;
#else
    // Volatile stores: the constructor may not take them for dead.
    volatile uint8_t* va = a;
    volatile uint8_t* vb = b;
    for (size_t i = 0; i < sizeof(T); ++i) va[i] = 0x00, vb[i] = 0xFF;
    new (a) T;
    new (b) T;
    for (size_t i = 0; i < sizeof(T); ++i) field[i] = a[i] == b[i];
#endif
    return field;
}

// "" when the description names every field byte of the object once and
// nothing else; otherwise which bytes are wrong.
template <typename T>
std::string DescriptionGaps(const T& object) {
    ByteMap map(&object, sizeof object);
    Describe(map, object);
    const std::vector<bool> field = FieldBytes<T>();
    std::string gaps;
    for (size_t i = 0; i < sizeof object; ++i) {
        if (field[i] && map.named[i] == 0) gaps += " byte " + std::to_string(i) + " not described;";
        if (map.named[i] > 1) gaps += " byte " + std::to_string(i) + " described twice;";
        if (!field[i] && map.named[i] > 0) gaps += " byte " + std::to_string(i) + " is padding;";
    }
    return gaps;
}

// A record with a field its description leaves out, as a new field
// without its line would be.
struct Sample {
    double x = 1.5;
    int count = 3;
    bool on = true;
    bool added = true;
};
template <typename V>
constexpr void Describe(V& v, const Sample& s) {
    v.Double("x", s.x), v.Int("count", s.count), v.Int("on", s.on);
}
struct Wider {
    double x = 1.5;
    int count = 3;
    double added = 7;
};
template <typename V>
constexpr void Describe(V& v, const Wider& s) {
    v.Double("x", s.x), v.Int("count", s.count);
}
constexpr Wider AWider;
// The compiler sees a left-out field that takes room of its own...
static_assert(!StateTypeCovered(AWider));

TEST(StateDescription, EveryByteOfEveryRecordIsOneDescribedField) {
    EXPECT_EQ(DescriptionGaps(GameState), "");
    EXPECT_EQ(DescriptionGaps(Player), "");
    EXPECT_EQ(DescriptionGaps(EnemyPool[0]), "");
    EXPECT_EQ(DescriptionGaps(ItemPool[0]), "");
    EXPECT_EQ(DescriptionGaps(TheDrill), "");
    EXPECT_EQ(DescriptionGaps(ExplosionPool[0]), "");
    EXPECT_EQ(DescriptionGaps(TheDoor), "");
    EXPECT_EQ(DescriptionGaps(TheDeathChaser), "");
    EXPECT_EQ(DescriptionGaps(TheLastBoss), "");
    EXPECT_EQ(DescriptionGaps(TheExtraBoss), "");
    EXPECT_EQ(DescriptionGaps(DebrisPool[0]), "");
    EXPECT_EQ(DescriptionGaps(GameRandom), "");
    EXPECT_EQ(DescriptionGaps(Scenes), "");
}

TEST(StateDescription, AFieldLeftOutIsFound) {
    // ...and this test one that hides in the padding at the end.
    const Sample s;
    EXPECT_TRUE(StateTypeCovered(s));
    EXPECT_EQ(DescriptionGaps(s), " byte 13 not described;");
}

struct InRecords : StateVisitor {
    int outside = 0;
    void Mark(const void* p) {
        const StateRecord* r = GameStateRecords();
        for (int i = 0; i < GameStateRecordCount; ++i)
            if ((const uint8_t*)p >= (const uint8_t*)r[i].data && (const uint8_t*)p < (const uint8_t*)r[i].data + r[i].size) return;
        ++outside;
    }
    template <typename I>
    void Int(const char*, const I& v) {
        Mark(&v);
    }
    void Double(const char*, const double& v) { Mark(&v); }
    template <size_t N>
    void Text(const char*, const char (&text)[N]) {
        Mark(text);
    }
    template <typename T>
    void Block(const char*, const T& block, const unsigned*) {
        Mark(&block);
    }
    bool BeginItem(const char*, int, bool) { return true; }
};

TEST(StateDescription, TheRecordsHoldTheWholeWalk) {
    // Every walked value lies in one of the records the copies take.
    InRecords walk;
    VisitGameState(walk);
    EXPECT_EQ(walk.outside, 0);
}

TEST(StateDescription, ACopyPutsBackWhatAFrameChanged) {
    GameStateCopy copy;
    copy.Take();
    const uint32_t rand = GameRandState();
    const int cell = FieldGrid[7][3];
    const double x = Player.x;
    const int cursor = Scenes.MenuCursor;

    const unsigned before = GridWrites;
    FieldGrid.Set(7, 3, cell + 5);
    EXPECT_EQ(GridWrites, before + 1) << "a grid write is counted";
    GameRand();
    Player.x += 10;
    Scenes.MenuCursor += 1;
    GameState.Lives += 2;

    copy.PutBack();
    EXPECT_EQ(FieldGrid[7][3], cell);
    EXPECT_GT(GridWrites, before + 1) << "putting the grids back counts as a change";
    EXPECT_EQ(GameRandState(), rand);
    EXPECT_EQ(Player.x, x);
    EXPECT_EQ(Scenes.MenuCursor, cursor);

    // Taken again with no grid written since: the grids still match.
    copy.Take();
    copy.PutBack();
    EXPECT_EQ(FieldGrid[7][3], cell);
    // A second copy taken later puts back its own grids, not the first's.
    FieldGrid.Set(7, 3, cell + 9);
    GameStateCopy later;
    later.Take();
    copy.PutBack();
    EXPECT_EQ(FieldGrid[7][3], cell);
    later.PutBack();
    EXPECT_EQ(FieldGrid[7][3], cell + 9);
    copy.PutBack();
    EXPECT_EQ(FieldGrid[7][3], cell);
}

}  // namespace
