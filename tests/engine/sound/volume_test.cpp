// The player's volumes reach a sound and all its copies.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "engine/platform/audio.h"
#include "engine/sound/sound.h"
#include "tests/support/headless_engine.h"

namespace {

using Volume = HeadlessEngineTest;

// Skipped when the data file or device is missing. The expected values match
// 2000·log10(percent/100): 50% gives -602 and 1% gives -4000. Zero and below give AudioVolumeMin,
// and anything over 100 counts as 100.
TEST_F(Volume, APercentageBecomesTheAttenuationOfEveryBuffer) {
    const std::string file = std::string(QUELLBORE_DATA_DIR) + "/sound/pi31.wav";
    int handle = LoadSoundFile(file.c_str(), 3, -1);
    if (handle == -1) GTEST_SKIP() << "no sound device or no " << file;
    struct Case {
        int percent, volume;
    } cases[] = {{100, 0}, {50, -602}, {10, -2000}, {1, -4000}, {0, AudioVolumeMin}, {-5, AudioVolumeMin},
                 {250, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(SetSoundVolume(handle, c.percent), 0);
        // Playing after the volume is set must leave each buffer's attenuation unchanged.
        ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);  // playing keeps it
        SoundInfo info;
        ASSERT_EQ(SoundGetInfo(handle, &info), 0);
        ASSERT_GE(info.bufferCount, 1);
        for (int i = 0; i < info.bufferCount; ++i) {
            int32_t volume = 1;
            ASSERT_EQ(AudioGetVolume(info.buffers[i], &volume), 0);
            EXPECT_EQ(volume, c.volume) << c.percent << "% buffer " << i;
        }
        StopSoundHandle(handle);
    }
    EXPECT_EQ(SetSoundVolume(handle + 1, 50), -1) << "not a sound";
    EXPECT_EQ(SetSoundVolume(-1, 50), -1);
}

}  // namespace
