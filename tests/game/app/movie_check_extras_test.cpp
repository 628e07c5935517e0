// The movie's state check and the extras: with every extra off the check
// is the one movies made before the extras hold (their groups take no
// field); an extra's values, while it is on, go into the last field alone.
#include <gtest/gtest.h>

#include "game/app/movie_codec.h"
#include "game/app/movie_session.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"
#include "game/scenes/game_state_walk.h"

namespace {

MovieStateHash Hash() {
    MovieStateHash h;
    MovieHashState(&h);
    return h;
}

TEST(MovieCheckExtras, AnExtrasValuesCountOnlyWhileItIsOnAndOnlyInTheLastField) {
    static_assert(GameStateGroupCount < MovieCheckSlots, "the extras' field stays free");
    ASSERT_GT(GameStateExtraGroupCount, 0);
    const PlayerSettings kept = CurrentSettings;
    CurrentSettings = DefaultPlayerSettings();
    GameState.RunFrames = 100;
    const MovieStateHash off = Hash();
    EXPECT_EQ(off.fields[MovieCheckSlots - 1], 0) << "no extra on: the field stays as before the extras";
    GameState.RunFrames = 200;
    EXPECT_EQ(Hash().whole, off.whole) << "an extra's value off: not checked";

    CurrentSettings.timer = 1;
    const MovieStateHash on = Hash();
    GameState.RunFrames = 100;
    EXPECT_NE(Hash().whole, on.whole) << "checked while on";
    for (int i = 0; i < MovieCheckSlots - 1; ++i) EXPECT_EQ(on.fields[i], off.fields[i]) << MovieFieldName(i);
    EXPECT_STREQ(MovieFieldName(MovieCheckSlots - 1), "extras");
    CurrentSettings = kept;
    GameState.RunFrames = 0;
}

}  // namespace
