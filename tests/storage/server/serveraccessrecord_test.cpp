// The pool of server access records: a record taken from it reads as zero in
// every byte, whatever the use before wrote within the table counts it held;
// records in use at the same time are distinct; a write beyond every count
// held is caught when the record comes back (builds with assertions).
#include "storage/services/serveraccessrecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

using storage::ServerAccessRecord;

// Fills the header, the holder and every byte of places 0 .. places - 1.
void Fill(ServerAccessRecord& a, uint32_t places, uint8_t byte)
{
    a.answerBefehl = byte;
    a.streamLength = 0x01010101u * byte;
    for (uint32_t p = 0; p < places; ++p) {
        a.tableNumbers[p] = uint16_t(0x0101u * byte);
        a.indexCounts[p] = byte;
        a.names[p] = a.titles[p] = 0x01010101u * byte;
        std::memset(a.data[p].bytes, byte, sizeof a.data[p].bytes);
        std::memset(a.locks[p], byte, sizeof a.locks[p]);
        for (auto& x : a.indexes[p])
            std::memset(x.bytes, byte, sizeof x.bytes);
    }
    std::memset(a.holder.bytes, byte, sizeof a.holder.bytes);
}

struct Use {
    const char* what;
    uint8_t held;        // the count set first (SetTableCount), the places filled
    int later;           // a count set afterwards (-1: none)
    bool laterDirectly;  // stored without SetTableCount
};

const Use kUses[] = {
    {"every place", 100, -1, false},
    {"every place, then an answer of one table", 100, 1, false},
    {"three places, then none", 3, 0, false},
    {"one place", 1, -1, false},
    {"twelve places, a larger count stored directly", 12, 40, true},
    {"a count beyond the limit", 100, 101, true},
};

class ServerAccessRecordPool : public ::testing::TestWithParam<Use> {};

TEST_P(ServerAccessRecordPool, TheNextRecordIsAllZero)
{
    const Use& u = GetParam();
    ServerAccessRecord* used = nullptr;
    {
        storage::ServerAccessRecordPtr a = storage::NewServerAccessRecord();
        ASSERT_TRUE(a->AllZero());
        used = a.get();
        a->SetTableCount(u.held);
        Fill(*a, u.held, 0xA5);
        if (u.later >= 0 && u.laterDirectly)
            a->tableCount = uint8_t(u.later);
        else if (u.later >= 0)
            a->SetTableCount(uint8_t(u.later));
    }
    // The pool hands out the record given back last.
    storage::ServerAccessRecordPtr next = storage::NewServerAccessRecord();
    ASSERT_EQ(next.get(), used);
    EXPECT_TRUE(next->AllZero()) << u.what;
    EXPECT_EQ(next->indexes[u.held - 1][ServerAccessRecord::kMaxIndexes - 1].bytes[784], 0) << u.what;
    EXPECT_EQ(next->holder.bytes[storage::InUseInfo::kSize - 1], 0) << u.what;
    EXPECT_EQ(next->PlacesInUse(), 0u) << u.what;
}

INSTANTIATE_TEST_SUITE_P(Uses, ServerAccessRecordPool, ::testing::ValuesIn(kUses));

// Clear within a use (a repeated request) zeroes as far as the record was
// used, though its count went down meanwhile.
TEST(ServerAccessRecord, ClearZeroesEveryPlaceTheUseHeld)
{
    storage::ServerAccessRecordPtr a = storage::NewServerAccessRecord();
    a->SetTableCount(7);
    Fill(*a, 7, 0x5A);
    a->SetTableCount(2);
    a->Clear();
    EXPECT_TRUE(a->AllZero());
    // Places at or beyond the counts held are left alone by the clear.
    a->SetTableCount(1);
    Fill(*a, 1, 0x11);
    a->data[1].SetKind(9);
    a->Clear();
    EXPECT_EQ(a->data[1].Kind(), 9u);
    a->data[1].SetKind(0);
    EXPECT_TRUE(a->AllZero());
}

// Records in use at the same time are distinct, more of them than the pool
// keeps; all of them come back zero.
TEST(ServerAccessRecord, RecordsInUseAreDistinct)
{
    std::vector<storage::ServerAccessRecordPtr> held;
    std::set<ServerAccessRecord*> seen;
    for (uint32_t i = 0; i < storage::kServerAccessRecordPoolSize + 3; ++i) {
        held.push_back(storage::NewServerAccessRecord());
        EXPECT_TRUE(seen.insert(held.back().get()).second);
        held.back()->SetTableCount(uint8_t(i + 1));
        Fill(*held.back(), i + 1, uint8_t(0x30 + i));
    }
    held.clear();
    EXPECT_EQ(storage::PooledServerAccessRecords(), storage::kServerAccessRecordPoolSize);
    for (uint32_t i = 0; i < storage::kServerAccessRecordPoolSize + 1; ++i)
        held.push_back(storage::NewServerAccessRecord());
    for (const auto& a : held)
        EXPECT_TRUE(a->AllZero());
}

// Threads taking, filling and giving back records never get one another's
// record nor its bytes.
TEST(ServerAccessRecord, ThreadsShareThePool)
{
    constexpr int kThreads = 4, kRounds = 300;
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &faults] {
            for (int r = 0; r < kRounds; ++r) {
                storage::ServerAccessRecordPtr a = storage::NewServerAccessRecord();
                const uint32_t places = uint32_t(1 + (r + t) % 4);
                for (uint32_t p = 0; p < 4; ++p)
                    if (a->tableNumbers[p] != 0 || a->data[p].Kind() != 0 || a->indexes[p][15].RangeCount() != 0)
                        ++faults;
                if (a->tableCount != 0 || a->placesHeld != 0 || a->holder.bytes[0] != 0)
                    ++faults;
                a->SetTableCount(uint8_t(places));
                Fill(*a, places, uint8_t(t + 1));
                std::this_thread::yield();
                for (uint32_t p = 0; p < places; ++p)
                    if (a->data[p].bytes[100] != uint8_t(t + 1))
                        ++faults;
            }
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(faults.load(), 0);
}

#ifndef NDEBUG
// A place written beyond every count the record held would show in the next
// use: builds with assertions stop at the record's return.
TEST(ServerAccessRecordDeathTest, AWriteBeyondTheCountsHeldIsCaught)
{
    EXPECT_DEATH(
        {
            storage::ServerAccessRecordPtr a = storage::NewServerAccessRecord();
            a->SetTableCount(2);
            a->indexes[2][0].SetKind(3);
        },
        "beyond its table count");
}
#endif

}  // namespace
