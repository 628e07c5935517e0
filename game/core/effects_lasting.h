// The effects as the real game does them; only effects.cpp gathers them
// into LastingEffects. Everyone else calls the helpers of assets.h and
// services.h, which go through the table in use.
#pragma once

#include "game/core/effects.h"

void PlaySoundNow(int slot);
void PlayMusicNow(int slot);
void StopAllMusicNow();
void StopAllEffectsNow();
void SetVolumesNow(int musicPercent, int effectPercent);
void SetMusicHushedNow(bool hushed);
bool ReportDataFailure(const char* text, bool forMemory);
// DataLoadFailed's answer without keeping or reporting anything.
bool DataFailureLetsGameGoOn(const char* text, bool forMemory);
