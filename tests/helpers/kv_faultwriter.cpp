// Child program of the file fault tests: writes `count` lines "record N\n" to a
// file through the platform layer, each with its own write and flush, and exits 0.
// The fault to inject comes from KV_FILE_FAULT.
//
//   kv_faultwriter HOSTPATH COUNT
#include <charconv>
#include <cstdio>
#include <string>

#include "platform/files/file.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string path = argv[1];
    const std::string countText = argv[2];
    int count = 0;
    std::from_chars(countText.data(), countText.data() + countText.size(), count);
    using namespace platform;
    const FileHandle h = CreateFile(path, kFileWrite, kShareNone, kCreateAlways, 0);
    if (h == kInvalidFileHandle)
        return 3;
    for (int i = 1; i <= count; ++i) {
        const std::string line = "record " + std::to_string(i) + "\n";
        uint32_t written = 0;
        if (!WriteFile(h, line.data(), uint32_t(line.size()), &written) || !FlushFileBuffers(h))
            return 4;
    }
    CloseFile(h);
    return 0;
}
