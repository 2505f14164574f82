// kv_testserver: the database server's side of the packet protocol on a loopback
// port, for tests. Serves several connections at once, one request at a time;
// the numbering of both directions lives on in the client's session across
// connections so that a reconnect can resume it, and
// every answer that the reconnect's block numbers show the client did not get in
// full is sent again after it, however the connection broke (a knob here, or a
// proxy between the two).
//
// The command line is the usage text of options.cpp; --help prints it.

#include <csignal>
#include <cstdio>

#include "server.h"

namespace kvpeer::serve {
namespace {

void PrintHex(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        std::printf("%02X", p[i]);
    std::printf("\n");
}

// The modes that print a known vector and end.
int PrintVector(std::string_view a)
{
    if (a == "--checksum-vector") {
        std::printf("SUM=%08X CRC=%08X\n", ByteSum(kPacket48 + 8, 40), Crc(kPacket48 + 8, 40));
        return 0;
    }
    if (a == "--scramble-vector") {
        uint8_t data[sizeof kScrambleVectorPlain];
        std::memcpy(data, kScrambleVectorPlain, sizeof data);
        if (!Scramble(data, sizeof data, kScrambleVectorHeader, kScrambleVectorSelector))
            return 1;
        PrintHex(data, sizeof data);
        return 0;
    }
    if (a.rfind("--ident=", 0) == 0) {
        const std::string path(a.substr(8));
        const size_t slash = path.rfind('/');
        std::vector<ServedFile> files;
        std::string err;
        if (slash == std::string::npos || !LoadFolder(path.substr(0, slash), files, err))
            return 1;
        const ServedFile* f = FindFile(files, path.substr(slash + 1));
        if (!f)
            return 1;
        PrintHex(f->ident.data(), f->ident.size());
        return 0;
    }
    return -1;
}

}  // namespace
}  // namespace kvpeer::serve

int main(int argc, char** argv)
{
    using namespace kvpeer::serve;
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2) {
        const int r = PrintVector(argv[1]);
        if (r >= 0)
            return r;
    }
    if (!ParseOptions(argc, argv)) {
        std::fprintf(stderr, "kv_testserver: bad option (--help lists them)\n");
        return 2;
    }
    std::string err;
    if (!g_opt.filesDir.empty() && !LoadFolder(g_opt.filesDir, g_files, err)) {
        std::fprintf(stderr, "kv_testserver: %s\n", err.c_str());
        return 2;
    }
    if (!g_opt.archiveDir.empty() && !LoadFolder(g_opt.archiveDir, g_documents, err)) {
        std::fprintf(stderr, "kv_testserver: %s\n", err.c_str());
        return 2;
    }
    if (!ListFits(ListedFiles())) {
        std::fprintf(stderr, "kv_testserver: too many files or names for the file list\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    if (!g_opt.logPath.empty()) {
        g_log = std::fopen(g_opt.logPath.c_str(), "ab");
        if (!g_log) {
            std::fprintf(stderr, "kv_testserver: cannot open the log\n");
            return 2;
        }
    }
    if (!g_opt.tablesDir.empty()) {
        if (!g_tables.Load(g_opt.tablesDir, err)) {
            std::fprintf(stderr, "kv_testserver: %s\n", err.c_str());
            return 2;
        }
        g_serving = true;
    }
    const int ls = peers::ListenOnLoopback(g_opt.port, 4, "kv_testserver");
    if (ls < 0)
        return 2;
    if (g_opt.endWithInput)
        EndWithInput();
    // One thread per connection; the server ends after the idle time without a
    // connection, counted from the end of the last one (a wait that began
    // while connections were open does not count).
    StartSessionTimer();
    std::vector<std::thread> threads;
    std::atomic<int> active{0};
    std::atomic<int64_t> lastEnd{0};
    const auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    lastEnd = nowMs();
    for (int served = 0; served < 10000;) {
        pollfd pfd{ls, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, IdlePollMs());
        if (ready < 0)
            continue;
        if (ready == 0) {
            if (active.load() == 0 && nowMs() - lastEnd.load() >= g_opt.idleMs)
                break;
            continue;
        }
        const int fd = ::accept(ls, nullptr, nullptr);
        if (fd < 0)
            continue;
        ++served;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++active;
        threads.emplace_back([fd, &active, &lastEnd, &nowMs] {
            Serve(fd);
            lastEnd = nowMs();
            --active;
        });
    }
    for (std::thread& t : threads)
        t.join();
    StopSessionTimer();
    ::close(ls);
    if (g_log)
        std::fclose(g_log);
    return 0;
}
