// Scene 12: the credits roll upward, then the title returns.
#include "game/scenes/english_texts.h"
#include "game/scenes/scenes.h"
#include "game/core/assets.h"
#include "game/core/bitmap_text.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"

namespace {

// At 0.3 pixel a frame, the text has risen 900 pixels when the title returns.
constexpr int RollFrames = 3000;

}  // namespace

void CreditsScene(bool entered) {
    if (entered) Scenes.CreditsCounter = 0;
    // The block starts at y 288 and rises 0.3 pixel a frame; at counter 1000, top is 288 - 300 =
    // -12.
    int top = (int)(288 - Scenes.CreditsCounter * 0.3);
    for (int i = 0; i < CreditLines; ++i) DrawBitmapText(16, top + 16 + 16 * i, EnglishText(TextCredits + i));
    Scenes.CreditsCounter += 1;
    bool skipped = CurrentSettings.skipScenes && GameState.ButtonConfirm == LatchPressed;
    if (skipped || Scenes.CreditsCounter > RollFrames) {
        StopAllMusic();
        ChangeScene(SceneTitle);
    }
}
