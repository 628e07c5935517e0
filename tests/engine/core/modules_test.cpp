// EngineInit starts the modules the program names, and only those.
#include <string>

#include "tests/engine/core/core_test_util.h"

namespace {

// After each test the module choice is set back to all, because a choice made outside a run is
// still in force for the next start.
class ModulesTest : public CoreTest {
protected:
    void TearDown() override {
        CoreTest::TearDown();
        SetEngineModules(EngineModulesAll);
    }
};

bool Has(const std::string& log, const char* line) { return log.find(line) != std::string::npos; }

TEST_F(ModulesTest, OnlyTheNamedModulesStart) {
    const char* inputLine = "DirectInput関係初期化処理";
    const char* soundLine = "DirectSound の初期化を行います";
    // Each case names a module mask and whether input, sound and graphics should start; the first
    // two are judged by their log lines and graphics by ClearScreen.
    struct Case {
        int modules;
        bool input, sound, graphics;
    } cases[] = {
        {EngineModulesAll, true, true, true},
        {EngineModuleInput | EngineModuleGraphics, true, false, true},
        {EngineModuleGraphics, false, false, true},
        {EngineModuleSound, false, true, false},
        {0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modules);
        GameSettings();
        ASSERT_EQ(SetEngineModules(c.modules), 0);
        ASSERT_EQ(EngineInit(), 0);
        std::string log = Log();
        EXPECT_EQ(Has(log, inputLine), c.input);
        EXPECT_EQ(Has(log, soundLine), c.sound);
        // Without graphics there is no screen.
        EXPECT_EQ(ClearScreen() == 0, c.graphics);
        // The message pump works whatever modules were chosen, even none.
        EXPECT_EQ(ProcessWindowMessages(), 0);
        ASSERT_EQ(EngineEnd(), 0);
        // Input's shutdown line appears only when input was started.
        EXPECT_EQ(Has(Log(), "DirectInput 関連の終了処理"), c.input);
    }
    ASSERT_EQ(SetEngineModules(EngineModulesAll), 0);
    GameSettings();
    ASSERT_EQ(EngineInit(), 0);
    EXPECT_TRUE(Has(Log(), soundLine));
    EXPECT_TRUE(Has(Log(), inputLine));
}

TEST_F(ModulesTest, TheChoiceIsFixedWhileRunningAndUnknownBitsAreRefused) {
    // Masks with bits beyond the known modules are refused.
    EXPECT_EQ(SetEngineModules(EngineModulesAll + 1), -1);
    EXPECT_EQ(SetEngineModules(8), -1);
    GameSettings();
    ASSERT_EQ(SetEngineModules(EngineModuleGraphics), 0);
    ASSERT_EQ(EngineInit(), 0);
    // While the engine runs the choice cannot change; after EngineEnd it can again.
    EXPECT_EQ(SetEngineModules(EngineModulesAll), -1);
    ASSERT_EQ(EngineEnd(), 0);
    EXPECT_EQ(SetEngineModules(EngineModulesAll), 0);
}

}  // namespace
