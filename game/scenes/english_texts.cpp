/*
 * Holds every English text the scenes draw with the bitmap font, one row per EnglishTextId in that
 * enum's order. Each row pairs the characters that fit where the text is drawn with the game's own
 * wording and a rewritten one. EnglishText is the only reader: it bounds the id, takes the column
 * from CurrentSettings.englishText and turns a missing entry into an empty string, so callers
 * always get a non-null string. The rooms are computed from the positions the texts are drawn at.
 * Blank story and credit lines are still rows, and the static_assert after the table ties the row
 * count to EnglishTextCount.
 */
#include "game/scenes/english_texts.h"

namespace {

// Rooms: a story line holds 29 characters; a credit line, drawn at x 16,
// 30; the rest run to the screen's right edge from where they are drawn.
constexpr int StoryRoom = StoryLineSlot - 1;
// From x 16, 30 characters of 8 pixels end exactly at x 256, the same as RoomFrom(16).
constexpr int CreditRoom = 30;
// Counts whole 8-pixel characters from x to the 256-pixel edge, rounding down: RoomFrom(80) is 22,
// RoomFrom(32) is 28 and RoomFrom(112) is 18, while a start of 100 would give 19, not 20.
// ContinueRoom below works out to 72 / 8 - 1 = 8, the length of "continue".
constexpr int RoomFrom(int x) { return (256 - x) / 8; }

// CONTINUE's stage number follows it, 72 pixels on.
constexpr int ContinueRoom = 72 / 8 - 1;

}  // namespace

// Original and revised, in the order of EnglishTextId.
extern const EnglishTextRow EnglishTexts[] = {
    // The prologue.
    {StoryRoom, {"This is certain adventurer's", "This is the story of a"}},
    {StoryRoom, {" story.", " certain adventurer."}},
    {StoryRoom, {"He bought the scroll in the", "At a backstreet antique fair"}},
    {StoryRoom, {" antique fair in outskirts.", " he bought an old scroll."}},
    {StoryRoom, {"The cover of the treasure", "The scroll was said to mark"}},
    {StoryRoom, {" that the ocean thief when", " the place where a great"}},
    {StoryRoom, {" old left seems to be", " pirate of old had hidden"}},
    {StoryRoom, {" recorded in the scroll.", " his treasure."}},
    {StoryRoom, {"Cursed riches that pirate", "Cursed riches he had carried"}},
    {StoryRoom, {" took home from nether world.", " back from the underworld."}},
    {StoryRoom, {"The chaser of the death", "Death's chaser haunts the"}},
    {StoryRoom, {" wears the scroll.", " scroll wherever it goes."}},
    {StoryRoom, {"The adventurer exactly aims", "And now the adventurer sets"}},
    {StoryRoom, {" at riches now.", " out after the riches,"}},
    {StoryRoom, {"With the shadow of death.", "with death at his heels."}},
    // The ending.
    {StoryRoom, {"Ocean thief's treasure was", "The pirate's treasure was"}},
    {StoryRoom, {" a soul own that had taken", " his own soul, which he had"}},
    {StoryRoom, {" it home from the nether", " carried back from the"}},
    {StoryRoom, {" world.", " underworld."}},
    {StoryRoom, {"He was destroyed by the", "Death's chaser came for it,"}},
    {StoryRoom, {"chaser from the nether world.", " and the pirate was no more."}},
    {StoryRoom, {"And the adventurer", "And the adventurer claimed"}},
    {StoryRoom, {" obtained riches now.", " the treasure at last."}},
    {StoryRoom, {"", ""}},
    {StoryRoom, {"However, the most is", "Most of it, though, will go"}},
    {StoryRoom, {" appropriated to the", " straight to paying off the"}},
    {StoryRoom, {" repayment of the debt that", " debts his adventures ran up"}},
    {StoryRoom, {" requires it to have", " along the way..."}},
    {StoryRoom, {" adventured up to now.", ""}},
    {StoryRoom, {"", ""}},
    // The extra ending.
    {StoryRoom, {"The adventurer strayed off a", "The adventurer wandered onto"}},
    {StoryRoom, {" doubtful beach.", " an eerie beach."}},
    {StoryRoom, {"Place that was called", "A place known as"}},
    {StoryRoom, {"   - Graveyard of ship - .", "   'The Graveyard of Ships'."}},
    {StoryRoom, {"He encountered a huge living", "There he met a huge living"}},
    {StoryRoom, {" thing, and after the", " thing and, after a fight to"}},
    {StoryRoom, {"desperate fight, defeated it.", " the death, defeated it."}},
    {StoryRoom, {"It is not understood whether", "No one knows if that monster"}},
    {StoryRoom, {" the monster made remains.", " wrecked all those ships."}},
    {StoryRoom, {"", ""}},
    {StoryRoom, {"The adventurer", "The adventurer"}},
    {StoryRoom, {"       restarted travel.", "       set off once more."}},
    {StoryRoom, {"", ""}},
    {StoryRoom, {"", ""}},
    {StoryRoom, {"", ""}},
    // The credits, a line each.
    {CreditRoom, {"Produced by ", "Produced by "}},
    {CreditRoom, {"  Tobrelux", "  Tobrelux"}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"graphic and programming", "Graphics and programming"}},
    {CreditRoom, {"  Tobrelux", "  Tobrelux"}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"special thanks! bgm", "Music, with thanks to"}},
    {CreditRoom, {"  Wiskel", "  Wiskel"}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"special thanks! sound effects", "Sound effects, with thanks to"}},
    {CreditRoom, {"  Ferrun", "  Ferrun"}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {" Thanks a million !!", " Thank you for playing!"}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"", ""}},
    {CreditRoom, {"        FIN", "      THE END"}},
    // The title menu, drawn at x 80.
    {RoomFrom(80), {"start", "start"}},
    {ContinueRoom, {"continue", "continue"}},
    {RoomFrom(80), {"extra stage", "extra stage"}},
    {RoomFrom(80), {"option", "delete save"}},
    {RoomFrom(80), {"exit", "exit"}},
    // The save-deletion question and its answers.
    {RoomFrom(32), {"Is the save data deleted?", "Delete your save data?"}},
    {RoomFrom(80), {"no", "no"}},
    {RoomFrom(80), {"yes", "yes"}},
    {RoomFrom(32), {"save data was deleted.", "Save data deleted."}},
    {RoomFrom(32), {"save data was not deleted.", "Could not delete save data."}},
    // The stage intro, game over and the clear messages.
    {RoomFrom(64), {"THE LAST STAGE", "THE LAST STAGE"}},
    {RoomFrom(96), {"GAME OVER", "GAME OVER"}},
    {RoomFrom(112), {"CLEAR !!", "CLEAR!"}},
    {RoomFrom(80), {"CONGRATURATION !!", "CONGRATULATIONS!"}},
};
// A row too few or too many would shift every text after it.
static_assert(sizeof EnglishTexts / sizeof EnglishTexts[0] == EnglishTextCount);

const char* EnglishText(int id) {
    // An id outside the table gives an empty string instead of reading past EnglishTexts.
    if (id < 0 || id >= EnglishTextCount) return "";
    int choice = CurrentSettings.englishText;
    // A settings value outside the known choices falls back to the original wording, so text[] is
    // only indexed within EnglishTextChoices.
    if (choice < 0 || choice >= EnglishTextChoices) choice = EnglishOriginal;
    const char* text = EnglishTexts[id].text[choice];
    // A row given fewer wordings than EnglishTextChoices has null in the rest, which reads as
    // empty here.
    return text ? text : "";
}
