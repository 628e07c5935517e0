/*
 * Picks a music slot from two small tables, each indexed first by soundtrack and then by stage
 * kind or boss. An out-of-range soundtrack falls back to the original row, and an out-of-range
 * kind or boss gets a fixed slot without touching the tables.
 */
#include "game/world/music_choice.h"

#include "game/core/assets.h"
#include "game/world/stage_file.h"

namespace {

// The six kinds run from 0 through StageKindBareNight, so each table row must list them in that
// enum's order.
constexpr int StageKindCount = StageKindBareNight + 1;

// [soundtrack][StageKind]: meadow, cave, harbour, night, ice, bare night.
constexpr int StageTunes[SoundtrackCount][StageKindCount] = {
    {MusicStageOther, MusicStageKind1, MusicStageOther, MusicStageKind3, MusicStageOther, MusicStageKind3},
    {MusicStageOther, MusicStageKind1, MusicHarbour, MusicStageKind3, MusicIce, MusicStageKind3},
};

// [soundtrack][BossTune]: the last boss, the extra boss.
constexpr int BossTunes[SoundtrackCount][BossTuneCount] = {
    {MusicBoss, MusicBoss},
    {MusicLastBoss, MusicBoss},
};

int KnownSoundtrack(int soundtrack) {
    // A setting of 5 or -1 reads as SoundtrackOriginal, so a bad setting still picks the first
    // row.
    return soundtrack >= 0 && soundtrack < SoundtrackCount ? soundtrack : SoundtrackOriginal;
}

}  // namespace

int StageMusicSlot(int stageKind, int soundtrack) {
    if (stageKind < 0 || stageKind >= StageKindCount) return MusicStageOther;
    return StageTunes[KnownSoundtrack(soundtrack)][stageKind];
}

int BossMusicSlot(int boss, int soundtrack) {
    if (boss < 0 || boss >= BossTuneCount) return MusicBoss;
    return BossTunes[KnownSoundtrack(soundtrack)][boss];
}
