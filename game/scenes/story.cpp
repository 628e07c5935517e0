// The story pages: the prologue and the two endings, typed one character
// at a time, with the same part of the story in Japanese at the bottom.
#include <cstring>

#include "game/core/services.h"
#include "game/scenes/english_texts.h"
#include "game/scenes/scene_texts.h"
#include "game/core/assets.h"
#include "game/core/bitmap_text.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"

namespace {

constexpr int PageLines = StoryPageLines;
// One slot is left for the terminating zero, so each row of the zeroed page stays a string.
constexpr int LineChars = StoryLineSlot - 1;
constexpr int LastTypedStep = 449;
constexpr int EndStep = 530;

// Shown while the line being typed falls in firstLine ... lastLine. Two captions may share lines
// at different y, as in the ending's last block.
struct JapaneseCaption {
    int firstLine, lastLine;
    int x, y;
    int text;
};

struct Story {
    int firstText;  // EnglishTextId of line 0; the page's lines follow it
    JapaneseCaption captions[8];
    int captionCount;
};

const Story Prologue = {
    TextPrologue,
    {{0, 1, 64, 240, JpPrologue0},
     {2, 3, 48, 240, JpPrologue1},
     {4, 7, 0, 240, JpPrologue2},
     {8, 9, 48, 240, JpPrologue3},
     {10, 11, 64, 240, JpPrologue4},
     {12, 13, 64, 240, JpPrologue5},
     {14, 14, 80, 240, JpPrologue6}},
    7,
};

const Story Ending = {
    TextEnding,
    {{0, 3, 16, 240, JpEnding0},
     {4, 5, 32, 240, JpEnding1},
     {6, 7, 48, 240, JpEnding2},
     {9, 13, 32, 231, JpEnding3Upper},
     {9, 13, 32, 240, JpEnding3Lower}},
    5,
};

const Story ExtraEnding = {
    TextExtraEnding,
    {{0, 1, 48, 240, JpExtra0},
     {2, 3, 64, 240, JpExtra1},
     {4, 6, 16, 240, JpExtra2},
     {7, 8, 32, 240, JpExtra3},
     {10, 11, 64, 240, JpExtra4}},
    5,
};

// A story line padded with blanks to its 29 characters.
char StoryChar(const Story& story, int line, int index) {
    const char* text = EnglishText(story.firstText + line);
    int length = (int)std::strlen(text);
    // Indexes past the text read as blanks, so a short line still types out its full width.
    return index < length ? text[index] : ' ';
}

void RunStory(const Story& story, bool entered, bool prologue) {
    if (entered) {
        Scenes.StoryCounter = 0;
        std::memset(Scenes.StoryPage, 0, sizeof Scenes.StoryPage);
        if (!prologue) PlayMusic(MusicEnding);
    }

    int step = (Scenes.StoryCounter - 30) / 6;
    int line = step / 30;
    bool typing = step >= 0 && step <= LastTypedStep;
    if (typing && line < PageLines) {
        int count = step % 30;
        // Each step copies the line's first count characters again, so the row fills by one
        // character per step.
        for (int i = 0; i < count && i < LineChars; ++i) Scenes.StoryPage[line][i] = StoryChar(story, line, i);
    }

    // Rows not reached yet are still all zeros from the reset and draw as nothing.
    for (int i = 0; i < PageLines; ++i) DrawBitmapText(16, 16 + 15 * i, Scenes.StoryPage[i]);

    SetDefaultFont(9, 1, 0);
    // Once typing ends, the captions disappear while the English stays until EndStep.
    if (typing) {
        for (int k = 0; k < story.captionCount; ++k) {
            const JapaneseCaption& caption = story.captions[k];
            if (line >= caption.firstLine && line <= caption.lastLine) {
                DrawFaceText(caption.x, caption.y, JapaneseLine(caption.text), 255, 255, 255);
            }
        }
    }

    Scenes.StoryCounter += 1;

    if (step > EndStep) ChangeScene(prologue ? SceneTitle : SceneCredits);
    // Confirm skips the prologue at any time; the endings can be skipped only with skipScenes on.
    if (prologue && GameState.ButtonConfirm == LatchPressed) ChangeScene(SceneTitle);
    // skip_scenes: the endings' page too.
    else if (!prologue && CurrentSettings.skipScenes && GameState.ButtonConfirm == LatchPressed)
        ChangeScene(SceneCredits);
}

}  // namespace

void PrologueScene(bool entered) { RunStory(Prologue, entered, true); }
void EndingScene(bool entered) { RunStory(Ending, entered, false); }
void ExtraEndingScene(bool entered) { RunStory(ExtraEnding, entered, false); }
