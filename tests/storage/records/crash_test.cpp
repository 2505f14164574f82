// Crashes: a child process (this test program) writing, growing, shrinking and
// deleting records is killed with SIGKILL at random moments; a child committing
// a transaction is stopped at every write, flush, cut and rename of the commit.
// After each, the next open finds a sound chain, every record whose write had
// returned reads back with its content, and a commit is whole or rolled back.
// KV_KILL_RUNS raises the number of random kills, KV_COMMIT_KILL_VARIANTS the
// number of commit variants, for campaigns by hand.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "platform/files/filefault.h"
#include "storage/records/recordio.h"
#include "storage/records/records_fixture.h"
#include "storage/records/transaction.h"
#include "support/campaign_seed.h"
#include "support/campaign_size.h"
#include "support/child.h"
#include "support/scoped_env.h"

namespace rectest {
namespace {

using bftest::Random;
using bftest::Text;
using bftest::ZeroRich;

constexpr const char* kCrashDir = "KV_RECORD_CRASH_DIR";
constexpr const char* kCommitDir = "KV_RECORD_COMMIT_DIR";
constexpr const char* kCommitFault = "KV_RECORD_COMMIT_FAULT";
constexpr const char* kCommitVariant = "KV_RECORD_COMMIT_VARIANT";

uint64_t Hash(const std::vector<uint8_t>& v)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t c : v)
        h = (h ^ c) * 1099511628211ull;
    return h ^ v.size();
}

std::vector<uint8_t> Content(uint32_t kind, uint32_t length, uint32_t variant)
{
    return kind % 3 == 0 ? Random(length, variant) : kind % 3 == 1 ? Text(length, variant) : ZeroRich(length, variant);
}

