// Every English text the scenes draw with the bitmap font, held once in
// two wordings: the game's own and one rewritten as a native writer would.
// The `text` setting (PlayerSettings::englishText) picks the column; the
// scenes ask EnglishText for an id and draw what it gives.
#pragma once

#include "game/core/player_settings.h"
#include "game/scenes/scenes.h"

constexpr int CreditLines = 32;
constexpr int TitleMenuEntries = 5;

// Rows of EnglishTexts: the three story pages and the credits a line
// each, then the single texts.
enum EnglishTextId {
    TextPrologue = 0,
    TextEnding = TextPrologue + StoryPageLines,
    TextExtraEnding = TextEnding + StoryPageLines,
    TextCredits = TextExtraEnding + StoryPageLines,
    TextTitleMenu = TextCredits + CreditLines,  // start, continue, extra stage, option, exit
    TextDeleteQuestion = TextTitleMenu + TitleMenuEntries,
    TextDeleteNo,
    TextDeleteYes,
    TextDeleted,
    TextNotDeleted,
    TextLastStage,
    TextGameOver,
    TextStageClear,
    TextFinalClear,
    EnglishTextCount
};

struct EnglishTextRow {
    // The characters that fit where the text is drawn: up to the screen's
    // right edge, the end of its line slot or what is drawn after it.
    int room;
    const char* text[EnglishTextChoices];  // by EnglishTextChoice
};
extern const EnglishTextRow EnglishTexts[EnglishTextCount];

// The text of an id in the wording the settings choose; "" for an id
// outside the table.
const char* EnglishText(int id);
