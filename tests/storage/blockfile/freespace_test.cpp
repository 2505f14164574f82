// The index of free blocks by length chooses the block that the walk over every
// freed entry chooses: after random writes, grows, shrinks, deletes, steps taken
// back and reopens, for needs around the listed lengths, both slacks and windows
// of every kind; and a listed block changed behind the index's back is never
// handed out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/blockfile/allocation.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/blockio.h"
#include "storage/blockfile/fixture.h"
#include "storage/blockfile/freespace.h"

namespace bftest {
namespace {

class FreeSpace : public BlockFileTest, public ::testing::WithParamInterface<uint32_t> {};

std::string Describe(bool found, const storage::FreeBlock& b)
{
    if (!found)
        return "none";
    return "offset " + std::to_string(b.offset) + " length " + std::to_string(b.length) + " kettZ " +
           std::to_string(b.kettZ) + " number " + std::to_string(b.number);
}

// Both ways answer alike for needs at and around the listed lengths (exact fits,
// the edges of both slacks, one byte too long) and a few fixed ones, over the
// whole table, the allocation's own window and random windows.
void ExpectSameChoices(DataFile& f, std::mt19937& rng, const std::string& where)
{
    BDatei& t = *f.t;
    const uint32_t count = t.m_BATAnzNew;
    std::vector<uint32_t> needs = {16, 17, 40, 100, 1000, 5000, 8000};
    std::vector<uint32_t> lengths;
    for (uint32_t i = 0; i < count; ++i)
        if (t.bat[i].IsFreed()) {
            Block b;
            if (storage::PeekBlock(t, b, t.bat[i].Offset(), Ctx()))
                lengths.push_back(b.Kette());
        }
    std::shuffle(lengths.begin(), lengths.end(), rng);
    lengths.resize(std::min<size_t>(lengths.size(), 6));
    for (uint32_t l : lengths)
        for (int d : {0, -1, -9, -10, -11, -49, -50, -51, 1})
            if (int64_t(l) + d >= 16)
                needs.push_back(uint32_t(int64_t(l) + d));
    std::vector<std::pair<uint32_t, uint32_t>> windows = {{0, count}, {storage::kReservedRecordNumbers, count}};
    for (int k = 0; k < 3 && count > 1; ++k) {
        const uint32_t a = rng() % count, b = rng() % count;
        windows.emplace_back(std::min(a, b), std::max(a, b) + 1);
    }
    for (const auto& [lo, hi] : windows)
        for (uint32_t slack : {storage::kWasteSmall, storage::kWasteLarge})
            for (uint32_t need : needs) {
                storage::FreeBlock byIndex, byWalk;
                const bool a = storage::FindFreeBlock(t, lo, hi, need, slack, byIndex, Ctx());
                const bool b = storage::WalkFreeBlocks(t, lo, hi, need, slack, byWalk, Ctx());
                ASSERT_EQ(Describe(a, byIndex), Describe(b, byWalk))
                    << where << ": window [" << lo << ", " << hi << ") need " << need << " slack " << slack;
            }
}

std::vector<uint8_t> Content(std::mt19937& rng)
{
    const uint32_t length = rng() % 3 == 0 ? 1 + rng() % 19 : 20 + rng() % (rng() % 2 ? 300 : 3000);
    return rng() % 2 ? Random(length, rng()) : Text(length, rng());
}

TEST_P(FreeSpace, ChoosesTheWalksBlockThroughWritesDeletesUndoneStepsAndReopens)
{
    std::mt19937 rng(GetParam());
    DataFile f;
    ASSERT_TRUE(f.Create(Path("FREE.DTA")));
    std::map<uint32_t, std::vector<uint8_t>> model;
    auto pick = [&]() {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        return it->first;
    };
    for (int step = 0; step < 400; ++step) {
        const uint32_t op = rng() % 12;
        const std::string where = "step " + std::to_string(step) + " op " + std::to_string(op);
        if (model.empty() || op < 5) {
            uint32_t n = 0;
            const std::vector<uint8_t> data = Content(rng);
            ASSERT_EQ(f.Write(n, data), 1) << where;
            model[n] = data;
        } else if (op < 7) {
            uint32_t n = pick();
            ASSERT_EQ(f.Write(n, Content(rng)), 1) << where;  // grows, shrinks or moves
            model[n] = {};
        } else if (op < 10) {
            const uint32_t n = pick();
            ASSERT_TRUE(f.Delete(n)) << where;
            model.erase(n);
        } else if (op == 10) {
            // A step taken back: room found (relisting, splitting) and then undone.
            storage::AllocationUndo undo(*f.t);
            uint32_t offset = 0;
            Block h;
            const uint32_t s = rng() % 2000;
            const uint32_t m = rng() % 2 ? f.t->m_BATAnzNew + 1 : std::max(pick(), 10u);
            FileSub_NeuerPlatz(*f.t, offset, s, s, 0, 0, m, h, &undo, Ctx());
            ASSERT_TRUE(undo.Rollback(Ctx())) << where;
        } else {
            ASSERT_TRUE(f.Reopen()) << where;
        }
        ASSERT_EQ(CheckBlockFile(f, false), "") << where;
        ExpectSameChoices(f, rng, where);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, FreeSpace, ::testing::Values(1u, 7u, 42u, 4711u, 90210u));

class FreeSpaceStale : public BlockFileTest {};

// A listed free block whose header breaks after the index has it (here: its check
// byte) is passed over as the walk passes it over; the next best is handed out.
TEST_F(FreeSpaceStale, ABlockBrokenBehindTheIndexIsNeverHandedOut)
{
    DataFile f;
    ASSERT_TRUE(f.Create(Path("STALE.DTA")));
    std::vector<uint32_t> numbers;
    for (uint32_t k = 0; k < 12; ++k) {
        uint32_t n = 0;
        ASSERT_EQ(f.Write(n, Random(1 + k, k)), 1);  // stored as they are: blocks of 17 to 28 bytes
        numbers.push_back(n);
    }
    for (size_t k = 0; k < numbers.size(); k += 2)
        ASSERT_TRUE(f.Delete(numbers[k]));  // free blocks of 17, 19, ... 27 between used ones
    BDatei& t = *f.t;
    // Lengths 21, 23, 25 and 27 waste less than 10 bytes of 20: the lowest number wins.
    storage::FreeBlock first;
    ASSERT_TRUE(storage::FindFreeBlock(t, 0, t.m_BATAnzNew, 20, storage::kWasteSmall, first, Ctx()));
    EXPECT_EQ(first.length, 21u);
    EXPECT_EQ(first.number, numbers[4]);
    t.file.imageData[first.offset + 15] ^= 0x5A;  // the header's check byte
    storage::FreeBlock byIndex, byWalk;
    ASSERT_TRUE(storage::FindFreeBlock(t, 0, t.m_BATAnzNew, 20, storage::kWasteSmall, byIndex, Ctx()));
    ASSERT_TRUE(storage::WalkFreeBlocks(t, 0, t.m_BATAnzNew, 20, storage::kWasteSmall, byWalk, Ctx()));
    EXPECT_EQ(byIndex, byWalk);
    EXPECT_EQ(byIndex.length, 23u);
    EXPECT_EQ(byIndex.number, numbers[6]);
    t.file.imageData[first.offset + 15] ^= 0x5A;
}

}  // namespace
}  // namespace bftest