int EnvCount(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

class RecordCrashChild : public RecordsTest {};

// Writes, grows, shrinks and deletes until it is killed. Each step is announced
// ("B" and the number, 0 for a new record) and reported when it returned ("W"
// number hash, "D" number).
TEST_F(RecordCrashChild, Run)
{
    const char* dir = std::getenv(kCrashDir);
    if (!dir)
        GTEST_SKIP() << "runs only as the child of RecordCrash";
    std::ofstream journal(std::string(dir) + "/journal.txt", std::ios::app);
    DataFile f;
    ASSERT_TRUE(OpenTable(f, std::string(dir) + "/CRASH.DTA"));
    std::mt19937 rng(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::vector<uint32_t> live;
    for (uint32_t n = 10; n < 10 + f.t->m_BATAnzNew; ++n)
        if (OffsetOf(f, n))
            live.push_back(n);
    for (uint32_t step = 0;; ++step) {
        const uint32_t op = rng() % 10;
        if (live.empty() || op < 4) {
            const std::vector<uint8_t> data = Content(rng(), 1 + rng() % 1500, rng());
            journal << "B 0" << std::endl;
            uint32_t n = 0;
            if (FileSub_SchreibeBlock(*f.t, data.data(), n, uint32_t(data.size()), 3, Ctx()) == 1) {
                journal << "W " << n << " " << Hash(data) << std::endl;
                live.push_back(n);
            }
            continue;
        }
        const size_t i = rng() % live.size();
        const uint32_t n = live[i];
        journal << "B " << n << std::endl;
        if (op < 6) {
            if (Loesche_Block(*f.t, n, 3, Ctx())) {
                journal << "D " << n << std::endl;
                live.erase(live.begin() + long(i));
            }
            continue;
        }
        // Grow (often past the block: the record moves) or shrink (in place).
        const std::vector<uint8_t> data = Content(rng(), op < 8 ? 1 + rng() % 4000 : 1 + rng() % 100, rng());
        uint32_t m = n;
        if (FileSub_SchreibeBlock(*f.t, data.data(), m, uint32_t(data.size()), 3, Ctx()) == 1)
            journal << "W " << n << " " << Hash(data) << std::endl;
    }
}

class RecordCrash : public RecordsTest {};

TEST_F(RecordCrash, EveryRecordWrittenBeforeAKillIsReadBack)
{
    const int runs = int(kvtest::CampaignCount("KV_KILL_RUNS", 10));
    std::mt19937 rng(kvtest::CampaignSeed(31));
    std::map<uint32_t, uint64_t> written;  // the records reported written, over all runs
    for (int r = 0; r < runs; ++r) {
        SCOPED_TRACE("kill " + std::to_string(r));
        {
            kvtest::ScopedEnv d(kCrashDir, dir_.str().c_str());
            const pid_t pid =
                kvtest::SpawnLogged({"/proc/self/exe", "--gtest_filter=RecordCrashChild.Run"}, "", Path("child.log"));
            ASSERT_GT(pid, 0);
            // Wait for the child's first step, then a random moment.
            for (int i = 0; i < 3000 && !std::filesystem::exists(Path("journal.txt")); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 400));
            ::kill(pid, SIGKILL);
            const int code = kvtest::WaitForExit(pid, std::chrono::seconds(30));
            ASSERT_EQ(code, -1) << "the child ended by itself: " << kvtest::ReadFile(Path("child.log"));
        }
        // What the child reported, and the step in flight at the kill.
        uint32_t running = 0;
        bool inFlight = false;
        std::map<uint32_t, uint64_t> before = written;
        std::istringstream j(kvtest::ReadFile(Path("journal.txt")));
        std::string tag;
        while (j >> tag) {
            if (tag == "B") {
                j >> running;
                inFlight = true;
            } else if (tag == "W") {
                uint32_t n;
                uint64_t h;
                j >> n >> h;
                written[n] = h;
                inFlight = false;
            } else if (tag == "D") {
                uint32_t n;
                j >> n;
                written.erase(n);
                inFlight = false;
            }
        }
        std::filesystem::remove(Path("journal.txt"));
        DataFile f;
        boxes_.SetUnexpectedAnswer(1);  // a repair at the open shows its messages
        ASSERT_TRUE(OpenTable(f, Path("CRASH.DTA")));
        // A kill inside a move can leave the record in its new and its old block;
        // the open keeps the later one and marks the other free (keeping its other
        // header fields), and such room stays unlisted until the file is packed.
        // The chain stays sound and no record is lost.
        const std::string problem = bftest::CheckBlockFile(f, true, false);
        ASSERT_TRUE(bftest::OnlyUnlistedRoom(problem)) << problem << "; in flight: " << running;
        for (const auto& [n, h] : written) {
            const std::vector<uint8_t> got = Read(f, n);
            if (inFlight && n == running) {
                continue;  // the step in flight: old or new content, or deleted
            }
            ASSERT_EQ(Hash(got), h) << "record " << n << " reported written; in flight: " << running;
        }
        // The in-flight record takes what the file holds now.
        if (inFlight && running != 0) {
            const std::vector<uint8_t> got = Read(f, running);
            if (got.empty())
                written.erase(running);
            else
                written[running] = Hash(got);
        }
        // Records written by a new-record step in flight are taken as they are.
        for (uint32_t n = 10; n < 10 + f.t->m_BATAnzNew; ++n)
            if (!written.count(n) && OffsetOf(f, n))
                written[n] = Hash(Read(f, n));
        CloseTable(f);
        boxes_.backend().Clear();
    }
}

// ---- Commit kills --------------------------------------------------------------------

class RecordCommitChild : public RecordsTest {};

// The table before the transaction: 8 records; the transaction deletes two, grows
// two, shrinks one and adds three. Reports "ready" before the commit and "done"
// after it; the fault (set right before the commit) stops it on the way.
TEST_F(RecordCommitChild, Run)
{
    const char* dir = std::getenv(kCommitDir);
    if (!dir)
        GTEST_SKIP() << "runs only as the child of RecordCommitKill";
    const uint32_t variant = uint32_t(EnvCount(kCommitVariant, 0));
    DataFile f;
    ASSERT_TRUE(OpenTable(f, std::string(dir) + "/COMMIT.DTA"));
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t n = 0;
        const std::vector<uint8_t> d = Content(i, 200 + (variant * 37 + i * 101) % 900, variant + i);
        ASSERT_EQ(FileSub_SchreibeBlock(*f.t, d.data(), n, uint32_t(d.size()), 3, Ctx()), 1);
    }
    ASSERT_TRUE(TransaktionsAnfang(*f.t, Ctx()));
    ASSERT_TRUE(Loesche_Block(*f.t, 11, 3, Ctx()));
    ASSERT_TRUE(Loesche_Block(*f.t, 17, 3, Ctx()));
    for (uint32_t n : {12u, 14u, 15u}) {
        const std::vector<uint8_t> d = Content(n, n == 15 ? 20 : 3000 + variant % 500, variant + 100 + n);
        uint32_t m = n;
        ASSERT_EQ(FileSub_SchreibeBlock(*f.t, d.data(), m, uint32_t(d.size()), 3, Ctx()), 1);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t n = 0;
        const std::vector<uint8_t> d = Content(i, 500, variant + 200 + i);
        ASSERT_EQ(FileSub_SchreibeBlock(*f.t, d.data(), n, uint32_t(d.size()), 3, Ctx()), 1);
    }
    std::ofstream(std::string(dir) + "/ready") << 1;
    platform::FileFault fault;
    const char* text = std::getenv(kCommitFault);
    if (text && *text) {
        ASSERT_TRUE(platform::ParseFileFault(text, fault));
    }
    platform::SetFileFault(fault);
    const bool ok = Transaktionsende(*f.t, true, Ctx());
    const uint32_t matches = platform::FileFaultMatches();
    platform::ClearFileFault();
    std::ofstream(std::string(dir) + "/done") << (ok ? 1 : 0) << " " << matches;
}

