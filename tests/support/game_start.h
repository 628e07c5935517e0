// The engine started as the game sets it up, drawing to the back screen,
// with the game's assets loaded from the built data: once per test program.
#pragma once

#include "engine/engine.h"
#include "game/core/assets.h"
#include "tests/support/engine_start.h"

inline bool StartGameWithAssets() {
    static const bool started = [] {
        SetDataFolder(QUELLBORE_DATA_DIR);
        if (!StartEngineLikeTheGame()) return false;
        SetDrawTarget(BackScreen);
        SetDrawClip(0, 0, 256, 256);
        SetTransparentColor(0, 0, 0);
        return LoadAllAssets();
    }();
    return started;
}
