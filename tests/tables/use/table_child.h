// Starts the child program kv_table_lock of the table layer's lock-conflict
// tests with pipes for its standard input and output.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace tabletest {

class TableChild {
public:
    explicit TableChild(std::vector<std::string> args)
    {
        args.insert(args.begin(), std::string(KV_HELPER_DIR) + "/kv_table_lock");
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
    ~TableChild() { Finish(); }
    TableChild(const TableChild&) = delete;
    TableChild& operator=(const TableChild&) = delete;

    // Reads the child's "ready" line: it holds its lock. False when it ended
    // without one.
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

    // Closes the child's standard input (it gives its lock up and ends) and
    // returns its exit code (-1 when it did not exit normally).
    int Finish()
    {
        if (pid_ <= 0)
            return exitCode_;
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
    // Ends the child at once (SIGKILL) and reaps it.
    void Kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        Finish();
    }
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    int exitCode_ = -1;
};

}  // namespace tabletest
