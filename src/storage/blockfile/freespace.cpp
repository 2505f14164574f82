#include "storage/blockfile/freespace.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "storage/blockfile/allocation.h"
#include "storage/blockfile/blockio.h"
#include "storage/blockfile/fileimage.h"

namespace {

// One table's listed free blocks: the indexes listed under each length, the
// length each index is listed with (0: not listed) and the indexes to look at
// again.
struct Index {
    const BDatei* table = nullptr;
    uint32_t fileName = 0;
    size_t slot = 0;
    std::map<uint32_t, std::set<uint32_t>> byLength;
    std::vector<uint32_t> length;
    std::vector<uint32_t> dirty;
};

std::vector<std::unique_ptr<Index>>& Indexes()
{
    static std::vector<std::unique_ptr<Index>> all;
    return all;
}

Index* Find(const BDatei& t)
{
    for (const auto& x : Indexes())
        if (x->table == &t)
            return x.get();
    return nullptr;
}

// The free block listed at entry i as the walk accepts it: the entry is freed,
// its header passes the checks, is free and names i + 1.
bool Listed(BDatei& t, uint32_t i, Block& b, const CallCodeRec& ctx)
{
    if (i >= t.m_BATAnzNew || !t.bat[i].IsFreed())
        return false;
    return storage::PeekBlock(t, b, t.bat[i].Offset(), ctx) && b.IsFree() && b.TextNr() == i + 1;
}

void Unlist(Index& x, uint32_t i)
{
    if (i >= x.length.size() || x.length[i] == 0)
        return;
    const auto it = x.byLength.find(x.length[i]);
    if (it != x.byLength.end()) {
        it->second.erase(i);
        if (it->second.empty())
            x.byLength.erase(it);
    }
    x.length[i] = 0;
}

// Lists entry i as it is now; a listing that stands as it was is left alone.
void Look(Index& x, BDatei& t, uint32_t i, const CallCodeRec& ctx)
{
    Block b;
    const uint32_t now = Listed(t, i, b, ctx) ? b.Kette() : 0;
    if (now != 0 && i < x.length.size() && x.length[i] == now)
        return;
    Unlist(x, i);
    if (now == 0)
        return;
    if (i >= x.length.size())
        x.length.resize(std::max<size_t>(i + 1, t.m_BATAnzNew), 0);
    x.length[i] = now;
    x.byLength[now].insert(i);
}

Index& Current(BDatei& t, const CallCodeRec& ctx)
{
    Index* x = Find(t);
    const size_t slot = storage::ClientSlot(ctx);
    if (x && (x->fileName != t.file.fileName || x->slot != slot)) {
        storage::FreeSpaceForget(t);
        x = nullptr;
    }
    if (!x) {
        Indexes().push_back(std::make_unique<Index>());
        x = Indexes().back().get();
        x->table = &t;
        x->fileName = t.file.fileName;
        x->slot = slot;
        x->length.assign(t.m_BATAnzNew, 0);
        if (t.m_BATFreedNew > 0)
            for (uint32_t i = 0; i < t.m_BATAnzNew; ++i)
                if (t.bat[i].IsFreed())
                    Look(*x, t, i, ctx);
        return *x;
    }
    // An entry is marked as often as its header and entry are written; one look
    // at each is enough, as a look depends on the entry alone.
    std::vector<uint32_t> dirty;
    dirty.swap(x->dirty);
    std::sort(dirty.begin(), dirty.end());
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
    for (uint32_t i : dirty)
        Look(*x, t, i, ctx);
    return *x;
}

// The lowest index at or above lo listed under one length (the set's end for none).
std::set<uint32_t>::const_iterator FromLo(const std::set<uint32_t>& indexes, uint32_t lo)
{
    const auto first = indexes.begin();
    return *first >= lo ? first : indexes.lower_bound(lo);
}

// The walk's choice among the listed lengths: false for none.
bool Choose(const Index& x, uint32_t lo, uint32_t hi, uint32_t need, uint32_t slack, uint32_t& length, uint32_t& index)
{
    const uint64_t tight = uint64_t(need) + std::min(slack, storage::kInitialWaste);
    const uint64_t loose = uint64_t(need) + storage::kInitialWaste;
    // Blocks that waste less than the slack: the lowest index of all of them.
    index = hi;
    auto it = x.byLength.lower_bound(need);
    for (; it != x.byLength.end() && it->first < tight; ++it) {
        const auto i = FromLo(it->second, lo);
        if (i != it->second.end() && *i < index) {
            index = *i;
            length = it->first;
        }
    }
    if (index < hi)
        return true;
    // Else the shortest that fits, the lowest index of that length.
    for (; it != x.byLength.end() && it->first < loose; ++it) {
        const auto i = FromLo(it->second, lo);
        if (i != it->second.end() && *i < hi) {
            index = *i;
            length = it->first;
            return true;
        }
    }
    return false;
}

}  // namespace

bool storage::FindFreeBlock(BDatei& t, uint32_t lo, uint32_t hi, uint32_t need, uint32_t slack, FreeBlock& out,
                            const CallCodeRec& ctx)
{
    if (t.m_BATFreedNew == 0) {
        storage::FreeSpaceForget(t);  // nothing listed: the index starts again empty
        return false;
    }
    if (hi <= lo)
        return false;
    Index& x = Current(t, ctx);
    for (;;) {
        uint32_t length = 0, i = 0;
        if (!Choose(x, lo, hi, need, slack, length, i))
            return false;
        Block b;
        if (Listed(t, i, b, ctx) && b.Kette() == length) {
            out = {t.bat[i].Offset(), b.Kette(), b.KettZ(), i + 1};
            return true;
        }
        Look(x, t, i, ctx);  // a change the marks missed: list it as it is now and choose again
    }
}

bool storage::WalkFreeBlocks(BDatei& t, uint32_t lo, uint32_t hi, uint32_t need, uint32_t slack, FreeBlock& out,
                             const CallCodeRec& ctx)
{
    uint32_t best = storage::kInitialWaste;
    bool chosen = false;
    for (uint32_t i = lo; i < hi && t.m_BATFreedNew > 0; ++i) {
        Block b;
        if (!Listed(t, i, b, ctx))
            continue;  // a stale listing is passed over
        const uint32_t length = b.Kette();
        if (length >= need && length - need < best) {
            best = length - need;
            chosen = true;
            out = {t.bat[i].Offset(), length, b.KettZ(), i + 1};
            if (best < slack)
                break;
        }
    }
    return chosen;
}

void storage::FreeSpaceEntryChanged(const BDatei& t, uint32_t index)
{
    if (Index* x = Find(t))
        x->dirty.push_back(index);
}

void storage::FreeSpaceHeaderChanged(const BDatei& t, const uint8_t* header16)
{
    Index* x = Find(t);
    if (!x)
        return;
    Block b;
    std::memcpy(b.bytes, header16, Block::kSize);
    if (b.IsFree() && b.TextNr() >= 1)
        x->dirty.push_back(b.TextNr() - 1);
}

void storage::FreeSpaceForget(const BDatei& t)
{
    auto& all = Indexes();
    all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& x) { return x->table == &t; }), all.end());
}

void storage::ResetFreeSpace() { Indexes().clear(); }
