/*
 * Keeps the values the program sets in one process-wide map guarded by a mutex; a lookup that
 * finds nothing there reads the "KV_"-prefixed environment variable instead. Also prepares a
 * runtime folder that only this user can write.
 */
#include "platform/settings.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

struct SettingsState {
    std::mutex mutex;
    // std::less<> lets find take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> values;
};

SettingsState& Settings()
{
    // Built on first use; the language makes that first construction thread-safe.
    static SettingsState s;
    return s;
}

}  // namespace

std::optional<std::string> GetSetting(std::string_view name)
{
    SettingsState& s = Settings();
    {
        std::lock_guard lock(s.mutex);
        auto it = s.values.find(name);
        if (it != s.values.end())
            return it->second;
    }
    // The environment is read after the lock is released, and an empty variable still counts as a
    // value.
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
    SettingsState& s = Settings();
    std::lock_guard lock(s.mutex);
    s.values.insert_or_assign(std::string(name), std::string(value));
}

void UnsetSetting(std::string_view name)
{
    SettingsState& s = Settings();
    std::lock_guard lock(s.mutex);
    auto it = s.values.find(name);
    if (it != s.values.end())
        s.values.erase(it);
}

void ResetSettings()
{
    SettingsState& s = Settings();
    std::lock_guard lock(s.mutex);
    s.values.clear();
}

namespace {

// A folder of this user that others cannot write into, not a symbolic link.
bool IsOwnPrivateFolder(const std::string& path)
{
    struct stat st {};
    // lstat does not follow a link, so a symbolic link never passes; 022 are the group and other
    // write bits.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 022) == 0;
}

}  // namespace

std::string SetUpRuntimeFolder()
{
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/' && IsOwnPrivateFolder(xdg))
        return xdg;
    const std::string path = "/tmp/kv-runtime-" + std::to_string(::geteuid());
    // An existing path is accepted here but must still pass the ownership and mode check below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!IsOwnPrivateFolder(path))
        return {};
    // The window system wants exactly the owner's rights.
    if (::chmod(path.c_str(), 0700) != 0)
        return {};
    // Overwriting publishes the folder to this process and to the programs it starts.
    if (::setenv("XDG_RUNTIME_DIR", path.c_str(), 1) != 0)
        return {};
    return path;
}

}  // namespace platform
