// The scene table of the main loop.
#include "game/scenes/scenes.h"
#include "game/core/assets.h"
#include "game/core/game_state.h"
#include "game/core/input_latch.h"
#include "game/world/field.h"

namespace {

using SceneFunction = void (*)(bool);

constexpr int SceneTableSize = 16;
// Indexed by scene id; a null slot is an id with no scene function, which RunScene refuses.
constexpr SceneFunction SceneTable[SceneTableSize] = {
    nullptr,           nullptr,         nullptr,       TitleScene,        StageIntroScene,
    GameplayScene,     nullptr,         nullptr,       GameOverScene,     nullptr,
    PrologueScene,     EndingScene,     CreditsScene,  ExtraEndingScene,  SaveDeletionScene,
    ResultsScene,
};
// Ties the scene enum to the table positions, so renumbering a scene fails to compile instead of
// running the wrong function.
static_assert(SceneTitle == 3 && SceneStageIntro == 4 && SceneGameplay == 5 && SceneGameOver == 8 &&
                  ScenePrologue == 10 && SceneEnding == 11 && SceneCredits == 12 && SceneExtraEnding == 13 &&
                  SceneSaveDeletion == 14 && SceneResults == 15,
              "scene numbers match the table");

}  // namespace

bool RunScene(int sceneId, bool entered) {
    // A refused id returns before the pause menu or settings can run.
    if (sceneId < 0 || sceneId >= SceneTableSize || !SceneTable[sceneId]) return false;
    // While the pause menu or settings handle the frame, the scene function is skipped, so the
    // scene under them stands still.
    if (RunPauseAndSettings(sceneId, entered)) return true;
    SceneTable[sceneId](entered);
    return true;
}

bool SceneCoversScreen(int sceneId, bool entering) {
    // Entering loads the stage first; a data failure ends on a bare frame.
    return sceneId == SceneGameplay && !entering && !DataFailureText()[0] && FieldBackgroundCoversScreen();
}

void StepFrame(FrameButtons buttons) {
    // Read samples the devices, Repeat reuses the last sample, and Given applies the caller's
    // LatchCount values.
    switch (buttons.source) {
        case FrameButtons::Read: LatchButtons(); break;
        case FrameButtons::Repeat: RepeatLatches(); break;
        case FrameButtons::Given: ApplyLatches(buttons.down); break;
    }
    // A scene change made during a frame is seen as entered on the next one. Setting PrevSceneId
    // to -1 forces an entry even when the id stays the same.
    GameState.SceneEntered = GameState.PrevSceneId != GameState.SceneId ? 1 : 0;
    GameState.PrevSceneId = GameState.SceneId;
    RunScene(GameState.SceneId, GameState.SceneEntered != 0);
}
