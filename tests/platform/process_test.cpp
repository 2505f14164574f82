/*
 * Tests for starting helper programs as child processes: how command lines are split and
 * converted, the working folder, exit codes and waits, the Windows error codes of failed starts,
 * drive mapping and descriptor inheritance. The fixture points KV_ECHOARGS_OUT at a file in its
 * own temporary folder; kv_echoargs writes its working folder and arguments there, and RunEcho
 * starts a line, waits for the child and reads that file back. TearDown unsets the drive settings
 * some tests set, so that no later test sees them.
 */
#include "platform/processes/process.h"
#include "platform/settings.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

#include "platform/error.h"
#include "platform/processes/cmdline.h"
#include "support/helper_dir.h"
#include "support/tempdir.h"

using namespace platform;
using Args = std::vector<std::string>;

namespace {

using kvtest::kHelperDir;

std::string Helper(const char* name) { return kHelperDir + "/" + name; }

// What kv_echoargs wrote: its working folder, then its arguments.
Args ReadEcho(const std::string& path)
{
    // Splits the file at each NUL byte: "dir\0prog\0\0a\0" gives {"dir", "prog", "", "a"}, so
    // empty arguments survive. Bytes after the last NUL are dropped, so every part must be
    // followed by a NUL.
    std::string bytes = kvtest::ReadFile(path);
    Args parts;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            parts.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

class Process : public ::testing::Test {
protected:
    void TearDown() override
    {
        UnsetSetting("DRIVE_K");
        UnsetSetting("DRIVE_W");
        UnsetSetting("DRIVE_C");
    }

    // Starts the command line, waits for the child and returns what it echoed.
    Args RunEcho(const std::string& line, std::string_view folder = {})
    {
        // On a failed start this returns an empty list, which the callers'
        // ASSERT_FALSE(got.empty()) then reports.
        std::unique_ptr<ChildProcess> child = StartProcess(line, folder);
        EXPECT_TRUE(child) << "last error " << GetLastError();
        if (!child)
            return {};
        EXPECT_EQ(child->Wait(20000), kWaitObject0);
        EXPECT_EQ(child->ExitCode(), 0u);
        // The first element is the child's working folder; the program name and arguments follow.
        return ReadEcho(out_);
    }

    // Members are initialised in declaration order, and out_ is built from dir_ and echoOut_ from
    // out_, so this order must stay.
    kvtest::TempDir dir_;
    std::string out_ = dir_ / "echo.out";
    kvtest::ScopedEnv echoOut_{"KV_ECHOARGS_OUT", out_.c_str()};
};

}  // namespace

TEST_F(Process, ChildGetsItsArgumentsExactly)
{
    const std::string prog = Helper("kv_echoargs");
    struct Case {
        std::string tail;
        Args args;  // after the program name
    };
    const Case cases[] = {
        {"", {}},
        {R"( a "b c" "")", {"a", "b c", ""}},
        {R"( a\\"b c" \"q\" x\y\)", {R"(a\b c)", R"("q")", R"(x\y\)"}},
        {R"( "a""b" /KVCloud=x;$(rm -rf /) `id` *)", {R"(a"b)", "/KVCloud=x;$(rm", "-rf", "/)", "`id`", "*"}},
        // The command line is CP1252 (as this source's literals); the child gets UTF-8.
        {" Jürgen € C:\\Bücher\\x",
         {"J\xC3\xBCrgen", "\xE2\x82\xAC",
          "C:\\B\xC3\xBC"
          "cher\\x"}},
    };
    for (const Case& c : cases) {
        // The program is quoted because the helper folder may contain blanks.
        std::string line = "\"" + prog + "\"" + c.tail;
        Args got = RunEcho(line);
        ASSERT_FALSE(got.empty()) << line;
        Args expected = c.args;
        expected.insert(expected.begin(), prog);
        // got[0] is the working folder, so the comparison starts at the echoed program name.
        EXPECT_EQ(Args(got.begin() + 1, got.end()), expected) << line;
    }
}

TEST_F(Process, JoinedArgumentsArriveUnchanged)
{
    Args args = {Helper("kv_echoargs"), "", "a b", R"(a"b\)", R"(\\srv\share\)", "\t", "x y\\"};
    // JoinCommandLine must quote and escape each argument so that the child's splitting gives back
    // the same list.
    Args got = RunEcho(JoinCommandLine(args));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(Args(got.begin() + 1, got.end()), args);
}

TEST_F(Process, WorkingFolderIsSetAndAMissingOneFails)
{
    Args got = RunEcho(Helper("kv_echoargs"), dir_.str());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], dir_.str());

    // A working folder that does not exist fails the start itself, with kErrDirectory.
    EXPECT_FALSE(StartProcess(Helper("kv_echoargs"), dir_ / "missing"));
    EXPECT_EQ(GetLastError(), kErrDirectory);
}

