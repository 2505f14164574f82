#include "platform/session.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/settings.h"

using namespace platform;

TEST(Session, MetricFollowsTheSettingThenTheEnvironment)
{
    const char* vars[] = {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "XRDP_SESSION"};
    for (const char* v : vars)
        ::unsetenv(v);
    EXPECT_FALSE(RemoteSessionMetric());
    for (const char* v : vars) {
        ::setenv(v, "x", 1);
        EXPECT_TRUE(RemoteSessionMetric()) << v;
        SetSetting(kSettingRemoteSession, "0");
        EXPECT_FALSE(RemoteSessionMetric()) << v;
        UnsetSetting(kSettingRemoteSession);
        ::setenv(v, "", 1);
        EXPECT_FALSE(RemoteSessionMetric()) << v;
        ::unsetenv(v);
    }
    SetSetting(kSettingRemoteSession, "1");
    EXPECT_TRUE(RemoteSessionMetric());
    UnsetSetting(kSettingRemoteSession);
}

TEST(Session, RegistryValuesAndSessionNumbers)
{
    EXPECT_FALSE(RegistryReadDword("SYSTEM\\X\\", "GlassSessionId"));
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
