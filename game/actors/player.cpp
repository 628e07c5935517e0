#include "game/core/services.h"
#include "game/actors/player.h"

#include <cstdint>

#include "game/actors/drill.h"
#include "game/actors/map_collision.h"
#include "game/core/assets.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"
#include "game/world/field.h"
#include "game/world/stage_file.h"

PlayerRecord Player;

namespace {

constexpr double WalkAcceleration = 0.1;
constexpr double SlipperyAcceleration = 0.04;
constexpr int SlipperyGroundRow = 4;
constexpr double AirControlDivisor = 2.5;
constexpr double TopSpeed = 1.3;
constexpr double JumpSpeed = -4.9;
constexpr double NormalGravity = 0.55;
constexpr double HeldJumpGravity = 0.2;
constexpr double DyingGravity = 0.15;
constexpr double PitDeathHop = -2.5;
constexpr double PitLine = 256.0;
constexpr int CameraRight = 144;  // screen x the player may not pass to the right
constexpr int CameraLeft = 96;    // and to the left
constexpr int AnimationPeriod = 5;

// A ground jump: the high jump lasts while the button stays held.
void StartJump(PlayerRecord* p) {
    PlaySound(SoundJump);
    p->vy = JumpSpeed;
    p->jumpHeld = GameState.ButtonJump != LatchUp ? 1 : 0;
    p->airFrames = CoyoteFrames + 1;
    p->jumpBuffered = 0;
}

// On the ground: a jump pressed now, or (jump_buffer) one pressed in the
// last JumpBufferFrames of the fall and still held on landing (a tap let
// go in the air is not kept: input that pressed jump in the air for a
// jump later still gets the one it asked for).
bool JumpsFromGround(PlayerRecord* p) {
    const bool buffered =
        CurrentSettings.jumpBuffer && p->jumpBuffered > 0 && GameState.ButtonJump == LatchHeld;
    p->airFrames = 0;
    p->jumpBuffered = 0;
    return GameState.ButtonJump == LatchPressed || buffered;
}

// In the air: true for a jump pressed within CoyoteFrames of walking off
// a ledge (coyote_time: falling, not bounced up); a press that is not one waits for the ground.
bool JumpsInAir(PlayerRecord* p) {
    if (p->airFrames <= CoyoteFrames) p->airFrames += 1;
    if (p->jumpBuffered > 0) p->jumpBuffered -= 1;
    if (GameState.ButtonJump != LatchPressed) return false;
    if (CurrentSettings.coyoteTime && p->airFrames <= CoyoteFrames && p->vy > 0.0) return true;
    p->jumpBuffered = JumpBufferFrames;
    return false;
}

}  // namespace

void PlayerRecord::Reset() {
    // Two fields run on from the last life: gravity (Act sets it again
    // before the first move) and animTimer (the walking animation goes on
    // counting where it stopped).
    const double keptGravity = gravity;
    const int keptAnimTimer = animTimer;
    *this = PlayerRecord{};
    gravity = keptGravity;
    animTimer = keptAnimTimer;
}

