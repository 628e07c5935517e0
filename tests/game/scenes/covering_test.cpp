// The loop leaves the screen uncleared when the scene says it paints every
// pixel: for each world that claims it, the stage's picture drawn over two
// different fills must come out the same.
#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/headless/headless.h"
#include "game/core/assets.h"
#include "game/actors/player.h"
#include "game/core/game_state.h"
#include "game/scenes/scenes.h"
#include "tests/support/game_start.h"

namespace {

std::vector<uint16_t> StageOver(int r, int g, int b) {
    BlendScreenRect(0, 0, 256, 256, r, g, b, 256);
    DrawGameplayPicture();
    PresentFrame();
    int w = 0, h = 0, pitch = 0, format = 0;
    const uint16_t* p = HeadlessLastFrame(&w, &h, &pitch, &format);
    std::vector<uint16_t> shown;
    for (int y = 0; p && y < h; ++y) shown.insert(shown.end(), p + (size_t)y * pitch, p + (size_t)y * pitch + w);
    return shown;
}

TEST(Covering, AStageThatSkipsTheClearPaintsEveryPixel) {
    ASSERT_TRUE(StartGameWithAssets());
    int covering = 0;
    for (int kind = -1; kind <= 5; ++kind) {  // five worlds and two outside
        ResetGameState();
        GameState.StageKind = kind;
        EXPECT_FALSE(SceneCoversScreen(SceneGameplay, true)) << "entering loads the stage first";
        EXPECT_FALSE(SceneCoversScreen(SceneTitle, false));
        if (!SceneCoversScreen(SceneGameplay, false)) continue;
        ++covering;
        for (int scroll : {0, 37, 1000}) {
            Player.scrollX = scroll;
            EXPECT_EQ(StageOver(255, 0, 255), StageOver(0, 255, 0)) << "world " << kind << " at " << scroll;
        }
    }
    EXPECT_GE(covering, 1) << "no world paints the whole screen: every frame clears";
    ResetGameState();
}

}  // namespace
