// The pause menu and the settings screen driven frame by frame: a frame
// shows what its own keys did, the scale shown is the window's, and keys
// are named as the player's keyboard labels them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/platform/headless/headless.h"
#include "game/core/bitmap_text.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"
#include "game/core/settings_table.h"
#include "game/scenes/menu.h"
#include "game/scenes/scenes.h"
#include "tests/support/game_start.h"

namespace {

// One frame of the pause or settings screen with one latch pressed (null:
// none), shown.
void Frame(int sceneId, int GameStateRecord::*pressed = nullptr) {
    for (int GameStateRecord::*b : {&GameStateRecord::ButtonUp, &GameStateRecord::ButtonDown,
                                    &GameStateRecord::ButtonLeft, &GameStateRecord::ButtonRight,
                                    &GameStateRecord::ButtonConfirm, &GameStateRecord::ButtonJump,
                                    &GameStateRecord::ButtonDrill, &GameStateRecord::ButtonPause})
        GameState.*b = LatchUp;
    if (pressed) GameState.*pressed = LatchPressed;
    ClearScreen();
    EXPECT_TRUE(RunPauseAndSettings(sceneId, false));
    PresentFrame();
}

// A rectangle of the 256 x 256 picture as the last frame showed it.
std::vector<uint16_t> Shown(int x, int y, int w, int h) {
    int fw = 0, fh = 0, pitch = 0, format = 0;
    const uint16_t* p = HeadlessLastFrame(&fw, &fh, &pitch, &format);
    std::vector<uint16_t> out;
    if (!p || fw < 256 || fh < 256) return out;
    const int k = fw / 256;
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col) out.push_back(p[(size_t)row * k * pitch + (size_t)col * k]);
    return out;
}

class Menus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartGameWithAssets());
        ResetGameState();
        Scenes = SceneLocals{};
        CurrentSettings = DefaultPlayerSettings();
    }
    void TearDown() override {
        ResetGameState();
        Scenes = SceneLocals{};
        CurrentSettings = DefaultPlayerSettings();
        SetMusicHushed(false);
        SetWindowScale(DefaultWindowScale, -1.0);
        HeadlessSetDesktop(1024, 768, 32);
        HeadlessSetKeyName('Z', nullptr);
        HeadlessSetKeyName('X', nullptr);
        HeadlessSetKeyName('P', nullptr);
    }
};

TEST_F(Menus, APauseMenuFrameShowsWhatItsOwnKeysDid) {
    Frame(SceneGameplay, &GameStateRecord::ButtonPause);
    ASSERT_EQ(GameState.Paused, 1);
    const std::vector<uint16_t> settingsCursor = Shown(72, 116 - 4, 16, 16);
    Frame(SceneGameplay, &GameStateRecord::ButtonDown);
    EXPECT_EQ(Scenes.PauseCursor, 1);
    EXPECT_NE(Shown(72, 116 - 4, 16, 16), settingsCursor) << "the cursor shows on SETTINGS in the frame of the press";

    // Leaving shows the stage itself at once, without the menu.
    Frame(SceneGameplay, &GameStateRecord::ButtonDrill);
    EXPECT_EQ(GameState.Paused, 0);
    const std::vector<uint16_t> left = Shown(0, 0, 256, 256);
    ClearScreen();
    DrawGameplayPicture();
    PresentFrame();
    EXPECT_EQ(left, Shown(0, 0, 256, 256));
}

TEST_F(Menus, TheSettingsShowAndStepTheScaleOfTheWindow) {
    HeadlessSetDesktop(2560, 1440, 32);  // room for scale 5
    SetWindowScale(3.0, -1.0);           // as --scale 3 opens it
    ASSERT_EQ(CurrentSettings.scale, 2) << "the file says 2";
    Frame(SceneTitle, &GameStateRecord::ButtonPause);
    ASSERT_EQ(Scenes.SettingsOpen, SettingsFromTitle);
    for (int i = 0; i < 3; ++i) Frame(SceneTitle, &GameStateRecord::ButtonDown);  // MUSIC EFFECTS FULL SCREEN SCALE
    const SettingRow* scale = FindSettingRow("scale");
    ASSERT_NE(scale, nullptr);
    ASSERT_STREQ(SettingRows[Scenes.SettingsCursor + 12].label, "SCALE");
    const int y = SettingsPages[SettingsPageMain].top + 16 * Scenes.SettingsCursor;
    const std::vector<uint16_t> shown = Shown(176, y, 8, 8);
    ClearScreen();
    DrawBitmapText(176, y, "3");
    PresentFrame();
    EXPECT_EQ(shown, Shown(176, y, 8, 8)) << "SCALE shows 3";

    Frame(SceneTitle, &GameStateRecord::ButtonRight);
    int w = 0, h = 0;
    ASSERT_EQ(GetWindowClientSize(&w, &h), 0);
    EXPECT_EQ(w, 4 * 256) << "one step up from the scale in force";
    EXPECT_EQ(CurrentSettings.scale, 4);
    Frame(SceneTitle, &GameStateRecord::ButtonLeft);
    ASSERT_EQ(GetWindowClientSize(&w, &h), 0);
    EXPECT_EQ(w, 3 * 256);
    EXPECT_EQ(CurrentSettings.scale, 3);
}

TEST_F(Menus, TheKeysPageNamesKeysAsTheLayoutLabelsThem) {
    HeadlessSetKeyName('Z', "w");  // a French keyboard: W where US has Z
    HeadlessSetKeyName('X', ";");  // a character the screen's font lacks
    HeadlessSetKeyName('P', "Pause-ish");
    char text[32];
    BoundText(*FindSettingRow("jump"), text, sizeof text);
    EXPECT_STREQ(text, "W");
    BoundText(*FindSettingRow("drill"), text, sizeof text);
    EXPECT_STREQ(text, "X") << "the game's own name where the font has no cell";
    BoundText(*FindSettingRow("pause"), text, sizeof text);
    EXPECT_STREQ(text, "P Pause") << "only single characters stand in";
    EXPECT_STREQ(KeyNameFromCode(44), "Z") << "the file keeps the key's place";
}

}  // namespace
