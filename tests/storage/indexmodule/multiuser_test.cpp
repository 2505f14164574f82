// Several processes on one local multi-user table (the child program
// kv_idx_stress): no increment lost, the chain clean, every index equal to a
// rebuild; and a run in which one process is killed in the middle.
//
// The suite runs a small count; KV_IDX_STRESS_COUNT raises the increments per
// process for hand runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "storage/access/accessstate.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/fixture.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/indexmodule/indexmodule_fixture.h"
#include "support/tempdir.h"

extern char** environ;

namespace imtest {
namespace {

using rectest::Ctx;

int CountFromEnvironment(int fallback)
{
    const char* env = std::getenv("KV_IDX_STRESS_COUNT");
    return env && std::atoi(env) > 0 ? std::atoi(env) : fallback;
}

pid_t Start(const std::vector<std::string>& args)
{
    std::vector<std::string> a = args;
    a.insert(a.begin(), std::string(KV_HELPER_DIR) + "/kv_idx_stress");
    std::vector<char*> argv;
    for (std::string& s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

struct Logged {
    std::map<std::string, uint32_t> increments;
    std::set<std::string> created;        // created and not deleted
    std::set<std::string> deleteStarted;  // a delete began (may or may not have landed)
};

Logged ReadLogs(const std::vector<std::string>& logs)
{
    Logged l;
    for (const std::string& path : logs) {
        std::ifstream in(path);
        std::string kind, name;
        while (in >> kind >> name) {
            if (kind == "I")
                ++l.increments[name];
            else if (kind == "C")
                l.created.insert(name);
            else if (kind == "D")
                l.deleteStarted.insert(name);
            else if (kind == "d")
                l.created.erase(name);
        }
    }
    return l;
}

class MultiUserTest : public IndexModuleTest {
protected:
    void Prepare()
    {
        ASSERT_TRUE(Open());
        for (int i = 0; i < 50; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "C%02d", i);
            ASSERT_EQ(Create(Rec(name, "CNT", uint32_t(i), 0)), 1);
        }
        Close();
    }

    // Starts the workers, the first `held` of them making their creates in held
    // write accesses; the first does `firstCount` steps, the others `count`.
    std::vector<pid_t> StartWorkers(int processes, int firstCount, int count, int held, std::vector<std::string>& logs)
    {
        std::vector<pid_t> pids;
        for (int w = 0; w < processes; ++w) {
            logs.push_back(Path("log" + std::to_string(w)));
            std::vector<std::string> args = {dir_.str(), std::to_string(w), std::to_string(w == 0 ? firstCount : count),
                                             logs.back()};
            if (w < held)
                args.push_back("held");
            pids.push_back(Start(args));
            EXPECT_GT(pids.back(), 0);
        }
        return pids;
    }

    // Opens the table alone and checks everything against the logs; `killed`
    // processes may have written one increment they did not log.
    void Check(const Logged& logged, int killed)
    {
        ASSERT_TRUE(Open());
        EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
        const std::string problem = bftest::CheckBlockFile(table_.f, true, false);
        if (killed == 0)
            EXPECT_EQ(problem, "");
        else
            EXPECT_TRUE(bftest::OnlyUnlistedRoom(problem)) << problem;  // room, never data
        std::map<std::string, uint32_t> values;
        std::set<std::string> names;
        for (const auto& [n, r] : AllRecords(T())) {
            names.insert(NameOf(r));
            if (NameOf(r)[0] == 'C')
                values[NameOf(r)] = ValueOf(r);
        }
        EXPECT_EQ(values.size(), 50u);
        uint32_t extra = 0;
        for (const auto& [name, value] : values) {
            const uint32_t want = logged.increments.count(name) ? logged.increments.at(name) : 0;
            EXPECT_GE(value, want) << name;
            extra += value - want;
        }
        EXPECT_LE(extra, uint32_t(killed));
        for (const std::string& name : logged.created) {
            if (!logged.deleteStarted.count(name)) {
                EXPECT_TRUE(names.count(name)) << name << " was reported created";
            }
        }
    }
};

// A process that dies inside a held write access leaves marker 0 in the index
// files and no trace in the data file's header: the next access of another
// opening finds the torn indexes, rebuilds them under the exclusive range and
// sees the dead one's record.
TEST_F(MultiUserTest, ATornIndexLeftByADeadWriterIsRebuiltAtTheNextAccess)
{
    Prepare();
    ASSERT_TRUE(Open(true));
    Table dying;
    ASSERT_TRUE(OpenFixtureTable(dying, dir_.str(), true));
    ASSERT_EQ(SetWriteZugriff(dying.t(), nullptr, 6, 0, Ctx()), 1);
    CStr1000 collector;
    const Bytes r = Rec("LATE", "ZUG", 4242, 5);
    ASSERT_EQ(Index_Create(dying.t(), r.data(), kRecordSize, &collector, false, Ctx()), 1);
    for (const char* name : {"NAME.IDX", "CITY.IDX", "NUM.IDX"})
        EXPECT_EQ(uint8_t(FileBytes(name)[0]), 0) << name;
    // The process ends here: its handles close, its locks go, nothing more is written.
    for (uint8_t i = 0; i < dying.t().indexCount; ++i) {
        IndexDeskriptor& x = dying.t().indexes[i];
        platform::CloseFile(x.file.handle);
        x.file.handle = platform::kInvalidFileHandle;
        storage::FreeImage(x.file, Ctx());
    }
    Idx_AccessForget(dying.t());
    dying.f.Close();

    Bytes got;
    ASSERT_EQ(LockByName("LATE", got), 1);
    EXPECT_EQ(ValueOf(got), 5u);
    Index_SatzFreigabe(T(), Ctx());
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
    for (const char* name : {"NAME.IDX", "CITY.IDX", "NUM.IDX"})
        EXPECT_EQ(uint8_t(FileBytes(name)[0]), 13) << name;
}

TEST_F(MultiUserTest, EightProcessesLoseNoIncrement)
{
    Prepare();
    const int processes = 8;
    const int count = CountFromEnvironment(100);
    std::vector<pid_t> pids;
    std::vector<std::string> logs;
    for (int w = 0; w < processes; ++w) {
        logs.push_back(Path("log" + std::to_string(w)));
        pids.push_back(Start({dir_.str(), std::to_string(w), std::to_string(count), logs.back()}));
        ASSERT_GT(pids.back(), 0);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    const Logged logged = ReadLogs(logs);
    uint32_t total = 0;
    for (const auto& [name, n] : logged.increments)
        total += n;
    EXPECT_GT(total, uint32_t(processes * count / 2));
    Check(logged, 0);
}

TEST_F(MultiUserTest, OneProcessKilledInTheMiddle)
{
    Prepare();
    const int processes = 4;
    const int count = CountFromEnvironment(60);
    std::vector<std::string> logs;
    const std::vector<pid_t> pids = StartWorkers(processes, count * 100, count, 0, logs);
    // Kill the first once it has logged some work.
    for (int i = 0; i < 2000; ++i) {
        std::ifstream in(logs[0]);
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        if (std::count(text.begin(), text.end(), '\n') >= 10)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pids[0], SIGKILL);
    for (size_t i = 0; i < pids.size(); ++i) {
        int status = 0;
        ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
        if (i > 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
    }
    Check(ReadLogs(logs), 1);
}

// Processes whose creates run in held write accesses (their index changes
// reach the files at each access's end) beside processes of per-call accesses;
// one of the holders is killed in the middle, possibly inside a held access:
// the others rebuild its torn indexes and nothing reported is lost.
TEST_F(MultiUserTest, HeldWriteAccessesBesidePerCallOnesLoseNothingWhenAHolderIsKilled)
{
    Prepare();
    const int processes = 4;
    const int count = CountFromEnvironment(60);
    std::vector<std::string> logs;
    const std::vector<pid_t> pids = StartWorkers(processes, count * 100, count, 2, logs);
    // The others finish first; then the first holder is killed.
    for (size_t i = 1; i < pids.size(); ++i) {
        int status = 0;
        ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    kill(pids[0], SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pids[0], &status, 0), pids[0]);
    const Logged logged = ReadLogs(logs);
    EXPECT_GT(std::count_if(logged.created.begin(), logged.created.end(),
                            [](const std::string& n) { return n.back() == '+'; }),
              0);
    Check(logged, 1);
}

}  // namespace
}  // namespace imtest
