// The per-frame trace of quellbore-sim: one JSON object per line, written
// after the scene ran and before presenting (trace_state.cpp).
#pragma once

#include <string>

// A small JSON writer: values are appended to 'out'; 'first' tracks
// whether a separator is due at each nesting level.
struct JsonWriter {
    std::string out;
    bool first[32];
    int depth;
};

void JsonReset(JsonWriter& w);
// key is null inside arrays and for the outermost object.
void JsonBeginObject(JsonWriter& w, const char* key);
void JsonEndObject(JsonWriter& w);
void JsonBeginArray(JsonWriter& w, const char* key);
void JsonEndArray(JsonWriter& w);
void JsonInt(JsonWriter& w, const char* key, long long value);
// Shortest form that reads back to the same double; NaN and infinities
// are written as null.
void JsonDouble(JsonWriter& w, const char* key, double value);
void JsonBool(JsonWriter& w, const char* key, bool value);
void JsonNull(JsonWriter& w, const char* key);
// Text up to its NUL; bytes that are not UTF-8 are written as \u00XX.
void JsonString(JsonWriter& w, const char* key, const char* text);

// The frame, the clock, the scene, then the whole game state as
// VisitGameState walks it.
void TraceState(JsonWriter& w, int frame);
