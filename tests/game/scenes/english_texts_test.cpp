// The English texts in their two wordings: the game's own kept byte for
// byte, the revised ones fitting where they are drawn in the font's
// characters, and the scenes drawing the wording the settings choose.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "game/core/bitmap_text.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"
#include "game/scenes/english_texts.h"
#include "tests/support/call_log.h"

namespace {

// The wording in force for one test; the defaults back afterwards.
struct TextChoice {
    // Starts from the default settings and changes only the wording, so no setting left behind by
    // an earlier test affects which text is returned.
    explicit TextChoice(int choice) {
        CurrentSettings = DefaultPlayerSettings();
        CurrentSettings.englishText = choice;
    }
    // Puts the defaults back on scope exit, which also runs when an ASSERT leaves the test early.
    ~TextChoice() { CurrentSettings = DefaultPlayerSettings(); }
};

// Every text the game shows in its own words, as it has always shown them;
// the rows not named here are empty.
const std::map<int, std::string> GamesOwnTexts = {
    {TextPrologue + 0, "This is certain adventurer's"},
    {TextPrologue + 1, " story."},
    {TextPrologue + 2, "He bought the scroll in the"},
    {TextPrologue + 3, " antique fair in outskirts."},
    {TextPrologue + 4, "The cover of the treasure"},
    {TextPrologue + 5, " that the ocean thief when"},
    {TextPrologue + 6, " old left seems to be"},
    {TextPrologue + 7, " recorded in the scroll."},
    {TextPrologue + 8, "Cursed riches that pirate"},
    {TextPrologue + 9, " took home from nether world."},
    {TextPrologue + 10, "The chaser of the death"},
    {TextPrologue + 11, " wears the scroll."},
    {TextPrologue + 12, "The adventurer exactly aims"},
    {TextPrologue + 13, " at riches now."},
    {TextPrologue + 14, "With the shadow of death."},
    {TextEnding + 0, "Ocean thief's treasure was"},
    {TextEnding + 1, " a soul own that had taken"},
    {TextEnding + 2, " it home from the nether"},
    {TextEnding + 3, " world."},
    {TextEnding + 4, "He was destroyed by the"},
    {TextEnding + 5, "chaser from the nether world."},
    {TextEnding + 6, "And the adventurer"},
    {TextEnding + 7, " obtained riches now."},
    {TextEnding + 9, "However, the most is"},
    {TextEnding + 10, " appropriated to the"},
    {TextEnding + 11, " repayment of the debt that"},
    {TextEnding + 12, " requires it to have"},
    {TextEnding + 13, " adventured up to now."},
    {TextExtraEnding + 0, "The adventurer strayed off a"},
    {TextExtraEnding + 1, " doubtful beach."},
    {TextExtraEnding + 2, "Place that was called"},
    {TextExtraEnding + 3, "   - Graveyard of ship - ."},
    {TextExtraEnding + 4, "He encountered a huge living"},
    {TextExtraEnding + 5, " thing, and after the"},
    {TextExtraEnding + 6, "desperate fight, defeated it."},
    {TextExtraEnding + 7, "It is not understood whether"},
    {TextExtraEnding + 8, " the monster made remains."},
    {TextExtraEnding + 10, "The adventurer"},
    {TextExtraEnding + 11, "       restarted travel."},
    {TextCredits + 0, "Produced by "},
    {TextCredits + 1, "  Tobrelux"},
    {TextCredits + 5, "graphic and programming"},
    {TextCredits + 6, "  Tobrelux"},
    {TextCredits + 10, "special thanks! bgm"},
    {TextCredits + 11, "  Wiskel"},
    {TextCredits + 15, "special thanks! sound effects"},
    {TextCredits + 16, "  Ferrun"},
    {TextCredits + 21, " Thanks a million !!"},
    {TextCredits + 31, "        FIN"},
    {TextTitleMenu + 0, "start"},
    {TextTitleMenu + 1, "continue"},
    {TextTitleMenu + 2, "extra stage"},
    {TextTitleMenu + 3, "option"},
    {TextTitleMenu + 4, "exit"},
    {TextDeleteQuestion, "Is the save data deleted?"},
    {TextDeleteNo, "no"},
    {TextDeleteYes, "yes"},
    {TextDeleted, "save data was deleted."},
    {TextNotDeleted, "save data was not deleted."},
    {TextLastStage, "THE LAST STAGE"},
    {TextGameOver, "GAME OVER"},
    {TextStageClear, "CLEAR !!"},
    {TextFinalClear, "CONGRATURATION !!"},
};

TEST(EnglishTexts, TheOriginalWordingIsTheGamesOwnByteForByte) {
    TextChoice original(EnglishOriginal);
    // Every id in the table is checked. A row missing from GamesOwnTexts must therefore be empty
    // in the original wording, so a new row given original text fails until it is listed there.
    for (int id = 0; id < EnglishTextCount; ++id) {
        auto known = GamesOwnTexts.find(id);
        EXPECT_STREQ(EnglishText(id), known == GamesOwnTexts.end() ? "" : known->second.c_str()) << "row " << id;
    }
    // The default is the game's own.
    EXPECT_EQ(DefaultPlayerSettings().englishText, EnglishOriginal);
}

TEST(EnglishTexts, EveryRevisedTextFitsItsPlaceInTheFontsCharacters) {
    TextChoice revised(EnglishRevised);
    for (int id = 0; id < EnglishTextCount; ++id) {
        // row.text holds one pointer per wording, indexed by the choice, and room is the most
        // characters the row's place on screen can take.
        const EnglishTextRow& row = EnglishTexts[id];
        const char* text = EnglishText(id);
        // A null revised text fails here before strlen would read it, and the ASSERT ends the test
        // at the first such row.
        ASSERT_NE(row.text[EnglishRevised], nullptr) << "row " << id;
        EXPECT_LE((int)std::strlen(text), row.room) << "row " << id << ": \"" << text << "\"";
        for (const char* c = text; *c; ++c) {
            int column = 0, cellRow = 0;
            // A space needs no font cell. Any other character must be found by BitmapFontCell,
            // which also reports its column and row in the font image.
            EXPECT_TRUE(*c == ' ' || BitmapFontCell(*c, &column, &cellRow))
                << "row " << id << " has '" << *c << "' the font lacks: \"" << text << "\"";
        }
    }
}

TEST(EnglishTexts, AnIdOutsideTheTableOrAChoiceOutsideItsWordsIsSafe) {
    // 7 is no wording the rows hold, so EnglishText falls back to the original for it.
    TextChoice odd(7);
    EXPECT_STREQ(EnglishText(TextGameOver), "GAME OVER") << "an unknown choice reads as the game's own";
    // Ids just outside the table, -1 and EnglishTextCount, give an empty string instead of a row.
    EXPECT_STREQ(EnglishText(-1), "");
    EXPECT_STREQ(EnglishText(EnglishTextCount), "");
}

// The glyphs the prologue's finished page drew: how many, how many commas,
// how many not wholly on the screen.
struct PageGlyphs {
    // Filled from the font-slot draws of one frame only.
    int count = 0, commas = 0, outside = 0;
};

// Enters the prologue with the chosen wording and runs 2739 more passes, a little beyond the 2730
// the page needs. It then logs one further frame and counts the glyphs drawn from the font image.
PageGlyphs ProloguePage(int choice) {
    TextChoice words(choice);
    ResetGameState();
    GameState.SceneId = ScenePrologue;
    PrologueScene(true);
    // The whole page is typed after 2730 frames.
    for (int frame = 1; frame < 2740; ++frame) PrologueScene(false);
    // The log opens only after the warm-up, so it holds the final frame's draws and not the typing
    // before it.
    CallLog log;
    PrologueScene(false);
    PageGlyphs g;
    for (const SpriteCall& c : log.OfSlot(FontImageSlot)) {
        ++g.count;
        // Source cell (40, 32) is what this count treats as the comma.
        if (c.srcX == 40 && c.srcY == 32) ++g.commas;
        // A glyph counts as outside if any edge passes the 256 by 256 screen, not only when it is
        // wholly off it.
        if (c.x < 0 || c.x + c.w > 256 || c.y < 0 || c.y + c.h > 256) ++g.outside;
    }
    return g;
}

TEST(EnglishTexts, TheStoryPageTypesTheChosenWordingInsideTheScreen) {
    PageGlyphs original = ProloguePage(EnglishOriginal);
    PageGlyphs revised = ProloguePage(EnglishRevised);
    EXPECT_GT(original.count, 250);
    EXPECT_EQ(original.commas, 0);
    EXPECT_EQ(original.outside, 0);
    EXPECT_GT(revised.count, 250);
    EXPECT_EQ(revised.commas, 1) << "\"out after the riches,\"";
    EXPECT_EQ(revised.outside, 0);
    // Different glyph counts show the page follows the choice rather than drawing one wording both
    // times.
    EXPECT_NE(revised.count, original.count);
}

}  // namespace