class RecordCommitKill : public RecordsTest {
protected:
    // The table's records after a run (number -> hash).
    std::map<uint32_t, uint64_t> Records()
    {
        DataFile f;
        EXPECT_TRUE(OpenTable(f, Path("COMMIT.DTA")));
        EXPECT_EQ(bftest::CheckBlockFile(f), "");
        std::map<uint32_t, uint64_t> out;
        for (uint32_t n = 1; n < 10 + f.t->m_BATAnzNew; ++n)
            if (OffsetOf(f, n))
                out[n] = Hash(Read(f, n));
        CloseTable(f);
        EXPECT_FALSE(std::filesystem::exists(Path("COMMIT.DTA.TMP")));
        return out;
    }
    // Runs the child; true when it reported the commit done.
    bool Run(uint32_t variant, const std::string& fault, uint32_t* matches = nullptr)
    {
        for (const char* name : {"COMMIT.DTA", "COMMIT.DTA.TMP", "COMMIT.DTA.TMP~", "ready", "done"})
            std::filesystem::remove(Path(name));
        kvtest::ScopedEnv d(kCommitDir, dir_.str().c_str());
        kvtest::ScopedEnv v(kCommitVariant, std::to_string(variant).c_str());
        kvtest::ScopedEnv ff(kCommitFault, fault.c_str());
        const pid_t pid =
            kvtest::SpawnLogged({"/proc/self/exe", "--gtest_filter=RecordCommitChild.Run"}, "", Path("child.log"));
        kvtest::WaitForExit(pid, std::chrono::seconds(60));
        EXPECT_TRUE(std::filesystem::exists(Path("ready"))) << kvtest::ReadFile(Path("child.log"));
        if (!std::filesystem::exists(Path("done")))
            return false;
        std::istringstream in(kvtest::ReadFile(Path("done")));
        int ok = 0;
        uint32_t m = 0;
        in >> ok >> m;
        if (matches)
            *matches = m;
        return ok == 1;
    }
};

TEST_F(RecordCommitKill, ACommitStoppedAtAnyStepIsWholeOrRolledBack)
{
    const int variants = EnvCount("KV_COMMIT_KILL_VARIANTS", 1);
    const char* ops[] = {"write", "flush", "truncate", "rename"};
    int kills = 0;
    for (int variant = 0; variant < variants; ++variant) {
        // The state before and after the commit, from runs without a fault.
        std::map<uint32_t, uint64_t> after, beforeState;
        ASSERT_TRUE(Run(uint32_t(variant), ""));
        after = Records();
        ASSERT_FALSE(Run(uint32_t(variant), "write:1:fail"));  // the journal cannot be written
        beforeState = Records();
        ASSERT_NE(after, beforeState);
        for (const char* op : ops) {
            uint32_t count = 0;
            ASSERT_TRUE(Run(uint32_t(variant), std::string(op) + ":0:fail", &count));
            for (uint32_t k = 1; k <= count; ++k) {
                for (const char* action : {"stop", "tornstop"}) {
                    if (std::string(action) == "tornstop" && std::string(op) != "write")
                        continue;
                    SCOPED_TRACE(std::string(op) + " " + std::to_string(k) + " " + action + " variant " +
                                 std::to_string(variant));
                    EXPECT_FALSE(Run(uint32_t(variant), std::string(op) + ":" + std::to_string(k) + ":" + action));
                    const std::map<uint32_t, uint64_t> now = Records();
                    EXPECT_TRUE(now == after || now == beforeState) << "neither whole nor rolled back";
                    ++kills;
                    boxes_.backend().Clear();
                }
            }
        }
    }
    EXPECT_GT(kills, 5);
    std::printf("commit kills: %d over %d variants\n", kills, variants);
}

}  // namespace
}  // namespace rectest
