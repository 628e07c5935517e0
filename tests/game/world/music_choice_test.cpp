// The tune table (which tune each world and boss plays is heard in
// tests/e2e): values from outside it, a stage file's kind or a settings
// value, are answered with the rules' tunes instead of a read past its end.
#include <gtest/gtest.h>

#include "game/core/assets.h"
#include "game/world/music_choice.h"
#include "game/world/stage_file.h"

TEST(MusicChoice, ValuesOutsideTheTablePlayTheRulesTunes) {
    for (int kind : {-1, 6, 99, -2147483647 - 1, 2147483647}) {
        EXPECT_EQ(StageMusicSlot(kind, SoundtrackOriginal), MusicStageOther) << kind;
        EXPECT_EQ(StageMusicSlot(kind, SoundtrackExtended), MusicStageOther) << kind;
    }
    for (int soundtrack : {-1, 2, 1000}) {
        EXPECT_EQ(StageMusicSlot(StageKindHarbour, soundtrack), MusicStageOther) << soundtrack;
        EXPECT_EQ(BossMusicSlot(BossTuneLast, soundtrack), MusicBoss) << soundtrack;
    }
    EXPECT_EQ(BossMusicSlot(-1, SoundtrackExtended), MusicBoss);
    EXPECT_EQ(BossMusicSlot(BossTuneCount, SoundtrackExtended), MusicBoss);
}
