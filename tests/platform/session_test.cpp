/*
 * Tests of the session queries. RemoteSessionMetric is true while any of four SSH or XRDP
 * variables holds a non-empty value, and the setting kSettingRemoteSession decides instead when
 * set to "0" or "1". RegistryReadDword and ProcessSessionId take their numbers from settings and
 * give nothing for a missing, empty or partly numeric value. Each test unsets the settings it
 * sets.
 */
#include "platform/processes/session.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

#include "platform/settings.h"

using namespace platform;

TEST(Session, MetricFollowsTheSettingThenTheEnvironment)
{
    // All four variables start unset, so the first check sees no remote session.
    kvtest::ScopedEnv vars[] = {
        {"SSH_CONNECTION", nullptr}, {"SSH_CLIENT", nullptr}, {"SSH_TTY", nullptr}, {"XRDP_SESSION", nullptr}};
    EXPECT_FALSE(RemoteSessionMetric());
    for (kvtest::ScopedEnv& v : vars) {
        v.Set("x");
        EXPECT_TRUE(RemoteSessionMetric()) << v.Name();
        SetSetting(kSettingRemoteSession, "0");
        EXPECT_FALSE(RemoteSessionMetric()) << v.Name();
        UnsetSetting(kSettingRemoteSession);
        // An empty value counts as unset.
        v.Set("");
        EXPECT_FALSE(RemoteSessionMetric()) << v.Name();
        v.Set(nullptr);
    }
    SetSetting(kSettingRemoteSession, "1");
    EXPECT_TRUE(RemoteSessionMetric());
    UnsetSetting(kSettingRemoteSession);
}

TEST(Session, RegistryValuesAndSessionNumbers)
{
    EXPECT_FALSE(RegistryReadDword("SYSTEM\\X\\", "GlassSessionId"));
    // The value is read from the setting REG_ followed by the value name; "3x" is refused as a
    // whole rather than read as 3.
    SetSetting("REG_GlassSessionId", "3");
    EXPECT_EQ(RegistryReadDword("SYSTEM\\X\\", "GlassSessionId"), 3u);
    SetSetting("REG_GlassSessionId", "3x");
    EXPECT_FALSE(RegistryReadDword("SYSTEM\\X\\", "GlassSessionId"));
    UnsetSetting("REG_GlassSessionId");

    SetSetting("SESSION_ID", "7");
    EXPECT_EQ(ProcessSessionId(), 7u);
    SetSetting("SESSION_ID", "");
    EXPECT_FALSE(ProcessSessionId());
    UnsetSetting("SESSION_ID");
}
