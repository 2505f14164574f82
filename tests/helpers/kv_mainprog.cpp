// Stand-in for the main program and the self-update program: appends one record of
// how it was started to the file named by KV_MAINPROG_LOG, then ends with 0.
// A record is the program name as started, then every argument, each on a line of
// its own, and a line "--" at the end. Without KV_MAINPROG_LOG it prints the record.
// With KV_MAINPROG_PID it also appends its process id, one a line, to that file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    std::string record;
    for (int i = 0; i < argc; ++i) {
        record += argv[i];
        record += '\n';
    }
    record += "--\n";
    if (const char* pids = std::getenv("KV_MAINPROG_PID"); pids && pids[0]) {
        if (std::FILE* f = std::fopen(pids, "ab")) {
            std::fprintf(f, "%ld\n", static_cast<long>(::getpid()));
            std::fclose(f);
        }
    }
    const char* log = std::getenv("KV_MAINPROG_LOG");
    std::FILE* out = log && log[0] ? std::fopen(log, "ab") : stdout;
    if (!out)
        return 2;
    std::fwrite(record.data(), 1, record.size(), out);
    if (out != stdout)
        std::fclose(out);
    return 0;
}
