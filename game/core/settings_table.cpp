/*
 * Fills the page and row tables that describe every setting, and answers questions about a single
 * row. Most rows are built by small constexpr helpers with designated initializers, and each row
 * reaches its PlayerSettings field through a pointer to member. Full screen and scale are held by
 * the window. For each of them, one function reads the value from the window itself and another
 * records a new value in the settings and changes the window, returning false when nothing
 * changed.
 */
#include "game/core/settings_table.h"

#include <cstring>

#include "game/core/services.h"

namespace {

// The screen steps a volume by 10, so 0 ... 100 has eleven stops.
constexpr int VolumeStep = 10;
constexpr int LargestScale = 16;
// The range of each side of a dragged size in the window row.
constexpr int SmallestWindow = 256, LargestWindow = 16384;

// Words are indexed by the stored value: escapePauses 1 is "pause" and reducedFlashing 1 is
// "reduced".
constexpr const char* EscapeWords[] = {"quit", "pause"};
constexpr const char* FlashingWords[] = {"full", "reduced"};
constexpr const char* TextWords[] = {"original", "revised"};  // by EnglishTextChoice
// Adding an EnglishTextChoice without its word stops the build here.
static_assert(sizeof TextWords / sizeof TextWords[0] == EnglishTextChoices);
constexpr const char* SoundtrackWords[] = {"original", "extended"};

int FullScreenInForce() { return WindowCoversScreen() ? 1 : 0; }

bool ApplyFullScreen(PlayerSettings* s, int on) {
    // When the window already is as asked, nothing is written or switched.
    if (on == FullScreenInForce()) return false;
    s->fullscreen = on;
    SetWindowCoversScreen(on != 0);
    return true;
}

// The window's scale: its whole multiple of the picture, rounded down for
// a size the player dragged it to; the settings' before there is a window.
int ScaleInForce() {
    int w = 0, h = 0;
    if (!WindowClientSize(&w, &h)) return CurrentSettings.scale;
    // The shorter side decides: an 800 x 600 client gives 600 / 256 = 2; a window narrower than
    // 256 still counts as 1, and anything past 16 counts as 16.
    int k = (w < h ? w : h) / 256;
    return k < 1 ? 1 : (k > LargestScale ? LargestScale : k);
}

// The largest scale whose window fits the desktop.
int ScaleThatFits() {
    int w = 0, h = 0;
    // A desktop that is unknown, or under 256 on either side, falls back to scale 2; a 1920 x 1080
    // desktop gives 4.
    if (!DesktopSize(&w, &h) || w < 256 || h < 256) return DefaultWindowScale;
    int k = (w < h ? w : h) / 256;
    return k < 1 ? 1 : (k > LargestScale ? LargestScale : k);
}

// A whole multiple again, also when only a dragged size differs.
bool ApplyScale(PlayerSettings* s, int k) {
    int w = 0, h = 0;
    // Nothing happens only when the window is exactly the square for k, the settings already hold
    // k and no dragged size is recorded. A window dragged to 800 x 768 at scale 3 is not exact, so
    // applying 3 zooms it again and clears the dragged size.
    bool exact = WindowClientSize(&w, &h) && w == h && w == 256 * k;
    if (exact && s->scale == k && s->windowWidth == 0) return false;
    s->scale = k;
    s->windowWidth = s->windowHeight = 0;
    SetWindowZoom(k);
    return true;
}

constexpr WindowHeldSetting FullScreenHeld = {FullScreenInForce, nullptr, ApplyFullScreen};
// The screen's top scale is the largest window that fits the desktop, not the row's high.
constexpr WindowHeldSetting ScaleHeld = {ScaleInForce, ScaleThatFits, ApplyScale};

// An extra: off by default, yes or no in the file.
constexpr SettingRow ExtraRow(const char* name, const char* label, int PlayerSettings::*field,
                              const char* comment = "") {
    // Designators must follow SettingRow's member order (a C++20 rule); members left out keep
    // their initializers, so an extra starts at 0, off.
    return {.name = name, .label = label, .page = SettingsPageExtras, .comment = comment, .kind = SettingFlag,
            .field = field};
}

// Key and pad rows set no field: their values live in keys, and SettingValue gives 0 for them.
constexpr SettingRow KeyRow(const char* name, const char* label, int action, const char* comment = "") {
    return {.name = name, .label = label, .page = SettingsPageKeys, .comment = comment, .kind = SettingKeys,
            .action = action};
}
constexpr SettingRow PadRow(const char* name, const char* label, int action, const char* comment = "") {
    return {.name = name, .label = label, .page = SettingsPagePad, .comment = comment, .kind = SettingPadButtons,
            .action = action};
}

}  // namespace

