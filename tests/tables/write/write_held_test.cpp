// Index writes under a held write access: the index changes of the creates,
// writes and deletes stay in the images and reach the index files at the
// access's end, while the records reach the data file with each call. Counted
// through the platform layer's file hooks and read back from the files: during
// the access the index files carry marker 0 (a process dying then leaves them
// to be rebuilt), after it they hold the whole tree with marker 13 and open
// again without a rebuild.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "platform/files/filefault.h"
#include "storage/index/indexfile.h"
#include "support/child.h"
#include "tables/use/use.h"
#include "tables/write/write_fixture.h"

namespace {

using writetest::WriteFixture;

class HeldIndexWritesTest : public WriteFixture {
protected:
    uint16_t Reopen(uint16_t t)
    {
        Use(t);
        EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
        opened_.pop_back();
        return OpenIndexedKunde();
    }
    void Create(uint16_t t, uint32_t from, uint32_t to)
    {
        for (uint32_t nr = from; nr <= to; ++nr) {
            FillIndexedKunde(t, nr, "Name" + std::to_string(nr * 7919 % 1009));
            ASSERT_EQ(DB_Create(3, nullptr, 1), 1) << nr;
        }
    }
    void Rewrite(uint16_t t, uint32_t from, uint32_t to, uint32_t step)
    {
        for (uint32_t nr = from; nr <= to; nr += step) {
            Zero(t);
            std::memcpy(At(t, 0), &nr, 4);
            ASSERT_EQ(DB_Read(1, 3, 1, 1), 1) << nr;
            Put(t, 1, "Neu" + std::to_string(nr));
            ASSERT_EQ(DB_Write(0, 0, 1, 3), 1) << nr;
        }
    }
    void Delete(uint16_t t, uint32_t from, uint32_t to, uint32_t step)
    {
        for (uint32_t nr = from; nr <= to; nr += step) {
            Zero(t);
            std::memcpy(At(t, 0), &nr, 4);
            ASSERT_EQ(DB_Read(1, 3, 1, 1), 1) << nr;
            ASSERT_EQ(DB_Delete(1), 1) << nr;
        }
    }
    // The index files' bytes by name.
    std::map<std::string, std::string> IndexFiles() const
    {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dir_.str())) {
            const std::string name = e.path().filename().string();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".IDX") == 0)
                files[name] = kvtest::ReadFile(e.path().string());
        }
        return files;
    }
    // The records of every index, in its order: (main key, name) pairs.
    std::map<int, std::vector<std::pair<uint32_t, std::string>>> Walks(uint16_t t)
    {
        std::map<int, std::vector<std::pair<uint32_t, std::string>>> walks;
        for (int index = 0; index < 3; ++index) {
            Use(t, uint8_t(index));
            auto& w = walks[index];
            DB_FirstByCode(1);
            while (DB_Status() == 0 && w.size() < 100000) {
                EXPECT_EQ(DB_Get(0, 3, 1, 1), 1);
                uint32_t nr = 0;
                std::memcpy(&nr, At(t, 0), 4);
                w.emplace_back(nr, Text(t, 1));
                DB_Next(1);
            }
        }
        Use(t);
        return walks;
    }
};

