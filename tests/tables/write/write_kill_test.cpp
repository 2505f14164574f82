// Kill runs: a child process creates, rewrites and deletes records through
// DB_Create, DB_Write and DB_Delete and is killed at a random moment, before a
// chosen file write, or in the middle of one; every create, write and delete it
// reported done must hold afterwards, and every record found must be whole. KV_WRITE_KILL_RUNS sets the number of runs (3 in
// the suite); KV_WRITE_KILL_START fixes the random start of the kill times.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "storage/blockfile/state.h"
#include "support/campaign_size.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "tables/write/write_fixture.h"

namespace {

using writetest::WriteFixture;

int Runs() { return int(kvtest::CampaignCount("KV_WRITE_KILL_RUNS", 3)); }

uint32_t RandomStart()
{
    const char* v = std::getenv("KV_WRITE_KILL_START");
    return v ? uint32_t(std::strtoul(v, nullptr, 10)) : std::random_device{}();
}

class WriteKillTest : public WriteFixture {
protected:
    // Opens the child's table in `folder` and checks that every create, write
    // and delete the child logged as done holds: each record by its main key
    // with the last reported stand (or one more, when a write ended
    // unreported), a record whose delete was under way may be gone, a deleted
    // one is not found; the main and the second index lead to as many records,
    // and the data file counts as many. With `tornWrite` the child's last write
    // may have been cut short on the disk: a record it was rewriting in its
    // block (the place of its last reported stand) may be missing, as that
    // block holds its only copy, and the block of the record the cut write
    // was storing may stay in the data file as a damaged record.
    void CheckReported(const std::string& folder, const std::string& log, bool tornWrite = false)
    {
        // What the child reported done.
        std::map<uint32_t, uint32_t> created;  // number -> last stand reported
        std::set<uint32_t> deleting, deleted;
        uint32_t writing = 0;  // a write under way when the child ended
        std::ifstream in(log);
        std::string kind;
        while (in >> kind) {
            uint32_t n = 0, s = 0;
            in >> n;
            if (kind == "W" || kind == "w")
                in >> s;
            writing = 0;
            if (kind == "w") {
                writing = n;
            } else if (kind == "C") {
                created.emplace(n, 0);
            } else if (kind == "W") {
                created[n] = s;
            } else if (kind == "d") {
                deleting.insert(n);
            } else if (kind == "D") {
                created.erase(n);
                deleting.erase(n);
                deleted.insert(n);
            }
        }

        const uint32_t own = OwnRecords();
        const uint16_t t = DefineKunde();
        std::vector<uint8_t> buffer(dicttest::RecordLength(Tab(t)), 0);
        ASSERT_EQ(DB_Open(buffer.data(), uint32_t(buffer.size()), 0, 0, 0, (folder + "/").c_str(), 1, 0, 1, 0, 0, 0,
                          CallCodeRec(0)),
                  tables::kOpenDone);
        boxes_.backend().Clear();  // a rebuild after the kill may be reported
        storage::Dict().DBI_AktTabelle = t;
        storage::Dict().currentIndex = 0;
        int gone = 0;  // records whose delete was under way and is done
        for (const auto& [n, s] : created) {
            std::memset(buffer.data(), 0, buffer.size());
            std::memcpy(At(t, 0), &n, 4);
            const int read = DB_Read(0, 3, 1, 1);
            if (read == 0 && (deleting.count(n) || (tornWrite && n == writing))) {
                ++gone;
                continue;
            }
            ASSERT_EQ(read, 1) << "record " << n << " was reported created";
            uint32_t stored = 0;
            std::memcpy(&stored, At(t, 2), 4);
            EXPECT_GE(stored, s) << "record " << n;
            EXPECT_LE(stored, s + 1) << "record " << n;  // one write may have ended unreported
            const std::string name =
                stored == 0 ? std::string("N").append(std::to_string(n))
                            : std::string("W").append(std::to_string(n)).append("-").append(std::to_string(stored));
            EXPECT_EQ(Text(t, 1), name) << "record " << n;
        }
        for (const uint32_t n : deleted) {
            std::memset(buffer.data(), 0, buffer.size());
            std::memcpy(At(t, 0), &n, 4);
            EXPECT_EQ(DB_Read(0, 3, 1, 1), 0) << "record " << n << " was reported deleted";
        }
        // Both indexes lead to the same records, as many as the data file holds.
        const int present = int(created.size()) - gone;
        int via[2] = {0, 0};
        for (uint8_t index : {0, 1}) {
            storage::Dict().currentIndex = index;
            DB_FirstByCode(1);
            while (DB_Status() == 0 && via[index] < 1000000) {
                ASSERT_EQ(DB_Get(0, 3, 1, 1), 1);
                ++via[index];
                DB_Next(1);
            }
            EXPECT_GE(via[index], present) << "index " << int(index);
            EXPECT_LE(via[index], present + 1) << "index " << int(index);  // one create may have ended unreported
        }
        EXPECT_EQ(via[0], via[1]);
        const uint32_t count = DB_CountSimple(1);
        EXPECT_GE(count, uint32_t(via[0]) + own) << "records in the data file";
        // A record whose cut write left its stored bytes damaged stays in the
        // data file, left out of the indexes (told at their rebuild).
        EXPECT_LE(count, uint32_t(via[0]) + own + (tornWrite ? 1 : 0)) << "records in the data file";
        storage::Dict().currentIndex = 0;
        EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
        boxes_.backend().Clear();
    }

