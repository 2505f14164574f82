// A program that ends on a console signal with a scratch folder of its own due
// for removal at the end.
//   kv_signal_end after|on <folder> [drop]
// puts two files into <folder> (which exists), registers the folder as an exit
// removal (dropping it again with "drop"), arranges the end on the first signal
// (after: EndProcessAfterConsoleEvents(0); on: EndProcessOnConsoleEvents),
// prints "ready" and waits for the signal.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/processes/console.h"

int main(int argc, char** argv)
{
    if (argc < 3)
        return 254;
    const std::string mode = argv[1];
    const std::string folder = argv[2];
    for (const char* name : {"/KorvSRes.DTA", "/x.IDX"}) {
        std::FILE* f = std::fopen((folder + name).c_str(), "w");
        if (!f)
            return 253;
        std::fputs("scratch", f);
        std::fclose(f);
    }
    const uint32_t id = platform::AddExitRemovalPath(folder + "/");
    if (argc > 3 && std::string(argv[3]) == "drop")
        platform::DropExitRemoval(id);
    if (mode == "after") {
        platform::WatchConsoleSignals();
        platform::EndProcessAfterConsoleEvents(0);
    } else {
        platform::EndProcessOnConsoleEvents(nullptr);
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
