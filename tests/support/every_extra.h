// The settings file of ALL ON on the extras' page, made from the settings
// table: an extra added there is in it.
#pragma once

#include <string>

#include "game/core/settings_table.h"

inline std::string EveryExtraOnSettings() {
    std::string text;
    for (int i = 0; i < SettingRowCount; ++i) {
        const SettingRow& row = SettingRows[i];
        if (row.page != SettingsPageExtras || !SettingTakesAllOnOff(row)) continue;
        text += std::string(row.name) + " = " + (row.kind == SettingFlag ? "yes" : SettingWord(row, 1)) + "\n";
    }
    return text;
}
