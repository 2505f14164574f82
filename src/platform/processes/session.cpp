/*
 * Answers what the session looks like from settings and the environment, a set setting always
 * taking precedence. Decimal values go through ParseDecimal, so text that is not a whole unsigned
 * number gives no value rather than a partial one.
 */
#include "platform/processes/session.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "platform/error.h"
#include "platform/settings.h"

namespace platform {
namespace {

// Takes only a whole decimal that fits in 32 bits: "12x" stops early and "" fails, so both give
// none.
std::optional<uint32_t> ParseDecimal(std::string_view s)
{
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        return std::nullopt;
    return v;
}

bool EnvSet(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

bool RemoteSessionMetric()
{
    // Any forced value other than "1", such as "0" or "yes", answers false.
    if (auto forced = GetSetting(kSettingRemoteSession))
        return *forced == "1";
    return EnvSet("SSH_CONNECTION") || EnvSet("SSH_CLIENT") || EnvSet("SSH_TTY") || EnvSet("XRDP_SESSION");
}

std::optional<uint32_t> ProcessSessionId()
{
    // A SESSION_ID that is not a number gives none here; XDG_SESSION_ID is then not consulted.
    if (auto s = GetSetting("SESSION_ID"))
        return ParseDecimal(*s);
    if (const char* v = std::getenv("XDG_SESSION_ID"))
        return ParseDecimal(v);
    return std::nullopt;
}

// The key path is ignored. A missing value sets file-not-found, and a non-number sets
// invalid-data.
std::optional<uint32_t> RegistryReadDword(std::string_view /*keyPath*/, std::string_view valueName)
{
    std::string name = "REG_";
    name += valueName;
    auto s = GetSetting(name);
    if (!s) {
        SetLastError(kErrFileNotFound);
        return std::nullopt;
    }
    auto v = ParseDecimal(*s);
    if (!v)
        SetLastError(kErrInvalidData);
    return v;
}

}  // namespace platform
