// Starts the child program kv_filelock of the file-layer tests.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kvtest {

inline std::string ToHex(uint64_t v)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    return std::string(buf, r.ptr);
}

class FileChild {
public:
    // Starts kv_filelock with the arguments; stdin and stdout are pipes.
    explicit FileChild(std::vector<std::string> args)
    {
        args.insert(args.begin(), std::string(KV_HELPER_DIR) + "/kv_filelock");
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~FileChild() { Finish(); }

    // Reads the child's "ready" line; false when it ended without one.
    bool WaitReady()
    {
        std::string line;
        char c;
        while (::read(fromChild_, &c, 1) == 1) {
            if (c == '\n')
                return line == "ready";
            line += c;
        }
        return false;
    }

    // Closes the child's stdin and returns its exit code (-1 when it did not exit).
    int Finish()
    {
        if (pid_ <= 0)
            return -1;
        if (toChild_ >= 0)
            ::close(toChild_);
        toChild_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        if (fromChild_ >= 0)
            ::close(fromChild_);
        fromChild_ = -1;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exitCode_;
    }

    int exitCode() const { return exitCode_; }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    int exitCode_ = -1;
};

// Runs the child to its end and returns its exit code.
inline int RunFileChild(std::vector<std::string> args)
{
    FileChild c(std::move(args));
    return c.Finish();
}

}  // namespace kvtest