    // Runs the writer child in a new folder `<tag><n>` with `args` after its
    // folder, count and log, under the file fault `fault`; its exit code (-1
    // when it was killed). `folder` and `log` name its files.
    int RunWriter(const std::string& tag, const std::string& count, const std::vector<std::string>& args,
                  const std::string& fault, std::string& folder, std::string& log)
    {
        folder = dir_.str() + "/" + tag + std::to_string(runs_++);
        std::filesystem::create_directories(folder);
        log = folder + ".log";
        std::vector<std::string> argv{std::string(KV_HELPER_DIR) + "/kv_tables_writer", folder, count, log};
        argv.insert(argv.end(), args.begin(), args.end());
        kvtest::ScopedEnv ff("KV_FILE_FAULT", fault.c_str());
        return kvtest::WaitForExit(kvtest::SpawnLogged(argv, "", folder + ".out"), std::chrono::seconds(120));
    }

    // The writes the child's file fault counted ("X n" in its log).
    static uint32_t CountedWrites(const std::string& log)
    {
        uint32_t writes = 0;
        std::istringstream j(kvtest::ReadFile(log));
        std::string line;
        while (std::getline(j, line))
            if (line.rfind("X ", 0) == 0)
                writes = uint32_t(std::stoul(line.substr(2)));
        return writes;
    }

    // Torn data-file writes in the writer's runs of one durability (below).
    void TornDataFileWrites(const char* durability);
    // A kill (action "stop") or a torn write ("tornstop") at every write of a
    // short run under write-through (below).
    void EveryWriteOfTheRounds(const char* action);

    // The child's table, defined (not opened).
    static uint16_t DefineKunde()
    {
        DB_Tabelle("Kunde");
        DB_Feld("Nr U HI");
        DB_Feld("Name A 20 SI_ByName_1");
        DB_Feld("Stand U");
        return deftest::LastTableNr();
    }

