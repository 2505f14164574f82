// How often creates and writes flush the table's files, counted through the
// platform layer's file hooks: under one held write access with the setting
// "flush", the records become durable together at the access's end, so the
// count stays a small constant whatever the number of records; without a held
// access every create is an access of its own and flushes a bounded number of
// times; with write-through the data reaches the disk with each write. A child
// stopped at the data file's flush shows that the index files' markers still
// say "torn" then: they are set back only after the records are on the disk.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/files/filefault.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "tables/use/use.h"
#include "tables/write/write_fixture.h"

namespace {

using writetest::WriteFixture;

class WriteFlushTest : public WriteFixture {
protected:
    // Creates the records from..to; returns the flushes they took.
    uint32_t CreateRange(uint16_t t, uint32_t from, uint32_t to)
    {
        platform::ScopedFileFault count({platform::FileOp::kFlush, "", 0});
        for (uint32_t nr = from; nr <= to; ++nr) {
            FillIndexedKunde(t, nr, "Name" + std::to_string(nr));
            EXPECT_EQ(DB_Create(3, nullptr, 1), 1) << nr;
        }
        return platform::FileFaultMatches();
    }
    // Rewrites the records from..to with a changed indexed field; returns the flushes.
    uint32_t WriteRange(uint16_t t, uint32_t from, uint32_t to)
    {
        platform::ScopedFileFault count({platform::FileOp::kFlush, "", 0});
        for (uint32_t nr = from; nr <= to; ++nr) {
            Zero(t);
            std::memcpy(At(t, 0), &nr, 4);
            EXPECT_EQ(DB_Read(1, 3, 1, 1), 1) << nr;
            Put(t, 1, "Neu" + std::to_string(nr));
            EXPECT_EQ(DB_Write(0, 0, 1, 3), 1) << nr;
        }
        return platform::FileFaultMatches();
    }
    // Runs the work under one held write access; the flushes of the work and the release.
    static uint32_t HeldFlushes(const std::function<uint32_t()>& work)
    {
        EXPECT_TRUE(DB_SetWriteAccess(6, 0, false, 1));
        const uint32_t during = work();
        uint32_t release = 0, dataFile = 0;
        {
            platform::ScopedFileFault count({platform::FileOp::kFlush, "", 0});
            DB_Release(false, 1);
            release = platform::FileFaultMatches();
        }
        {
            // The release flushed the data file: nothing after it may be needed.
            platform::ScopedFileFault count({platform::FileOp::kFlush, "*.DTA", 0});
            DB_SetWriteAccess(6, 0, false, 1);
            DB_Release(false, 1);
            dataFile = platform::FileFaultMatches();
        }
        EXPECT_EQ(dataFile, 0u);
        return during + release;
    }
};

// Per access with the setting "flush": each index's marker before its first
// change, the data file once, each index's body before its header.
constexpr uint32_t kPerAccess = 3 + 1 + 3;

TEST_F(WriteFlushTest, CreatesAndWritesUnderOneHeldWriteAccessFlushAFewTimesNotOncePerRecord)
{
    storage::BlockFiles().durability = storage::Durability::kFlushAtAccessEnd;
    const uint16_t t = OpenIndexedKunde();
    Use(t);
    // The same few flushes for 5 records as for 300.
    const uint32_t few = HeldFlushes([&] { return CreateRange(t, 1, 5); });
    const uint32_t many = HeldFlushes([&] { return CreateRange(t, 6, 305); });
    EXPECT_LE(few, kPerAccess);
    EXPECT_EQ(many, few);
    const uint32_t writes = HeldFlushes([&] { return WriteRange(t, 1, 300); });
    EXPECT_LE(writes, kPerAccess);
    EXPECT_GT(writes, 0u);  // the access's end still makes them durable
    EXPECT_EQ(Count(t), 305);
    EXPECT_EQ(Keys(t).size(), 305u);
}

TEST_F(WriteFlushTest, EachCreateOrWriteWithoutAHeldAccessIsAnAccessOfItsOwn)
{
    storage::BlockFiles().durability = storage::Durability::kFlushAtAccessEnd;
    const uint16_t t = OpenIndexedKunde();
    constexpr uint32_t kRecords = 20;
    const uint32_t creates = CreateRange(t, 1, kRecords);
    const uint32_t writes = WriteRange(t, 1, kRecords);
    EXPECT_GE(creates, kRecords);  // every create is durable when it returns
    EXPECT_LE(creates, kRecords * kPerAccess);
    EXPECT_GE(writes, kRecords);
    EXPECT_LE(writes, kRecords * (1 + 1 + 1));  // one index changes: its marker, the data, its body
}

TEST_F(WriteFlushTest, WriteThroughFilesAreNotFlushedAgainAtTheAccessEnd)
{
    storage::BlockFiles().durability = storage::Durability::kWriteThrough;
    const uint16_t t = OpenIndexedKunde();
    constexpr uint32_t kRecords = 20;
    // Every write reached the disk when it returned; only the data file is flushed once per access.
    EXPECT_LE(CreateRange(t, 1, kRecords), kRecords);
    EXPECT_LE(WriteRange(t, 1, kRecords), kRecords);
    Use(t);
    EXPECT_LE(HeldFlushes([&] { return CreateRange(t, kRecords + 1, 10 * kRecords); }), 1u);
    EXPECT_EQ(Count(t), int(10 * kRecords));
}

// The child's folder is written to this file; the child runs only when it is set.
constexpr const char* kChildFolderFile = "KV_WRITE_FLUSH_CHILD";
constexpr const char* kChildStop = "KV_WRITE_FLUSH_STOP";

TEST_F(WriteFlushTest, ChildCreatesUntilStopped)
{
    const char* out = std::getenv(kChildFolderFile);
    if (!out)
        GTEST_SKIP() << "runs only as the child of WriteFlushTest.TheDataFileIsFlushedBeforeAnIndexMarkerSaysDone";
    storage::BlockFiles().durability = storage::Durability::kFlushAtAccessEnd;
    const uint16_t t = OpenIndexedKunde();
    kvtest::WriteFile(out, dir_.str());
    platform::SetFileFault({platform::FileOp::kFlush, "*.DTA", uint32_t(std::atoi(std::getenv(kChildStop))), 1,
                            platform::FaultAction::kStop});
    for (uint32_t nr = 1; nr <= 10; ++nr) {
        FillIndexedKunde(t, nr, "Name" + std::to_string(nr));
        ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
    }
}

TEST_F(WriteFlushTest, TheDataFileIsFlushedBeforeAnIndexMarkerSaysDone)
{
    for (int stop = 1; stop <= 3; ++stop) {
        SCOPED_TRACE("stopped at data file flush " + std::to_string(stop));
        const std::string where = dir_.str() + "/folder" + std::to_string(stop);
        kvtest::ScopedEnv folder(kChildFolderFile, where.c_str());
        kvtest::ScopedEnv at(kChildStop, std::to_string(stop).c_str());
        const pid_t pid = kvtest::SpawnLogged(
            {"/proc/self/exe", "--gtest_filter=WriteFlushTest.ChildCreatesUntilStopped"}, "", where + ".log");
        ASSERT_GT(pid, 0);
        EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(60)), -1) << kvtest::ReadFile(where + ".log");
        const std::string childDir = kvtest::ReadFile(where);
        ASSERT_FALSE(childDir.empty()) << kvtest::ReadFile(where + ".log");
        int indexes = 0;
        for (const auto& e : std::filesystem::directory_iterator(childDir)) {
            const std::string name = e.path().filename().string();
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".IDX") != 0)
                continue;
            const std::string bytes = kvtest::ReadFile(e.path().string());
            if (bytes.empty())
                continue;
            ++indexes;
            EXPECT_EQ(int(uint8_t(bytes[0])), 0) << name << ": the marker said done before the data was flushed";
        }
        EXPECT_EQ(indexes, 3);
        std::filesystem::remove_all(childDir);
    }
}

}  // namespace
