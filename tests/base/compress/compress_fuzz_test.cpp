/*
 * Runs the decoder fuzz mutations in-process from a fixed start value, then spawns the standalone
 * fuzz driver with its own mutation count and start, and requires that driver to exit normally
 * with status zero.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include <gtest/gtest.h>

#include "base/compress/compress_fuzz_entry.h"

// The spawned driver is handed this process's environment through posix_spawn.
extern char** environ;

TEST(DecoderFuzz, CorpusAndFixedStartMutations)
{
    // A broken property aborts the test program, naming the check.
    fuzz_decoders::RunMutations(20240601, 4000);
}

TEST(DecoderFuzz, StandaloneDriverRuns)
{
    const std::string path = std::string(KV_HELPER_DIR) + "/kv_fuzz_decoders";
    const char* argv[] = {path.c_str(), "--mutations", "300", "7", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A driver killed by a signal, such as an abort from a broken check, fails here before its
    // exit status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
