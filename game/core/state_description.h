// How the game's state is described: every type whose values change while
// the game runs has one function beside it,
//
//   template <typename V> constexpr void Describe(V& v, const T& t)
//
// that hands each of its fields to a visitor, the way DOOM's save code
// walks its state. Everything else is made from these functions: the
// records run-ahead and the stage solver copy, the walk the runner's trace
// and the movie's check read, and the number of fields that check has
// (game/scenes/game_state_walk.h).
//
// A visitor V has (StateVisitor below does nothing for each, to inherit):
//   Record(name, object, writes)  a record begins: the object is copied whole
//                                 (writes: its change counter, or null)
//   Group(name)                   one field of the movie's check begins
//   ExtraGroup(name, extra) -> bool
//                                 a group of fields that only an extra (an
//                                 option beyond the original rules, off by
//                                 default) uses; false: leave them out
//   Int(key, const I& v)          an integer, bool or enum field
//   Double(key, const double& v)
//   Text(key, const char (&text)[N])   NUL-padded
//   Block(key, const T& data, const unsigned* writes)
//                                 raw bytes that change only when *writes moves
//   Active(const bool& active)    the slot flag of a pool's element: described
//                                 here, walked by BeginItem
//   BeginObject(key), EndObject(), BeginList(key), EndList()
//   BeginItem(cls, index, const bool& active) -> false: skip; EndItem()
//
// Adding a field: one line in its type's Describe. The compiler checks that
// the described fields fill the type (StateTypeCovered); a field left out
// fails that check or, should it sit in padding, the state description test.
//
// An extra's state: its fields under a group of their own, named with the
// setting that switches the extra on,
//
//   if (v.ExtraGroup("timer", &PlayerSettings::timer))
//       v.Int("RunFrames", s.RunFrames), v.Int("StageFrames", s.StageFrames);
//
// The copies (run-ahead, the solver) take the whole record whatever the
// settings; the runner's trace and the movie's check walk the group only
// while its extra is on (game/scenes/game_state_walk.h, ExtraShown), so
// that with every extra off they are what they were before the extras.
// In the movie's check every extra's group shares one field, the last; an
// extra's group ends at the next group or where its object, pool item or
// list ends, so it may stand anywhere in a description.
#pragma once

#include <cstddef>

struct PlayerSettings;

struct StateVisitor {
    template <typename T>
    constexpr void Record(const char*, T&, unsigned* = nullptr) {}
    constexpr void Group(const char*) {}
    // Every extra's fields count for sizes, copies and counts.
    constexpr bool ExtraGroup(const char*, int PlayerSettings::*) { return true; }
    template <typename I>
    constexpr void Int(const char*, const I&) {}
    constexpr void Double(const char*, const double&) {}
    template <size_t N>
    constexpr void Text(const char*, const char (&)[N]) {}
    template <typename T>
    constexpr void Block(const char*, const T&, const unsigned*) {}
    constexpr void Active(const bool&) {}
    constexpr void BeginObject(const char*) {}
    constexpr void EndObject() {}
    constexpr void BeginList(const char*) {}
    constexpr void EndList() {}
    constexpr bool BeginItem(const char*, int, const bool&) { return false; }
    constexpr void EndItem() {}
};

// The bytes a type's description covers (read from no value: the object
// only names the type, any one will do, also at compile time).
struct StateSizeVisitor : StateVisitor {
    size_t bytes = 0;
    template <typename I>
    constexpr void Int(const char*, const I&) { bytes += sizeof(I); }
    constexpr void Double(const char*, const double&) { bytes += sizeof(double); }
    template <size_t N>
    constexpr void Text(const char*, const char (&)[N]) { bytes += N; }
    template <typename T>
    constexpr void Block(const char*, const T&, const unsigned*) { bytes += sizeof(T); }
    constexpr void Active(const bool&) { bytes += sizeof(bool); }
};

template <typename T>
constexpr size_t DescribedBytes(const T& object) {
    StateSizeVisitor v;
    Describe(v, object);
    return v.bytes;
}

// True when the described fields fill the type: their sizes add up to its
// size less only the padding at its end. So every field is described, and
// the type declares its wider fields first (doubles, then ints, then
// bools), leaving no padding between them.
template <typename T>
constexpr bool StateTypeCovered(const T& object) {
    const size_t described = DescribedBytes(object);
    return (described + alignof(T) - 1) / alignof(T) * alignof(T) == sizeof(T);
}