// Indexed by SettingsPageId, so entries keep the enum's order; only the extras page offers ALL ON
// and ALL OFF.
extern const SettingsPage SettingsPages[SettingsPageCount] = {
    {"SETTINGS", "", 56, 176, {"", ""}, false},
    {"KEYS", "KEYS", 48, 112, {"CONFIRM ADDS A KEY", "DRILL RESETS THE ROW"}, false},
    {"PAD", "PAD", 48, 112, {"CONFIRM ADDS A BUTTON", "DRILL RESETS THE ROW"}, false},
    {"EXTRAS", "EXTRAS", 40, 176, {"", ""}, true},
};

// In the order of a new file; each page shows its rows in this order.
extern const SettingRow SettingRows[] = {
    KeyRow("up", "UP", ActionUp, "Keys: one to four key names each, e.g. \"jump = Z Space\"."),
    KeyRow("down", "DOWN", ActionDown),
    KeyRow("left", "LEFT", ActionLeft),
    KeyRow("right", "RIGHT", ActionRight),
    KeyRow("confirm", "CONFIRM", ActionConfirm),
    KeyRow("jump", "JUMP", ActionJump),
    KeyRow("drill", "DRILL", ActionDrill),
    KeyRow("pause", "PAUSE", ActionPause),
    PadRow("pad_confirm", "CONFIRM", ActionConfirm,
           "Pad buttons by their game-controller names: a b x y back start leftshoulder ..."),
    PadRow("pad_jump", "JUMP", ActionJump),
    PadRow("pad_drill", "DRILL", ActionDrill),
    PadRow("pad_pause", "PAUSE", ActionPause),
    {.name = "music_volume", .label = "MUSIC", .page = SettingsPageMain, .comment = "Volumes in percent, 0 to 100.",
     .kind = SettingNumber, .field = &PlayerSettings::musicVolume, .defaultValue = 100, .low = 0, .high = 100,
     .step = VolumeStep},
    {.name = "effect_volume", .label = "EFFECTS", .page = SettingsPageMain, .comment = "",
     .kind = SettingNumber, .field = &PlayerSettings::effectVolume, .defaultValue = 100, .low = 0, .high = 100,
     .step = VolumeStep},
    {.name = "fullscreen", .label = "FULL SCREEN", .page = SettingsPageMain,
     .comment = "yes: cover the screen (F11 or Alt+Enter switch while playing).", .kind = SettingFlag,
     .field = &PlayerSettings::fullscreen, .defaultValue = 0, .window = &FullScreenHeld},
    {.name = "scale", .label = "SCALE", .page = SettingsPageMain,
     .comment = "The window's size as a whole multiple of the 256 x 256 picture.", .kind = SettingNumber,
     .field = &PlayerSettings::scale, .defaultValue = DefaultWindowScale, .low = 1, .high = LargestScale,
     .window = &ScaleHeld},
    {.name = "window", .label = "", .page = SettingsPageNone, .comment = "", .kind = SettingWindowSize,
     .field = &PlayerSettings::windowWidth, .height = &PlayerSettings::windowHeight, .low = SmallestWindow,
     .high = LargestWindow},
    {.name = "flashing", .label = "FLASHING", .page = SettingsPageMain,
     .comment = "reduced: whole-screen flashes become one slow, soft fade.", .kind = SettingChoice,
     .field = &PlayerSettings::reducedFlashing, .words = FlashingWords, .wordCount = 2},
    {.name = "escape", .label = "ESCAPE", .page = SettingsPageMain,
     .comment = "quit: Escape ends the game at once; pause: it opens the pause menu in play.",
     .kind = SettingChoice, .field = &PlayerSettings::escapePauses, .words = EscapeWords, .wordCount = 2},
    {.name = "run_ahead", .label = "", .page = SettingsPageNone,
     .comment = "yes: show each frame one step ahead, so a key's effect shows a frame sooner.",
     .kind = SettingFlag, .field = &PlayerSettings::runAhead, .defaultValue = 1},
    // Extras: options beyond the game's own rules, each off by default.
    ExtraRow("coyote_time", "COYOTE TIME", &PlayerSettings::coyoteTime,
             "Extras, each no by default. coyote_time: a jump up to 6 frames after walking off a ledge."),
    ExtraRow("jump_buffer", "JUMP BUFFER", &PlayerSettings::jumpBuffer,
             "jump_buffer: a jump pressed up to 6 frames before landing jumps on landing."),
    ExtraRow("skip_scenes", "SKIP SCENES", &PlayerSettings::skipScenes,
             "skip_scenes: Confirm skips the stage intro, a story page and the rest of the credits."),
    ExtraRow("timer", "TIMER", &PlayerSettings::timer, "timer: the run's and the stage's time in the HUD."),
    ExtraRow("approach_music", "FINAL MUSIC", &PlayerSettings::approachMusic,
             "approach_music: a series' last stage plays its world's tune until the boss starts its own."),
    ExtraRow("results", "RESULTS", &PlayerSettings::results,
             "results: a results screen after each clear; each stage's best time, shown on CONTINUE."),
    ExtraRow("focus_pause", "FOCUS PAUSE", &PlayerSettings::focusPause,
             "focus_pause: the window getting its focus back during play opens the pause menu."),
    {.name = "text", .label = "TEXT", .page = SettingsPageExtras,
     .comment = "text: original or revised, the English texts rewritten (story, menus, messages).",
     .kind = SettingChoice, .field = &PlayerSettings::englishText, .words = TextWords, .wordCount = EnglishTextChoices},
    {.name = "soundtrack", .label = "SOUNDTRACK", .page = SettingsPageExtras,
     .comment = "soundtrack: extended gives the harbour, the ice and the last boss tunes of their own.",
     .kind = SettingChoice, .field = &PlayerSettings::soundtrack, .words = SoundtrackWords, .wordCount = 2},
};
// Counted here, where the array's size is known; other files see only the extern declaration and
// loop up to SettingRowCount.
extern const int SettingRowCount = sizeof SettingRows / sizeof SettingRows[0];

