// A child process writes, moves and deletes records and is killed before its
// k-th file write or its k-th cut of the file; opened afterwards, the file
// holds every record the child had reported written, and none it had reported
// deleted. KV_KILL_RUNS raises the number of runs for a longer campaign by
// hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/filefault.h"
#include "storage/blockfile/fixture.h"
#include "support/campaign_seed.h"
#include "support/campaign_size.h"
#include "support/child.h"
#include "support/scoped_env.h"

namespace bftest {
namespace {

constexpr const char* kChildDir = "KV_BLOCKFILE_KILL_DIR";

uint64_t Hash(const std::vector<uint8_t>& v)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t c : v)
        h = (h ^ c) * 1099511628211ull;
    return h ^ v.size();
}

class BlockFileKillChild : public BlockFileTest {};

// The child's work: a fixed sequence of steps, each announced before it starts
// ("B") and reported when it returned success ("W" with the contents' hash, "D").
TEST_F(BlockFileKillChild, Run)
{
    const char* dir = std::getenv(kChildDir);
    if (!dir)
        GTEST_SKIP() << "runs only as the child of BlockFileKill";
    std::ofstream journal(std::string(dir) + "/journal.txt");
    DataFile f;
    ASSERT_TRUE(f.Create(std::string(dir) + "/KILL.DTA"));
    std::mt19937 rng(kvtest::CampaignSeed(77));
    std::map<uint32_t, uint32_t> lengths;
    for (int step = 0; step < 80; ++step) {
        const uint32_t op = rng() % 20;
        if (lengths.empty() || op < 11) {
            const uint32_t len = 1 + rng() % 2500;
            const uint32_t kind = rng() % 3;
            const std::vector<uint8_t> data = kind == 0   ? Random(len, uint32_t(step))
                                              : kind == 1 ? Text(len, uint32_t(step))
                                                          : ZeroRich(len, uint32_t(step));
            journal << "B " << step << " 0" << std::endl;
            uint32_t n = 0;
            if (f.Write(n, data) == 1) {
                journal << "W " << n << " " << Hash(data) << std::endl;
                lengths[n] = len;
            }
            continue;
        }
        auto it = lengths.begin();
        std::advance(it, rng() % lengths.size());
        const uint32_t n = it->first;
        if (op < 16) {
            journal << "B " << step << " " << n << std::endl;
            if (f.Delete(n)) {
                journal << "D " << n << std::endl;
                lengths.erase(n);
            }
        } else {
            // Grown by random bytes well past its block's slack: the record moves.
            if (f.t->bat[n - 1].Offset() == f.t->letzterSatz)
                continue;  // the last block grows in place, which is not this test's step
            const std::vector<uint8_t> data = Random(it->second + 200, uint32_t(step));
            journal << "B " << step << " " << n << std::endl;
            uint32_t m = n;
            if (f.Write(m, data) == 1) {
                journal << "W " << n << " " << Hash(data) << std::endl;
                it->second = uint32_t(data.size());
            }
        }
    }
    journal << "E " << platform::FileFaultMatches() << std::endl;
}

class BlockFileKill : public BlockFileTest {
protected:
    // Runs the child with a fault; its exit code (-1 when killed).
    int RunChild(const std::string& fault)
    {
        std::filesystem::remove(Path("KILL.DTA"));
        std::filesystem::remove(Path("journal.txt"));
        platform::ClearFileFault();  // this process keeps no fault from the environment
        kvtest::ScopedEnv d(kChildDir, dir_.str().c_str());
        kvtest::ScopedEnv ff("KV_FILE_FAULT", fault.c_str());
        const pid_t pid =
            kvtest::SpawnLogged({"/proc/self/exe", "--gtest_filter=BlockFileKillChild.Run"}, "", Path("child.log"));
        return kvtest::WaitForExit(pid, std::chrono::seconds(120));
    }
    uint32_t Counted(const std::string& fault);
    void KillAndCheck(const std::string& fault);
};

