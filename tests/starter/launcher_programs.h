// The programs the end-to-end tests of the launcher start (from the build's
// helpers' folder), and the file times they set and compare.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/files/filetime.h"

namespace startertest {

// The shipped launcher (the helpers' folder is <build>/tests/helpers).
inline std::string LauncherBinary()
{
    return (std::filesystem::path(KV_HELPER_DIR).parent_path().parent_path() / "apps/launcher/KorvandiStarter")
        .string();
}
// The launcher with the file fault of KV_FILE_FAULT (the shipped one reads none).
inline std::string FaultLauncherBinary() { return std::string(KV_HELPER_DIR) + "/kv_launcher_faults"; }
inline std::string MainProgBinary() { return std::string(KV_HELPER_DIR) + "/kv_mainprog"; }
// A helper program by its name.
inline std::string Helper(const char* name) { return std::string(KV_HELPER_DIR) + "/" + name; }

// A file's last-write time in the system's 100 ns units; 0 when it is missing.
inline uint64_t FileTimeOf(const std::string& hostPath)
{
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0)
        return 0;
    return platform::FileTimeFromTimespec(st.st_mtim);
}

// Dates the file back by `secondsAgo`.
inline void SetTime(const std::string& path, int secondsAgo)
{
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

}  // namespace startertest
