// The live table against a plain ordered model: random inserts, removals,
// resizes and shifts, with every query compared to the model's answer.
#include "base/memory/livetable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "base/memory/memmanager.h"
#include "platform/processes/vmem.h"

namespace {

using base::LiveTable;

class Model {
public:
    // Blocks in `cells` cells of `cell` bytes (a multiple of 8), at most a cell
    // long. The table never reads the blocks: the range is only reserved.
    explicit Model(uint32_t start, uint32_t cell = 64, uint32_t cells = 60'000)
        : rng_(start),
          cell_(cell),
          cells_(cells),
          spaceSize_(uint64_t{cells} * cell + 64),
          space_(static_cast<uint8_t*>(platform::VirtualReserve(spaceSize_)))
    {
    }
    ~Model()
    {
        for (auto& rec : blocks_)
            rec->data = nullptr;
        platform::VirtualRelease(space_, spaceSize_);
    }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
    uint8_t* Base() { return space_ + shift_; }

    // A block in a free cell of 64 bytes, 8 to 64 bytes long.
    void Insert()
    {
        for (int tries = 0; tries < 8; ++tries) {
            const uint32_t cell = Pick(cells_);
            uint8_t* at = Base() + uint64_t{cell} * cell_;
            const uint32_t size = BlockSize();
            auto it = LowerBound(at);
            if (!Fits(it, at, size))
                continue;
            auto rec = std::make_unique<PtrRec>();
            rec->data = at;
            rec->size = size;
            const uint32_t pos = table_.Insert(rec.get());
            ASSERT_EQ(pos, static_cast<uint32_t>(it - blocks_.begin()));
            blocks_.insert(it, std::move(rec));
            return;
        }
    }
    // A block at the start of the first gap of at least 8 bytes from a random
    // position, inserted with the cursor that the gap search gives.
    void InsertIntoGap()
    {
        uint8_t *gapStart = nullptr, *gapEnd = nullptr;
        LiveTable::Cursor next;
        const uint32_t from = Pick(table_.Size() + 1);
        const uint32_t k = table_.FirstGap(from, 8, Base(), &gapStart, &gapEnd, &next);
        ASSERT_EQ(k, FirstGap(from, 8));
        if (k == LiveTable::kNone)
            return;
        ASSERT_EQ(next.Get(), blocks_[k].get());
        ASSERT_EQ(gapEnd, blocks_[k]->data);
        auto rec = std::make_unique<PtrRec>();
        rec->data = gapStart;
        rec->size = static_cast<uint32_t>(std::min<uint64_t>(BlockSize(), (gapEnd - gapStart) / 8 * 8));
        // Now and then the cursor is out of date: an entry before it went.
        if (Pick(8) == 0 && k > 0 && blocks_[k - 1]->data + blocks_[k - 1]->size <= gapStart) {
            ASSERT_EQ(table_.Erase(blocks_[k - 1].get()), k - 1);
            blocks_[k - 1]->data = nullptr;
            blocks_.erase(blocks_.begin() + (k - 1));
        }
        const uint32_t pos = table_.Insert(rec.get(), &next);
        auto it = LowerBound(rec->data);
        ASSERT_EQ(pos, static_cast<uint32_t>(it - blocks_.begin()));
        blocks_.insert(it, std::move(rec));
    }

    void Erase()
    {
        if (blocks_.empty())
            return;
        const uint32_t pos = Pick(static_cast<uint32_t>(blocks_.size()));
        ASSERT_EQ(table_.Erase(blocks_[pos].get()), pos);
        blocks_[pos]->data = nullptr;  // not the table's business
        blocks_.erase(blocks_.begin() + pos);
    }
    void Resize()
    {
        if (blocks_.empty())
            return;
        const uint32_t k = Pick(static_cast<uint32_t>(blocks_.size()));
        PtrRec* r = blocks_[k].get();
        // Up to the next block at most.
        const uint64_t room = k + 1 < blocks_.size() ? static_cast<uint64_t>(blocks_[k + 1]->data - r->data) : cell_;
        r->size = static_cast<uint32_t>(std::min<uint64_t>(BlockSize(), room));
        table_.Resized(r);
    }
    void Shift()
    {
        // The whole arena moves by 8 or back.
        const intptr_t delta = shift_ == 0 ? 8 : -8;
        for (auto& rec : blocks_)
            rec->data += delta;
        shift_ += delta;
        table_.Shift(delta);
    }

    // The model's first gap of at least s from position `from` on.
    uint32_t FirstGap(uint32_t from, uint64_t s)
    {
        uint32_t k = 0;
        const uint8_t* prevEnd = Base();
        for (auto& rec : blocks_) {
            if (k >= from && static_cast<uint64_t>(rec->data - prevEnd) >= s)
                return k;
            prevEnd = rec->data + rec->size;
            ++k;
        }
        return LiveTable::kNone;
    }

    std::string Check(bool full, bool gaps)
    {
        if (std::string f = full ? table_.CheckStructure() : std::string(); !f.empty())
            return f;
        if (table_.Size() != blocks_.size())
            return "size";
        const uint8_t* last = blocks_.empty() ? nullptr : blocks_.back()->data + blocks_.back()->size;
        if (table_.LastEnd() != last)
            return "last end";
        const uint32_t n = table_.Size();
        for (int q = 0; q < 8 && n > 0; ++q) {
            const uint32_t k = Pick(n);
            PtrRec* want = blocks_[k].get();
            if (table_.At(k) != want)
                return "at " + std::to_string(k);
            if (table_.IndexOf(want) != k)
                return "index of " + std::to_string(k);
            if (table_.Find(want->data) != want || table_.Find(want->data + 1) != nullptr)
                return "find " + std::to_string(k);
        }
        for (int q = 0; q < (gaps ? 5 : 0); ++q) {
            // The first query from the start, as the manager asks most often.
            const uint32_t from = q == 0 ? 0 : Pick(n + 2);
            const uint64_t s = Pick(4) == 0 ? Pick(cell_ / 8 * 500) : Pick(cell_ / 8 * 25);
            const uint32_t want = FirstGap(from, s);
            if (table_.FirstGap(from, s, Base()) != want)
                return "first gap from " + std::to_string(from) + " of " + std::to_string(s);
            // Without the position: the same gap and cursor, the position from the cursor.
            uint8_t *gapStart = nullptr, *gapEnd = nullptr;
            LiveTable::Cursor next;
            const uint32_t k = table_.FirstGap(from, s, Base(), &gapStart, &gapEnd, &next, false);
            if ((k == LiveTable::kNone) != (want == LiveTable::kNone))
                return "first gap without position from " + std::to_string(from) + " of " + std::to_string(s);
            if (want != LiveTable::kNone &&
                (table_.PositionOf(next) != want || next.Get() != blocks_[want].get() ||
                 gapEnd != blocks_[want]->data ||
                 gapStart != (want == 0 ? Base() : blocks_[want - 1]->data + blocks_[want - 1]->size)))
                return "gap without position from " + std::to_string(from) + " of " + std::to_string(s);
        }
        if (table_.At(n) != nullptr)
            return "at the end";
        PtrRec other;
        other.data = n ? blocks_.front()->data : Base();
        if (table_.IndexOf(&other) != LiveTable::kNone)
            return "index of a record that is not the entry";
        other.data = nullptr;
        if (full) {
            auto it = blocks_.begin();
            for (LiveTable::Cursor c = table_.Begin(); c.Valid(); c.Next(), ++it) {
                if (it == blocks_.end() || c.Get() != it->get() || c.Start() != (*it)->data ||
                    c.End() != (*it)->data + (*it)->size)
                    return "walk";
            }
            if (it != blocks_.end())
                return "walk too short";
        }
        return {};
    }

    LiveTable table_;

private:
    // 8 to cell_ bytes.
    uint32_t BlockSize() { return 8 * (1 + Pick(cell_ / 8)); }

    std::mt19937 rng_;
    const uint32_t cell_;
    const uint32_t cells_;
    const uint64_t spaceSize_;
    uint8_t* const space_;
    intptr_t shift_ = 0;
    // Sorted by address.
    std::vector<std::unique_ptr<PtrRec>> blocks_;
    // The block [at, at + size) overlaps none before or at `it`.
    bool Fits(std::vector<std::unique_ptr<PtrRec>>::iterator it, const uint8_t* at, uint32_t size)
    {
        if (it != blocks_.end() && (*it)->data < at + size)
            return false;
        if (it != blocks_.begin() && (*(it - 1))->data + (*(it - 1))->size > at)
            return false;
        return true;
    }
    std::vector<std::unique_ptr<PtrRec>>::iterator LowerBound(const uint8_t* at)
    {
        return std::lower_bound(blocks_.begin(), blocks_.end(), at,
                                [](const std::unique_ptr<PtrRec>& r, const uint8_t* a) { return r->data < a; });
    }
};

// Grows, shrinks, grows and shrinks again (a quarter of the steps each), with
// every answer of the table compared to the model's; the full check every
// `fullEvery` steps. At the end the table is emptied.
void Walk(Model& m, int steps, int fullEvery)
{
    for (int step = 0; step < steps; ++step) {
        const int phase = (step / (steps / 4)) % 2;
        const uint32_t op = m.Pick(100);
        if (op < (phase == 0 ? 60u : 15u))
            m.Insert();
        else if (op < (phase == 0 ? 70u : 20u))
            m.InsertIntoGap();
        else if (op < 88)
            m.Erase();
        else if (op < 99)
            m.Resize();
        else
            m.Shift();
        ASSERT_EQ(m.Check(step % fullEvery == 0, step % 16 == 0), "") << "step " << step;
    }
    while (m.table_.Size() > 0)
        m.Erase();
    ASSERT_EQ(m.Check(true, true), "");
}

// Grows to thousands of entries, shrinks to nothing and grows again, so that
// regions fill, empty and fill again under several levels.
TEST(LiveTable, AgreesWithAnOrderedModel)
{
    Model m(1);
    Walk(m, 32'000, 100);
}

// The same walk with blocks of one cell of 8 bytes, packed hundreds to a
// region, and with blocks of up to 64 KiB over 1 GiB, where gaps span many
// empty regions and the table grows its region arrays up and down.
TEST(LiveTable, AgreesWithAnOrderedModelFromPackedToSparse)
{
    struct Layout {
        uint32_t cell;
        uint32_t cells;
        int steps;
    };
    for (const Layout& layout : {Layout{8, 6'000, 24'000}, Layout{64 * 1024, 16'384, 8'000}}) {
        SCOPED_TRACE(layout.cell);
        Model m(2, layout.cell, layout.cells);
        Walk(m, layout.steps, 200);
    }
}

// A record whose hint names a slot of a table that is gone (or of another one)
// is not taken for an entry, and nothing is read outside this table.
TEST(LiveTable, HintsFromAnotherTableAreRefused)
{
    std::vector<uint8_t> space(4096);
    PtrRec stray;
    {
        LiveTable gone;
        stray.data = space.data() + 64;
        stray.size = 8;
        gone.Insert(&stray);
    }
    LiveTable t;
    PtrRec here;
    here.data = space.data() + 64;
    here.size = 8;
    t.Insert(&here);
    EXPECT_EQ(t.IndexOf(&stray), LiveTable::kNone);
    EXPECT_EQ(t.Erase(&stray), LiveTable::kNone);
    EXPECT_FALSE(t.CursorOf(&stray).Valid());
    EXPECT_EQ(t.IndexOf(&here), 0u);
    EXPECT_EQ(t.CheckStructure(), "");
    stray.liveSlot = 1000;  // no such slot
    EXPECT_EQ(t.IndexOf(&stray), LiveTable::kNone);
    stray.data = here.data = nullptr;
}

// Blocks packed without gaps but one: wherever that gap lies (inside a region,
// before a region's first block, before the first block of a group of regions
// at any level), a search from the start finds it, and one byte more finds
// nothing.
TEST(LiveTable, TheOnlyGapIsFoundWhereverItLies)
{
    constexpr uint32_t kBlocks = 3000;  // 94 regions under two levels
    constexpr uint32_t kSize = 64;
    std::vector<uint8_t> space((kBlocks + 1) * kSize);
    std::vector<PtrRec> recs(kBlocks);
    LiveTable t;
    t.SetOrigin(space.data());
    for (uint32_t k = 0; k < kBlocks; ++k) {
        recs[k].data = space.data() + kSize * (k + 1);  // the first gap would be before block 0
        recs[k].size = kSize;
        t.Insert(&recs[k]);
    }
    const uint8_t* base = space.data() + kSize;
    for (uint32_t k = 0; k + 1 < kBlocks; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(t.Erase(&recs[k]), LiveTable::kNone);
        uint8_t *gapStart = nullptr, *gapEnd = nullptr;
        LiveTable::Cursor next;
        const uint32_t found = t.FirstGap(0, kSize, base, &gapStart, &gapEnd, &next, false);
        ASSERT_NE(found, LiveTable::kNone);
        EXPECT_EQ(gapStart, recs[k].data);
        EXPECT_EQ(gapEnd, recs[k + 1].data);
        EXPECT_EQ(next.Get(), &recs[k + 1]);
        EXPECT_EQ(t.FirstGap(0, kSize, base), k);
        EXPECT_EQ(t.FirstGap(0, kSize + 1, base, &gapStart, &gapEnd, &next, false), LiveTable::kNone);
        EXPECT_EQ(t.FirstGap(0, kSize + 1, base), LiveTable::kNone);
        t.Insert(&recs[k]);
    }
    EXPECT_EQ(t.CheckStructure(), "");
    for (PtrRec& r : recs)
        r.data = nullptr;
}

TEST(LiveTable, AnEmptyTableAnswersPlainly)
{
    LiveTable t;
    PtrRec r;
    uint8_t byte = 0;
    r.data = &byte;
    EXPECT_EQ(t.Size(), 0u);
    EXPECT_EQ(t.At(0), nullptr);
    EXPECT_EQ(t.Find(&byte), nullptr);
    EXPECT_EQ(t.IndexOf(&r), LiveTable::kNone);
    EXPECT_EQ(t.Erase(&r), LiveTable::kNone);
    EXPECT_EQ(t.LastEnd(), nullptr);
    EXPECT_EQ(t.FirstGap(0, 0, &byte), LiveTable::kNone);
    EXPECT_FALSE(t.Begin().Valid());
    r.data = nullptr;
}

}  // namespace