TEST_F(Process, ExitCodeAndTimeOut)
{
    std::unique_ptr<ChildProcess> child = StartProcess(Helper("kv_noop") + " 42");
    ASSERT_TRUE(child);
    EXPECT_EQ(child->Wait(kInfinite), kWaitObject0);
    EXPECT_EQ(child->ExitCode(), 42u);
    EXPECT_EQ(child->Wait(0), kWaitObject0);  // stays ended

    // kv_mutexhold holds for 60 s unless ended; a name of its own keeps it apart.
    kvtest::TempDir locks;
    std::unique_ptr<ChildProcess> sleeper;
    {
        // The inner block keeps the variable set only while the child is started.
        kvtest::ScopedEnv lockDir("KV_LOCAL_LOCK_DIR", locks.str().c_str());
        sleeper = StartProcess(Helper("kv_mutexhold") + " Local\\ProcessTimeOut " + (dir_ / "ready") + " 60000");
    }
    ASSERT_TRUE(sleeper);
    EXPECT_EQ(sleeper->Wait(0), kWaitTimeout);
    EXPECT_EQ(sleeper->Wait(50), kWaitTimeout);
    // A wait that runs out sets kErrWaitTimeout, and ExitCode reports kStillActive while the child
    // runs.
    EXPECT_EQ(GetLastError(), kErrWaitTimeout);
    EXPECT_EQ(sleeper->ExitCode(), kStillActive);
    ::kill(sleeper->Pid(), SIGKILL);
    EXPECT_EQ(sleeper->Wait(20000), kWaitObject0);
    // A child ended by a signal reports 128 plus the signal number; for SIGKILL (9) that is 137.
    EXPECT_EQ(sleeper->ExitCode(), 128u + SIGKILL);
}

TEST_F(Process, FailedStartsGiveWindowsCodes)
{
    kvtest::WriteFile(dir_ / "plain.txt", "just text\n");
    kvtest::WriteFile(dir_ / "noformat", "not a program\n");
    ::chmod((dir_ / "noformat").c_str(), 0755);

    struct Case {
        std::string line;
        uint32_t code;
    };
    // Each failure maps to its own code: a missing file differs from a missing folder on the way,
    // and a file marked executable but not a program gives kErrBadExeFormat.
    const Case cases[] = {
        {dir_ / "missing", kErrFileNotFound},
        {std::string("\"").append(dir_ / "no such folder/prog").append("\" a"), kErrPathNotFound},
        {dir_ / "plain.txt", kErrAccessDenied},  // not executable
        {dir_.str(), kErrAccessDenied},          // a folder
        {dir_ / "noformat", kErrBadExeFormat},
        {R"(C:\Korvandi\Korvandi.exe /KVStart)", kErrInvalidDrive},  // drive without a host folder
        {"", kErrInvalidParameter},
        {"   ", kErrInvalidParameter},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(StartProcess(c.line)) << c.line;
        EXPECT_EQ(GetLastError(), c.code) << c.line;
    }
}

TEST_F(Process, WinExecResultsAsWindowsGivesThem)
{
    kvtest::WriteFile(dir_ / "noformat", "not a program\n");
    ::chmod((dir_ / "noformat").c_str(), 0755);

    // As on Windows, WinExec returns a value above 31 on success and a small error code otherwise.
    EXPECT_GT(WinExec(Helper("kv_noop"), kSwShow), 31u);
    EXPECT_EQ(WinExec(dir_ / "missing", kSwShow), kErrFileNotFound);
    EXPECT_EQ(WinExec(dir_ / "noformat", kSwShow), kErrBadFormat);
}

TEST_F(Process, WindowsPathsAreMappedThroughTheDriveTable)
{
    std::string tmp = dir_.str();
    // K: leads to the helper folder and W: to the temporary folder, so both the program and the
    // working folder are given as drive paths.
    SetSetting("DRIVE_K", kHelperDir);
    SetSetting("DRIVE_W", tmp);

    Args got = RunEcho(R"("K:\kv_echoargs" /1 "C:\a b\")", "W:\\");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], tmp);
    EXPECT_EQ(got[1], Helper("kv_echoargs"));  // the host path it was started from
    EXPECT_EQ(got[2], "/1");
    // Arguments are not mapped; the backslash before the closing quote escapes it, so the last
    // argument ends in a quote.
    EXPECT_EQ(got[3], R"(C:\a b")");

    EXPECT_FALSE(StartProcess(R"(Q:\prog.exe)"));
    EXPECT_EQ(GetLastError(), kErrInvalidDrive);
}

TEST_F(Process, ChildInheritsNoDescriptorsBeyondTheStandardOnes)
{
    // A descriptor opened without close-on-exec, holding a file lock: were it passed
    // on, the lock would live on in the child after we close it.
    const std::string file = dir_ / "locked";
    kvtest::WriteFile(file, "x");
    // Opened without O_CLOEXEC: if StartProcess passed it on, the child would share this lock
    // after the parent closes it.
    int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    kvtest::TempDir locks;
    std::unique_ptr<ChildProcess> child;
    {
        kvtest::ScopedEnv lockDir("KV_LOCAL_LOCK_DIR", locks.str().c_str());
        child = StartProcess(Helper("kv_mutexhold") + " Local\\Inherit " + (dir_ / "ready") + " 60000");
    }
    ASSERT_TRUE(child);
    ::close(fd);

    int probe = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    // A fresh descriptor can take the exclusive lock only if no child still holds the first one.
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
    ::kill(child->Pid(), SIGKILL);
    EXPECT_EQ(child->Wait(20000), kWaitObject0);
}
