// Loading a player's stage source of the normal size (stage30's, whose door
// stands furthest): compiled and linted, as the game's loader does it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "game/world/stage_load.h"

void BM_StageSourceLoad(benchmark::State& state) {
    const std::string path = std::string(QUELLBORE_SOURCE_DIR) + "/assets/stages/stage30.txt";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    static StageSource stage;
    std::string message;
    for (auto _ : state) {
        if (!LoadStageText(path, bytes, &stage, &message)) {
            state.SkipWithError(message.c_str());
            break;
        }
        benchmark::DoNotOptimize(stage.values[0][0]);
    }
}