// The compare is case-sensitive, so a name must already be lower case; a null name finds nothing.
const SettingRow* FindSettingRow(const char* name) {
    for (const SettingRow& row : SettingRows)
        if (name && std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

int SettingValue(const SettingRow& row, const PlayerSettings& s) {
    switch (row.kind) {
    case SettingNumber:
    case SettingFlag:
    case SettingChoice: return s.*row.field;
    default: return 0;
    }
}

// Only the full screen and scale rows have a window entry.
int SettingValueInForce(const SettingRow& row, const PlayerSettings& s) {
    return row.window ? row.window->inForce() : SettingValue(row, s);
}

// Rows on no page (-1) fail the range test. "flashing" is a two-word choice, but it stands on the
// main page, which has no ALL ON, so it is excluded; "text" on the extras page qualifies.
bool SettingTakesAllOnOff(const SettingRow& row) {
    return row.page >= 0 && row.page < SettingsPageCount && SettingsPages[row.page].allOnOff &&
           (row.kind == SettingFlag || (row.kind == SettingChoice && row.wordCount >= 2));
}

// For the escape row, 1 gives "pause", while 2 or -1 gives "", as does any row without words.
const char* SettingWord(const SettingRow& row, int value) {
    return row.words && value >= 0 && value < row.wordCount ? row.words[value] : "";
}
