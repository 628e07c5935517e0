// The title menu and the save-deletion question behind "option".
#include "game/core/services.h"
#include "game/scenes/english_texts.h"
#include "game/scenes/scene_texts.h"
#include "game/core/assets.h"
#include "game/core/bitmap_text.h"
#include "game/core/game_state.h"
#include "game/world/my_stages.h"
#include "game/world/player_stage.h"
#include "game/scenes/menu.h"
#include "game/world/field.h"
#include "game/world/best_times.h"
#include "game/core/player_settings.h"
#include "game/world/save.h"

namespace {

constexpr int MenuEntryCount = 5;
constexpr int MenuX = 80;
constexpr int MenuTop = 144;
constexpr int CursorX = 56;
constexpr int TitleIdleMs = 15000;
constexpr int DeletedFramesLimit = 100;

static_assert(MenuEntryCount == TitleMenuEntries);
constexpr Menu TitleMenu = {MenuEntryCount, MenuX, MenuTop, 16, CursorX, 0, MenuClamps, false, false, false};

constexpr int ExtraEntry = 2;

// The extra entry offers MY STAGES instead of the extra series.
bool OffersMyStages() { return GameState.ExtraMode == SeriesMyStages && MyStageCount() > 0; }

void StartGame(int extraMode, int stageIndex, int lives) {
    GameState.ExtraMode = extraMode;
    GameState.StageIndex = stageIndex;
    GameState.Lives = lives;
    GameState.Coins = 0;
    GameState.RunFrames = 0;
    ChangeScene(SceneStageIntro);
}

void ChooseEntry(int entry) {
    switch (entry) {
        case 0:
            StopAllMusic();
            PlaySound(SoundDrillThrow);
            StartGame(0, 0, 3);
            break;
        case 1: {
            StopAllMusic();
            PlaySound(SoundDrillThrow);
            GameState.SavedStageIndex = LoadSave();
            // The stage the player chose, never past the furthest one.
            int stage = GameState.SavedStageIndex;
            if (Scenes.ContinueStage >= 0 && Scenes.ContinueStage < stage) stage = Scenes.ContinueStage;
            StartGame(0, stage, 3);
            break;
        }
        case 2:
            StopAllMusic();
            PlaySound(SoundDrillThrow);
            if (OffersMyStages()) StartGame(SeriesMyStages, 0, 3);
            else StartGame(SeriesExtra, GameState.StartArgument != -1 ? GameState.StartArgument : 0, 30);
            break;
        case 3:
            ChangeScene(SceneSaveDeletion);
            break;
        case 4:
            StopAllMusic();
            SetQuitRequested(1);
            break;
        default:
            break;
    }
}

void DrawCursor(int index) { DrawSprite(DrillImageSlot, CursorX, MenuTop + 16 * index, 0, 0, 16, 16); }

int ContinueShown() { return Scenes.ContinueStage >= 0 ? Scenes.ContinueStage : Scenes.ContinueFurthest; }

// The best times as the title read them, for CONTINUE (the results extra);
// read again on each visit and when the extra is switched on here. Shown
// only: outside the state walk, as the player's file is.
BestTimes TitleBestTimes;
bool TitleBestTimesRead = false;

// The chosen stage's best time right of its number, when it has one.
void DrawContinueBest() {
    if (!CurrentSettings.results) return;
    if (!TitleBestTimesRead) {
        LoadBestTimes(&TitleBestTimes);
        TitleBestTimesRead = true;
    }
    const int stage = ContinueShown();
    if (!BestTimeSlot(0, stage) || TitleBestTimes.frames[0][stage] <= 0) return;
    DrawFramesRight(MenuX + 152, MenuTop + 16, TitleBestTimes.frames[0][stage]);
}

// Left and Right on CONTINUE pick any normal stage reached so far.
void ChooseContinueStage() {
    if (Scenes.MenuCursor != 1) return;
    int step = (GameState.ButtonRight == LatchPressed ? 1 : 0) - (GameState.ButtonLeft == LatchPressed ? 1 : 0);
    if (step == 0) return;
    int stage = ContinueShown() + step;
    if (stage < 0 || stage > Scenes.ContinueFurthest) return;
    Scenes.ContinueStage = stage;
    PlaySound(SoundCursor);
}

// Left and Right on the extra entry choose between the extra series and
// MY STAGES, when the player's folder holds stages.
void ChooseExtraSeries() {
    if (Scenes.MenuCursor != ExtraEntry || MyStageCount() == 0) return;
    if (GameState.ButtonRight == LatchPressed && GameState.ExtraMode != SeriesMyStages) {
        GameState.ExtraMode = SeriesMyStages;
        PlaySound(SoundCursor);
    } else if (GameState.ButtonLeft == LatchPressed && GameState.ExtraMode == SeriesMyStages) {
        GameState.ExtraMode = SeriesExtra;
        PlaySound(SoundCursor);
    }
}

}  // namespace

