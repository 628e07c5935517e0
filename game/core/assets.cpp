/*
 * Loads the game's images, sounds and music into fixed slot tables, one slot per entry of the file
 * lists, and sends drawing and playing through those slots after any installed observers have seen
 * the call. After a failed load, DataLoadFailed asks the effects in use whether the game goes on;
 * ReportDataFailure keeps the first failure text, logs it and asks the game to quit. Volumes are
 * kept as percentages and put on every loaded handle again when they or the music hush change, but
 * only once LoadAllAssets has succeeded. The wrappers near the end send each sound call through
 * Effects() rather than straight to the engine.
 */
#include "game/core/assets.h"

#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "game/core/effects_lasting.h"
#include "game/core/game_state.h"

namespace {
// Set only when LoadAllAssets finishes; until then ApplyVolumes does nothing, so a volume change
// before loading only stores the percentages, which LoadAllAssets then puts into effect.
bool g_AssetsLoaded = false;
bool g_MusicHushed = false;
}  // namespace

int ImageSlots[GameImageSlotCount];
int SoundSlots[SoundSlotCount];
int MusicSlots[MusicSlotCount];
AssetHooks AssetObservers;
int MusicVolumePercent = 100;
int EffectVolumePercent = 100;

const char* const ImageFiles[ImageFileCount] = {
    "./data/jumper.dat",  "./data/block.dat",  "./data/grand.dat",     "./data/enemy.dat",
    "./data/font.dat",    "./data/drill.dat",  "./data/baku1.dat",     "./data/baku2.dat",
    "./data/item.dat",    "./data/door.dat",   "./data/titleback.dat", "./data/death.dat",
    "./data/back1.dat",   "./data/back2.dat",  "./data/back3.dat",     "./data/back4.dat",
    "./data/back5.dat",   "./data/back6.dat",  "./data/back7.dat",     "./data/back8.dat",
    "./data/back9.dat",   "./data/back10.dat", "./data/back11.dat",    "./data/back12.dat",
    "./data/back13.dat",  "./data/back14.dat", "./data/back15.dat",    "./data/boss1.dat",
    "./data/boss2.dat",   "./data/boss3.dat",  "./data/bossex.dat",
};

const char* const SoundFiles[SoundFileCount] = {
    "./data/sound/bom24.wav",    "./data/sound/burst00.wav",  "./data/sound/chari02.wav",
    "./data/sound/crash18_d.wav", "./data/sound/hit17.wav",   "./data/sound/cursor08.wav",
    "./data/sound/door02.wav",   "./data/sound/fm000.wav",    "./data/sound/fm008.wav",
    "./data/sound/fm014.wav",    "./data/sound/mizu08.wav",   "./data/sound/pi31.wav",
    "./data/sound/pi73.wav",     "./data/sound/don05.wav",    "./data/sound/puu79_a.wav",
    "./data/sound/fall06.wav",   "./data/sound/crash22_a.wav", "./data/sound/chari05.wav",
    "./data/sound/pi52.wav",     "./data/sound/wood07.wav",
};

const char* const MusicFiles[MusicFileCount] = {
    "./data/bgm/BGM016.ogg", "./data/bgm/BGM007.ogg", "./data/bgm/BGM022.ogg",
    "./data/bgm/BGM057.ogg", "./data/bgm/BGM041.ogg", "./data/bgm/BGM059.ogg",
    "./data/bgm/BGM091.ogg", "./data/bgm/BGM004.ogg", "./data/bgm/BGM112.ogg",
    "./data/bgm/BGM114.ogg", "./data/bgm/BGM159.ogg",
};