    // The data file's count of a table without records: the table's own records.
    uint32_t OwnRecords()
    {
        if (ownRecords_ == 0) {
            const std::string folder = dir_.str() + "/empty";
            std::filesystem::create_directories(folder);
            const uint16_t t = DefineKunde();
            std::vector<uint8_t> buffer(dicttest::RecordLength(Tab(t)), 0);
            EXPECT_EQ(DB_Open(buffer.data(), uint32_t(buffer.size()), 0, 0, 0, (folder + "/").c_str(), 1, 0, 1, 0, 0, 0,
                              CallCodeRec(0)),
                      tables::kOpenDone);
            storage::Dict().DBI_AktTabelle = t;
            ownRecords_ = DB_CountSimple(1);
            EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
        }
        return ownRecords_;
    }

private:
    uint32_t ownRecords_ = 0;
    int runs_ = 0;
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
// its k-th write to an index file (torn writes of the data file have their own
// runs below). Count runs give the numbers of writes.
TEST_F(WriteKillTest, NothingReportedWrittenIsLostWhenAWriterHoldingItsAccessIsKilledAtAnyWrite)
{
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
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        std::string folder, log;
        auto runChild = [&](const std::string& fault) {
            return RunWriter("held", "600", {"150", row.durability}, fault, folder, log);
        };
        auto counted = [&](const std::string& pattern) {
            EXPECT_EQ(runChild("write:0:fail:112:1:" + pattern), 0) << kvtest::ReadFile(folder + ".out");
            CheckReported(folder, log);
            return CountedWrites(log);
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

// The child killed in the middle of its k-th write to the data file (the first
// half of the bytes on the disk), whatever that write was: the fresh file's
// header (the first), a record's block appended at the end or put into a free
// block, a header rewritten in place (a block freed, merged or split, the back
// link of the block behind it), the zeros over freed bytes, or the file's
// header. The next open mends or drops what the write left unfinished and finds
// every record reported written (a record rewritten in its own block, whose
// only copy the cut write hit, aside). Each case counts its data-file writes
// first; k is spread evenly over them and drawn at random. The cases of one
// durability:
void WriteKillTest::TornDataFileWrites(const char* durability)
{
    struct Case {
        const char* held;  // steps per held write access, 0: an access per call
        const char* ops;   // "delete": deletes besides creates and rewrites
        const char* reason;
    };
    const Case cases[] = {
        {"150", "", "creates and moving rewrites in held accesses"},
        {"0", "delete", "an access per call; deletes merge and free blocks"},
        {"150", "delete", "deletes in held accesses: freed blocks reused and split"},
    };
    const uint32_t start = RandomStart();
    RecordProperty("random_start", std::to_string(start));
    std::mt19937 random(start);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reason) + " (" + durability + ", held " + c.held + ")");
        std::string folder, log;
        auto runChild = [&](const std::string& fault) {
            return RunWriter("torn", "250", {c.held, durability, c.ops}, fault, folder, log);
        };
        ASSERT_EQ(runChild("write:0:fail:112:1:*.DTA"), 0) << kvtest::ReadFile(folder + ".out");
        const uint32_t writes = CountedWrites(log);
        CheckReported(folder, log);
        ASSERT_GT(writes, 250u);
        const int kills = Runs();
        for (int k = 0; k < kills; ++k) {
            for (const uint32_t at : {1 + uint32_t(k) * writes / uint32_t(kills), 1 + uint32_t(random() % writes)}) {
                const std::string fault = "write:" + std::to_string(at) + ":tornstop:112:1:*.DTA";
                SCOPED_TRACE(fault + ", KV_WRITE_KILL_START=" + std::to_string(start));
                ASSERT_EQ(runChild(fault), -1) << kvtest::ReadFile(folder + ".out");
                CheckReported(folder, log, true);
            }
        }
    }
}

TEST_F(WriteKillTest, NothingReportedWrittenIsLostWhenAWriteIntoTheDataFileIsTornUnderWriteThrough)
{
    TornDataFileWrites(storage::kDurabilityWriteThrough);
}

TEST_F(WriteKillTest, NothingReportedWrittenIsLostWhenAWriteIntoTheDataFileIsTornUnderAFlushAtTheEnd)
{
    TornDataFileWrites(storage::kDurabilityFlush);
}

// Under write-through a call's own write access writes its rounds together: the
// index files' markers, then the record, then the index bodies beside the data
// file's flush, then the index headers beside the data file's header, each
// round's writes of different files side by side. A child doing five steps
// (creates, a moving rewrite, a delete), each in an access of its own, is
// killed before each of its writes in turn, or in the middle of it: every k
// from the first to the last of the run (KV_WRITE_ROUND_KILLS of them, spread
// evenly over the run, when the campaign is scaled down). The writes of a round
// that come before the k-th in its order are on the disk, none after it.
void WriteKillTest::EveryWriteOfTheRounds(const char* action)
{
    std::string folder, log;
    auto runChild = [&](const std::string& fault) {
        return RunWriter("round", "5", {"0", storage::kDurabilityWriteThrough, "delete"}, fault, folder, log);
    };
    ASSERT_EQ(runChild("write:0:fail:112:1:*"), 0) << kvtest::ReadFile(folder + ".out");
    const uint32_t writes = CountedWrites(log);
    CheckReported(folder, log);
    ASSERT_GT(writes, 40u);
    const bool torn = std::string(action) == "tornstop";
    const uint32_t kills = std::min(writes, kvtest::CampaignCount("KV_WRITE_ROUND_KILLS", writes));
    for (uint32_t i = 0; i < kills; ++i) {
        const uint32_t at = 1 + uint32_t(uint64_t(i) * writes / kills);
        const std::string fault = "write:" + std::to_string(at) + ":" + action + ":112:1:*";
        SCOPED_TRACE(fault);
        ASSERT_EQ(runChild(fault), -1) << kvtest::ReadFile(folder + ".out");
        CheckReported(folder, log, torn);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(WriteKillTest, NothingReportedWrittenIsLostWhenAWriterIsKilledBeforeAnyWriteOfItsRounds)
{
    EveryWriteOfTheRounds("stop");
}

TEST_F(WriteKillTest, NothingReportedWrittenIsLostWhenAnyWriteOfAWritersRoundsIsTorn)
{
    EveryWriteOfTheRounds("tornstop");
}

}  // namespace
