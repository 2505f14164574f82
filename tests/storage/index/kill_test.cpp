// A child process inserts and removes index entries, one access per change,
// and is killed before its k-th write to the index file. Afterwards the file
// either carries marker 0 (it is rebuilt at the next open) or holds a sound
// tree with exactly the entries of the last access the child had ended.
// KV_INDEX_KILL_RUNS raises the number of runs for a longer campaign by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "platform/files/filefault.h"
#include "storage/index/change.h"
#include "storage/index/index_fixture.h"
#include "support/campaign_seed.h"
#include "support/campaign_size.h"
#include "support/child.h"
#include "support/scoped_env.h"

namespace idxtest {
namespace {

constexpr const char* kChildDir = "KV_INDEX_KILL_DIR";

std::string Hex(const Bytes& k)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : k)
        s += {digits[b >> 4], digits[b & 15]};
    return s;
}

class IndexKillChild : public IndexTest {};

// The child's work: a fixed sequence of changes. "B" before a change, "I" or
// "R" when it returned success, "E" when the access that made it ended.
TEST_F(IndexKillChild, Run)
{
    const char* dir = std::getenv(kChildDir);
    if (!dir)
        GTEST_SKIP() << "runs only as the child of IndexKill";
    std::ofstream journal(std::string(dir) + "/journal.txt");
    TestIndex t;
    ASSERT_TRUE(t.Create(std::string(dir) + "/KILL.IDX", 6, true));
    journal << "E" << std::endl;
    std::mt19937 rng(kvtest::CampaignSeed(31));
    std::map<uint32_t, Bytes> present;
    for (uint32_t step = 0; step < 160; ++step) {
        if (present.empty() || rng() % 10 < 7) {
            const uint32_t rec = 10 + step;
            Bytes key = MakeKey(std::to_string(rng() % 500), 6);
            journal << "B" << std::endl;
            Bytes stored;
            if (t.Insert(rec, key, storage::kIdxRefuseDuplicate, &stored) == storage::kIdxInserted) {
                journal << "I " << rec << " " << Hex(stored) << std::endl;
                present[rec] = stored;
            }
        } else {
            auto it = present.begin();
            std::advance(it, rng() % present.size());
            journal << "B" << std::endl;
            if (t.Remove(it->first, it->second)) {
                journal << "R " << it->first << std::endl;
                present.erase(it);
            }
        }
        if (t.EndAccess())
            journal << "E" << std::endl;
    }
    journal << "W " << platform::FileFaultMatches() << std::endl;
}

class IndexKill : public IndexTest {
protected:
    int RunChild(const std::string& fault)
    {
        std::filesystem::remove(Path("KILL.IDX"));
        std::filesystem::remove(Path("journal.txt"));
        platform::ClearFileFault();
        kvtest::ScopedEnv d(kChildDir, dir_.str().c_str());
        kvtest::ScopedEnv ff("KV_FILE_FAULT", fault.c_str());
        const pid_t pid =
            kvtest::SpawnLogged({"/proc/self/exe", "--gtest_filter=IndexKillChild.Run"}, "", Path("child.log"));
        return kvtest::WaitForExit(pid, std::chrono::seconds(120));
    }
};