namespace {

// An out-of-range slot is skipped by every caller: the loaders still load and return the handle
// but store nothing.
bool ValidSlot(int slot, int count) { return slot >= 0 && slot < count; }

struct DataFailureState {
    // Set by SetDataMustLoad; while true, no failure lets the game go on.
    bool mustLoad;
    // The first refused failure's text, kept until ClearDataFailure; later failures do not replace
    // it, and longer text is cut by snprintf to fit.
    char text[4400];
};
DataFailureState g_Data;

// After a load: true when the game goes on.
bool Loaded(int handle) {
    // No text: nothing to load into (a game without sound), not the data.
    if (handle >= 0 || !GetLoadFailureText()[0]) return true;
    // The memory flag matters here: DataFailureLetsGameGoOn refuses any failure caused by running
    // out of memory, even when data is not required.
    return DataLoadFailed(GetLoadFailureText(), LoadFailedForMemory() != 0);
}

// "ＭＳ Ｐゴシック" in Shift-JIS.
const char DefaultFontFace[] =
    "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

}  // namespace

// The handle is stored even when negative, so Loaded can judge it and the slot records the
// failure.
int LoadImageSlot(int slot, const char* path) {
    int handle = LoadImageFile(path);
    if (ValidSlot(slot, GameImageSlotCount)) ImageSlots[slot] = handle;
    return handle;
}

int LoadSoundSlot(int slot, const char* path) {
    int handle = LoadSoundFile(path, 3, -1);
    if (ValidSlot(slot, SoundSlotCount)) SoundSlots[slot] = handle;
    return handle;
}

int LoadMusicSlot(int slot, const char* path) {
    int handle = LoadSoundFile(path, 3, -1);
    if (ValidSlot(slot, MusicSlotCount)) MusicSlots[slot] = handle;
    return handle;
}

bool LoadAllAssets() {
    // Cleared first so that, after an early false return, every slot the load never reached holds
    // 0, not a handle from an earlier load.
    std::memset(ImageSlots, 0, sizeof ImageSlots);
    std::memset(SoundSlots, 0, sizeof SoundSlots);
    std::memset(MusicSlots, 0, sizeof MusicSlots);
    // Images, then sounds, then music: the first failure the effects refuse ends the load with
    // false and leaves g_AssetsLoaded as it was.
    for (int i = 0; i < ImageFileCount; ++i)
        if (!Loaded(LoadImageSlot(i, ImageFiles[i]))) return false;
    for (int i = 0; i < SoundFileCount; ++i)
        if (!Loaded(LoadSoundSlot(i, SoundFiles[i]))) return false;
    for (int i = 0; i < MusicFileCount; ++i)
        if (!Loaded(LoadMusicSlot(i, MusicFiles[i]))) return false;
    // The player's volumes; at 100 the sounds stay exactly as recorded.
    if (EffectVolumePercent != 100)
        for (int i = 0; i < SoundFileCount; ++i) SetSoundVolume(SoundSlots[i], EffectVolumePercent);
    if (MusicVolumePercent != 100)
        for (int i = 0; i < MusicFileCount; ++i) SetSoundVolume(MusicSlots[i], MusicVolumePercent);
    g_AssetsLoaded = true;
    // A fresh load starts unhushed, matching the full music volume just set on the handles.
    g_MusicHushed = false;
    return true;
}

void SetDataMustLoad(bool on) { g_Data.mustLoad = on; }

bool DataLoadFailed(const char* text, bool forMemory) { return Effects().dataLoadFailed(text, forMemory); }

// The game goes on only when data is not required and memory did not run out; mustLoad false with
// forMemory false gives true.
bool DataFailureLetsGameGoOn(const char*, bool forMemory) { return !g_Data.mustLoad && !forMemory; }

bool ReportDataFailure(const char* text, bool forMemory) {
    if (DataFailureLetsGameGoOn(text, forMemory)) return true;
    // Only the first refused failure is written and logged; a null or empty text gets the general
    // sentence instead.
    if (!g_Data.text[0]) {
        std::snprintf(g_Data.text, sizeof g_Data.text, "%s", text && *text ? text : "the game's data could not be loaded");
        WriteLogLine(g_Data.text);
    }
    SetQuitRequested(1);
    return false;
}

