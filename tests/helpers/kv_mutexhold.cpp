// A child program that creates a named mutex with initial ownership, writes the
// last error of the creation (0 or 183) in decimal to a ready file, and then holds
// the mutex: for the milliseconds given, or (0 or none) until it is killed. It ends
// without releasing the mutex.
//   kv_mutexhold <mutex name> <ready file> [milliseconds]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/error.h"
#include "platform/processes/mutex.h"

// Kept here so that the leak check at exit does not count the open handle.
static platform::MutexHandle g_mutex = nullptr;

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    g_mutex = platform::CreateMutex(true, argv[1]);
    uint32_t err = platform::GetLastError();
    if (!g_mutex)
        return 3;

    // Written under another name and renamed, so the reader never sees half a file.
    std::string tmp = std::string(argv[2]) + ".part";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return 4;
    std::fprintf(f, "%u", static_cast<unsigned>(err));
    std::fclose(f);
    if (std::rename(tmp.c_str(), argv[2]) != 0)
        return 4;

    long ms = argc > 3 ? std::atol(argv[3]) : 0;
    if (ms > 0) {
        usleep(static_cast<useconds_t>(ms) * 1000);
        return 0;
    }
    for (;;)
        pause();
}
