// The SDL backend's pure mappings (no display needed): physical keys to
// Japanese-layout virtual keys, controller buttons to the classic order.
#include <gtest/gtest.h>

#include "engine/platform/sdl/sdl_keymap.h"

namespace {

TEST(SdlKeymap, PhysicalKeysMapToTheJapaneseLayoutsVirtualKeys) {
    // Scancodes are USB usage numbers.
    struct Case {
        int scancode;
        int vk;
        const char* what;
    } cases[] = {
        {4, 'A', "A"},          {29, 'Z', "Z"},          {27, 'X', "X"},
        {30, '1', "1"},         {39, '0', "0"},          {40, 0x0D, "Enter"},
        {88, 0x0D, "keypad Enter"}, {41, 0x1B, "Escape"}, {44, 0x20, "Space"},
        {42, 0x08, "Backspace"}, {43, 0x09, "Tab"},      {76, 0x2E, "Delete"},
        {79, 0x27, "Right"},    {80, 0x25, "Left"},      {81, 0x28, "Down"},
        {82, 0x26, "Up"},       {90, 0x62, "keypad 2"},  {92, 0x64, "keypad 4"},
        {94, 0x66, "keypad 6"}, {96, 0x68, "keypad 8"},  {98, 0x60, "keypad 0"},
        {99, 0x6E, "keypad ."}, {84, 0x6F, "keypad /"},  {85, 0x6A, "keypad *"},
        {86, 0x6D, "keypad -"}, {87, 0x6B, "keypad +"},
        {45, 0xBD, "-"},        {46, 0xDE, "^ (caret)"}, {47, 0xC0, "@"},
        {48, 0xDB, "["},        {49, 0xDD, "]"},         {50, 0xDD, "] (ISO)"},
        {51, 0xBB, ";"},        {52, 0xBA, ":"},         {54, 0xBC, ","},
        {55, 0xBE, "."},        {56, 0xBF, "/"},         {135, 0xE2, "\\ Ro"},
        {137, 0xDC, "Yen"},     {53, 0xF3, "Hankaku/Zenkaku"},
        {58, 0x70, "F1"},       {69, 0x7B, "F12"},       {57, 0x14, "Caps Lock"},
        {71, 0x91, "Scroll Lock"}, {72, 0x13, "Pause"},  {83, 0x90, "Num Lock"},
        {73, 0x2D, "Insert"},   {74, 0x24, "Home"},      {75, 0x21, "Page Up"},
        {77, 0x23, "End"},      {78, 0x22, "Page Down"},
        {224, 0xA2, "left Control"}, {225, 0xA0, "left Shift"}, {226, 0xA4, "left Alt"},
        {228, 0xA3, "right Control"}, {229, 0xA1, "right Shift"}, {230, 0xA5, "right Alt"},
        {227, 0x5B, "left Windows"},
        {0, 0, "no key"},       {1, 0, "error roll-over"}, {-1, 0, "negative"},
        {511, 0, "last"},       {512, 0, "past the table"}, {100000, 0, "far past"},
    };
    // Each failure carries c.what, because the numbers alone would not show which key went wrong.
    for (const Case& c : cases) EXPECT_EQ(SdlScancodeToVirtualKey(c.scancode), c.vk) << c.what;
}

// Key names go the other way: from a virtual key back to a physical key
// that gives it.
TEST(SdlKeymap, EveryVirtualKeyLeadsBackToAKeyThatGivesIt) {
    // Only the round trip is checked, over 1 to 255. A virtual key that gives scancode 0 is
    // skipped, so a key with no reverse entry passes here; only a reverse entry that leads to a
    // different key fails.
    for (int vk = 1; vk < 256; ++vk) {
        int scancode = SdlVirtualKeyToScancode(vk);
        if (scancode) EXPECT_EQ(SdlScancodeToVirtualKey(scancode), vk) << vk;
    }
    EXPECT_EQ(SdlVirtualKeyToScancode('Z'), 29);
    EXPECT_EQ(SdlVirtualKeyToScancode(0x0D), 40) << "Enter, not the keypad's";
    // 0, and a key with no physical source such as 0xFF, come back as 0. This is the same value
    // the loop above treats as "no key".
    EXPECT_EQ(SdlVirtualKeyToScancode(0), 0);
    EXPECT_EQ(SdlVirtualKeyToScancode(0xFF), 0);
}

// Each left and right modifier from the table above also has one code shared by both sides: 0x10
// for Shift, 0x11 for Control and 0x12 for Alt. Any other key, such as Z at 29, and a negative
// scancode give 0.
TEST(SdlKeymap, ShiftsControlsAndAltsAlsoSetTheSideNeutralCode) {
    EXPECT_EQ(SdlScancodeToGenericVirtualKey(225), 0x10);
    EXPECT_EQ(SdlScancodeToGenericVirtualKey(229), 0x10);
    EXPECT_EQ(SdlScancodeToGenericVirtualKey(224), 0x11);
    EXPECT_EQ(SdlScancodeToGenericVirtualKey(228), 0x11);
    EXPECT_EQ(SdlScancodeToGenericVirtualKey(226), 0x12);
    EXPECT_EQ(SdlScancodeToGenericVirtualKey(230), 0x12);
    EXPECT_EQ(SdlScancodeToGenericVirtualKey(29), 0);
    EXPECT_EQ(SdlScancodeToGenericVirtualKey(-5), 0);
}

TEST(SdlControllerMapping, ButtonsLandOnThePadButtonsTheGameReads) {
    // SDL_GameControllerButton numbering: A B X Y back guide start
    // leftstick rightstick leftshoulder rightshoulder dpad(4) misc paddles(4) touchpad.
    // South and Start on 0 and 3 (jump, confirm), east and west on 1 and 4 (drill).
    const int expected[SdlControllerButtonCount] = {0, 1, 4, 2, 7, 10, 3, 8, 9, 5, 6,
                                                    -1, -1, -1, -1, 11, 12, 13, 14, 15, 16};
    int seen[SdlClassicButtonCount] = {};
    for (int b = 0; b < SdlControllerButtonCount; ++b) {
        int classic = SdlControllerButtonToClassic(b);
        EXPECT_EQ(classic, expected[b]) << "SDL button " << b;
        // -1 marks an SDL button with no classic button, here the four dpad entries at 11 to 14.
        // They are skipped before they can index seen.
        if (classic >= 0) {
            // ASSERT rather than EXPECT, so the test stops before a classic number past the end
            // could index seen.
            ASSERT_LT(classic, SdlClassicButtonCount);
            ++seen[classic];
        }
    }
    for (int c = 0; c < SdlClassicButtonCount; ++c) EXPECT_EQ(seen[c], 1) << "classic button " << c;
    // Input outside 0..SdlControllerButtonCount-1 on either side gives -1, the same as an unmapped
    // button.
    EXPECT_EQ(SdlControllerButtonToClassic(-1), -1);
    EXPECT_EQ(SdlControllerButtonToClassic(SdlControllerButtonCount), -1);
}

// The edge is exactly 16384: 16383 is released and 16384 is pressed. The trigger buttons must not
// collide with any classic number a controller button reaches, and they must fit below 24.
TEST(SdlControllerMapping, TriggersAreButtonsOfTheirOwnPressedPastHalfWay) {
    EXPECT_FALSE(SdlTriggerPressed(0));
    EXPECT_FALSE(SdlTriggerPressed(16383));
    EXPECT_TRUE(SdlTriggerPressed(16384));
    EXPECT_TRUE(SdlTriggerPressed(32767));
    // Past every controller button and inside the pad word's 24 buttons.
    for (int b = 0; b < SdlControllerButtonCount; ++b) {
        EXPECT_NE(SdlControllerButtonToClassic(b), (int)SdlLeftTriggerButton);
        EXPECT_NE(SdlControllerButtonToClassic(b), (int)SdlRightTriggerButton);
    }
    EXPECT_LT((int)SdlRightTriggerButton, 24);
}

// The hat turns clockwise from up, 4500 per eighth of a turn: up is 0, up+right is 4500, right is
// 9000, and so on to up+left at 31500. Centred, or with opposite directions held together, the
// value is -1.
TEST(SdlControllerMapping, DpadAndHatBecomeOneHatValue) {
    struct Case {
        int up, down, left, right, hat;
    } cases[] = {
        {0, 0, 0, 0, -1},    {1, 0, 0, 0, 0},     {1, 0, 0, 1, 4500},  {0, 0, 0, 1, 9000},
        {0, 1, 0, 1, 13500}, {0, 1, 0, 0, 18000}, {0, 1, 1, 0, 22500}, {0, 0, 1, 0, 27000},
        {1, 0, 1, 0, 31500}, {1, 1, 0, 0, -1},    {0, 0, 1, 1, -1},    {1, 1, 1, 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SdlDpadToHat(c.up, c.down, c.left, c.right), c.hat)
            << c.up << c.down << c.left << c.right;
    // SDL hat bits: 1 up, 2 right, 4 down, 8 left.
    EXPECT_EQ(SdlHatBitsToHat(0), -1);
    // 1|2 is up and right, so it gives 4500, the same as the dpad case {1,0,0,1}. 4|8 is down and
    // left, which gives 22500.
    EXPECT_EQ(SdlHatBitsToHat(1 | 2), 4500);
    EXPECT_EQ(SdlHatBitsToHat(4 | 8), 22500);
    // Z is the left trigger minus the right: 32767 - 0 = 32767, 0 - 32767 = -32767, and equal
    // pulls of 20000 cancel to 0.
    EXPECT_EQ(SdlTriggersToZ(32767, 0), 32767);
    EXPECT_EQ(SdlTriggersToZ(0, 32767), -32767);
    EXPECT_EQ(SdlTriggersToZ(20000, 20000), 0);
}

}  // namespace