TEST_F(IndexKill, KilledAtAnyWriteTheFileIsMarkedForRebuildOrHoldsTheLastEndedAccess)
{
    ASSERT_EQ(RunChild("write:0:fail:112:1:*.IDX"), 0) << kvtest::ReadFile(Path("child.log"));
    uint32_t writes = 0;
    {
        std::istringstream j(kvtest::ReadFile(Path("journal.txt")));
        std::string line;
        while (std::getline(j, line))
            if (line.rfind("W ", 0) == 0)
                writes = uint32_t(std::stoul(line.substr(2)));
    }
    ASSERT_GT(writes, 300u);
    const uint32_t runs = kvtest::CampaignCount("KV_INDEX_KILL_RUNS", 30, 4);
    std::mt19937 rng(kvtest::CampaignSeed(8));
    uint32_t torn = 0, sound = 0;
    for (uint32_t r = 0; r < runs; ++r) {
        const uint32_t k = 1 + (r < runs / 2 ? r * writes / std::max(1u, runs / 2) : rng() % writes);
        SCOPED_TRACE("killed before write " + std::to_string(k));
        ASSERT_EQ(RunChild("write:" + std::to_string(k) + ":stop:112:1:*.IDX"), -1);
        // The entries as of the last ended access.
        std::map<uint32_t, std::string> pending, ended;
        std::istringstream j(kvtest::ReadFile(Path("journal.txt")));
        std::string tag;
        while (j >> tag) {
            if (tag == "I") {
                uint32_t rec;
                std::string key;
                j >> rec >> key;
                pending[rec] = key;
            } else if (tag == "R") {
                uint32_t rec;
                j >> rec;
                pending.erase(rec);
            } else if (tag == "E") {
                ended = pending;
            }
        }
        const std::string disk = kvtest::ReadFile(Path("KILL.IDX"));
        if (disk.size() < 35 || disk[0] == 0) {
            ++torn;  // the next open rebuilds the index from the records
            continue;
        }
        ++sound;
        ASSERT_EQ(disk[0], 13);
        TestIndex t;
        ASSERT_TRUE(t.Open(Path("KILL.IDX"), 6, true));
        ASSERT_EQ(CheckTree(t), "");
        std::map<uint32_t, std::string> found;
        for (const Item& e : t.Walk())
            found[e.number] = Hex(e.key);
        EXPECT_EQ(found, ended);
        boxes_.backend().Clear();
    }
    std::printf("index kill runs: %u, marked for rebuild %u, sound with every ended entry %u\n", runs, torn, sound);
    EXPECT_GT(torn, 0u);
    EXPECT_GT(sound, 0u);
}

// A write that fails (a full disk) at each write of a run of changes: the
// change that met it fails, the index is marked damaged, and the header written
// afterwards keeps marker 0, so the next open rebuilds the index.
TEST_F(IndexKill, FailedWriteAtEachWriteMarksTheIndexForRebuild)
{
    auto run = [&](uint32_t failAt, uint32_t* counted) {
        TestIndex t;
        EXPECT_TRUE(t.Create(Path("FAULT.IDX"), 4, false));
        for (uint32_t i = 0; i < 60; ++i)
            EXPECT_EQ(t.Insert(10 + i, MakeKey(std::to_string(1000 + i * 2), 4)), storage::kIdxInserted);
        EXPECT_TRUE(t.EndAccess());
        platform::FileFault fault;
        fault.pattern = "FAULT.IDX";
        fault.nth = failAt;
        platform::ScopedFileFault scoped(fault);
        bool failed = false;
        for (uint32_t i = 0; i < 30; ++i) {
            const Bytes key = MakeKey(std::to_string(1001 + i * 4), 4);
            failed = t.Insert(100 + i, key) != storage::kIdxInserted || failed;
            if (i % 3 == 0)
                failed = !t.Remove(10 + i, MakeKey(std::to_string(1000 + i * 2), 4)) || failed;
            failed = !t.EndAccess() || failed;
        }
        if (counted)
            *counted = platform::FileFaultMatches();
        platform::ClearFileFault();
        if (failAt) {
            EXPECT_TRUE(failed);
            EXPECT_EQ(t.d->damaged, 1);
            t.EndAccess();
            EXPECT_EQ(kvtest::ReadFile(t.Path())[0], 0);
        } else {
            EXPECT_FALSE(failed);
            EXPECT_EQ(CheckTree(t), "");
        }
        boxes_.backend().Clear();
    };
    uint32_t writes = 0;
    run(0, &writes);
    ASSERT_GT(writes, 100u);
    for (uint32_t k = 1; k <= writes; k += 1 + k / 12) {
        SCOPED_TRACE("write " + std::to_string(k) + " fails");
        run(k, nullptr);
    }
}

}  // namespace
}  // namespace idxtest
