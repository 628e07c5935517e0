/*
 * Turns characters into cells of the 8 x 8 font picture and draws them through DrawSprite, one
 * every 8 pixels, so a string always takes 8 pixels a character. DrawReadableText swaps characters
 * and hands them one at a time to DrawBitmapText. DrawNumber builds its zero-padded digits itself,
 * and DrawHud uses it for GameState's counters beside icons from the item picture. WrapLine only
 * measures text and draws nothing.
 */
#include "game/core/bitmap_text.h"

#include "game/core/assets.h"
#include "game/core/game_state.h"
#include "game/core/player_settings.h"

// Row 0 holds the digits, rows 1 to 3 the letters ten to a row with both cases sharing a cell, and
// row 4 the punctuation. For example, 'q' is index 16, so column 6, row 2, drawn from source (48,
// 16).
bool BitmapFontCell(char ch, int* column, int* row) {
    int index = -1;
    switch (ch) {
        case '!': *column = 0; *row = 4; return true;
        case '?': *column = 1; *row = 4; return true;
        case '.': *column = 2; *row = 4; return true;
        case '\'': *column = 3; *row = 4; return true;
        case '-': *column = 4; *row = 4; return true;
        // The comma's cell is drawn only with the revised texts; the
        // game's own leave a gap for it.
        case ',':
            if (CurrentSettings.englishText != EnglishRevised) return false;
            *column = 5; *row = 4; return true;
        default: break;
    }
    if (ch >= 'A' && ch <= 'Z') index = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') index = ch - 'a';
    if (index >= 0) {
        *column = index % 10;
        *row = index / 10 + 1;
        return true;
    }
    if (ch >= '0' && ch <= '9') {
        *column = ch - '0';
        *row = 0;
        return true;
    }
    return false;
}

void DrawBitmapText(int x, int y, const char* text) {
    if (!text) return;
    // The index k sets the position, not a count of cells drawn, so a character without a cell
    // still moves the next one 8 pixels right.
    for (int k = 0; text[k] != '\0'; ++k) {
        int column = 0, row = 0;
        if (BitmapFontCell(text[k], &column, &row))
            DrawSprite(FontImageSlot, x + 8 * k, y, 8 * column, 8 * row, 8, 8);
    }
}

void DrawReadableText(int x, int y, const char* text) {
    if (!text) return;
    constexpr int ColonRise = 3;  // the upper dot of a colon
    // The second byte is never written, so one stays a one-character string and each
    // DrawBitmapText call draws a single cell at the position worked out here.
    char one[2] = {};
    for (int k = 0; text[k] != '\0'; ++k) {
        const int at = x + 8 * k;
        switch (text[k]) {
            case ':':
                // The colon's upper dot is a period raised ColonRise pixels; the period drawn
                // below at y is its lower dot.
                DrawBitmapText(at, y - ColonRise, ".");
                one[0] = '.';
                break;
            case ',': one[0] = '.'; break;
            case '"': one[0] = '\''; break;
            default: one[0] = text[k]; break;
        }
        DrawBitmapText(at, y, one);
    }
}

// Example: "the big dog" with width 6 has length 11, and the cut starts at index 6 ('g'). It steps
// back to the blank at 3, so it returns 3 ("the") and *next points at "big dog". A blank exactly
// at index width lets a line that fills the width keep it whole.
int WrapLine(const char* text, int width, const char** next) {
    int length = 0;
    while (text[length] && text[length] != '\n') ++length;
    int cut = length;
    if (width > 0 && length > width) {
        cut = width;
        while (cut > 0 && text[cut] != ' ') --cut;
        // A first word longer than the width finds no blank, and it is split at the width.
        if (cut == 0) cut = width;
    }
    const char* p = text + cut;
    while (*p == ' ') ++p;
    if (*p == '\n') ++p;
    *next = p;
    return cut;
}

// Example: value 7 with 3 digits gives "007". Value 1234 with 2 digits builds "1234", but the
// drawing loop stops at k < digits and shows "12".
void DrawNumber(int x, int y, int value, int digits) {
    // Capping digits at 10 keeps the text at most 11 characters: a sign, then padding or digits.
    if (digits > 10) return;
    // The text of "%0<digits>d", built by hand: the HUD draws three numbers
    // every frame. A sign comes first, zeros pad up to the width, and a
    // longer number keeps all its digits.
    char text[24];
    int length = 0;
    // Zero or negative digits leaves the text empty, so nothing is drawn.
    if (digits > 0) {
        bool negative = value < 0;
        // Negating in unsigned arithmetic keeps the magnitude of the most negative int
        // representable.
        unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        char reversed[12];
        int count = 0;
        do {
            reversed[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) text[length++] = '-';
        for (int pad = digits - count - (negative ? 1 : 0); pad > 0; --pad) text[length++] = '0';
        while (count > 0) text[length++] = reversed[--count];
    }
    text[length] = '\0';
    for (int k = 0; k < digits && text[k] != '\0'; ++k) {
        int column = text[k] - '0';
        // The game passes no negative value; a sign draws nothing.
        if (column < 0 || column > 9) continue;
        DrawSprite(FontImageSlot, x + 8 * k, y, 8 * column, 0, 8, 8);
    }
}

// Each icon is a 16 x 16 cell of the item picture, with its number 16 pixels to the right and 4
// lower, which centres the 8-pixel digits on the icon.
void DrawHud() {
    DrawSprite(ItemImageSlot, 16, 0, 64, 0, 16, 16);
    DrawNumber(32, 4, GameState.Lives, 2);
    DrawSprite(ItemImageSlot, 64, 0, 48, 0, 16, 16);
    DrawNumber(80, 4, GameState.Coins, 2);
    DrawSprite(ItemImageSlot, 112, 0, 48, 32, 16, 16);
    DrawBitmapText(128, 4, GameState.DrillCharges > 0 ? "ok" : "--");
    // The key icon shows only while Keys is nonzero; otherwise its place stays empty.
    if (GameState.Keys != 0) DrawSprite(ItemImageSlot, 160, 0, 48, 16, 16, 16);
    DrawSprite(ItemImageSlot, 208, 0, 64, 16, 16, 16);
    // The timer shows in tenths: a StageTimer of 1234 reads 123.
    DrawNumber(224, 4, GameState.StageTimer / 10, 3);
}
