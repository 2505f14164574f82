// Child program of the file-layer tests: opens a file or locks a range of it from
// another process.
//   kv_filelock open <path> <share>                 try an open; exit code = error code
//   kv_filelock lock <path> <hex offset> <hex len>  try a lock; exit code = error code
//   kv_filelock hold-open <path> <share>            open, print "ready", wait for stdin to close
//   kv_filelock hold-lock <path> <hex offset> <hex len>
// Paths are host paths. Exit codes above 254 become 255; a bad call exits 254.
#include "platform/error.h"
#include "platform/files/file.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

bool ParseHex(const char* text, uint64_t& value)
{
    std::string_view s = text;
    auto r = std::from_chars(s.data(), s.data() + s.size(), value, 16);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

int Code(uint32_t err) { return err > 254 ? 255 : static_cast<int>(err); }

void WaitForParent()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char buf[16];
    while (::read(0, buf, sizeof buf) > 0) {
    }
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace platform;
    if (argc < 4)
        return 254;
    std::string_view cmd = argv[1];
    const bool hold = cmd.substr(0, 5) == "hold-";
    if (hold)
        cmd.remove_prefix(5);
    if (cmd == "open") {
        uint64_t share = 0;
        if (!ParseHex(argv[3], share))
            return 254;
        FileHandle h = CreateFile(argv[2], kFileRead | kFileWrite, static_cast<uint32_t>(share), kOpenExisting, 0);
        if (h == kInvalidFileHandle)
            return Code(GetLastError());
        if (hold)
            WaitForParent();
        CloseFile(h);
        return 0;
    }
    if (cmd == "lock" && argc >= 5) {
        uint64_t offset = 0, length = 0;
        if (!ParseHex(argv[3], offset) || !ParseHex(argv[4], length))
            return 254;
        FileHandle h = CreateFile(argv[2], kFileRead | kFileWrite, kShareRead | kShareWrite, kOpenExisting, 0);
        if (h == kInvalidFileHandle)
            return Code(GetLastError());
        if (!LockFile(h, offset, length))
            return Code(GetLastError());
        if (hold)
            WaitForParent();
        CloseFile(h);
        return 0;
    }
    return 254;
}
