#include "platform/processes/process.h"

#include "platform/files/path.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/processes/cmdline.h"
#include "platform/text/cp1252.h"

extern char** environ;

namespace platform {
namespace {

struct ProcessState {
    std::mutex mutex;
    std::vector<pid_t> orphans;  // closed children no thread waits for
};

ProcessState& Processes()
{
    static ProcessState s;
    return s;
}

// Reaps the closed children that have ended meanwhile.
void ReapOrphans()
{
    ProcessState& s = Processes();
    std::lock_guard lock(s.mutex);
    for (size_t i = 0; i < s.orphans.size();) {
        int status = 0;
        pid_t r = waitpid(s.orphans[i], &status, WNOHANG);
        if (r == 0) {
            ++i;
            continue;
        }
        s.orphans[i] = s.orphans.back();
        s.orphans.pop_back();
    }
}

bool FolderExists(const std::string& hostPath)
{
    struct stat st {};
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentFolder(const std::string& hostPath)
{
    size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return hostPath.substr(0, slash);
}

}  // namespace

ChildProcess::~ChildProcess()
{
    if (Poll(false) != PollResult::kRunning)
        return;
    // A thread of its own waits for the child, so that it is reaped as soon as it
    // ends and never lingers as a zombie while this process runs on. Without a
    // thread the next start reaps it.
    const pid_t pid = pid_;
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return;
    } catch (const std::system_error&) {
    }
    ProcessState& s = Processes();
    std::lock_guard lock(s.mutex);
    s.orphans.push_back(pid_);
}

ChildProcess::PollResult ChildProcess::Poll(bool block)
{
    if (ended_)
        return PollResult::kEnded;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return PollResult::kRunning;
    if (r < 0) {
        SetLastErrorFromErrno();
        return PollResult::kFailed;
    }
    ended_ = true;
    if (WIFEXITED(status))
        exitCode_ = static_cast<uint32_t>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        exitCode_ = 128u + static_cast<uint32_t>(WTERMSIG(status));
    else
        exitCode_ = 0;
    return PollResult::kEnded;
}

uint32_t ChildProcess::Wait(uint32_t timeoutMs)
{
    if (ended_)
        return kWaitObject0;
    if (timeoutMs == kInfinite)
        return Poll(true) == PollResult::kEnded ? kWaitObject0 : kWaitFailed;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto step = std::chrono::microseconds(500);
    for (;;) {
        PollResult r = Poll(false);
        if (r == PollResult::kEnded)
            return kWaitObject0;
        if (r == PollResult::kFailed)
            return kWaitFailed;
        Clock::time_point now = Clock::now();
        if (now >= deadline) {
            SetLastError(kErrWaitTimeout);
            return kWaitTimeout;
        }
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        std::this_thread::sleep_for(std::min(step, left));
        if (step < std::chrono::milliseconds(20))
            step *= 2;
    }
}

uint32_t ChildProcess::ExitCode()
{
    Poll(false);
    return exitCode_;
}

std::unique_ptr<ChildProcess> StartProcess(std::string_view commandLine, std::string_view workingFolder)
{
    ReapOrphans();

    // As the system's process start does, blanks before the program name are skipped.
    size_t start = commandLine.find_first_not_of(" \t");
    std::vector<std::string> args =
        SplitCommandLine(start == std::string_view::npos ? std::string_view() : commandLine.substr(start));
    if (args.empty() || args[0].empty()) {
        SetLastError(kErrInvalidParameter);
        return nullptr;
    }

    std::optional<std::string> program = MapPath(args[0]);
    if (!program)
        return nullptr;

    std::optional<std::string> folder;
    if (!workingFolder.empty()) {
        folder = MapPath(workingFolder);
        if (!folder)
            return nullptr;
        if (!FolderExists(*folder)) {
            SetLastError(kErrDirectory);
            return nullptr;
        }
    }

    // The child gets everything in the host's form: its own path as the host path
    // it was started from, every argument in UTF-8.
    args[0] = *program;
    for (size_t i = 1; i < args.size(); ++i)
        args[i] = Cp1252ToUtf8(args[i]);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // As a Windows process started without handle inheritance, the child gets only
    // the standard input, output and error: no file, lock or socket of ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (folder)
        posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());

    pid_t pid = 0;
    int err = posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    if (err != 0) {
        uint32_t code = ErrorFromErrno(err);
        // A missing folder on the way to the program is a missing path.
        if (err == ENOENT && !FolderExists(ParentFolder(*program)))
            code = kErrPathNotFound;
        if (code == kErrInvalidFunction)
            code = kErrAccessDenied;
        SetLastError(code);
        return nullptr;
    }
    SetLastError(kErrSuccess);
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

uint32_t WinExec(std::string_view commandLine, uint32_t /*showCommand*/)
{
    std::unique_ptr<ChildProcess> child = StartProcess(commandLine);
    if (!child) {
        uint32_t code = GetLastError();
        if (code == kErrBadExeFormat)
            code = kErrBadFormat;
        return code;
    }
    return 33;
}

}  // namespace platform
