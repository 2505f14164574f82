// Child programs of the tests and benchmarks: started from an argument vector
// (never through a shell) with their output in a file, waited for with a limit,
// and never left running. Header-only, so that the benchmarks can use it without
// the test support library.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kvtest {

// Starts `args` (the program looked up in PATH when it has no '/') in `dir` (empty:
// this process's folder) with standard input from /dev/null and standard output and
// error into `outFile`. The process id, or -1.
inline pid_t SpawnLogged(const std::vector<std::string>& args, const std::string& dir, const std::string& outFile)
{
    if (args.empty())
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Waits at most `limit` for the child and kills it when it takes longer. Its exit
// code, or -1 when it was killed or ended by a signal.
inline int WaitForExit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A child that is asked to end (SIGTERM, then SIGKILL after 5 s) and reaped when
// the object goes.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& args, const std::string& dir, const std::string& outFile)
        : pid_(SpawnLogged(args, dir, outFile))
    {
    }
    ~ChildProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            WaitForExit(pid_, std::chrono::seconds(5));
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Asks `done` every 20 ms until it answers true or `limit` has passed; true
// when it did. The state waited for is set by the other side (a file, a log
// line, a port): the limit only bounds a peer that hangs.
template <class Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Waits (at most `limit`) until the file holds `marker` followed by a line end;
// the text between them, or "" on time-out.
inline std::string WaitForLine(const std::string& file, const std::string& marker,
                               std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    std::string line;
    WaitUntil(
        [&] {
            const std::string text = ReadWholeFile(file);
            const size_t at = text.find(marker);
            const size_t end = at == std::string::npos ? at : text.find('\n', at);
            if (end == std::string::npos)
                return false;
            line = text.substr(at + marker.size(), end - at - marker.size());
            return true;
        },
        limit);
    return line;
}

// Makes a self-signed certificate "<stem>.crt" with its key "<stem>.key" in `dir`,
// for the name and address 127.0.0.1. False when openssl failed.
inline bool MakeTestCertificate(const std::string& dir, const std::string& stem)
{
    const pid_t pid =
        SpawnLogged({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", stem + ".key", "-out", stem + ".crt", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                     "subjectAltName=IP:127.0.0.1"},
                    dir, dir + "/" + stem + ".log");
    return pid > 0 && WaitForExit(pid, std::chrono::seconds(30)) == 0 &&
           std::filesystem::exists(dir + "/" + stem + ".crt");
}

// Waits (at most `limit`) until 127.0.0.1:`port` takes connections.
inline bool WaitForPort(uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    return WaitUntil(
        [port] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
            if (fd >= 0)
                ::close(fd);
            return up;
        },
        limit);
}

// A TLS server on 127.0.0.1 (openssl s_server) serving the files of its folder
// with the certificate "<certStem>.crt" and key "<certStem>.key"; stopped at the
// end. Mode "-WWW" answers every GET with status 200 and the file; mode "-HTTP"
// sends the file as the whole answer, status line included. port() is 0 when it
// did not come up.
class TlsFileServer {
public:
    TlsFileServer(const std::string& dir, const std::string& certStem, const std::string& mode)
        : child_({"openssl", "s_server", mode, "-accept", "127.0.0.1:0", "-cert", certStem + ".crt", "-key",
                  certStem + ".key"},
                 dir, dir + "/tls-server.log")
    {
        if (!child_.ok())
            return;
        // The server names its port in its first lines: "ACCEPT 127.0.0.1:<port>".
        const std::string port = WaitForLine(dir + "/tls-server.log", "ACCEPT 127.0.0.1:", std::chrono::seconds(10));
        if (!port.empty() && WaitForPort(static_cast<uint16_t>(std::stoi(port))))
            port_ = static_cast<uint16_t>(std::stoi(port));
    }
    uint16_t port() const { return port_; }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
    ChildProcess child_;
    uint16_t port_ = 0;
};

// A helper program started with pipes for its standard input and output (the
// lock-holding children of the file and table tests): it prints "ready" once it
// holds what it was asked to hold, and gives it up and ends when its standard
// input closes.
class PipedChild {
public:
    explicit PipedChild(std::vector<std::string> args)
    {
        int in[2], out[2];
        if (args.empty() || ::pipe(in) != 0 || ::pipe(out) != 0)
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
    ~PipedChild() { Finish(); }
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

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

    // Closes the child's standard input and returns its exit code (-1 when it did
    // not exit normally); a second call returns the same code.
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
    // Sends the child a signal (it keeps running until it ends by itself).
    void Signal(int sig)
    {
        if (pid_ > 0)
            ::kill(pid_, sig);
    }
    bool running() const { return pid_ > 0; }
    int exitCode() const { return exitCode_; }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    int exitCode_ = -1;
};

}  // namespace kvtest
