/*
 * Checks IsRemoteSession against a table of cases. Each case sets the remote-session metric, the
 * registry's glass session number and the process's own session number through SessionSettings. A
 * metric of "1" means remote whatever the numbers are. With "0", the result is remote only when
 * both numbers are present, readable and different, so a missing or unreadable value on either
 * side counts as local.
 */
#include "serverclient/login/remotesession.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/settings.h"
#include "support/scoped_env.h"

namespace {

// Sets the metric, the registry's "GlassSessionId" and the process's session
// number for one case and takes them away again.
class SessionSettings {
public:
    // An empty optional leaves that setting unset; this is how the "no registry value" and "own
    // session unknown" cases are built.
    SessionSettings(const char* metric, std::optional<std::string> glass, std::optional<std::string> own)
    {
        platform::SetSetting(platform::kSettingRemoteSession, metric);
        if (glass)
            platform::SetSetting("REG_GlassSessionId", *glass);
        if (own)
            platform::SetSetting("SESSION_ID", *own);
    }
    ~SessionSettings() { platform::ResetSettings(); }

private:
    // Members are destroyed after the destructor body runs, so these five variables come back only
    // after ResetSettings. For the case's lifetime, each one is given a null value.
    kvtest::ScopedEnv vars_[5] = {{"SSH_CONNECTION", nullptr},
                                  {"SSH_CLIENT", nullptr},
                                  {"SSH_TTY", nullptr},
                                  {"XRDP_SESSION", nullptr},
                                  {"XDG_SESSION_ID", nullptr}};
};

struct Case {
    const char* name;
    const char* metric;
    std::optional<std::string> glass;
    std::optional<std::string> own;
    bool remote;
};

}  // namespace

TEST(RemoteSession, MetricThenGlassSessionAgainstTheOwnSession)
{
    const Case cases[] = {
        {"console session equal to the glass session", "0", "1", "1", false},
        {"metric off, glass session differs", "0", "2", "1", true},
        {"no registry value", "0", std::nullopt, "1", false},
        {"registry value unreadable", "0", "zwei", "1", false},
        {"own session unknown", "0", "2", std::nullopt, false},
        {"metric set wins over equal numbers", "1", "1", "1", true},
        {"metric set without registry value", "1", std::nullopt, std::nullopt, true},
        {"session 0 against glass session 1", "0", "1", "0", true},
    };
    for (const Case& c : cases) {
        // The object is scoped to one iteration, so one case's settings are reset before the next
        // case sets its own.
        SessionSettings settings(c.metric, c.glass, c.own);
        EXPECT_EQ(IsRemoteSession(), c.remote) << c.name;
    }
}
