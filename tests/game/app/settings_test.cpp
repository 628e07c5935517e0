// The settings file: reading it over the defaults, what a bad line does,
// and writing the window back without touching the player's other lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/app/settings.h"
#include "game/core/settings_table.h"

namespace {

TEST(Settings, DefaultsAreTheGamesOwnKeysAndWindow) {
    // Empty text gives the defaults. By the good-lines test, the array indexes are 0 up, 2 left, 4
    // confirm, 5 jump and 6 drill.
    PlayerSettings d = ParseSettings("", nullptr);
    const int keys[LatchCount] = {200, 208, 203, 205, 28, 44, 45, 25};
    for (int a = 0; a < LatchCount; ++a) {
        // Only the pause action has two default keys, and its second key is 197.
        EXPECT_EQ(d.keys.count[a], a == ActionPause ? 2 : 1);
        EXPECT_EQ(d.keys.codes[a][0], keys[a]);
    }
    EXPECT_EQ(d.keys.codes[ActionPause][1], 197) << "the Pause key";
    EXPECT_EQ(d.keys.padBits[ActionJump], PadBitFromName("a") | PadBitFromName("start"));
    EXPECT_EQ(d.keys.padBits[ActionPause], PadBitFromName("back"));
    EXPECT_EQ(d.escapePauses, 0);
    EXPECT_EQ(d.reducedFlashing, 0);
    EXPECT_EQ(d.fullscreen, 0);
    EXPECT_EQ(d.scale, 2);
    EXPECT_EQ(d.windowWidth, 0);
    EXPECT_EQ(d.musicVolume, 100);
    EXPECT_EQ(d.effectVolume, 100);
    EXPECT_EQ(d.soundtrack, 0) << "the original soundtrack";
    // The file the game writes reads back as the defaults, without problems.
    std::vector<std::string> problems;
    // The default file must parse back to the defaults without a single problem, so the text the
    // game writes is valid input.
    PlayerSettings again = ParseSettings(DefaultSettingsText(), &problems);
    EXPECT_TRUE(problems.empty()) << problems[0];
    for (int a = 0; a < LatchCount; ++a) EXPECT_EQ(again.keys.codes[a][0], keys[a]);
}

TEST(Settings, GoodLinesAreRead) {
    std::vector<std::string> problems;
    // This covers CRLF endings, a section header that is ignored, leading spaces, names and values
    // in any case, "=" with or without spaces, keys separated by commas or spaces, trailing
    // comments and a blank last line.
    PlayerSettings s = ParseSettings(
        "# my keys\r\n"
        "[quellbore]\n"
        "  JUMP = space, z   # two keys\n"
        "drill=c\n"
        "left = a KP4\n"
        "fullscreen = Yes\n"
        "scale = 3\n"
        "window = 700x600\n"
        "music_volume = 40\n"
        "effect_volume = 0\n"
        "pause = F1\n"
        "pad_drill = Y, rightshoulder\n"
        "escape = PAUSE\n"
        "flashing = reduced\n"
        "TEXT = Revised\n"
        "soundtrack = Extended\n"
        "\n",
        &problems);
    EXPECT_TRUE(problems.empty()) << problems[0];
    // Index 5 is jump, with Space (57) and Z (44). Index 6 is drill, with C (46). Left's second
    // key is KP4 (75).
    EXPECT_EQ(s.keys.count[5], 2);
    EXPECT_EQ(s.keys.codes[5][0], 57);
    EXPECT_EQ(s.keys.codes[5][1], 44);
    EXPECT_EQ(s.keys.codes[6][0], 46);
    EXPECT_EQ(s.keys.count[2], 2);
    EXPECT_EQ(s.keys.codes[2][1], 75);
    EXPECT_EQ(s.keys.codes[4][0], 28) << "confirm keeps its default";
    EXPECT_EQ(s.fullscreen, 1);
    EXPECT_EQ(s.scale, 3);
    EXPECT_EQ(s.windowWidth, 700);
    EXPECT_EQ(s.windowHeight, 600);
    EXPECT_EQ(s.musicVolume, 40);
    EXPECT_EQ(s.effectVolume, 0);
    // A key line replaces all of the action's default keys, so pause drops from two keys to one,
    // F1 (59).
    EXPECT_EQ(s.keys.codes[ActionPause][0], 59);
    EXPECT_EQ(s.keys.count[ActionPause], 1);
    EXPECT_EQ(s.keys.padBits[ActionDrill], PadBitFromName("y") | PadBitFromName("rightshoulder"));
    // A pad line for drill leaves jump's default pad buttons as they were.
    EXPECT_EQ(s.keys.padBits[ActionJump], DefaultSettings().keys.padBits[ActionJump]);
    EXPECT_EQ(s.escapePauses, 1);
    EXPECT_EQ(s.reducedFlashing, 1);
    EXPECT_EQ(s.englishText, EnglishRevised);
    EXPECT_EQ(s.soundtrack, 1);
}

TEST(Settings, ABadLineIsReportedAndIgnoredTheRestCounts) {
    struct Case {
        const char* line;
        const char* says;
    } cases[] = {
        {"jump = Q Kanji", "unknown key \"Kanji\""},
        {"jump = Escape", "Escape always quits"},
        {"jump =", "no key named"},
        {"jump = A B C D E", "at most 4"},
        {"fullscreen = maybe", "yes or no"},
        {"scale = 0", "1 to 16"},
        {"scale = 99999999999999", "1 to 16"},
        {"scale = 2.5", "1 to 16"},
        {"window = 100x100", "WIDTHxHEIGHT"},
        {"window = 800", "WIDTHxHEIGHT"},
        {"music_volume = -1", "0 to 100"},
        {"effect_volume = 101", "0 to 100"},
        {"colour = red", "unknown setting \"colour\""},
        {"pad_jump = a triangle", "unknown pad button \"triangle\""},
        {"escape = sometimes", "quit or pause"},
        {"flashing = none", "full or reduced"},
        {"text = fancy", "text is original or revised, not \"fancy\""},
        {"soundtrack = remix", "original or extended"},
        {"just some words", "name = value"},
        {"\xff\xfe=\x01", "unknown setting"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        PlayerSettings s = ParseSettings(std::string("drill = C\n") + c.line + "\nup = W\n", &problems);
        ASSERT_EQ(problems.size(), 1u) << c.line;
        // rfind from position 0 matches only at the start, so this checks that the message begins
        // with the prefix.
        EXPECT_EQ(problems[0].rfind("line 2: ", 0), 0u) << problems[0];
        EXPECT_NE(problems[0].find(c.says), std::string::npos) << problems[0];
        // The bad line changed nothing; the good ones around it still count.
        PlayerSettings d = DefaultSettings();
        EXPECT_EQ(s.keys.codes[6][0], 46) << c.line;
        EXPECT_EQ(s.keys.codes[0][0], 17) << c.line;
        EXPECT_EQ(s.keys.count[5], 1) << c.line;
        EXPECT_EQ(s.keys.codes[5][0], d.keys.codes[5][0]) << c.line;
        EXPECT_EQ(s.fullscreen, d.fullscreen) << c.line;
        EXPECT_EQ(s.scale, d.scale) << c.line;
        EXPECT_EQ(s.windowWidth, 0) << c.line;
        EXPECT_EQ(s.musicVolume, 100) << c.line;
        EXPECT_EQ(s.effectVolume, 100) << c.line;
        EXPECT_EQ(s.englishText, d.englishText) << c.line;
        EXPECT_EQ(s.soundtrack, d.soundtrack) << c.line;
    }
    // Binary junk: every line reported, nothing read, no crash.
    std::string junk;
    // Because 37 is odd, each run of 256 bytes holds every byte value once, so the 4096 bytes hold
    // each value 16 times.
    for (int i = 0; i < 4096; ++i) junk += (char)((i * 37) & 0xFF);
    std::vector<std::string> problems;
    PlayerSettings s = ParseSettings(junk, &problems);
    EXPECT_FALSE(problems.empty());
    // Jump keeps its default key, 44.
    EXPECT_EQ(s.keys.codes[5][0], 44);
}

TEST(Settings, WritingTheWindowBackKeepsThePlayersLines) {
    const std::string mine =
        "# mine\n"
        "jump = Space   # easier\n"
        "fullscreen = no  # not at work\n"
        "music_volume = 30\n";
    // The fullscreen value changes in place, with the spacing before its comment kept. The window
    // line is new, so it is appended at the end.
    EXPECT_EQ(UpdateSettingsText(mine, 1, 700, 600),
              "# mine\n"
              "jump = Space   # easier\n"
              "fullscreen = yes  # not at work\n"
              "music_volume = 30\n"
              "window = 700x600\n");
    // Back to the plain scale: the window line goes again.
    std::string sized = UpdateSettingsText(mine, 1, 700, 600);
    // With fullscreen off and the plain size 512x512 at the default scale 2, the window line is
    // removed again and the text equals the original.
    EXPECT_EQ(UpdateSettingsText(sized, 0, 512, 512), mine);
    // The file's own scale is the plain size.
    EXPECT_EQ(UpdateSettingsText("scale = 3\n", 0, 768, 768), "scale = 3\nfullscreen = no\n");
    // A written text reads back as what was written.
    PlayerSettings s = ParseSettings(UpdateSettingsText(DefaultSettingsText(), 1, 900, 700), nullptr);
    EXPECT_EQ(s.fullscreen, 1);
    EXPECT_EQ(s.windowWidth, 900);
    EXPECT_EQ(s.windowHeight, 700);
}

// Every row of the table: its default within its range, on a page that
// exists, and any value it can hold written and read back the same, alone
// and among the others.
TEST(SettingsTable, EveryRowWritesAndReadsBackEachOfItsValues) {
    const PlayerSettings d = DefaultSettings();
    // For each row, the name must lead back to the same row, the page must be in range, and a
    // label must be present exactly when the row is on a page. Key and pad rows are only checked
    // for a valid action index.
    for (int i = 0; i < SettingRowCount; ++i) {
        const SettingRow& row = SettingRows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindSettingRow(row.name), &row) << "one row per name";
        EXPECT_TRUE(row.page >= SettingsPageNone && row.page < SettingsPageCount);
        EXPECT_EQ(row.page != SettingsPageNone, row.label[0] != '\0') << "a row on a page has a label";
        if (row.kind == SettingKeys || row.kind == SettingPadButtons) {
            EXPECT_TRUE(row.action >= 0 && row.action < LatchCount);
            continue;
        }
        ASSERT_NE(row.field, nullptr);
        std::vector<int> values;
        // The values tried are the low end, the high end and the midpoint for numbers, for example
        // 1, 16 and 8 for a range of 1 to 16. Flags try 0 and 1, choices try every word index, and
        // window sizes try their low and high ends.
        if (row.kind == SettingNumber) values = {row.low, row.high, (row.low + row.high) / 2};
        if (row.kind == SettingFlag) values = {0, 1};
        for (int w = 0; row.kind == SettingChoice && w < row.wordCount; ++w) values.push_back(w);
        if (row.kind == SettingWindowSize) values = {row.low, row.high};
        if (row.kind == SettingNumber || row.kind == SettingChoice)
            EXPECT_TRUE(d.*row.field >= (row.kind == SettingNumber ? row.low : 0) &&
                        d.*row.field <= (row.kind == SettingNumber ? row.high : row.wordCount - 1));
        for (int v : values) {
            PlayerSettings s = d;
            s.*row.field = v;
            // A window-size row also has a height member, which is given the same value.
            if (row.height) s.*row.height = v;
            std::vector<std::string> problems;
            PlayerSettings back = ParseSettings(SettingsTextFor(DefaultSettingsText(), s), &problems);
            EXPECT_TRUE(problems.empty()) << problems[0];
            EXPECT_EQ(back.*row.field, v);
            // The text is written from nothing for s and then rewritten for the defaults, and the
            // field must come back to its default.
            PlayerSettings again = ParseSettings(SettingsTextFor(SettingsTextFor("", s), d), nullptr);
            EXPECT_EQ(again.*row.field, d.*row.field) << "and back to the default, in place";
        }
    }
}

// The file the game makes: one comment per row that has one, every row
// with a value at its default, in the table's order.
TEST(SettingsTable, TheDefaultFileFollowsTheTable) {
    const std::string text = DefaultSettingsText();
    size_t at = 0;
    for (int i = 0; i < SettingRowCount; ++i) {
        const SettingRow& row = SettingRows[i];
        if (row.comment[0]) {
            // The search starts at the position of the last match, so each comment must follow the
            // previous row's line and the table order is enforced.
            size_t c = text.find(std::string("# ") + row.comment + "\n", at);
            ASSERT_NE(c, std::string::npos) << row.name;
            at = c;
        }
        // A window-size row has no line in the default file, so only its comment is checked.
        if (row.kind == SettingWindowSize) continue;  // no line until the window is dragged
        size_t line = text.find("\n" + std::string(row.name) + " = ", at);
        ASSERT_NE(line, std::string::npos) << row.name;
        at = line + 1;
    }
    EXPECT_NE(text.find("\nscale = " + std::to_string(DefaultWindowScale) + "\n"), std::string::npos);
}

TEST(Settings, KeyNamesBothWays) {
    struct Case {
        const char* name;
        int code;
    } cases[] = {{"z", 44}, {"Z", 44}, {"Enter", 28}, {"return", 28}, {"Up", 200}, {"kp8", 72},
                 {"F5", 63}, {"Space", 57}, {"pause", 197}, {"LShift", 42}, {"", 0}, {"F11", 0}, {"Escape", 0}};
    // Names match in any case, and Enter and return are the same key. An empty name, F11 and
    // Escape all give 0, which means no key.
    for (const Case& c : cases) EXPECT_EQ(KeyCodeFromName(c.name), c.code) << c.name;
    EXPECT_STREQ(KeyNameFromCode(28), "Enter");
    // An unknown code gives an empty name.
    EXPECT_STREQ(KeyNameFromCode(1), "");
}

}  // namespace
