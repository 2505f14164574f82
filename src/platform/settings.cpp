#include "platform/settings.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {
namespace {

struct SettingsState {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> values;
};

SettingsState& State()
{
    static SettingsState s;
    return s;
}

}  // namespace

std::optional<std::string> GetSetting(std::string_view name)
{
    SettingsState& s = State();
    {
        std::lock_guard lock(s.mutex);
        auto it = s.values.find(name);
        if (it != s.values.end())
            return it->second;
    }
    std::string env = "KV_";
    env += name;
    if (const char* v = std::getenv(env.c_str()))
        return std::string(v);
    return std::nullopt;
}

std::string GetSettingOr(std::string_view name, std::string_view fallback)
{
    auto v = GetSetting(name);
    return v ? *v : std::string(fallback);
}

void SetSetting(std::string_view name, std::string_view value)
{
    SettingsState& s = State();
    std::lock_guard lock(s.mutex);
    s.values.insert_or_assign(std::string(name), std::string(value));
}

void UnsetSetting(std::string_view name)
{
    SettingsState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.values.find(name);
    if (it != s.values.end())
        s.values.erase(it);
}

void ResetSettings()
{
    SettingsState& s = State();
    std::lock_guard lock(s.mutex);
    s.values.clear();
}

}  // namespace platform
