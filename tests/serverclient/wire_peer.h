// The real test server (kv_testserver) as a child process for the channel tests,
// and a virtual clock that lets the waits' thresholds pass in a moment.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "support/exit_trap.h"
#include "support/tempdir.h"

extern char** environ;

namespace wirepeer {

// kv_testserver on a free loopback port with its log in a temporary folder.
class TestServer {
public:
    explicit TestServer(std::vector<std::string> args)
    {
        const std::string prog = std::string(KV_HELPER_DIR) + "/kv_testserver";
        log_ = dir_ / "server.log";
        // A log the caller names is kept (Lines() then reads that one).
        for (const std::string& a : args)
            if (a.rfind("--log=", 0) == 0)
                log_ = a.substr(6);
        args.insert(args.begin(), prog);
        args.push_back("--port=0");
        args.push_back("--log=" + log_);
        // The server lives until this object closes its input (or this process
        // dies): no end after a real-time idle span, which a test on a busy
        // machine could outlast while it keeps its connection silent.
        args.push_back("--idle=0");
        args.push_back("--end-with-input");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2], input[2];
        if (::pipe2(fds, O_CLOEXEC) != 0 || ::pipe2(input, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        input_ = input[1];
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_adddup2(&fa, input[0], 0);
        EXPECT_EQ(posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv.data(), environ), 0) << prog;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        ::close(input[0]);
        std::string line;
        char ch;
        for (int i = 0; i < 64; ++i) {
            pollfd pfd{fds[0], POLLIN, 0};
            if (::poll(&pfd, 1, 10000) <= 0 || ::read(fds[0], &ch, 1) != 1 || ch == '\n')
                break;
            line += ch;
        }
        ::close(fds[0]);
        if (line.rfind("PORT ", 0) == 0)
            port_ = uint16_t(std::stoi(line.substr(5)));
        EXPECT_GT(port_, 0) << line;
    }
    ~TestServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
        if (input_ >= 0)
            ::close(input_);
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    uint16_t port() const { return port_; }

    // Moves the server's session clock on (--session-limit): a session whose
    // connection is down ends once the clock passed its limit.
    void AdvanceSessionClock(uint32_t ms)
    {
        const std::string line = "advance " + std::to_string(ms) + "\n";
        EXPECT_EQ(::write(input_, line.data(), line.size()), ssize_t(line.size()));
    }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        std::ifstream in(log_, std::ios::binary);
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    // The whole log, a line each, for a failure's message.
    std::string LogText() const
    {
        std::string all;
        for (const std::string& l : Lines())
            all += l + "\n";
        return all;
    }
    // The first line that starts with `prefix`, waiting up to 5 s for it ("" when none).
    std::string WaitForLine(const std::string& prefix) const
    {
        for (int i = 0; i < 500; ++i) {
            for (const std::string& l : Lines())
                if (l.rfind(prefix, 0) == 0)
                    return l;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
    bool HasLine(const std::string& prefix) const
    {
        for (const std::string& l : Lines())
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

private:
    kvtest::TempDir dir_;
    std::string log_;
    pid_t pid_ = -1;
    int input_ = -1;  // the server's standard input: it ends when this closes
    uint16_t port_ = 0;
};

// What a sleep on the virtual clock waits for before it moves the clock on: a peer
// thread of the test that owes the client an answer (see PeerConn::HoldClock).
// The clock runs far faster than real time, so a limit of the client on it would
// otherwise run out while the peer thread waits for the processor.
class ClockHolder {
public:
    virtual bool HoldsClock() const = 0;

protected:
    ~ClockHolder() = default;
};

// A monotonic clock that moves on by a fixed step at every reading and by the
// full length of every sleep (which itself lasts at most a millisecond), so a
// wait of minutes runs in a moment while its order of events stays as it is. A
// sleep does not move it while a holder holds it.
class VirtualClock {
public:
    explicit VirtualClock(uint32_t stepMs = 100)
    {
        step() = uint64_t(stepMs) * 1'000'000;
        now() = 1'000'000'000'000;  // far from 0, so no subtraction wraps
        platform::SystemHooks h = kvtest::TrapExit();
        h.monotonicNs = [] { return now().fetch_add(step()) + step(); };
        h.sleepMs = [](uint32_t ms) {
            WaitWhileHeld();
            now().fetch_add(uint64_t(ms) * 1'000'000);
            std::this_thread::sleep_for(std::chrono::microseconds(ms == 0 ? 0 : 200));
        };
        platform::SetSystemHooks(h);
    }
    ~VirtualClock() { platform::ResetSystemHooks(); }
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    // Milliseconds on the virtual clock (without moving it).
    static int64_t Ms() { return int64_t(now().load() / 1'000'000); }

    static void AddHolder(const ClockHolder* h)
    {
        std::lock_guard lock(holdersMutex());
        holders().push_back(h);
    }
    static void RemoveHolder(const ClockHolder* h)
    {
        std::lock_guard lock(holdersMutex());
        std::erase(holders(), h);
    }

private:
    // The holders are asked until none holds; a holder that never lets go (a test
    // gone wrong) is given up after a minute, so that the test fails rather than
    // hangs.
    static void WaitWhileHeld()
    {
        for (int pass = 0; pass < 600'000; ++pass) {
            {
                std::lock_guard lock(holdersMutex());
                bool held = false;
                for (const ClockHolder* h : holders())
                    held = held || h->HoldsClock();
                if (!held)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    static std::atomic<uint64_t>& now()
    {
        static std::atomic<uint64_t> v{0};
        return v;
    }
    static uint64_t& step()
    {
        static uint64_t s = 0;
        return s;
    }
    static std::mutex& holdersMutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<const ClockHolder*>& holders()
    {
        static std::vector<const ClockHolder*> v;
        return v;
    }
};

}  // namespace wirepeer
