/*
 * Keeps a fixed pool of pick-ups, and Spawn reuses a slot once it is inactive. Each frame an
 * item's Act runs its collected countdown and its animation. Move steps the item and then runs
 * Collide, which either hands it to the player, counting coins and keys into GameState, or pushes
 * it out of solid cells. Draw shows it against the player's scroll and makes it flicker once
 * collected. The free functions run one of these calls over the whole pool.
 */
#include "game/actors/item.h"

#include <algorithm>

#include "game/actors/random.h"
#include "game/core/assets.h"
#include "game/core/bitmap_text.h"
#include "game/core/game_state.h"
#include "game/world/field.h"
#include "game/actors/player.h"
#include "game/world/stage_file.h"

Item ItemPool[ItemPoolSize];

void Item::Reset() {
    // animTimer runs on from the slot's last item: the next one spawned
    // here starts its animation count where that one stopped.
    const int keptAnimTimer = animTimer;
    *this = Item{};
    animTimer = keptAnimTimer;
}

// Reset first clears everything but animTimer, active included, so a reused slot keeps nothing of
// its last item but that count.
void Item::Spawn(int k, int px, int py) {
    Reset();
    kind = k;
    oneUp = false;
    x = px;
    y = py;
    active = true;
}

void Item::Act() {
    // A collected item lasts 26 more frames (timer 1 to 26), with vy set to -1.2 each frame, and
    // then Reset frees the slot.
    if (state == ItemCollected) {
        timer += 1;
        if (timer > 25) Reset();
        vy = -1.2;
    }
    gravity = 0.25;
    // animTimer counts 1 to 11 before the frame moves, so with animStep 1 the frames show 0, 1, 2,
    // 0 and so on, each for 11 frames.
    animTimer += 1;
    if (animTimer > 10) {
        animFrame += animStep;
        if (animFrame > 2) animFrame = 0;
        animTimer = 0;
    }
}

void Item::Move() {
    MoveStep();
    Collide();
}

void Item::Collide() {
    // Only a lying item is tested: one already collected is neither picked up again nor pushed out
    // of cells.
    if (!active || state != ItemLying) return;

    // The item's box is shrunk by 2 pixels on every side before it is tested against the player's
    // full box.
    if (RectsOverlap(MakeRect(TruncToInt(x + 2), TruncToInt(y + 2), width - 4, height - 4),
                     MakeRect(TruncToInt(Player.x), TruncToInt(Player.y), Player.width, Player.height))) {
        if (kind == ItemCoin) {
            GameState.Coins += 1;
            // The hundredth coin wraps the count: 99 becomes 100, is set back to 0 and gives a
            // life, with the extra-life sound instead of the coin sound.
            if (GameState.Coins >= 100) {
                GameState.Coins = 0;
                oneUp = true;
                GameState.Lives += 1;
                PlaySound(SoundExtraLife);
            } else {
                PlaySound(SoundCoin);
            }
        } else if (kind == ItemKey) {
            GameState.Keys += 1;
            PlaySound(SoundKey);
        }
        state = ItemCollected;
        return;
    }
    // An item below the world is marked collected, so Act frees its slot 26 frames later.
    if (y > WorldHeight) state = ItemCollected;  // fell out of the world

    // The four test boxes depend on x and y only: built once and again
    // after each test that moves the item, instead of for every cell.
    // Cells outside the boxes' band are passed over: they cannot touch.
    Rect feet, head, rightSide, leftSide;
    int bandTop = 0, bandBottom = 0;
    auto boxes = [&] {
        feet = MakeRect(TruncToInt(x + 2), TruncToInt(y + height / 2 + 2), width - 4, height / 2 - 2);
        head = MakeRect(TruncToInt(x + 7), TruncToInt(y), width - 14, height / 2);
        rightSide = MakeRect(TruncToInt(x + width / 2), TruncToInt(y + 2), width / 2, height - 4);
        leftSide = MakeRect(TruncToInt(x), TruncToInt(y + 2), width / 2, height - 4);
        bandTop = std::min(std::min(feet.top, head.top), std::min(rightSide.top, leftSide.top));
        bandBottom = std::max(std::max(feet.bottom, head.bottom), std::max(rightSide.bottom, leftSide.bottom));
    };
    boxes();
    WalkSolidCells(*this, bandTop, bandBottom, [&](int, int, const Rect& r) {
        if (RectsOverlap(feet, r)) {
            y = r.top - 16;
            vy = 0;
            boxes();
        }
        if (RectsOverlap(head, r)) {
            y = r.bottom + 1;
            vy = 0;
            boxes();
        }
        if (RectsOverlap(rightSide, r)) {
            x = r.left - 16;
            vx = 0;
            boxes();
        }
        if (RectsOverlap(leftSide, r)) {
            x = r.right + 1;
            vx = 0;
            boxes();
        }
        return true;
    });
}

void Item::Draw() {
    if (!active) return;
    if (oneUp) DrawBitmapText(TruncToInt(x - Player.scrollX - width / 2), TruncToInt(y - height), "1up");
    // GameRand advances the shared generator, so each collected item drawn takes one number from
    // it and drawing moves the sequence too.
    if (state == ItemCollected && GameRand() % 2 == 1) return;  // random flicker
    DrawSprite(ItemImageSlot, TruncToInt(x) - Player.scrollX, TruncToInt(y), animFrame * width, kind * height, width,
               height);
}

void ResetItems() { PoolResetAll(ItemPool); }

void DrawItems() { PoolDrawAll(ItemPool); }

void ActItems() { PoolActAll(ItemPool); }

void MoveItems() { PoolMoveAll(ItemPool); }

int SpawnItem(int kind, int px, int py) {
    int i = PoolFirstFree(ItemPool);
    if (i >= 0) ItemPool[i].Spawn(kind, px, py);
    return i;
}
