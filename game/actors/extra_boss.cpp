/*
 * Runs the extra boss, one 64-pixel runner placed a screen's width left of its grid cell. Act sets
 * its speed from hp and times the hurt pause; Move applies motion and then Collide. Collide
 * handles leaving, the defeated fall that clears the stage, the world edges, the floor, and
 * killing the player on touch. Reset keeps image, animPeriod and animTimer across fights.
 */
#include "game/actors/extra_boss.h"

#include "game/actors/enemy.h"
#include "game/actors/map_collision.h"
#include "game/core/assets.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"
#include "game/world/field.h"
#include "game/world/music_choice.h"
#include "game/actors/player.h"
#include "game/world/stage_file.h"

ExtraBoss TheExtraBoss;

void ExtraBoss::Reset() {
    // animTimer runs on from the last fight: a boss spawned again starts its
    // animation count where it stopped. image and animPeriod stay as they
    // were: Spawn sets both again.
    const int keptImage = image, keptAnimPeriod = animPeriod, keptAnimTimer = animTimer;
    *this = ExtraBoss{};
    image = keptImage;
    animPeriod = keptAnimPeriod;
    animTimer = keptAnimTimer;
}

void ExtraBoss::Spawn(int c, int row, int cell) {
    // Any code but ExtraBossCode leaves the boss as it was.
    if (c != ExtraBossCode) return;
    state = ExtraBossAlive;
    animPeriod = 20;
    code = ExtraBossCode;
    phase = ExtraBossRunning;
    x = 16.0 * row - 256;  // a screen's width to the left of its cell
    // Subtracting its 64-pixel height puts its bottom edge on the top of the cell.
    y = 16.0 * cell - 64;
    width = height = 64;
    active = true;
    hp = 10;
    timer = 0;
    image = ExtraBossImageSlot;
    PlayMusic(BossMusicSlot(BossTuneExtra, CurrentSettings.soundtrack));
}

// A 32 x 16 strip along its top, in the left half when dir is 0 and the right half otherwise: x
// 100 with dir 1 gives a strip starting at x 132.
Rect ExtraBossWeakSpot(const ExtraBoss& b) {
    if (b.dir == 0) return MakeRect(TruncToInt(b.x), TruncToInt(b.y), 32, 16);
    return MakeRect(TruncToInt(b.x + b.width - 32), TruncToInt(b.y), 32, 16);
}

void ExtraBoss::Act() {
    // Set before the active check, so a defeated boss keeps falling.
    gravity = 0.35;
    if (!active) return;
    if (state == ExtraBossDefeated) {
        vx = 0;
        return;
    }
    if (phase == ExtraBossRunning) {
        // Faster the more it is hurt.
        if (hp < 2)
            vx = 1.8;
        else if (hp < 3)
            vx = 1.6;
        else if (hp < 4)
            vx = 1.4;
        else
            vx = 1.2;
        dir = vx >= 0 ? 1 : 0;
    }
    if (phase == ExtraBossHurt) {
        // It stands for 21 frames, then runs again.
        timer += 1;
        vx = 0;
        if (timer > 20) {
            timer = 0;
            phase = ExtraBossRunning;
        }
    }
    animTimer += 1;
    // The frame walks 0, 1, 2, 1, 0, one step each animPeriod + 1 calls.
    if (animTimer > animPeriod) {
        animFrame += animStep;
        if (animFrame <= 0 || animFrame >= 2) animStep = -animStep;
        animTimer = 0;
    }
}

void ExtraBoss::Move() {
    if (!active) return;
    MoveStep();
    Collide();
}

void ExtraBoss::Collide() {
    if (state == ExtraBossLeaving) {
        Reset();
        return;
    }
    if (state == ExtraBossDefeated) {
        // Falls through everything; the stage is won once it is gone.
        if (y > WorldHeight) {
            state = ExtraBossLeaving;
            GameState.StageCleared = 1;
        }
        return;
    }
    // Leaving here makes the next Collide reset the boss.
    if (y > WorldHeight || y + 2 * height < 0) {
        state = ExtraBossLeaving;
        return;
    }
    if (x < 0 || x + width > WorldWidth) {
        dir = 1 - dir;
        x = x < 0 ? 0.0 : static_cast<double>(WorldWidth - width);
    }
    if (y + height < 0) y = -height;
    if (y + height > WorldHeight) y = WorldHeight - height;  // the world's bottom holds it up

    CollideWithMap(*this, MapFloor);  // no walls or ceiling: it runs through them

    // The player's box is trimmed by two pixels at the top and bottom, and a touch sends the boss
    // away too.
    if (Player.state == PlayerAlive &&
        RectsOverlap(MakeRect(TruncToInt(Player.x), TruncToInt(Player.y + 2), Player.width, Player.height - 4),
                     MakeRect(TruncToInt(x), TruncToInt(y), width, height))) {
        Player.vy = -2.5;
        Player.state = PlayerDying;
        state = ExtraBossLeaving;
    }
}

void ExtraBoss::Draw() {
    if (!active) return;
    if (phase == ExtraBossHurt) {
        DrawSprite(image, TruncToInt(x) - Player.scrollX, TruncToInt(y), 0, (dir + 2) * height, width, height);
        return;
    }
    // A defeated boss shows column 3; running frames are drawn three pixels down and three pixels
    // along its facing.
    int column = state == ExtraBossDefeated ? 3 : animFrame;
    int sx = dir == 1 ? TruncToInt(x - Player.scrollX + 3) : TruncToInt(x - Player.scrollX - 3);
    DrawSprite(image, sx, TruncToInt(y) + 3, column * width, dir * height, width, height);
}
