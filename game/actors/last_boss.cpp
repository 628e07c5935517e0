#include "game/core/services.h"
#include "game/actors/last_boss.h"

#include <cmath>

#include "game/actors/enemy.h"
#include "game/core/assets.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"
#include "game/world/field.h"
#include "game/world/music_choice.h"
#include "game/actors/player.h"

LastBoss TheLastBoss;

void LastBoss::Reset() {
    // animTimer runs on from the last fight: a boss spawned again starts its
    // animation count where it stopped. phase, image and animPeriod stay as
    // they were: Spawn sets each again, and nothing reads them while the
    // boss is away.
    const int keptPhase = phase, keptImage = image, keptAnimPeriod = animPeriod, keptAnimTimer = animTimer;
    *this = LastBoss{};
    phase = keptPhase;
    image = keptImage;
    animPeriod = keptAnimPeriod;
    animTimer = keptAnimTimer;
}

void LastBoss::Spawn(int c, int row, int cell) {
    if (c != LastBossCode) return;
    animPeriod = 20;
    code = LastBossCode;
    phase = LastBossIntro;
    x = 16.0 * row;
    y = 16.0 * cell - 32;
    width = height = 48;
    active = true;
    hp = 10;
    timer = 0;
    image = LastBossImageSlot1;
}

namespace {
void Fly(LastBoss& b) {
    b.timer += 1;
    b.vx = -1.5 * std::sin(0.01 * b.timer);
    b.vy = 1.5 * std::cos(0.02 * b.timer);
    b.dir = b.vx >= 0 ? 1 : 0;
}

// A volley of sparks from one point, each on a heading of its own.
void Fire(const LastBoss& b, int count, int px, int py) {
    PlaySound(SoundBossSummon);
    for (int i = 0; i < count; ++i) SpawnEnemyAt(KindBossSpark, px, py, b.dir);
}

// The end of the intro: the flying form, a little left and well above.
void TakeSecondForm(LastBoss& b) {
    b.timer = 0;
    b.phase = LastBossFlying;
    b.x -= 16;
    b.y -= 64;
    b.width = 64;
    b.height = 48;
    b.image = LastBossImageSlot2;
    PlayMusic(BossMusicSlot(BossTuneLast, CurrentSettings.soundtrack));
}

// After the flashing: the large form at the top of the screen.
void TakeThirdForm(LastBoss& b) {
    b.phase = LastBossThirdForm;
    b.timer = 0;
    b.y = 0;
    b.width = 80;
    b.height = 64;
    b.image = LastBossImageSlot3;
    b.dir = 0;
}

// Seized: it stops, leaves the bait below it and fades, slowly animated.
void LeaveBait(LastBoss& b) {
    PlaySound(SoundBossThud);
    b.timer = 0;
    b.animPeriod = 50;
    b.vx = b.vy = 0;
    b.animTimer = 0;
    b.animFrame = 0;
    b.animStep = 1;
    SpawnEnemyAt(KindChaserBait, TruncToInt(b.x + b.width / 2 - 8), TruncToInt(b.y + b.height - 16), b.dir);
    b.phase = LastBossFading;
}
}  // namespace

void LastBoss::Act() {
    if (!active) return;
    // A transition said to happen "at once" runs the next phase's frame too;
    // the others take effect from the next frame.
    switch (phase) {
    case LastBossIntro:
        timer += 1;
        if (timer == 230) TakeSecondForm(*this);
        break;
    case LastBossFlying:
        Fly(*this);
        if (timer % 300 == 0) phase = LastBossVolley;
        break;
    case LastBossVolley:
        Fly(*this);
        if (timer % 70 == 0) {
            phase = LastBossFlying;
            Fire(*this, 5, TruncToInt(x + 16), TruncToInt(y - 1));
        }
        break;
    case LastBossBeaten:
        PlaySound(SoundBossThud);
        timer = 0;
        vx = vy = 0;
        phase = LastBossFlashing;
        [[fallthrough]];
    case LastBossFlashing:
        timer += 1;
        if (timer > 99) TakeThirdForm(*this);
        break;
    case LastBossThirdForm:
        timer += 1;
        vx = Player.x < x + width / 2 ? -0.5 : 0.5;
        if (GameState.StageTimer > 0 && timer % 100 == 0)
            Fire(*this, 8, TruncToInt(x + width / 2 - 8), TruncToInt(y + height - 16));
        break;
    case LastBossSeized:
        LeaveBait(*this);
        [[fallthrough]];
    case LastBossFading:
        timer += 1;
        if (timer > 119) active = false;
        break;
    default: break;
    }
    animTimer += 1;
    if (animTimer > animPeriod) {
        animFrame += animStep;
        if (animFrame <= 0 || animFrame >= 2) animStep = -animStep;
        animTimer = 0;
    }
}

void LastBoss::Move() {
    if (!active) return;
    MoveStep();
    Collide();
}

void LastBoss::Collide() {
    // Touching the boss kills in every phase, the intro and the fading included.
    if (Player.state == PlayerAlive &&
        RectsOverlap(MakeRect(TruncToInt(Player.x), TruncToInt(Player.y + 2), Player.width, Player.height - 4),
                     MakeRect(TruncToInt(x), TruncToInt(y), width, height))) {
        Player.vy = -2.5;
        Player.state = PlayerDying;
    }
}

namespace {
constexpr int FlashSpan = 100;  // frames from the first flash to the last
constexpr int FadePeak = 85;    // of 256: a third of the full range
}  // namespace

void LastBoss::Draw() {
    if (!active) return;
    int column = phase == LastBossVolley ? 3 : animFrame;
    int srcY = phase < LastBossSeized ? dir * height : height;
    DrawSprite(image, TruncToInt(x) - Player.scrollX, TruncToInt(y), column * width, srcY, width, height);
    bool flash = (phase == LastBossIntro && (timer == 150 || timer == 160 || timer == 170 || InRange(timer, 180, 250))) ||
                 (phase == LastBossFlashing && (timer == 10 || timer == 20 || timer == 30 || InRange(timer, 40, 110)));
    if (!CurrentSettings.reducedFlashing) {
        if (flash) FillScreenWithTile(4, 1);
        return;
    }
    // Reduced: one slow rise and fall of brightness over the whole flashing
    // time instead, never above a third of the full range.
    int start = phase == LastBossIntro ? 150 : (phase == LastBossFlashing ? 10 : -1);
    if (start < 0 || timer < start || timer > start + FlashSpan) return;
    int amount = (int)std::lround(FadePeak * std::sin(3.14159265358979 * (timer - start) / FlashSpan));
    if (amount > 0) TintScreen(0, 0, 256, 256, 255, 255, 255, amount);
}
