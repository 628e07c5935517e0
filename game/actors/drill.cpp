/*
 * Runs the single drill: it speeds up along its direction each frame until it hits something.
 * Collide checks, in order, leaving the screen, the last boss, the extra boss, each enemy, and the
 * solid cells. Every hit sets the exploding state and ends the test. The next Act then plays the
 * blast, places an explosion beside the drill and clears it, so a hit always costs one frame
 * before the drill is gone.
 */
#include "game/actors/drill.h"

#include "game/actors/death_chaser.h"
#include "game/actors/debris.h"
#include "game/actors/enemy.h"
#include "game/actors/explosion.h"
#include "game/actors/extra_boss.h"
#include "game/actors/field_actors.h"
#include "game/actors/last_boss.h"
#include "game/core/assets.h"
#include "game/world/field.h"
#include "game/actors/player.h"

Drill TheDrill;

void Drill::Reset() {
    // animTimer runs on from the slot's last throw: the next one spawned
    // here starts its animation count where that one stopped.
    const int keptAnimTimer = animTimer;
    *this = Drill{};
    animTimer = keptAnimTimer;
}

void Drill::Spawn(int k, int px, int py, int d) {
    kind = k;
    x = px;
    y = py;
    dir = d;
    // A dir whose half truncates to 0 gets a flat 16 by 8 box, and any other dir gets an upright 8
    // by 16 box.
    if (d / 2 == 0) {
        width = 16;
        height = 8;
    } else {
        width = 8;
        height = 16;
    }
    active = true;
}

void Drill::Draw() {
    if (!active) return;
    // An exploding drill shows column 3 for its last frame.
    int column = state == DrillExploding ? 3 : animFrame;
    DrawSprite(DrillImageSlot, TruncToInt(x) - Player.scrollX, TruncToInt(y), 16 * column, 16 * dir, width, height);
}

void Drill::Act() {
    if (!active) return;
    if (state == DrillExploding) {
        PlaySound(SoundDrillBlast);
        // The explosion's offset depends on the direction, so it appears near the drill's tip.
        if (dir == DrillRight)
            SpawnExplosion(0, TruncToInt(x), TruncToInt(y - 10));
        else if (dir == DrillLeft)
            SpawnExplosion(0, TruncToInt(x - 4), TruncToInt(y - 10));
        else
            SpawnExplosion(0, TruncToInt(x - 10), TruncToInt(y - 4));
        Reset();
        return;
    }
    // Speed builds by 0.1 each Act: a drill thrown from rest to the right moves at 1.0 after ten
    // frames.
    switch (dir) {
    case DrillRight: vx += 0.1; break;
    case DrillLeft: vx -= 0.1; break;
    case DrillUp: vy -= 0.1; break;
    case DrillDown: vy += 0.1; break;
    default: break;
    }
    animTimer += 1;
    if (animTimer > 50) {
        animFrame += animStep;
        if (animFrame <= 0 || animFrame >= 2) animStep = -animStep;
        animTimer = 0;
    }
}

void Drill::Move() {
    MoveStep();
    Collide();
}

void Drill::Collide() {
    if (!active) return;

    // Only a flying drill is cleared off screen: x must stay within scrollX - width to scrollX +
    // 256, and y within -height to 256.
    if (state == DrillFlying &&
        (!InRange(TruncToInt(x), Player.scrollX - width, Player.scrollX + 256) ||
         !InRange(TruncToInt(y), -height, 256))) {
        Reset();  // left the screen: gone without a sound
        return;
    }

    // The hit box is half the thin side and centred: a flat 16 by 8 drill tests a 16 by 4 strip 2
    // pixels down.
    Rect d = dir / 2 == 0 ? MakeRect(TruncToInt(x), TruncToInt(y + 2), width, height / 2)
                          : MakeRect(TruncToInt(x + 2), TruncToInt(y), width / 2, height);

    LastBoss& lb = TheLastBoss;
    // The last boss takes a hit only in its flying or volley phase. In any other phase the drill
    // goes on to the tests below.
    if (lb.active && (lb.phase == LastBossFlying || lb.phase == LastBossVolley) &&
        RectsOverlap(d, MakeRect(TruncToInt(lb.x), TruncToInt(lb.y), lb.width, lb.height))) {
        lb.hp -= 1;
        if (lb.hp <= 0) lb.phase = LastBossBeaten;
        state = DrillExploding;
        return;
    }

    ExtraBoss& eb = TheExtraBoss;
    if (eb.active && eb.state == ExtraBossAlive &&
        RectsOverlap(d, MakeRect(TruncToInt(eb.x), TruncToInt(eb.y), eb.width, eb.height))) {
        // Any touch of the extra boss sets off the drill, but hp drops only when the weak spot is
        // hit.
        if (RectsOverlap(d, ExtraBossWeakSpot(eb))) {
            eb.hp -= 1;
            if (eb.hp <= 0)
                eb.state = ExtraBossDefeated;
            else
                eb.phase = ExtraBossHurt;
        }
        state = DrillExploding;
        return;
    }

    // Only the first live enemy overlapped, in pool order, takes the hit, because every branch
    // then returns.
    for (int i = 0; i < EnemyPoolSize; ++i) {
        Enemy& e = EnemyPool[i];
        if (!e.active || e.state != EnemyAlive) continue;
        if (!RectsOverlap(d, MakeRect(TruncToInt(e.x), TruncToInt(e.y), e.width, e.height))) continue;
        state = DrillExploding;
        if (!e.drillable) {
            // armoured: unharmed
        } else if (e.kind == KindChaserBait) {
            SpawnDebris(1, TruncToInt(e.x), TruncToInt(e.y));
            if (TheDeathChaser.active) TheDeathChaser.state = ChaserDrivenOff;
            e.state = EnemyKnockedOut;
            e.vy = -4.0;
        } else if (e.revives) {
            e.Kill();
        } else {
            PlaySound(SoundKnockOut);
            e.state = EnemyKnockedOut;
            e.vy = -4.0;
        }
        return;
    }

    // Every touched cell is tested, so one drill can break several blocks.
    Rect body = MakeRect(TruncToInt(x), TruncToInt(y), width, height);
    // For a 16 by 8 drill at (20, 40), the rows run 1 to 2 and the cells 2 to 3. A solid cell that
    // does not break still sets off the drill.
    for (int row = TruncToInt(x / 16); row < (x + width) / 16 + 1; ++row) {
        for (int cell = TruncToInt(y / 16); cell < (y + height) / 16 + 1; ++cell) {
            if (!IsSolid(row, cell)) continue;
            if (!RectsOverlap(MakeRect(16 * row, 16 * cell, 16, 16), body)) continue;
            if (IsBreakable(row, cell)) BreakBlock(row, cell);
            state = DrillExploding;
        }
    }
}