// The operations of `fault`'s kind a full run of the child makes (its journal's "E").
uint32_t BlockFileKill::Counted(const std::string& fault)
{
    EXPECT_EQ(RunChild(fault), 0) << kvtest::ReadFile(Path("child.log"));
    uint32_t count = 0;
    std::istringstream j(kvtest::ReadFile(Path("journal.txt")));
    std::string tag;
    uint64_t a, b;
    while (j >> tag) {
        if (tag == "E")
            j >> count;
        else if (tag == "B" || tag == "W")
            j >> a >> b;
        else
            j >> a;
    }
    return count;
}

// Runs the child until `fault` kills it, then opens the file: every record it
// reported written holds its last contents, none it reported deleted is back
// (the step in flight aside).
void BlockFileKill::KillAndCheck(const std::string& fault)
{
    SCOPED_TRACE(fault);
    ASSERT_EQ(RunChild(fault), -1);
    // The journal: what was reported, and the step that was running.
    std::map<uint32_t, uint64_t> written;
    std::map<uint32_t, bool> deleted;
    uint32_t running = 0;
    bool runningNew = false;
    std::istringstream j(kvtest::ReadFile(Path("journal.txt")));
    std::string tag;
    while (j >> tag) {
        if (tag == "B") {
            uint32_t step;
            j >> step >> running;
            runningNew = running == 0;
        } else if (tag == "W") {
            uint32_t n;
            uint64_t h;
            j >> n >> h;
            written[n] = h;
            deleted.erase(n);
            running = 0;
            runningNew = false;
        } else if (tag == "D") {
            uint32_t n;
            j >> n;
            written.erase(n);
            deleted[n] = true;
            running = 0;
            runningNew = false;
        }
    }
    if (!std::filesystem::exists(Path("KILL.DTA")))
        return;  // killed before the file had its header
    DataFile f;
    ASSERT_TRUE(f.Open(Path("KILL.DTA")));
    for (const auto& [n, h] : written) {
        if (n == running)
            continue;  // the step in flight may have changed it
        std::vector<uint8_t> got;
        ASSERT_TRUE(f.Read(n, got)) << "record " << n << " reported written is gone";
        EXPECT_EQ(Hash(got), h) << "record " << n;
    }
    for (const auto& [n, d] : deleted) {
        std::vector<uint8_t> got;
        if (n != running && !runningNew) {
            EXPECT_FALSE(f.Read(n, got)) << "record " << n << " reported deleted is back";
        }
    }
    boxes_.backend().Clear();
}

TEST_F(BlockFileKill, EveryReportedRecordSurvivesAKillBeforeAnyWrite)
{
    // A full run counts the child's writes.
    const uint32_t writes = Counted("write:0:fail");
    ASSERT_GT(writes, 100u);
    const uint32_t runs = kvtest::CampaignCount("KV_KILL_RUNS", 24, 4);
    std::mt19937 rng(kvtest::CampaignSeed(9));
    for (uint32_t r = 0; r < runs && !HasFailure(); ++r) {
        const uint32_t k = 1 + (r < runs / 2 ? r * writes / (runs / 2) : rng() % writes);
        KillAndCheck("write:" + std::to_string(k) + ":stop");
    }
}

// A delete of the file's last block writes the file's new size into its header
// and then cuts the file back: killed between the two (the header says less
// than the file holds) or before the header, nothing reported is lost.
TEST_F(BlockFileKill, EveryReportedRecordSurvivesAKillBeforeAnyCutOfTheFile)
{
    const uint32_t cuts = Counted("truncate:0:fail");
    ASSERT_GT(cuts, 0u);
    for (uint32_t k = 1; k <= cuts && !HasFailure(); ++k)
        KillAndCheck("truncate:" + std::to_string(k) + ":stop");
}

}  // namespace
}  // namespace bftest
