// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace kvtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Host path of a name inside the folder.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Every entry of a host folder by name, with its bytes (a subfolder with none).
std::map<std::string, std::string> FolderFiles(const std::filesystem::path& folder);

// Writes bytes to a host file (replacing it); reads a whole host file.
void WriteFile(const std::string& hostPath, const std::string& bytes);
std::string ReadFile(const std::string& hostPath);

}  // namespace kvtest