TEST_F(HeldIndexWritesTest, IndexFilesAreWrittenAtTheAccessEndAndOpenAgainWithoutARebuild)
{
    struct Row {
        storage::Durability durability;
        const char* reason;
    };
    const Row rows[] = {
        {storage::Durability::kWriteThrough, "write-through"},
        {storage::Durability::kFlushAtAccessEnd, "a flush at the access's end"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        EmptyFolder();
        storage::BlockFiles().durability = row.durability;
        uint16_t t = OpenIndexedKunde();
        Use(t);
        ASSERT_TRUE(DB_SetWriteAccess(6, 0, false, 1));
        uint32_t indexWrites = 0, dataWrites = 0;
        {
            platform::ScopedFileFault count({platform::FileOp::kWrite, "*.IDX", 0});
            Create(t, 1, 400);
            Rewrite(t, 1, 400, 3);
            Delete(t, 2, 400, 5);
            indexWrites = platform::FileFaultMatches();
        }
        {
            platform::ScopedFileFault count({platform::FileOp::kWrite, "*.DTA", 0});
            Create(t, 401, 410);
            dataWrites = platform::FileFaultMatches();
        }
        // Each record reached the data file within its call; the three index
        // files got their marker 0 and nothing else.
        EXPECT_GE(dataWrites, 10u);
        EXPECT_EQ(indexWrites, 3u);
        for (const auto& [name, bytes] : IndexFiles()) {
            ASSERT_FALSE(bytes.empty()) << name;
            EXPECT_EQ(int(uint8_t(bytes[0])), 0) << name << " says done while changes are held";
        }
        const auto during = Walks(t);
        uint32_t releaseWrites = 0;
        {
            platform::ScopedFileFault count({platform::FileOp::kWrite, "*.IDX", 0});
            DB_Release(false, 1);
            releaseWrites = platform::FileFaultMatches();
        }
        EXPECT_GT(releaseWrites, 3u);
        EXPECT_LT(releaseWrites, 200u);  // joined: far fewer than the nodes changed per call
        const auto written = IndexFiles();
        for (const auto& [name, bytes] : written)
            EXPECT_EQ(int(uint8_t(bytes[0])), 13) << name;
        // The next open finds sound files and keeps them as they are.
        t = Reopen(t);
        const auto after = Walks(t);
        EXPECT_EQ(after, during);
        EXPECT_EQ(after.at(0).size(), 410u - 80u);
        for (int index = 1; index < 3; ++index)
            EXPECT_EQ(after.at(index).size(), after.at(0).size()) << index;
        Use(t);
        EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
        opened_.pop_back();
        EXPECT_EQ(IndexFiles(), written) << "the open rebuilt an index";
    }
}

TEST_F(HeldIndexWritesTest, CallsOutsideAHeldAccessWriteTheirIndexChangesBeforeTheyReturn)
{
    storage::BlockFiles().durability = storage::Durability::kFlushAtAccessEnd;
    const uint16_t t = OpenIndexedKunde();
    Create(t, 1, 30);
    // Each create is an access of its own: the files are whole when it returns.
    const auto files = IndexFiles();
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(int(uint8_t(bytes[0])), 13) << name;
    for (uint8_t i = 0; i < T(t).file.indexCount; ++i)
        EXPECT_FALSE(storage::IndexWritesHeld(T(t).file.indexes[i]));
    // A held access that ends gives the holding up again.
    Use(t);
    ASSERT_TRUE(DB_SetWriteAccess(6, 0, false, 1));
    for (uint8_t i = 0; i < T(t).file.indexCount; ++i)
        EXPECT_TRUE(storage::IndexWritesHeld(T(t).file.indexes[i]));
    Create(t, 31, 40);
    DB_Release(false, 1);
    for (uint8_t i = 0; i < T(t).file.indexCount; ++i)
        EXPECT_FALSE(storage::IndexWritesHeld(T(t).file.indexes[i]));
    Create(t, 41, 41);
    for (const auto& [name, bytes] : IndexFiles())
        EXPECT_EQ(int(uint8_t(bytes[0])), 13) << name;
    EXPECT_EQ(Count(t), 41);
}

// A failing write of the held changes at the access's end: the index is marked
// damaged, its file keeps marker 0 and the next open rebuilds it from the
// records; every record created is there through every index.
TEST_F(HeldIndexWritesTest, AFailedWriteAtTheAccessEndLeavesTheIndexToBeRebuilt)
{
    struct Row {
        platform::FaultAction action;
        const char* reason;
    };
    const Row rows[] = {
        {platform::FaultAction::kFail, "the first held write fails"},
        {platform::FaultAction::kTornFail, "the first held write is torn"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        EmptyFolder();
        storage::BlockFiles().durability = storage::Durability::kFlushAtAccessEnd;
        uint16_t t = OpenIndexedKunde();
        Use(t);
        ASSERT_TRUE(DB_SetWriteAccess(6, 0, false, 1));
        Create(t, 1, 300);
        {
            platform::ScopedFileFault fail({platform::FileOp::kWrite, "*.IDX", 1, 1, row.action});
            DB_Release(false, 1);
            EXPECT_EQ(platform::FileFaultHits(), 1u);
        }
        boxes_.backend().Clear();
        int marked = 0;
        for (const auto& [name, bytes] : IndexFiles())
            marked += !bytes.empty() && uint8_t(bytes[0]) == 0;
        EXPECT_EQ(marked, 1);
        t = Reopen(t);
        boxes_.backend().Clear();  // the rebuild may be reported
        const auto walks = Walks(t);
        EXPECT_EQ(walks.at(0).size(), 300u);
        for (int index = 1; index < 3; ++index)
            EXPECT_EQ(walks.at(index).size(), 300u) << index;
        for (const auto& [name, bytes] : IndexFiles())
            EXPECT_EQ(int(uint8_t(bytes[0])), 13) << name;
    }
}

}  // namespace