void TitleScene(bool entered) {
    // The player's own stage has no title: it starts (again) at once.
    if (PlayerStage.on) {
        StartGame(0, 0, PlayerStageLives);
        return;
    }
    if (entered) {
        Scenes.TitleIdleTick = NowTick();
        Scenes.TitleFrame = 0;
        Scenes.ContinueFurthest = ReadSavedStage();
        Scenes.ContinueStage = -1;
        TitleBestTimesRead = false;
        PlayMusic(MusicTitle);
    }
    Scenes.TitleFrame += 1;

    if (GameState.ButtonUp == LatchPressed || GameState.ButtonDown == LatchPressed) {
        Scenes.TitleIdleTick = NowTick();
    }
    const bool confirmed = ReadMenu(TitleMenu, &Scenes.MenuCursor) == MenuConfirmed;
    ChooseContinueStage();
    ChooseExtraSeries();
    bool chosen = false;
    if (confirmed) {
        ChooseEntry(Scenes.MenuCursor);
        chosen = GameState.SceneId != SceneTitle || GameState.QuitRequested;
    }
    // A choice made in the frame the idle time runs out is not lost to
    // the prologue.
    if (!chosen && TickDiff(NowTick(), Scenes.TitleIdleTick) > TitleIdleMs) ChangeScene(ScenePrologue);

    FillScreenWithTile(1, 0);
    DrawLayerAt(BackImageSlot(1), 1, (int)(Scenes.TitleFrame * 0.2));
    DrawSprite(BackImageSlot(2), 0, 32, 0, 0, 256, 256);
    DrawSprite(BackImageSlot(3), 0, 32, 0, 0, 256, 256);
    DrawSprite(TitleImageSlot, 0, 0, 0, 0, 256, 256);
    const char* entries[MenuEntryCount];
    for (int i = 0; i < MenuEntryCount; ++i) entries[i] = EnglishText(TextTitleMenu + i);
    if (OffersMyStages()) entries[ExtraEntry] = "my stages";
    DrawMenuTexts(TitleMenu, entries);
    DrawNumber(MenuX + 72, MenuTop + 16, ContinueShown() + 1, 2);
    DrawContinueBest();
    DrawMenuCursor(TitleMenu, Scenes.MenuCursor);

    SetDefaultFont(9, 1, 0);
    DrawFaceText(80, 240, "Presented by Tobrelux", 224, 224, 224);
}

void SaveDeletionScene(bool entered) {
    if (entered) {
        Scenes.DeleteCursor = 0;
        Scenes.SaveDeleted = SaveDeletionAsked;
        Scenes.DeletedFrames = 0;
    }

    if (Scenes.SaveDeleted == SaveDeletionAsked) {
        DrawBitmapText(32, 128, EnglishText(TextDeleteQuestion));
        DrawBitmapText(80, 144, EnglishText(TextDeleteNo));
        DrawBitmapText(80, 160, EnglishText(TextDeleteYes));
        DrawCursor(Scenes.DeleteCursor);
        SetDefaultFont(9, 1, 0);
        DrawFaceText(80, 240, JapaneseLine(JpDeleteQuestion), 255, 255, 255);
    } else if (Scenes.SaveDeleted == SaveDeletionDone) {
        DrawBitmapText(32, 144, EnglishText(TextDeleted));
        SetDefaultFont(9, 1, 0);
        DrawFaceText(80, 240, JapaneseLine(JpDeleteDone), 255, 255, 255);
    } else {
        DrawBitmapText(32, 144, EnglishText(TextNotDeleted));
        SetDefaultFont(9, 1, 0);
        DrawFaceText(80, 240, JapaneseLine(JpDeleteFailed), 255, 255, 255);
    }

    if (GameState.ButtonUp == LatchPressed && Scenes.DeleteCursor > 0) {
        Scenes.DeleteCursor -= 1;
        PlaySound(SoundCursor);
    }
    if (GameState.ButtonDown == LatchPressed && Scenes.DeleteCursor < 1) {
        Scenes.DeleteCursor += 1;
        PlaySound(SoundCursor);
    }
    if (Scenes.SaveDeleted != SaveDeletionAsked) Scenes.DeletedFrames += 1;
    if (GameState.ButtonConfirm == LatchPressed) {
        if (Scenes.DeleteCursor == 0) {
            ChangeScene(SceneTitle);
        } else {
            // A save that cannot be written over stays as it was; so it says.
            Scenes.SaveDeleted = WriteSave(0) == 0 ? SaveDeletionDone : SaveDeletionFailed;
        }
    }
    if (Scenes.DeletedFrames > DeletedFramesLimit) ChangeScene(SceneTitle);
}