void PlayerRecord::Act() {
    const double a = GameState.GroundRow == SlipperyGroundRow ? SlipperyAcceleration : WalkAcceleration;
    gravity = NormalGravity;

    if (state == PlayerDying) {
        vx = 0.0;
        gravity = DyingGravity;
        return;
    }
    if (state != PlayerAlive) return;

    const bool right = GameState.ButtonRight == LatchHeld;
    const bool left = GameState.ButtonLeft == LatchHeld;

    if (vy == 0.0) {
        // On the ground.
        if (right) {
            dir = 0;
            vx += a;
            if (vx >= TopSpeed) vx = TopSpeed;
        }
        if (left) {
            dir = 1;
            vx -= a;
            if (vx <= -TopSpeed) vx = -TopSpeed;
        }
        if (JumpsFromGround(this)) StartJump(this);
        if (!right && !left) {
            if (vx > 0.0) {
                vx -= a / 2.0;
                if (vx <= 0.0) vx = 0.0;
            }
            if (vx < 0.0) {
                vx += a / 2.0;
                if (vx >= 0.0) vx = 0.0;
            }
        }
    } else {
        // In the air: no friction; the high jump lasts while the button is held.
        if (JumpsInAir(this)) StartJump(this);
        else if (jumpHeld && GameState.ButtonJump == LatchHeld) gravity = HeldJumpGravity;
        else jumpHeld = 0;
        if (right) {
            dir = 0;
            vx += a / AirControlDivisor;
            if (vx >= TopSpeed) vx = TopSpeed;
        }
        if (left) {
            dir = 1;
            vx -= a / AirControlDivisor;
            if (vx <= -TopSpeed) vx = -TopSpeed;
        }
    }

    if (GameState.ButtonDrill == LatchPressed && !TheDrill.active && GameState.DrillCharges != 0) {
        PlaySound(SoundDrillThrow);
        if (GameState.ButtonUp == LatchHeld) TheDrill.Spawn(0, TruncToInt(x + 4.0), TruncToInt(y), 2);
        else if (GameState.ButtonDown == LatchHeld) TheDrill.Spawn(0, TruncToInt(x + 4.0), TruncToInt(y), 3);
        else if (dir == 0) TheDrill.Spawn(0, TruncToInt(x), TruncToInt(y + 4.0), 0);
        else TheDrill.Spawn(0, TruncToInt(x), TruncToInt(y + 4.0), 1);
        GameState.DrillCharges -= 1;
        if (GameState.DrillCharges == 0) GameState.DrillRechargeTick = NowTick();
    } else if (GameState.DrillCharges == 0 && TickDiff(NowTick(), GameState.DrillRechargeTick) > DrillRechargeMs) {
        PlaySound(SoundCursor);
        GameState.DrillCharges = 1;
    }

    animTimer += 1;
    if (animTimer > AnimationPeriod) {
        animFrame += animStep;
        if (!(animFrame > 0 && animFrame < 2)) animStep = -animStep;
        animTimer = 0;
    }
}

void PlayerRecord::Move() {
    x += vx;
    if (x < 0.0) x = 0.0;  // the left end of the world is a wall
    vy += gravity;
    if (vy > FallSpeedCap) vy = FallSpeedCap;
    y += vy;

    Collide();

    if (scrollX < TruncToInt(x - CameraRight)) scrollX = TruncToInt(x) - CameraRight;
    if (scrollX > TruncToInt(x - CameraLeft)) scrollX = TruncToInt(x) - CameraLeft;
    if (scrollX > PlayerScrollLimit) scrollX = PlayerScrollLimit;
    else if (scrollX < 0) scrollX = 0;
}

void PlayerRecord::Collide() {
    if (state == PlayerDying) return;
    if (state == PlayerInDoor) {
        vx = 0.0;
        vy = 0.0;
        return;
    }

    if (state == PlayerAlive && y > PitLine) {
        PlaySound(SoundPlayerLost);
        vy = PitDeathHop;
        state = PlayerDying;
    }

    // Head and sides first, then the floor under feet that stand just below
    // the box; a bump overhead sounds.
    const MapContact m = CollideWithMap(
        *this, MapWalls | MapWallsFirst | MapMiddleSides | MapOneSidePerCell | MapFloor | MapFeetBelow);
    for (int i = 0; i < m.ceilings; ++i) PlaySound(SoundHeadBump);
}

void PlayerRecord::Draw() {
    int row = 0, column = 0;
    if (state == PlayerAlive) {
        row = dir;
        if (vy == 0.0) {
            if (vx > 0.0) column = dir == 1 ? 4 : animFrame + 1;
            else if (vx < 0.0) column = dir == 0 ? 4 : animFrame + 1;
            else column = 0;
        } else {
            column = vy < 0.0 ? 5 : 6;
        }
    } else if (state == PlayerDying) {
        row = 2;
        column = vy > 0.0 ? 1 : 0;
    } else {
        return;  // inside the door: not drawn
    }
    DrawSprite(PlayerImageSlot, TruncToInt(x) - scrollX, TruncToInt(y), 16 * column, 16 * row, width, height);
}
