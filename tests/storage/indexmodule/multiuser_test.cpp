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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "storage/access/accessstate.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/fixture.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/indexmodule/indexmodule_fixture.h"
#include "support/campaign_size.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

extern char** environ;

namespace imtest {
namespace {

using rectest::Ctx;

int CountFromEnvironment(int fallback)
{
    return int(kvtest::CampaignCount("KV_IDX_STRESS_COUNT", uint32_t(fallback), 10));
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
    ASSERT_GT(pids[0], 0) << "a pid of -1 would signal every process";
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

// A reader walking each index record by record (an access per call) while other
// processes increment, create and delete, one of them in held write accesses:
// every record a walk returns is whole and the one stored under its key (a
// worker's record carries the number and value made from its name, a counter
// never reads lower than an earlier walk saw), the walk keeps the index's order
// (nothing met twice), and each of the 50 counter records, which live through
// the whole run under unchanged keys, is met exactly once per walk.
TEST_F(MultiUserTest, AWalkBesideWritersMeetsEachLastingRecordOnceAndEveryRecordWhole)
{
    Prepare();
    const int processes = 4;
    const int count = CountFromEnvironment(100);
    std::vector<std::string> logs;
    // The first (holding its write accesses) works on long after the others.
    std::vector<pid_t> pids = StartWorkers(processes, count * 3, count, 1, logs);
    // A wait for a region lock tries again at once instead of sleeping.
    struct NoSleep {
        platform::SystemHooks saved = platform::CurrentSystemHooks();
        NoSleep()
        {
            platform::SystemHooks hooks = saved;
            hooks.sleepMs = [](uint32_t) { std::this_thread::yield(); };
            platform::SetSystemHooks(hooks);
        }
        ~NoSleep() { platform::SetSystemHooks(saved); }
    } noSleep;
    ASSERT_TRUE(Open(true));
    std::map<std::string, uint32_t> lastValue;
    std::vector<bool> done(pids.size(), false);
    auto running = [&] {
        bool any = false;
        for (size_t i = 0; i < pids.size(); ++i) {
            int status = 0;
            if (!done[i] && waitpid(pids[i], &status, WNOHANG) == pids[i]) {
                done[i] = true;
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            }
            any = any || !done[i];
        }
        return any;
    };
    // The walks begin once every worker works: a table's open needs the
    // exclusive range, which a walk's accesses would keep it waiting for.
    auto allWorking = [&] {
        for (const std::string& path : logs)
            if (kvtest::ReadFile(path).empty())
                return false;
        return true;
    };
    while (running() && !allWorking())
        std::this_thread::yield();
    int walks = 0;
    bool more = true;
    // One more round of walks after the last writer ended, on a quiet table.
    for (bool last = false; !last && walks < 100000; last = !more) {
        more = running();
        for (uint8_t index : {uint8_t(0), uint8_t(2), uint8_t(1)}) {
            SCOPED_TRACE("index " + std::to_string(index) + ", walk " + std::to_string(walks));
            // What the workers reported done before the walk began must be
            // seen; what they report by its end bounds what can be seen.
            const Logged before = ReadLogs(logs);
            Index_Set(T(), index);
            Index_First(T(), Ctx());
            Bytes r(kRecordSize, 0);
            uint32_t length = 0;
            int got = Index_Get(T(), r.data(), false, length, nullptr, Ctx());
            std::map<std::string, int> met;
            Bytes previous;
            while (got == 1) {
                const std::string name = NameOf(r);
                const Bytes city(r.begin() + 10, r.begin() + 14);
                const uint32_t number = uint32_t(r[14]) << 24 | uint32_t(r[15]) << 16 | uint32_t(r[16]) << 8 | r[17];
                ASSERT_FALSE(name.empty());
                if (name[0] == 'C') {
                    EXPECT_EQ(std::string(city.begin(), city.end()), std::string("CNT\0", 4)) << name;
                    EXPECT_EQ(number, uint32_t(std::stoi(name.substr(1)))) << name;
                    EXPECT_GE(ValueOf(r), lastValue[name]) << name << " read lower than before";
                    const auto reported = before.increments.find(name);
                    EXPECT_GE(ValueOf(r), reported == before.increments.end() ? 0 : reported->second)
                        << name << " misses an increment reported before the walk";
                    lastValue[name] = ValueOf(r);
                } else {
                    // W<worker>-<n>, and W<worker>-<n>+ beside it in a held access.
                    ASSERT_EQ(name[0], 'W') << name;
                    const size_t dash = name.find('-');
                    ASSERT_NE(dash, std::string::npos) << name;
                    const uint32_t worker = uint32_t(std::stoi(name.substr(1, dash - 1)));
                    const uint32_t n = uint32_t(std::stoi(name.substr(dash + 1)));
                    EXPECT_EQ(std::string(city.begin(), city.end()), std::string("OWN\0", 4)) << name;
                    if (name.back() == '+') {
                        EXPECT_EQ(number, 1'000'000 * (worker + 1) + 500'000 + n + 1) << name;
                        EXPECT_EQ(ValueOf(r), 0u) << name;
                    } else {
                        EXPECT_EQ(number, 1'000'000 * (worker + 1) + n) << name;
                        EXPECT_EQ(ValueOf(r), worker) << name;
                    }
                }
                // The index's order: names and numbers rise, cities never fall.
                const Bytes key = index == 0   ? Bytes(r.begin(), r.begin() + 10)
                                  : index == 2 ? Bytes(r.begin() + 14, r.begin() + 18)
                                               : city;
                if (!previous.empty()) {
                    if (index == 1)
                        EXPECT_LE(previous, key) << name;
                    else
                        EXPECT_LT(previous, key) << name;
                }
                previous = key;
                EXPECT_EQ(++met[name], 1) << name << " met twice";
                got = Index_NextGet(T(), r.data(), length, Ctx());
            }
            ASSERT_EQ(got, 0) << "the walk ended with an error";
            const Logged after = ReadLogs(logs);
            // Each worker may have written one increment it has not logged yet.
            for (const auto& [name, value] : lastValue) {
                const auto reported = after.increments.find(name);
                EXPECT_LE(value, (reported == after.increments.end() ? 0 : reported->second) + uint32_t(processes))
                    << name << " holds increments never made";
            }
            for (const std::string& name : before.created) {
                if (!after.deleteStarted.count(name)) {
                    EXPECT_EQ(met[name], 1) << name << " was reported created before the walk";
                }
            }
            for (int i = 0; i < 50; ++i) {
                char name[8];
                std::snprintf(name, sizeof name, "C%02d", i);
                EXPECT_EQ(met[name], 1) << name << " skipped";
            }
            if (HasFailure())
                break;
        }
        ++walks;
        if (HasFailure())
            break;
    }
    EXPECT_GT(walks, 1);
    while (running()) {
    }
    Index_Set(T(), 0);
    Close();
    Check(ReadLogs(logs), 0);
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
    ASSERT_GT(pids[0], 0) << "a pid of -1 would signal every process";
    kill(pids[0], SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pids[0], &status, 0), pids[0]);
    const Logged logged = ReadLogs(logs);
    EXPECT_GT(std::count_if(logged.created.begin(), logged.created.end(),
                            [](const std::string& n) { return n.back() == '+'; }),
              0);
    Check(logged, 1);
}

// The writes a run logged under `kind`: "E" all it counted, "M" those of its
// moving increment; 0 when it logged none.
uint32_t LoggedWrites(const std::string& log, const std::string& kind)
{
    std::istringstream in(kvtest::ReadFile(log));
    std::string k, value;
    uint32_t writes = 0;
    while (in >> k >> value)
        if (k == kind)
            writes = uint32_t(std::stoul(value));
    return writes;
}

// Two processes whose increments move the counter records from block to block
// (every other one no longer fits its block); the first is killed at one of its
// writes while the other goes on reading, creating, deleting and incrementing
// on the same table: before each write of one of its moving increments in turn,
// or before its k-th write to an index file, some of them made at the end of
// held write accesses. A change cut short may have reached the data file (a new
// block taken, the old one freed) before the header that tells the other: it
// must see it at its next access, or it reads a freed block as the moved
// record, or its next create takes the moved record's block for free room (a
// third process would hide that: its writes make the other read the file
// again). Afterwards every record is whole, no reported create, delete or
// increment is lost and the chain holds no data outside its records.
// KV_IDX_STRESS_COUNT raises the steps per process and the kill points with
// them.
TEST_F(MultiUserTest, AMovingWriterKilledAtAnyWriteLosesNothingOfTheOthersCreatesAndDeletes)
{
    struct Row {
        const char* reason;
        std::vector<std::string> killed;  // the options of the killed process
        std::vector<std::string> other;
        // Killed at its k-th operation of this kind and on these files
        // ("write:*.IDX"), or else in a moving increment.
        const char* op;
    };
    const Row rows[] = {
        // A kill inside a move into room it splits leaves the block behind the
        // room linked back to the room's rest, which the room's free header
        // still covers: the other mends the chain when it reads the file
        // again (it would meet a header that fails its check byte where the
        // link leads once it filled the room), telling the chain check's
        // reports as the open would.
        {"each write of a moving increment, a flush at each access's end", {"move"}, {"move"}, nullptr},
        {"each write of a moving increment under write-through", {"move", "through"}, {"move", "through"}, nullptr},
        // Its creates in held write accesses, whose index changes go to the
        // files together at the access's end.
        {"the index writes of held accesses", {"move", "held"}, {"move"}, "write:*.IDX"},
        {"the index writes of held accesses under write-through",
         {"move", "held", "through"},
         {"move", "through"},
         "write:*.IDX"},
    };
    const int count = CountFromEnvironment(60);
    const int kills = std::max(1, count / 30);
    std::mt19937 random(uint32_t(std::random_device{}()));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        auto start = [&](int worker, std::vector<std::string> options, const std::string& log) {
            std::vector<std::string> args = {dir_.str(), std::to_string(worker), std::to_string(count), log};
            args.insert(args.end(), options.begin(), options.end());
            return Start(args);
        };
        auto fresh = [&] {
            for (const auto& e : std::filesystem::directory_iterator(dir_.str()))
                std::filesystem::remove_all(e.path());
            Prepare();
        };
        auto alone = [&](const std::vector<std::string>& options, const std::string& fault) {
            fresh();
            pid_t pid = 0;
            {
                kvtest::ScopedEnv ff("KV_FILE_FAULT", fault.empty() ? nullptr : fault.c_str());
                pid = start(0, options, Path("count.log"));
            }
            EXPECT_GT(pid, 0);
            int status = 0;
            EXPECT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        };
        // The kill points: the fault of the environment or the option.
        std::vector<std::pair<std::string, std::string>> points;
        if (row.op) {
            const std::string op(row.op, std::strchr(row.op, ':') + 1), pattern(std::strchr(row.op, ':') + 1);
            alone(row.killed, op + "0:fail:112:1:" + pattern);
            const uint32_t writes = LoggedWrites(Path("count.log"), "E");
            ASSERT_GT(writes, 0u);
            for (int k = 0; k < kills; ++k)
                for (const uint32_t at : {1 + uint32_t(k) * writes / uint32_t(kills), 1 + uint32_t(random() % writes)})
                    points.emplace_back(op + std::to_string(at) + ":stop:112:1:" + pattern, "");
        } else {
            // Of its moving increments (about 2 in 5 steps), some spread over the run.
            for (int k = 0; k < kills; ++k) {
                const int n = 1 + k * (count / 3) / kills;
                std::vector<std::string> counting = row.killed;
                counting.push_back("stopmove=" + std::to_string(n) + ":0");
                alone(counting, "");
                const uint32_t writes = LoggedWrites(Path("count.log"), "M");
                ASSERT_GT(writes, 1u);
                for (uint32_t at = 1; at <= writes; ++at)
                    points.emplace_back("", "stopmove=" + std::to_string(n) + ":" + std::to_string(at));
            }
        }
        for (const auto& [fault, option] : points) {
            SCOPED_TRACE(fault + option);
            fresh();
            const std::vector<std::string> logs = {Path("log0"), Path("log1")};
            std::vector<pid_t> pids;
            {
                kvtest::ScopedEnv ff("KV_FILE_FAULT", fault.empty() ? nullptr : fault.c_str());
                std::vector<std::string> options = row.killed;
                if (!option.empty()) {
                    options.push_back(option);
                    options.push_back("waitfor=" + logs[1]);
                }
                pids.push_back(start(0, options, logs[0]));
            }
            pids.push_back(start(1, row.other, logs[1]));
            for (size_t i = 0; i < pids.size(); ++i) {
                ASSERT_GT(pids[i], 0);
                int status = 0;
                ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
                // Beside the other its writes are not those it made alone (its
                // blocks go into other room): it may end before the k-th.
                const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
                const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                EXPECT_TRUE(ended || (i == 0 && killed)) << "process " << i << ", status " << status;
            }
            Check(ReadLogs(logs), 1);
            boxes_.backend().Clear();  // the open may report its repair of a chain the kill cut short
            // Each counter record whole: its tail the one its value gives.
            for (const auto& [n, r] : AllRecords(T()))
                if (NameOf(r)[0] == 'C') {
                    EXPECT_EQ(Bytes(r.begin() + 24, r.end()), imtable::MovedTail(ValueOf(r))) << NameOf(r);
                }
            Close();
            if (HasFailure())
                return;
        }
    }
}

}  // namespace
}  // namespace imtest
