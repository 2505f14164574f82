// Damaged index files, in the test program and through the standalone driver.
// KV_INDEX_FUZZ_RUNS raises the number of mutations for a longer run by hand;
// KV_INDEX_FUZZ_INPUTS names a folder to write the start inputs to (for a
// coverage-guided run of the driver built with libFuzzer).
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "storage/index/index_fuzz.h"
#include "support/campaign_size.h"

extern char** environ;

namespace {

TEST(IndexFuzz, StartInputsStaySoundAndMutationsAreRefusedWithoutStepping)
{
    index_fuzz::ScopedSession session;
    // A broken property aborts the test program, naming the check.
    index_fuzz::RunMutations(20261213, int(kvtest::CampaignCount("KV_INDEX_FUZZ_RUNS", 150)));
    const index_fuzz::Stats& s = index_fuzz::TheStats();
    std::printf("index fuzz: %llu runs, %llu opened, %llu marked for rebuild, %llu fatal ends\n",
                (unsigned long long)s.runs, (unsigned long long)s.opened, (unsigned long long)s.damaged,
                (unsigned long long)s.fatal);
    EXPECT_GT(s.opened, s.runs / 2);
    EXPECT_GT(s.damaged, 0u);
}

TEST(IndexFuzz, StandaloneDriverRuns)
{
    const std::string path = std::string(KV_HELPER_DIR) + "/kv_fuzz_index";
    const char* argv[] = {path.c_str(), "--mutations", "20", "7", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(IndexFuzz, WriteStartInputs)
{
    const char* dir = std::getenv("KV_INDEX_FUZZ_INPUTS");
    if (!dir)
        GTEST_SKIP() << "writes the start inputs only when KV_INDEX_FUZZ_INPUTS names a folder";
    index_fuzz::ScopedSession session;
    int i = 0;
    for (const index_fuzz::Bytes& in : index_fuzz::StartInputs())
        index_fuzz::WriteBytes(std::string(dir) + "/start" + std::to_string(i++), in.data(), in.size());
}

}  // namespace
