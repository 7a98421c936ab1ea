// The headless server's settings for one run: each option's value in the range the window's
// Apply keeps, laid over the loaded settings, the others untouched.
#include "server/run_settings.h"

#include <gtest/gtest.h>

namespace lumivo {
namespace {

TEST(RunSettingsTest, ValuesInTheirRangesAreTakenAndOthersRefusedByName) {
    struct Case {
        const char* option;
        const char* value;
        const char* problem;  // "" when taken
    } cases[] = {
        {"--port", "1", ""},
        {"--port", "65535", ""},
        {"--port", "0", "--port takes a whole number from 1 to 65535, not \"0\""},
        {"--port", "65536", "--port takes a whole number from 1 to 65535, not \"65536\""},
        {"--port", "99999", "--port takes a whole number from 1 to 65535, not \"99999\""},
        {"--port", "abc", "--port takes a whole number from 1 to 65535, not \"abc\""},
        {"--port", "80x", "--port takes a whole number from 1 to 65535, not \"80x\""},
        {"--port", " 80", "--port takes a whole number from 1 to 65535, not \" 80\""},
        {"--port", "", "--port takes a whole number from 1 to 65535, not \"\""},
        {"--frame-interval", "1000", ""},
        {"--frame-interval", "1001",
         "--frame-interval takes a whole number from 1 to 1000, not \"1001\""},
        {"--block-size", "4", ""},
        {"--block-size", "3", "--block-size takes a whole number from 4 to 160, not \"3\""},
        {"--block-size", "-8", "--block-size takes a whole number from 4 to 160, not \"-8\""},
        {"--max-blocks", "4096", ""},
        {"--max-blocks", "99999999999",
         "--max-blocks takes a whole number from 1 to 4096, not \"99999999999\""},
        {"--jpeg", "0", ""},
        {"--jpeg", "101", "--jpeg takes a whole number from 0 to 100, not \"101\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        ServerRunSettings settings;
        EXPECT_TRUE(IsRunSettingOption(c.option));
        EXPECT_EQ(TakeRunSetting(settings, c.option, c.value), c.problem);
        const bool taken = settings.port || settings.frameInterval || settings.blockSize ||
                           settings.maxBlocksPerFrame || settings.jpegQuality;
        EXPECT_EQ(taken, std::string(c.problem).empty());
    }
    EXPECT_FALSE(IsRunSettingOption("--png"));  // takes no value
    EXPECT_FALSE(IsRunSettingOption("--password"));
}

TEST(RunSettingsTest, GivenSettingsOverlayTheLoadedOnesAndTheRestStay) {
    ServerConfig loaded = MakeDefaultServerConfig();
    loaded.SetPassword("stored");
    loaded.trayIcon = 1;
    ServerRunSettings settings;
    ASSERT_EQ(TakeRunSetting(settings, "--port", "30000"), "");
    ASSERT_EQ(TakeRunSetting(settings, "--frame-interval", "40"), "");
    ASSERT_EQ(TakeRunSetting(settings, "--jpeg", "75"), "");
    ServerConfig run = loaded;
    ApplyRunSettings(settings, run);
    EXPECT_EQ(run.port, 30000);
    EXPECT_EQ(run.frameInterval, 40);
    EXPECT_EQ(run.resendHoldoff, 80) << "derived from the interval, as at load";
    EXPECT_EQ(run.useJpeg, 1);
    EXPECT_EQ(run.jpegQuality, 75);
    EXPECT_EQ(run.blockSize, loaded.blockSize);
    EXPECT_EQ(run.maxBlocksPerFrame, loaded.maxBlocksPerFrame);
    EXPECT_EQ(run.trayIcon, 1);
    EXPECT_EQ(run.PasswordText(), "stored");

    // --png after --jpeg: PNG, the quality kept for a later JPEG run.
    settings.useJpeg = false;
    ApplyRunSettings(settings, run);
    EXPECT_EQ(run.useJpeg, 0);
    EXPECT_EQ(run.jpegQuality, 75);
}

}  // namespace
}  // namespace lumivo
