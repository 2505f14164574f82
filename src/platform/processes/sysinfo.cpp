/*
 * Answers facts about the host in the system's form: the program path, the temporary and app-data
 * folders, the computer and user names, the process id, the processor count and the load. Text
 * from the host is converted to CP1252. Failures return nothing and leave a Windows code in the
 * last error. GetModuleFileName, GetTempPath and GetRunnableThreadCount dispatch through the
 * active system hooks, while the other functions read the host directly.
 */
#include "platform/processes/sysinfo.h"

#include "platform/hooks_internal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sched.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/error.h"
#include "platform/text/cp1252.h"

namespace platform {
namespace {

// Upper case of a CP1252 letter; other bytes stay.
char Cp1252Upper(char c)
{
    unsigned char b = static_cast<unsigned char>(c);
    // These letters sit 0x20 above their upper case, so 'a' (0x61) becomes 'A' (0x41); the switch
    // covers the pairs that are not 0x20 apart.
    if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7))
        return static_cast<char>(b - 0x20);
    switch (b) {
        case 0x9A:
            return static_cast<char>(0x8A);  // š
        case 0x9C:
            return static_cast<char>(0x8C);  // œ
        case 0x9E:
            return static_cast<char>(0x8E);  // ž
        case 0xFF:
            return static_cast<char>(0x9F);  // ÿ
        default:
            return c;
    }
}

}  // namespace

std::optional<std::string> GetModuleFileName() { return ActiveSystemHooks().moduleFileName(); }

std::string GetTempPath() { return ActiveSystemHooks().tempPath(); }

std::optional<uint32_t> GetRunnableThreadCount() { return ActiveSystemHooks().runnableThreads(); }

// "0.52 0.58 0.59 3/1234 5678": the first field is the last minute's average,
// the fourth's first number the threads running or runnable now. The thread's
// last error is left alone.
std::optional<uint32_t> HostRunnableThreads()
{
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buf[128];
    ssize_t n;
    do {
        // One byte is kept spare, and the text is bounded by end, not by a terminator; a read
        // interrupted by a signal is retried.
        n = ::read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    const char* p = buf;
    const char* const end = buf + n;
    uint32_t minute = 0, now = 0;
    // Parsing into an integer stops at the '.', so "0.52" gives 0 and "2.90" gives 2.
    auto r = std::from_chars(p, end, minute);  // the whole part of the average
    if (r.ec != std::errc())
        return std::nullopt;
    p = r.ptr;
    // Stops just past the third space, on the running count: in "0.52 0.58 0.59 3/1234", p lands
    // on '3'.
    for (int spaces = 0; p < end && spaces < 3; ++p)
        spaces += *p == ' ';
    r = std::from_chars(p, end, now);
    // The '/' proves the fourth field was reached and not some other number.
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != '/')
        return std::nullopt;
    // For "2.90 … 1/1234" this gives max(2, 1) = 2.
    return std::max(minute, now);
}

std::optional<std::string> HostModuleFileName()
{
    std::vector<char> buf(256);
    for (;;) {
        // readlink neither terminates nor reports truncation; a result that fills the buffer may
        // be cut, so the buffer doubles (256, 512, …) and the read is tried again.
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) {
            SetLastErrorFromErrno();
            return std::nullopt;
        }
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        // Gives up once 65536 bytes were not enough.
        if (buf.size() >= 65536) {
            SetLastError(kErrFilenameExcedRange);
            return std::nullopt;
        }
        buf.resize(buf.size() * 2);
    }
}

std::optional<std::string> GetLocalAppDataFolder()
{
    std::string host;
    // A relative XDG_DATA_HOME is ignored, as is a relative HOME below.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        host = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            SetLastError(kErrPathNotFound);
            return std::nullopt;
        }
        host = std::string(home) + "/.local/share";
    }
    // Trailing slashes are trimmed, but a lone "/" is kept.
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    std::error_code ec;
    std::filesystem::create_directories(host, ec);
    // The is_directory check also catches a path that exists as something other than a folder.
    if (ec || !std::filesystem::is_directory(host, ec)) {
        SetLastError(ec ? ErrorFromErrno(ec.value()) : kErrPathNotFound);
        return std::nullopt;
    }
    return host;
}

std::string HostTempPath()
{
    std::string dir;
    if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/')
        dir = t;
    else
        dir = "/tmp";
    // dir is never empty here, since TMPDIR was taken only when it starts with '/'.
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

std::string ComputerNameFromHostName(std::string_view hostName)
{
    // Converting first makes the cut count CP1252 characters, not UTF-8 bytes;
    // "myhost.example.org" becomes "MYHOST".
    std::string name = Utf8ToCp1252(hostName);
    if (size_t dot = name.find('.'); dot != std::string::npos)
        name.resize(dot);
    if (name.size() > kMaxComputerNameLength)
        name.resize(kMaxComputerNameLength);
    for (char& c : name)
        c = Cp1252Upper(c);
    return name;
}

std::optional<std::string> GetComputerName()
{
    char host[256] = {};
    // Passing one less than the size keeps the zeroed last byte, so a cut name stays terminated.
    if (::gethostname(host, sizeof host - 1) != 0) {
        SetLastErrorFromErrno();
        return std::nullopt;
    }
    std::string name = ComputerNameFromHostName(host);
    // An empty name comes, for example, from a host name that starts with '.'.
    if (name.empty()) {
        SetLastError(kErrNotSupported);
        return std::nullopt;
    }
    return name;
}

std::optional<std::string> GetUserName()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no limit; 16384 bytes are used then.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // The account entry of the effective user wins; an empty name falls through to the variables.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name &&
        found->pw_name[0] != '\0')
        return Utf8ToCp1252(found->pw_name);
    for (const char* var : {"USER", "LOGNAME"}) {
        const char* v = std::getenv(var);
        if (v && v[0] != '\0')
            return Utf8ToCp1252(v);
    }
    SetLastError(kErrNotSupported);
    return std::nullopt;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

unsigned GetAllowedProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks for the calling thread's affinity; the online count is the fallback, and the
    // answer is never below 1.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

}  // namespace platform
