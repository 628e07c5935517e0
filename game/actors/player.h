// The adventurer, and the camera that follows him.
#pragma once

#include "game/actors/actor.h"
#include "game/core/assets.h"
#include "game/core/player_settings.h"

constexpr int CoyoteFrames = 6;
constexpr int JumpBufferFrames = 6;

struct PlayerRecord : Actor {
    // Camera: world x of the screen's left edge, 0..PlayerScrollLimit.
    int scrollX = 0;
    int jumpHeld = 0;
    int animTimer = 0;
    int animStep = 1;
    int animFrame = 0;
    // Extras (coyote_time, jump_buffer): frames in the air since the
    // ground was left without a jump (past CoyoteFrames once jumped), and
    // frames a jump pressed in the air still waits for the ground.
    int airFrames = CoyoteFrames + 1;
    int jumpBuffered = 0;

    void Reset();
    void Act();
    void Move();
    void Collide();
    void Draw();
};

// state: 1 alive, 2 dying, 3 inside the door.
enum { PlayerAlive = 1, PlayerDying = 2, PlayerInDoor = 3 };

constexpr int PlayerScrollLimit = 5760;
constexpr int DrillRechargeMs = 3000;

extern PlayerRecord Player;

// Its fields for the state walk and copies (game/core/state_description.h);
// the camera stands beside the player object in the walk.
template <typename V>
constexpr void Describe(V& v, const PlayerRecord& p) {
    v.BeginObject("player");
    v.Group("player.state"), v.Int("state", p.state);
    v.Group("player.x"), v.Double("x", p.x);
    v.Group("player.y"), v.Double("y", p.y);
    v.Group("player.vx"), v.Double("vx", p.vx);
    v.Group("player.vy"), v.Double("vy", p.vy);
    v.Group("player.dir"), v.Int("dir", p.dir);
    v.Group("player.gravity"), v.Double("gravity", p.gravity);
    v.Group("player.jumpHeld"), v.Int("jumpHeld", p.jumpHeld);
    v.Group("player.animFrame"), v.Int("animFrame", p.animFrame);
    v.Group("player.timer"), v.Int("timer", p.timer);
    v.Group("player.size"), v.Int("width", p.width), v.Int("height", p.height);
    v.Group("player.animation"), v.Int("animTimer", p.animTimer), v.Int("animStep", p.animStep);
    if (v.ExtraGroup("player.coyoteTime", &PlayerSettings::coyoteTime)) v.Int("airFrames", p.airFrames);
    if (v.ExtraGroup("player.jumpBuffer", &PlayerSettings::jumpBuffer)) v.Int("jumpBuffered", p.jumpBuffered);
    v.EndObject();
    v.Group("scrollX"), v.Int("scrollX", p.scrollX);
}
static_assert(StateTypeCovered(Player), "every field of PlayerRecord is described");

