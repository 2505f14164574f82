// Kill runs: a child process creates and rewrites records through DB_Create and
// DB_Write with write-through durability and is killed at a random moment;
// every create and write it reported done must be found afterwards, and every
// record found must be whole. KV_WRITE_KILL_RUNS sets the number of runs (3 in
// the suite); KV_WRITE_KILL_START fixes the random start of the kill times.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "storage/blockfile/state.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "tables/write/write_fixture.h"

namespace {

using writetest::WriteFixture;

int Runs()
{
    const char* v = std::getenv("KV_WRITE_KILL_RUNS");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 3;
}

uint32_t RandomStart()
{
    const char* v = std::getenv("KV_WRITE_KILL_START");
    return v ? uint32_t(std::strtoul(v, nullptr, 10)) : std::random_device{}();
}

class WriteKillTest : public WriteFixture {
protected:
    // Opens the child's table in `folder` and checks that every create and write
    // the child logged as done is found: each record by its main key with the
    // last reported stand (or one more, when a write ended unreported), and the
    // second index leading to as many records.
    void CheckReported(const std::string& folder, const std::string& log)
    {
        // What the child reported done.
        std::map<uint32_t, uint32_t> created;  // number -> last stand reported
        std::ifstream in(log);
        std::string kind;
        while (in >> kind) {
            uint32_t n = 0, s = 0;
            in >> n;
            if (kind == "W")
                in >> s;
            if (kind == "C")
                created.emplace(n, 0);
            else if (kind == "W")
                created[n] = s;
        }

        DB_Tabelle("Kunde");
        DB_Feld("Nr U HI");
        DB_Feld("Name A 20 SI_ByName_1");
        DB_Feld("Stand U");
        const uint16_t t = deftest::LastTableNr();
        std::vector<uint8_t> buffer(dicttest::RecordLength(Tab(t)), 0);
        ASSERT_EQ(DB_Open(buffer.data(), uint32_t(buffer.size()), 0, 0, 0, (folder + "/").c_str(), 1, 0, 1, 0, 0, 0,
                          CallCodeRec(0)),
                  tables::kOpenDone);
        boxes_.backend().Clear();  // a rebuild after the kill may be reported
        storage::Dict().DBI_AktTabelle = t;
        storage::Dict().currentIndex = 0;
        for (const auto& [n, s] : created) {
            std::memset(buffer.data(), 0, buffer.size());
            std::memcpy(At(t, 0), &n, 4);
            ASSERT_EQ(DB_Read(0, 3, 1, 1), 1) << "record " << n << " was reported created";
            uint32_t stored = 0;
            std::memcpy(&stored, At(t, 2), 4);
            EXPECT_GE(stored, s) << "record " << n;
            EXPECT_LE(stored, s + 1) << "record " << n;  // one write may have ended unreported
            const std::string name =
                stored == 0 ? std::string("N").append(std::to_string(n))
                            : std::string("W").append(std::to_string(n)).append("-").append(std::to_string(stored));
            EXPECT_EQ(Text(t, 1), name) << "record " << n;
        }
        // The second index leads to the same records.
        storage::Dict().currentIndex = 1;
        int viaName = 0;
        DB_FirstByCode(1);
        while (DB_Status() == 0 && viaName < 1000000) {
            ASSERT_EQ(DB_Get(0, 3, 1, 1), 1);
            ++viaName;
            DB_Next(1);
        }
        EXPECT_GE(viaName, int(created.size()));
        EXPECT_LE(viaName, int(created.size()) + 1);  // one create may have ended unreported
        storage::Dict().currentIndex = 0;
        EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
        boxes_.backend().Clear();
    }
};

TEST_F(WriteKillTest, NothingReportedWrittenIsLostWhenTheWriterIsKilled)
{
    const uint32_t start = RandomStart();
    RecordProperty("random_start", std::to_string(start));
    std::mt19937 random(start);
    const std::string helper = std::string(KV_HELPER_DIR) + "/kv_tables_writer";
    for (int run = 0; run < Runs(); ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run << ", KV_WRITE_KILL_START=" << start);
        const std::string folder = dir_.str() + "/run" + std::to_string(run);
        std::filesystem::create_directories(folder);
        const std::string log = folder + ".log";
        const pid_t pid = kvtest::SpawnLogged({helper, folder, "200000", log}, "", folder + ".out");
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 400));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);

        CheckReported(folder, log);
    }
}

// The child's work in held write accesses of 150 steps, killed before its k-th
// file write (any file: the records, the index files' markers and the index
// changes the accesses hold back and write at their end), or in the middle of
// its k-th write to an index file (a torn write of the data file is no crash
// the files promise to survive). Count runs give the numbers of writes.
TEST_F(WriteKillTest, NothingReportedWrittenIsLostWhenAWriterHoldingItsAccessIsKilledAtAnyWrite)
{
    const std::string helper = std::string(KV_HELPER_DIR) + "/kv_tables_writer";
    struct Row {
        const char* durability;
        const char* reason;
    };
    const Row rows[] = {
        {storage::kDurabilityWriteThrough, "every write on the disk when it returns"},
        {storage::kDurabilityFlush, "a flush at each access's end"},
    };
    const uint32_t start = RandomStart();
    RecordProperty("random_start", std::to_string(start));
    std::mt19937 random(start);
    int run = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        std::string folder, log;
        auto runChild = [&](const std::string& fault) {
            folder = dir_.str() + "/held" + std::to_string(run++);
            std::filesystem::create_directories(folder);
            log = folder + ".log";
            kvtest::ScopedEnv ff("KV_FILE_FAULT", fault.c_str());
            const pid_t pid =
                kvtest::SpawnLogged({helper, folder, "600", log, "150", row.durability}, "", folder + ".out");
            return kvtest::WaitForExit(pid, std::chrono::seconds(120));
        };
        auto counted = [&](const std::string& pattern) {
            EXPECT_EQ(runChild("write:0:fail:112:1:" + pattern), 0) << kvtest::ReadFile(folder + ".out");
            uint32_t writes = 0;
            std::istringstream j(kvtest::ReadFile(log));
            std::string line;
            while (std::getline(j, line))
                if (line.rfind("X ", 0) == 0)
                    writes = uint32_t(std::stoul(line.substr(2)));
            CheckReported(folder, log);
            return writes;
        };
        struct Kind {
            const char* pattern;
            const char* action;
            uint32_t writes;
        };
        const Kind kinds[] = {{"*", "stop", counted("*")}, {"*.IDX", "tornstop", counted("*.IDX")}};
        ASSERT_GT(kinds[0].writes, 600u);
        ASSERT_GT(kinds[1].writes, 6u);
        for (const Kind& kind : kinds) {
            const int kills = Runs();
            for (int k = 0; k < kills; ++k) {
                // Spread evenly over the run, and at random.
                for (const uint32_t at :
                     {1 + uint32_t(k) * kind.writes / uint32_t(kills), 1 + uint32_t(random() % kind.writes)}) {
                    const std::string fault =
                        "write:" + std::to_string(at) + ":" + kind.action + ":112:1:" + kind.pattern;
                    SCOPED_TRACE(fault + ", KV_WRITE_KILL_START=" + std::to_string(start));
                    ASSERT_EQ(runChild(fault), -1) << kvtest::ReadFile(folder + ".out");
                    CheckReported(folder, log);
                }
            }
        }
    }
}

}  // namespace
