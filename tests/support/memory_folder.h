// A temporary folder of a test's own in memory (/dev/shm) where there is such a
// file system, else in the temporary folder; removed with everything in it at
// the end. For tests about memory, not about the disk: the engine flushes its
// files at every access.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kvtest {

class MemoryFolder {
public:
    // `prefix` names the folder (prefix-XXXXXX); str() is empty when none could
    // be made.
    explicit MemoryFolder(const char* prefix)
    {
        std::error_code ec;
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path base =
            std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
        std::string templ = (base / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(templ.data()))
            path_ = templ;
    }
    ~MemoryFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;
    const std::string& str() const { return path_; }

private:
    std::string path_;
};

}  // namespace kvtest
