/*
 * Decides whether the process runs in a remote session. It asks the system's remote-session metric
 * first, then compares the terminal server's GlassSessionId with this process's own session
 * number.
 */
#include "serverclient/login/remotesession.h"

#include "platform/processes/session.h"

namespace {

constexpr const char* kTerminalServerKey = "SYSTEM\\CurrentControlSet\\Control\\Terminal Server\\";
constexpr const char* kGlassSessionId = "GlassSessionId";

}  // namespace

bool IsRemoteSession()
{
    if (platform::RemoteSessionMetric())
        return true;
    const auto glass = platform::RegistryReadDword(kTerminalServerKey, kGlassSessionId);
    if (!glass)
        return false;
    const auto own = platform::ProcessSessionId();
    return own && *own != *glass;
}
