// A program on the framework, started as a child: it starts, ends cleanly under
// the sanitizers (a leak or a use after free at exit makes its exit code
// non-zero), and ends with an error code and the box text when the program
// folder fails the write test.
#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/startup/startup.h"
#include "platform/file_child.h"
#include "platform/text/cp1252.h"
#include "support/tempdir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ChildResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies the program into `folder` and runs it there with its output in files.
ChildResult RunFrameworkChild(const fs::path& folder, const std::vector<std::string>& args = {})
{
    const fs::path program = folder / "kv_framework_start";
    fs::copy_file(fs::path(KV_HELPER_DIR) / "kv_framework_start", program, fs::copy_options::overwrite_existing);
    const fs::path out = folder.parent_path() / "child.out";
    const fs::path err = folder.parent_path() / "child.err";

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ChildResult r;
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    fs::remove(program);
    return r;
}

class FrameworkChild : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(folder); }
    kvtest::TempDir dir;
    fs::path folder = dir.path() / "prog";
};

TEST_F(FrameworkChild, StartsAndEndsCleanly)
{
    const ChildResult r = RunFrameworkChild(folder);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Its program folder is where it was started from, as a host path.
    EXPECT_NE(r.out.find("program=" + folder.string() + "/\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("text81=ERROR(00081)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    // The write test left nothing but the program itself (removed by the runner).
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(FrameworkChild, UnwritableProgramFolderEndsWithErrorCodeAndText)
{
    const fs::path test = folder / "Test.Tmp";
    {
        std::ofstream(test) << "ro";
    }
    ::chmod(test.c_str(), 0444);
    const ChildResult r = RunFrameworkChild(folder);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find(platform::Cp1252ToUtf8(base::kProgramFolderNotWritableText)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("program="), std::string::npos);
    ::chmod(test.c_str(), 0644);
}

TEST_F(FrameworkChild, SecondInstanceHoldingTestTmpEndsWithErrorCode)
{
    const fs::path test = folder / "Test.Tmp";
    {
        std::ofstream(test) << "held";
    }
    kvtest::FileChild holder({"hold-open", test.string(), "0"});
    ASSERT_TRUE(holder.WaitReady());
    const ChildResult r = RunFrameworkChild(folder);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("mehrfach gestartet"), std::string::npos) << r.err;
    EXPECT_EQ(holder.Finish(), 0);
    EXPECT_EQ(Slurp(test), "held");
}

TEST_F(FrameworkChild, TerminationSignalEndsQuietlyWithItsNumber)
{
    const ChildResult r = RunFrameworkChild(folder, {"signal"});
    EXPECT_EQ(r.exitCode, 128 + SIGTERM);
    EXPECT_EQ(r.err.find("Systemfehlers"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}

}  // namespace
