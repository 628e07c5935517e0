/*
 * Turns this frame's latched buttons into a move of a drill-cursor menu and a MenuInput, and draws
 * the menu by one row formula. ReadMenu and the draw calls share only the Menu and the caller's
 * cursor.
 */
#include "game/scenes/menu.h"

#include "game/core/assets.h"
#include "game/core/bitmap_text.h"
#include "game/core/game_state.h"

bool Pressed(int latch) { return latch == LatchPressed; }

MenuInput ReadMenu(const Menu& m, int* cursor) {
    // A cursor left over from a longer menu starts on entry 0; with count 0 it is simply set to 0.
    if (*cursor < 0 || *cursor >= m.count) *cursor = 0;
    if ((m.pauseGoesBack && Pressed(GameState.ButtonPause)) || (m.drillGoesBack && Pressed(GameState.ButtonDrill)))
        return MenuBack;
    // Up is applied before Down. With both pressed on entry 0 of a wrapping four-entry menu, the
    // cursor goes to 3 and back to 0, with two sounds.
    int moves[2] = {Pressed(GameState.ButtonUp) ? -1 : 0, Pressed(GameState.ButtonDown) ? 1 : 0};
    for (int step : moves) {
        if (step == 0 || m.count <= 0) continue;
        int next = *cursor + step;
        // Adding count first keeps the remainder from going negative: with 4 entries, -1 becomes 3
        // and 4 becomes 0.
        if (m.ends == MenuWraps) next = (next + m.count) % m.count;
        if (next < 0 || next >= m.count) continue;
        *cursor = next;
        PlaySound(SoundCursor);
    }
    bool confirm = Pressed(GameState.ButtonConfirm) || (m.jumpConfirms && Pressed(GameState.ButtonJump));
    // An empty menu never confirms.
    return confirm && m.count > 0 ? MenuConfirmed : MenuNothing;
}

int MenuEntryY(const Menu& m, int entry) { return m.top + m.step * entry; }

void DrawMenuTexts(const Menu& m, const char* const* texts) {
    for (int i = 0; i < m.count; ++i) DrawBitmapText(m.textX, MenuEntryY(m, i), texts[i]);
}

void DrawMenuCursor(const Menu& m, int cursor) {
    DrawSprite(DrillImageSlot, m.cursorX, MenuEntryY(m, cursor) - m.cursorRise, 0, 0, 16, 16);
}
