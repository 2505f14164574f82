/*
 * Makes a unique folder under the system temporary folder with mkdtemp and throws when that fails.
 * The folder is removed recursively at destruction. The free functions write and read whole host
 * files as raw bytes.
 */
#include "support/tempdir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace kvtest {

TempDir::TempDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "kvtest-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& hostPath, const std::string& bytes)
{
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked after the write, so a file that cannot be opened or written
    // throws as well.
    if (!out)
        throw std::runtime_error("cannot write " + hostPath);
}

std::map<std::string, std::string> FolderFiles(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        files[e.path().filename().string()] = ReadFile(e.path().string());
    return files;
}

std::string ReadFile(const std::string& hostPath)
{
    std::ifstream in(hostPath, std::ios::binary);
    std::ostringstream ss;
    // If nothing can be read, this insertion sets failbit on the string stream, and the result is
    // an empty string rather than an error. A missing file reads the same way.
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace kvtest
