#include "platform/settings.h"

#include <cstdlib>

#include <gtest/gtest.h>

using namespace platform;

TEST(Settings, ProgramValueWinsOverEnvironment)
{
    ::setenv("KV_TEST_SETTING", "from-env", 1);
    EXPECT_EQ(GetSetting("TEST_SETTING"), "from-env");
    SetSetting("TEST_SETTING", "set");
    EXPECT_EQ(GetSetting("TEST_SETTING"), "set");
    UnsetSetting("TEST_SETTING");
    EXPECT_EQ(GetSetting("TEST_SETTING"), "from-env");
    ::unsetenv("KV_TEST_SETTING");
    EXPECT_FALSE(GetSetting("TEST_SETTING").has_value());
    EXPECT_EQ(GetSettingOr("TEST_SETTING", "fb"), "fb");
}
