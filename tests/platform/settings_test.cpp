/*
 * Tests that GetSetting takes the program's own value first and otherwise the environment variable
 * with a KV_ prefix, falls back to it again after an unset, and that GetSettingOr gives its
 * fallback once neither holds a value.
 */
#include "platform/settings.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

using namespace platform;

TEST(Settings, ProgramValueWinsOverEnvironment)
{
    kvtest::ScopedEnv env("KV_TEST_SETTING", "from-env");
    EXPECT_EQ(GetSetting("TEST_SETTING"), "from-env");
    SetSetting("TEST_SETTING", "set");
    EXPECT_EQ(GetSetting("TEST_SETTING"), "set");
    UnsetSetting("TEST_SETTING");
    EXPECT_EQ(GetSetting("TEST_SETTING"), "from-env");
    env.Set(nullptr);
    EXPECT_FALSE(GetSetting("TEST_SETTING").has_value());
    EXPECT_EQ(GetSettingOr("TEST_SETTING", "fb"), "fb");
}
