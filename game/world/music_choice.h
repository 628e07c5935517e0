// Which tune a stage and a boss play: one table indexed by the soundtrack
// in force and the stage's world (or the boss's series).
#pragma once

// The soundtrack setting: the game's own tunes, or the extended one that
// gives the harbour, the ice and the last boss tunes of their own.
enum Soundtrack { SoundtrackOriginal, SoundtrackExtended, SoundtrackCount };

// The music slot of a stage of this StageKind; a kind outside the known
// worlds plays what "any other kind" plays, a soundtrack outside the
// table the original's.
int StageMusicSlot(int stageKind, int soundtrack);
// The two bosses.
enum BossTune { BossTuneLast, BossTuneExtra, BossTuneCount };
// The music slot of a boss's fight; a boss outside the table plays the
// original boss tune.
int BossMusicSlot(int boss, int soundtrack);
