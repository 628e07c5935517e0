// The last boss's whole-screen flashes as the player sees them: with
// reduced flashing the picture's brightness never jumps by more than a
// third from one frame to the next, while the full flashes do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/platform/headless/headless.h"
#include "game/actors/last_boss.h"
#include "game/core/assets.h"
#include "game/core/player_settings.h"
#include "game/world/field.h"
#include "tests/support/game_start.h"

namespace {

// Mean brightness of the shown picture, 0 ... 1.
double ShownBrightness() {
    int w = 0, h = 0, pitch = 0, format = 0;
    const uint16_t* p = HeadlessLastFrame(&w, &h, &pitch, &format);
    if (!p || w <= 0 || h <= 0) return -1;
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t v = p[y * pitch + x];
            sum += 0.2126 * (v >> 11) / 31.0 + 0.7152 * ((v >> 5) & 63) / 63.0 + 0.0722 * (v & 31) / 31.0;
        }
    return sum / (w * h);
}

// The largest change of brightness between two frames in a row, over the
// transformation (phase 0) and the defeat (phase 11).
double LargestStep(int reduced) {
    CurrentSettings = DefaultPlayerSettings();
    CurrentSettings.reducedFlashing = reduced;
    double largest = 0;
    for (int phase : {0, 11}) {
        double previous = -1;
        for (int timer = 0; timer <= 260; ++timer) {
            TheLastBoss.Reset();
            TheLastBoss.Spawn(49, 8, 10);
            TheLastBoss.phase = phase;
            TheLastBoss.timer = timer;
            ClearScreen();
            DrawLayerAt(BackImageSlot(1), 0, 0);
            TheLastBoss.Draw();
            PresentFrame();
            double b = ShownBrightness();
            if (previous >= 0) largest = std::max(largest, std::fabs(b - previous));
            previous = b;
        }
    }
    CurrentSettings = DefaultPlayerSettings();
    return largest;
}

TEST(ReducedFlashing, TheBossNeverStepsTheBrightnessByMoreThanAThird) {
    ASSERT_TRUE(StartGameWithAssets());
    EXPECT_GT(LargestStep(0), 0.25) << "the full flashes jump: what the setting softens";
    EXPECT_LE(LargestStep(1), 1.0 / 3);
    EXPECT_LE(LargestStep(1), 0.05) << "one slow fade, no steps";
}

}  // namespace