const char* DataFailureText() { return g_Data.text; }
void ClearDataFailure() { g_Data.text[0] = '\0'; }

void DrawSprite(int slot, int x, int y, int srcX, int srcY, int w, int h) {
    // Observers see every call, invalid slots included, before the slot check.
    if (AssetObservers.drawSprite) AssetObservers.drawSprite(slot, x, y, srcX, srcY, w, h);
    if (!ValidSlot(slot, GameImageSlotCount)) return;
    DrawImageRect(x, y, srcX, srcY, w, h, ImageSlots[slot], 1, 0);
}

bool SpriteCovers(int slot, int w, int h) {
    // Only an engine answer of exactly 1 counts as covering; an invalid slot gives false.
    return ValidSlot(slot, GameImageSlotCount) && IsImageOpaqueOver(ImageSlots[slot], w, h) == 1;
}

void PlaySoundNow(int slot) {
    if (AssetObservers.playSound) AssetObservers.playSound(slot);
    if (!ValidSlot(slot, SoundSlotCount)) return;
    PlaySoundHandle(SoundSlots[slot], 1, 1);
}

namespace {

void ApplyVolumes() {
    if (!g_AssetsLoaded) return;
    for (int i = 0; i < SoundFileCount; ++i) SetSoundVolume(SoundSlots[i], EffectVolumePercent);
    // Hushed music plays at half volume by integer division: 75 percent gives 37.
    int music = g_MusicHushed ? MusicVolumePercent / 2 : MusicVolumePercent;
    for (int i = 0; i < MusicFileCount; ++i) SetSoundVolume(MusicSlots[i], music);
}
}  // namespace

void SetVolumesNow(int musicPercent, int effectPercent) {
    // An unchanged pair returns early, so calling this every frame does not touch the handles.
    if (musicPercent == MusicVolumePercent && effectPercent == EffectVolumePercent) return;
    MusicVolumePercent = musicPercent;
    EffectVolumePercent = effectPercent;
    ApplyVolumes();
}

void SetMusicHushedNow(bool hushed) {
    if (hushed == g_MusicHushed) return;
    g_MusicHushed = hushed;
    ApplyVolumes();
}

void StopAllEffectsNow() {
    for (int i = 0; i < SoundFileCount; ++i) {
        // Only handles the engine reports as playing are stopped.
        if (IsSoundPlaying(SoundSlots[i]) == 1) StopSoundHandle(SoundSlots[i]);
    }
}

void StopAllMusicNow() {
    if (AssetObservers.stopAllMusic) AssetObservers.stopAllMusic();
    for (int i = 0; i < MusicSlotCount; ++i) {
        if (IsSoundPlaying(MusicSlots[i]) == 1) StopSoundHandle(MusicSlots[i]);
    }
}

void PlayMusicNow(int slot) {
    if (AssetObservers.playMusic) AssetObservers.playMusic(slot);
    // Stopping all music first means at most one track from these slots plays; an invalid slot
    // just stops the music. Observers see playMusic, then stopAllMusic from this call.
    StopAllMusicNow();
    if (!ValidSlot(slot, MusicSlotCount)) return;
    PlaySoundHandle(MusicSlots[slot], 3, 1);
}

// Through the effects in use: the pass run ahead plays nothing.
void PlaySound(int slot) { Effects().playSound(slot); }
void PlayMusic(int slot) { Effects().playMusic(slot); }
void StopAllMusic() { Effects().stopAllMusic(); }
void StopAllEffects() { Effects().stopAllEffects(); }
void SetVolumes(int musicPercent, int effectPercent) { Effects().setVolumes(musicPercent, effectPercent); }
void SetMusicHushed(bool hushed) { Effects().setMusicHushed(hushed); }

void SetDefaultFont(int size, int thickness, int style) {
    SetTextFace(DefaultFontFace, -1);
    SetTextSize(size);
    SetTextThickness(thickness);
    SetTextStyle(style);
}
