// A small arena of its own for each memory-manager test, and a check of every
// invariant of the manager's tables.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/memory/memmanager.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"
#include "support/testmessages.h"

namespace memtest {

// An arena that cannot grow: `bytes` reserved and committed at once.
inline base::MemLimits FixedArena(uint64_t bytes)
{
    // FixedArena sets the reservation, the first commit and the minimum size all to `bytes`, so
    // the whole reservation is committed from the start and a growth step never has room to act.
    base::MemLimits l;
    l.reserved = bytes;
    l.defaultFirstCommit = bytes;
    l.minSize = bytes;
    l.reserveStep = 4096;
    l.commitStep = 4096;
    return l;
}

// An arena of `reserved` bytes whose commit starts at `first` and grows in `step`.
inline base::MemLimits GrowingArena(uint64_t reserved, uint64_t first, uint64_t step)
{
    base::MemLimits l;
    l.reserved = reserved;
    l.defaultFirstCommit = first;
    l.minSize = first;
    l.reserveStep = step;
    l.commitStep = step;
    return l;
}

// Every helper and test uses this one call code, which is why expected box texts contain
// "Call=12345->...".
inline CallCodeRec Ctx() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(12345)); }

// Allocates through the memory manager under the test call code.
inline bool Alloc(PtrRec& r, uint32_t size, int mode = 0, base::OwnerVar owner = {})
{
    // The context is a local so that its address stays valid for the whole call; an empty OwnerVar
    // means no owner variable is kept up to date.
    CallCodeRec ctx = Ctx();
    return base::TheMemManager().Alloc(&r, size, mode, &ctx, "test", owner);
}

// Whether all n bytes at p are v.
inline bool AllBytes(const uint8_t* p, uint32_t n, uint8_t v)
{
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != v)
            return false;
    return true;
}

// Every structural invariant; returns the first violation, empty when none.
inline std::string CheckInvariants(const CMemManager& mm)
{
    // The live table is walked in index order, and each block must start at or after the end of
    // the one before it (prevEnd starts at the base), so index order equals address order with no
    // overlap.
    if (std::string fault = mm.CheckLiveTable(); !fault.empty())
        return "live table: " + fault;
    uint64_t occupied = 0, flushableBytes = 0;
    uint32_t flushableCount = 0;
    const uint8_t* prevEnd = mm.Base();
    for (uint32_t k = 0; k < mm.LiveCount(); ++k) {
        const PtrRec* r = mm.LiveAt(k);
        const std::string at = " at live " + std::to_string(k);
        if (r->self != r)
            return "self pointer" + at;
        if (mm.IndexOf(r) != k)
            return "table index" + at;
        if (r->data < prevEnd)
            return "not in address order / overlap" + at;
        // Below the gap hint the blocks must be packed edge to edge; a gap there would be missed
        // by a search that starts at the hint.
        if (k < mm.GapHint() && r->data != prevEnd)
            return "gap before the gap hint" + at;
        if (r->size == 0 || r->size % 8 != 0 || reinterpret_cast<uintptr_t>(r->data) % 8 != 0)
            return "size or alignment" + at;
        if (r->flags & base::kPtrFlushed)
            return "flushed record in the live table" + at;
        // An owner variable, when set, must always hold the block's current address, including
        // after a move.
        if (r->owner && r->owner.Value() != r->data)
            return "owner variable" + at;
        occupied += r->size;
        if (r->flags & base::kPtrFlushable) {
            flushableCount++;
            flushableBytes += r->size;
        }
        prevEnd = r->data + r->size;
    }
    // After the loop, prevEnd is the end of the highest block, so Used() is that end's offset from
    // the base and must not pass the commit.
    if (prevEnd > mm.Base() + mm.Committed())
        return "block beyond the commit";
    if (mm.Used() != static_cast<uint64_t>(prevEnd - mm.Base()))
        return "used bytes " + std::to_string(mm.Used());
    if (mm.Occupied() != occupied)
        return "occupied bytes";
    if (mm.FlushableCount() != flushableCount || mm.FlushableBytes() != flushableBytes)
        return "flushable counters";
    // The flushed table may hold empty slots in the middle but not at its end, and its page-file
    // ranges must rise without overlap; the last range's end is the page-file size.
    uint64_t runEnd = 0, flushedBytes = 0;
    for (uint32_t k = 0; k < mm.FlushedCount(); ++k) {
        const PtrRec* r = mm.FlushedAt(k);
        if (!r) {
            if (k + 1 == mm.FlushedCount())
                return "flushed table ends in an empty slot";
            continue;
        }
        if (r->tableIndex != k || !(r->flags & base::kPtrFlushed) || r->data)
            return "flushed record " + std::to_string(k);
        if (r->posKey < runEnd)
            return "page-file ranges overlap at " + std::to_string(k);
        if (r->owner && r->owner.Value() != nullptr)
            return "owner variable of a flushed block";
        runEnd = r->posKey + r->size;
        flushedBytes += r->size;
    }
    if (mm.PageFileSize() != runEnd)
        return "page-file size";
    if (mm.FlushedBytes() != flushedBytes)
        return "flushed bytes";
    return {};
}

class MemFixture : public ::testing::Test {
protected:
    // Each test gets its own temporary page-file folder, passed with a trailing slash; dir_ is
    // declared before mm_, so the folder is destroyed only after the manager.
    explicit MemFixture(const base::MemLimits& limits = FixedArena(64 * 1024)) : mm_(limits)
    {
        mm_->SetPageFileFolder((dir_.str() + "/").c_str());
    }
    // The destructor runs after any TearDown, so every test must leave the tables consistent once
    // its blocks are freed.
    ~MemFixture() override { EXPECT_EQ(CheckInvariants(mm_.get()), ""); }

    kvtest::TempDir dir_;
    base::ScopedMemManager mm_;
};

}  // namespace memtest
