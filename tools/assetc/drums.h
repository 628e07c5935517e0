// The music's drum kit: which kit a drum voice plays, and one hit of it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace assetc {

// How a drum voice's kit sounds; every field scales one trait of the
// standard kit (1, or 0 for the switches).
struct DrumKit {
    double tone = 1;     // pitch of kick, snare and toms
    double decay = 1;    // how long the drums ring, and their room
    double bright = 1;   // shine of the hats, cymbals and snare wires
    double drive = 0.3;  // saturation of kick and snare, 0..1
    double brush = 0;    // 0 sticks .. 1 brushes on snare and hats
    double timpani = 0;  // 0 toms .. 1 kettle drums
    double top = 0;      // a steep low-pass on hats, crash and snare, Hz (0: none)
};

// Sets a kit trait from a drum voice's key: `kit=NAME` loads a named kit
// (standard, hard, dry, brush, light, big, orchestra), `tone decay bright
// drive brush timpani top` set one trait. Returns false for any other key;
// `error` is set when the key is a kit's but its value is not.
bool DrumKitKey(const std::string& key, const std::string& value, DrumKit& kit, std::string& error);

// One drum hit (k s g h o c t p x) added into a circular stereo buffer.
struct DrumHit {
    int kind;
    double vol;
    int tom = 1;        // which tom, 0 the highest .. 3 the floor tom
    size_t choke = 0;   // an open hat stops after this many samples (0: rings out)
};
void RenderDrum(std::vector<double>& left, std::vector<double>& right, size_t at, const DrumHit& hit,
                const DrumKit& kit);

}  // namespace assetc
