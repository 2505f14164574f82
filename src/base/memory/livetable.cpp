#include "base/memory/livetable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/memory/memmanager.h"

namespace base {

namespace {
constexpr uint32_t kCap = 64;      // children of an inner node
constexpr uint32_t kLeafCap = 32;  // entries of a leaf: fewer to shift and scan
// A node below a quarter of its capacity is merged with a neighbour when both
// then fill at most three quarters.
constexpr uint32_t MergeBelow(bool leaf) { return (leaf ? kLeafCap : kCap) / 4; }
constexpr uint32_t MergeUpTo(bool leaf) { return (leaf ? kLeafCap : kCap) * 3 / 4; }

}  // namespace

// What a parent keeps of each child: its number of blocks, the start of the first,
// the end of the last and the largest gap between two of them.
struct LiveTable::Agg {
    uint32_t count;
    uintptr_t first;
    uintptr_t last;
    uint64_t gap;
    bool operator==(const Agg&) const = default;
};
using Agg = LiveTable::Agg;

struct LiveTable::Node {
    Inner* parent = nullptr;
    uint32_t slot = 0;  // position in the parent
    uint32_t n = 0;
    bool leaf = true;
};

struct alignas(64) LiveTable::Leaf : Node {
    Leaf* prev = nullptr;
    Leaf* next = nullptr;
    uint32_t id = 0;       // its place in the table's list of leaves
    uintptr_t origin = 0;  // the table's origin, from which the offsets count
    // A block's start, end and record side by side, four to a cache line:
    // finding a block and reading its neighbour's end touches one or two lines,
    // and an insert or removal shifts 16 bytes per entry after it.
    struct alignas(16) Entry {
        uint32_t start;  // offsets from the origin
        uint32_t end;
        PtrRec* rec;
    };
    Entry e[kLeafCap];

    uintptr_t Start(uint32_t i) const { return origin + e[i].start; }
    uintptr_t End(uint32_t i) const { return origin + e[i].end; }
    // The gap between the entries i - 1 and i (0 < i < n).
    uint32_t GapBefore(uint32_t i) const { return e[i].start - e[i - 1].end; }
#if defined(__SSE2__)
    // The gaps before the entries i to i + 3 (0 < i, i + 3 < n), 32-bit lanes
    // with the sign bit flipped, so that signed compares order them unsigned.
    __m128i GapsBefore4(uint32_t i) const
    {
        const __m128i* p = reinterpret_cast<const __m128i*>(e + i);
        const __m128i lo = _mm_unpacklo_epi32(_mm_load_si128(p), _mm_load_si128(p + 1));      // s0 s1 e0 e1
        const __m128i hi = _mm_unpacklo_epi32(_mm_load_si128(p + 2), _mm_load_si128(p + 3));  // s2 s3 e2 e3
        const __m128i ends = _mm_unpackhi_epi64(lo, hi);
        const __m128i before = _mm_or_si128(_mm_slli_si128(ends, 4), _mm_cvtsi32_si128(static_cast<int>(e[i - 1].end)));
        const __m128i gaps = _mm_sub_epi32(_mm_unpacklo_epi64(lo, hi), before);
        return _mm_xor_si128(gaps, _mm_set1_epi32(INT32_MIN));
    }
#endif
    // The largest gap between two entries.
    uint32_t MaxGap() const
    {
        uint32_t gap = 0;
        uint32_t i = 1;
#if defined(__SSE2__)
        if (n >= 5) {
            __m128i best = _mm_set1_epi32(INT32_MIN);  // 0, flipped
            for (; i + 4 <= n; i += 4) {
                const __m128i g = GapsBefore4(i);
                const __m128i more = _mm_cmpgt_epi32(g, best);
                best = _mm_or_si128(_mm_and_si128(more, g), _mm_andnot_si128(more, best));
            }
            alignas(16) uint32_t v[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(v), _mm_xor_si128(best, _mm_set1_epi32(INT32_MIN)));
            gap = std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
        }
#endif
        for (; i < n; ++i)
            gap = std::max(gap, GapBefore(i));
        return gap;
    }
    // The first slot i >= from (from > 0) whose gap before it is at least s; n
    // when there is none.
    uint32_t FirstGapFrom(uint32_t from, uint64_t s) const
    {
        if (s > UINT32_MAX)
            return n;
        uint32_t i = from;
#if defined(__SSE2__)
        if (s > 0) {
            // gap >= s as gap > s - 1, both flipped
            const __m128i below = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(s) - 1) ^ 0x8000'0000u));
            for (; i + 4 <= n; i += 4) {
                const int hit = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(GapsBefore4(i), below)));
                if (hit)
                    return i + static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(hit)));
            }
        }
#endif
        for (; i < n; ++i)
            if (GapBefore(i) >= s)
                return i;
        return n;
    }
    Agg Aggregate() const { return {n, Start(0), End(n - 1), MaxGap()}; }
    // The slot of the block starting at addr, or of the first one above it.
    uint32_t LowerBound(uintptr_t addr) const
    {
        if (addr < origin)
            return 0;
        if (addr - origin > UINT32_MAX)
            return n;
        const uint32_t off = static_cast<uint32_t>(addr - origin);
        return static_cast<uint32_t>(
            std::lower_bound(e, e + n, off, [](const Entry& x, uint32_t a) { return x.start < a; }) - e);
    }
};

struct alignas(64) LiveTable::Inner : Node {
    // The largest room of each group of kGroup children (the rooms are below),
    // so that the node's largest gap is read from a few numbers, and a gap
    // search passes over a group without reading its rooms. In the node's first
    // cache line, with the counts and links that every visit reads.
    static constexpr uint32_t kGroup = 16;
    uint32_t groupMax[kCap / kGroup] = {};
    Node* kid[kCap];
    // Each child's block count, first start, last end and largest gap side by
    // side: a change of one child reads and writes one place (the rooms are
    // apart, for the gap searches that read them in a row).
    struct Span {
        uintptr_t first;
        uintptr_t last;
        uint32_t gap;  // 32-bit: the arena, and so every gap, stays below 4 GiB
        uint32_t cnt;
    };
    Span span[kCap];
    // The largest gap that child i holds or follows: its own largest and the one
    // between the child before it and its first block (room[0] = span[0].gap). A gap
    // search reads one number per child; the node's largest gap is their maximum.
    // (32-bit: the arena, and so every gap, stays below 4 GiB.) The places from n
    // on hold 0.
    uint32_t room[kCap] = {};

    Inner() { leaf = false; }
    Agg Aggregate() const
    {
        uint32_t c = 0;
        for (uint32_t i = 0; i < n; ++i)
            c += span[i].cnt;
        return {c, span[0].first, span[n - 1].last, Gap()};
    }
    // Sets child i's sums and, where an input of theirs changed, the room of it
    // and of the child after it (the latter only within n: after moving
    // children about, FixRooms).
    void Set(uint32_t i, const Agg& a)
    {
        const bool ownRoom = span[i].gap != a.gap || span[i].first != a.first;
        const bool nextRoom = span[i].last != a.last;
        span[i].cnt = a.count;
        span[i].first = a.first;
        span[i].last = a.last;
        span[i].gap = static_cast<uint32_t>(a.gap);
        if (ownRoom)
            FixRoom(i);
        if (nextRoom && i + 1 < n)
            FixRoom(i + 1);
    }
    uint32_t RoomOf(uint32_t i) const
    {
        if (i == 0)
            return span[0].gap;
        return static_cast<uint32_t>(std::max<uint64_t>(span[i].gap, span[i].first - span[i - 1].last));
    }
    void FixRoom(uint32_t i)
    {
        const uint32_t was = room[i];
        const uint32_t now = RoomOf(i);
        if (now == was)
            return;
        room[i] = now;
        uint32_t& g = groupMax[i / kGroup];
        if (now >= g)
            g = now;
        else if (was == g)
            g = GroupScan(i / kGroup);
    }
    // Every child's room, 0 from n on, and the groups' largest.
    void FixRooms()
    {
        for (uint32_t i = 0; i < n; ++i)
            room[i] = RoomOf(i);
        for (uint32_t i = n; i < kCap; ++i)
            room[i] = 0;
        for (uint32_t q = 0; q < kCap / kGroup; ++q)
            groupMax[q] = GroupScan(q);
    }
    // The largest room of group q, from the rooms.
    uint32_t GroupScan(uint32_t q) const
    {
        const uint32_t* r = room + q * kGroup;
#if defined(__SSE2__)
        // Sign bits flipped, so that signed compares order them unsigned.
        const __m128i flip = _mm_set1_epi32(INT32_MIN);
        auto load = [&](uint32_t k) {
            return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + k)), flip);
        };
        auto max = [](__m128i a, __m128i b) {
            const __m128i more = _mm_cmpgt_epi32(a, b);
            return _mm_or_si128(_mm_and_si128(more, a), _mm_andnot_si128(more, b));
        };
        static_assert(kGroup == 16);
        __m128i m = max(max(load(0), load(4)), max(load(8), load(12)));
        m = max(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
        m = max(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(m)) ^ 0x8000'0000u;
#else
        uint32_t g = 0;
        for (uint32_t k = 0; k < kGroup; ++k)
            g = std::max(g, r[k]);
        return g;
#endif
    }
    Agg Get(uint32_t i) const { return {span[i].cnt, span[i].first, span[i].last, span[i].gap}; }
    // The child whose range holds addr (the last one starting at or below it);
    // the entries of the children before it are added to *before (when given).
    uint32_t ChildFor(uintptr_t addr, uint32_t* before) const
    {
        const uint32_t up = static_cast<uint32_t>(
            std::upper_bound(span + 1, span + n, addr, [](uintptr_t a, const Span& c) { return a < c.first; }) - span);
        const uint32_t i = up - 1;
        if (before) {
            uint32_t b = 0;
            for (uint32_t k = 0; k < i; ++k)
                b += span[k].cnt;
            *before += b;
        }
        return i;
    }
    // The largest gap inside this node's range.
    uint64_t Gap() const
    {
        static_assert(kCap / kGroup == 4);
        return std::max(std::max(groupMax[0], groupMax[1]), std::max(groupMax[2], groupMax[3]));
    }
    // The first child i >= from whose room is at least s; n when there is none.
    // Groups whose largest room is below s are passed over whole.
    uint32_t FirstRoom(uint32_t from, uint64_t s) const
    {
        if (s > UINT32_MAX)
            return n;
        if (s == 0)
            return std::min(from, n);
        uint32_t i = from;
        while (i < n) {
            const uint32_t q = i / kGroup;
            const uint32_t end = std::min((q + 1) * kGroup, n);
            if (groupMax[q] >= s) {
#if defined(__SSE2__)
                // room >= s as room > s - 1, both flipped
                const __m128i flip = _mm_set1_epi32(INT32_MIN);
                const __m128i below = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(s) - 1) ^ 0x8000'0000u));
                for (; i + 4 <= end; i += 4) {
                    const __m128i r = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(room + i)), flip);
                    const int hit = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(r, below)));
                    if (hit)
                        return i + static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(hit)));
                }
#endif
                for (; i < end; ++i)
                    if (room[i] >= s)
                        return i;
            }
            i = (q + 1) * kGroup;
        }
        return n;
    }
};

namespace {
// Asks for the lines of the sums that the parent of a leaf keeps of it, which a
// change of the leaf reads next: they load while the leaf's own work runs.
void PrefetchSums(const LiveTable::Leaf* l)
{
    if (const LiveTable::Inner* p = l->parent) {
        __builtin_prefetch(p->span + l->slot, 1);
        __builtin_prefetch(p->room + l->slot, 1);
    }
}

Agg AggregateOf(const void* node, bool leaf)
{
    return leaf ? static_cast<const LiveTable::Leaf*>(node)->Aggregate()
                : static_cast<const LiveTable::Inner*>(node)->Aggregate();
}
}  // namespace

LiveTable::Leaf* LiveTable::LeafAt(uint32_t id) const { return chunks_[id / kLeavesPerChunk] + id % kLeavesPerChunk; }

LiveTable::LiveTable() = default;

LiveTable::~LiveTable() { Clear(); }

void LiveTable::FreeNode(Node* node)
{
    if (!node->leaf) {
        delete static_cast<Inner*>(node);
        return;
    }
    Leaf* l = static_cast<Leaf*>(node);
    l->n = 0;
    l->parent = nullptr;
    l->prev = l->next = nullptr;
    spareLeaves_.push_back(l);
}

LiveTable::Leaf* LiveTable::NewLeaf()
{
    if (!spareLeaves_.empty()) {
        Leaf* l = spareLeaves_.back();
        spareLeaves_.pop_back();
        return l;
    }
    if (leafCount_ % kLeavesPerChunk == 0)
        chunks_.push_back(new Leaf[kLeavesPerChunk]);
    Leaf* l = LeafAt(leafCount_);
    l->id = leafCount_++;
    l->origin = origin_;
    return l;
}

void LiveTable::UseOrigin(uintptr_t origin)
{
    origin_ = origin;
    originSet_ = true;
    for (uint32_t id = 0; id < leafCount_; ++id)
        LeafAt(id)->origin = origin;
}

void LiveTable::SetOrigin(const uint8_t* origin)
{
    // Only an empty table takes a new origin (its offsets would change).
    if (size_ == 0)
        UseOrigin(reinterpret_cast<uintptr_t>(origin));
}

LiveTable::Leaf* LiveTable::Locate(const PtrRec* rec, uint32_t* slot) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(rec->data);
    // Found elsewhere than last seen: the hints are brought up to date (they
    // are the table's own bookkeeping in the record), so that the next look in
    // the same call finds the entry at once.
    auto found = [&](const Leaf* l, uint32_t i) {
        if (i < l->n && l->Start(i) == a && l->e[i].rec == rec) {
            *slot = i;
            PtrRec* r = const_cast<PtrRec*>(rec);
            r->liveLeaf = l->id + 1;
            r->liveSlot = i;
            return true;
        }
        return false;
    };
    // The hint is a number, so a record from another table or a stale one
    // names at worst another leaf of this table, which the checks below refuse.
    const Leaf* hint = rec->liveLeaf > 0 && rec->liveLeaf <= leafCount_ ? LeafAt(rec->liveLeaf - 1) : nullptr;
    if (hint && rec->liveSlot < kLeafCap) {
        // Most often the block is still where it was last seen. The entry is read
        // before the leaf's count, so the two loads go out together.
        const Leaf::Entry& seen = hint->e[rec->liveSlot];
        if (seen.rec == rec && hint->origin + seen.start == a && rec->liveSlot < hint->n) {
            *slot = rec->liveSlot;
            return const_cast<Leaf*>(hint);
        }
    }
    if (hint && hint->n > 0) {
        // Entries shift by a few places at most between two looks: walk from
        // where the block was last seen (a few neighbours in one cache line).
        uint32_t i = rec->liveSlot < hint->n ? rec->liveSlot : hint->n - 1;
        for (int steps = 0; steps < 8; ++steps) {
            if (hint->Start(i) == a)
                break;
            if (hint->Start(i) < a) {
                if (i + 1 >= hint->n || hint->Start(i + 1) > a)
                    break;
                ++i;
            } else {
                if (i == 0 || hint->Start(i - 1) < a)
                    break;
                --i;
            }
        }
        if (hint->Start(i) != a)
            i = hint->LowerBound(a);
        if (found(hint, i))
            return const_cast<Leaf*>(hint);
    }
    uint32_t before = 0;
    const Leaf* l = FindLeaf(a, &before);
    return l && found(l, l->LowerBound(a)) ? const_cast<Leaf*>(l) : nullptr;
}

uint32_t LiveTable::Position(const Leaf* leaf, uint32_t slot)
{
    uint32_t pos = slot;
    for (const Node* node = leaf; node->parent; node = node->parent) {
        const Inner* p = node->parent;
        for (uint32_t k = 0; k < node->slot; ++k)
            pos += p->span[k].cnt;
    }
    return pos;
}

void LiveTable::Clear()
{
    // Depth-first, children before their parent.
    struct Free {
        // Inner nodes; the leaves all go with their chunks.
        static void Run(Node* node)
        {
            if (node->leaf)
                return;
            Inner* in = static_cast<Inner*>(node);
            for (uint32_t i = 0; i < in->n; ++i)
                Run(in->kid[i]);
            delete in;
        }
    };
    if (root_)
        Free::Run(root_);
    root_ = nullptr;
    size_ = 0;
    for (Leaf* chunk : chunks_)
        delete[] chunk;
    chunks_.clear();
    leafCount_ = 0;
    spareLeaves_.clear();
    originSet_ = false;
}

void LiveTable::UpdateUp(Node* node, const Agg* given)
{
    // The node itself is summed up in full unless given; each node above is
    // updated from the change of the one child that changed: its count, its
    // ends, and its largest gap, which is summed up again only when the old
    // largest one may be gone. What a level reads of its parent's sums is the
    // next level's old value, so each sum is read once.
    Inner* p = node->parent;
    if (!p)
        return;
    Agg fresh = given ? *given : AggregateOf(node, node->leaf);
    uint32_t s = node->slot;
    Agg old = p->Get(s);
    for (;;) {
        if (old.first == fresh.first && old.last == fresh.last && old.gap == fresh.gap) {
            // Only the count changed (or nothing), and by the same amount all
            // the way up (the rooms depend on the ends and gaps alone).
            const uint32_t delta = fresh.count - old.count;
            if (delta != 0) {
                p->span[s].cnt += delta;
                for (Node* q = p; q->parent; q = q->parent)
                    q->parent->span[q->slot].cnt += delta;
            }
            return;
        }
        Inner* gp = p->parent;
        // The child's change touches its own room and that of the child after it.
        const bool hasAfter = s + 1 < p->n;
        const uint32_t oldRoom = p->room[s];
        const uint32_t oldAfter = hasAfter ? p->room[s + 1] : 0;
        p->Set(s, fresh);
        if (!gp)
            return;  // the root's own sum is not kept
        const uint32_t ps = p->slot;
        const Agg pOld = gp->Get(ps);
        Agg pNew = pOld;
        pNew.count = pOld.count - old.count + fresh.count;
        if (s == 0)
            pNew.first = fresh.first;
        if (!hasAfter)
            pNew.last = fresh.last;
        const uint32_t newRoom = p->room[s];
        const uint32_t newAfter = hasAfter ? p->room[s + 1] : 0;
        const bool lost = (newRoom < oldRoom && oldRoom == pOld.gap) || (newAfter < oldAfter && oldAfter == pOld.gap);
        pNew.gap = lost ? p->Gap() : std::max<uint64_t>(pOld.gap, std::max(newRoom, newAfter));
        fresh = pNew;
        old = pOld;
        s = ps;
        p = gp;
    }
}

LiveTable::Leaf* LiveTable::FindLeaf(uintptr_t addr, uint32_t* before) const
{
    Node* node = root_;
    while (node && !node->leaf) {
        const Inner* in = static_cast<const Inner*>(node);
        node = in->kid[in->ChildFor(addr, before)];
    }
    return static_cast<Leaf*>(node);
}

PtrRec* LiveTable::At(uint32_t k) const
{
    const Cursor c = At_(k);
    return c.Valid() ? c.Get() : nullptr;
}

LiveTable::Cursor LiveTable::At_(uint32_t k) const
{
    Cursor c;
    if (k >= size_)
        return c;
    const Node* node = root_;
    while (!node->leaf) {
        const Inner* in = static_cast<const Inner*>(node);
        uint32_t i = 0;
        while (k >= in->span[i].cnt) {
            k -= in->span[i].cnt;
            ++i;
        }
        node = in->kid[i];
    }
    c.leaf_ = node;
    c.slot_ = k;
    return c;
}

LiveTable::Cursor LiveTable::CursorOf(const PtrRec* rec) const
{
    Cursor c;
    uint32_t slot = 0;
    const Leaf* l = root_ ? Locate(rec, &slot) : nullptr;
    if (l) {
        c.leaf_ = l;
        c.slot_ = slot;
    }
    return c;
}

PtrRec* LiveTable::Cursor::Get() const { return static_cast<const Leaf*>(leaf_)->e[slot_].rec; }
uint8_t* LiveTable::Cursor::Start() const
{
    return reinterpret_cast<uint8_t*>(static_cast<const Leaf*>(leaf_)->Start(slot_));
}
uint8_t* LiveTable::Cursor::End() const
{
    return reinterpret_cast<uint8_t*>(static_cast<const Leaf*>(leaf_)->End(slot_));
}
void LiveTable::Cursor::Next()
{
    const Leaf* l = static_cast<const Leaf*>(leaf_);
    if (++slot_ >= l->n) {
        leaf_ = l->next;
        slot_ = 0;
    }
}

uint32_t LiveTable::PositionOf(const Cursor& c) const
{
    return c.Valid() ? Position(static_cast<const Leaf*>(c.leaf_), c.slot_) : kNone;
}

uint8_t* LiveTable::EndBefore(const Cursor& c, uint8_t* base) const
{
    const Leaf* l = static_cast<const Leaf*>(c.leaf_);
    if (!l)
        return base;
    if (c.slot_ > 0)
        return reinterpret_cast<uint8_t*>(l->End(c.slot_ - 1));
    const Leaf* p = l->prev;
    return p && p->n > 0 ? reinterpret_cast<uint8_t*>(p->End(p->n - 1)) : base;
}

PtrRec*& LiveTable::EntryRef(const Cursor& c) { return static_cast<Leaf*>(const_cast<void*>(c.leaf_))->e[c.slot_].rec; }

PtrRec* LiveTable::Find(const uint8_t* start) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(start);
    uint32_t before = 0;
    const Leaf* l = FindLeaf(a, &before);
    if (!l)
        return nullptr;
    const uint32_t i = l->LowerBound(a);
    return i < l->n && l->Start(i) == a ? l->e[i].rec : nullptr;
}

uint32_t LiveTable::IndexOf(const PtrRec* rec) const
{
    uint32_t slot = 0;
    const Leaf* l = root_ ? Locate(rec, &slot) : nullptr;
    return l ? Position(l, slot) : kNone;
}

uint8_t* LiveTable::LastEnd() const
{
    if (!root_)
        return nullptr;
    if (root_->leaf) {
        const Leaf* l = static_cast<const Leaf*>(root_);
        return reinterpret_cast<uint8_t*>(l->End(l->n - 1));
    }
    const Inner* in = static_cast<const Inner*>(root_);
    return reinterpret_cast<uint8_t*>(in->span[in->n - 1].last);
}

void LiveTable::InsertChild(Inner* parent, uint32_t at, Node* child)
{
    if (parent->n == kCap) {
        const uint32_t h = parent->n / 2;
        SplitInner(parent);
        if (at > h) {
            Inner* right = static_cast<Inner*>(parent->parent->kid[parent->slot + 1]);
            at -= h;
            parent = right;
        }
    }
    for (uint32_t i = parent->n; i > at; --i) {
        parent->kid[i] = parent->kid[i - 1];
        parent->Set(i, parent->Get(i - 1));
        parent->kid[i]->slot = i;
    }
    parent->kid[at] = child;
    parent->n++;
    child->parent = parent;
    child->slot = at;
    parent->Set(at, AggregateOf(child, child->leaf));
    parent->FixRooms();
    UpdateUp(parent);
}

void LiveTable::RemoveChild(Inner* parent, uint32_t at)
{
    for (uint32_t i = at; i + 1 < parent->n; ++i) {
        parent->kid[i] = parent->kid[i + 1];
        parent->Set(i, parent->Get(i + 1));
        parent->kid[i]->slot = i;
    }
    parent->n--;
    parent->FixRooms();
}

// Puts a new root above node and the new right half.
namespace {
template <class InnerT, class NodeT>
InnerT* NewRoot(NodeT* left, NodeT* right)
{
    auto* root = new InnerT();
    root->n = 2;
    root->kid[0] = left;
    root->kid[1] = right;
    left->parent = root;
    left->slot = 0;
    right->parent = root;
    right->slot = 1;
    root->Set(0, AggregateOf(left, left->leaf));
    root->Set(1, AggregateOf(right, right->leaf));
    root->FixRooms();
    return root;
}
}  // namespace

void LiveTable::SplitLeaf(Leaf* leaf)
{
    Leaf* right = NewLeaf();
    const uint32_t h = leaf->n / 2;
    right->n = leaf->n - h;
    std::memcpy(right->e, leaf->e + h, right->n * sizeof(Leaf::Entry));
    for (uint32_t i = 0; i < right->n; ++i) {
        right->e[i].rec->liveLeaf = right->id + 1;
        right->e[i].rec->liveSlot = i;
    }
    leaf->n = h;
    right->next = leaf->next;
    right->prev = leaf;
    if (leaf->next)
        leaf->next->prev = right;
    leaf->next = right;
    if (!leaf->parent) {
        root_ = NewRoot<Inner>(static_cast<Node*>(leaf), static_cast<Node*>(right));
        return;
    }
    InsertChild(leaf->parent, leaf->slot + 1, right);
    UpdateUp(leaf);
}

void LiveTable::SplitInner(Inner* inner)
{
    auto* right = new Inner();
    const uint32_t h = inner->n / 2;
    right->n = inner->n - h;
    for (uint32_t i = 0; i < right->n; ++i) {
        right->kid[i] = inner->kid[h + i];
        right->Set(i, inner->Get(h + i));
        right->kid[i]->parent = right;
        right->kid[i]->slot = i;
    }
    inner->n = h;
    inner->FixRooms();
    right->FixRooms();
    if (!inner->parent) {
        root_ = NewRoot<Inner>(static_cast<Node*>(inner), static_cast<Node*>(right));
        return;
    }
    InsertChild(inner->parent, inner->slot + 1, right);
    UpdateUp(inner);
}

uint32_t LiveTable::Insert(PtrRec* rec, const Cursor* next, bool position)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(rec->data);
    if (!originSet_)
        UseOrigin(a - std::min<uintptr_t>(a, uintptr_t{1} << 31));
    if (a < origin_ || a - origin_ + rec->size > UINT32_MAX)
        std::abort();  // beyond the offsets' reach: the arena is bounded below that
    if (!root_)
        root_ = NewLeaf();
    // With the cursor of the block that will follow it, the new block goes just
    // before that one, in its leaf, when the cursor still names it and the block
    // before it ends below the new one.
    Leaf* l = nullptr;
    uint32_t i = 0;
    if (next && next->Valid()) {
        Leaf* h = static_cast<Leaf*>(const_cast<void*>(next->leaf_));
        const uint32_t k = next->slot_;
        if (h->n < kLeafCap && k < h->n && h->Start(k) == next->start_ && h->Start(k) > a &&
            (k == 0 ? (!h->prev || h->prev->End(h->prev->n - 1) <= a) : h->End(k - 1) <= a)) {
            l = h;
            i = k;
        }
    }
    uint32_t before = 0;
    if (!l) {
        l = FindLeaf(a, position ? &before : nullptr);
        if (l->n == kLeafCap) {
            SplitLeaf(l);
            before = 0;
            l = FindLeaf(a, position ? &before : nullptr);
        }
        i = l->LowerBound(a);
    } else if (position) {
        before = Position(l, i) - i;
    }
    PrefetchSums(l);
    const uint32_t tail = l->n - i;
    const Leaf::Entry in{static_cast<uint32_t>(a - origin_), static_cast<uint32_t>(a - origin_ + rec->size), rec};
    // What the sums need of the entries around it is read before the shift
    // (reading just-shifted entries waits for the copy to finish).
    // The leaf's first start and last end change only when the block goes in
    // at an end; else they stay as its parent keeps them (the leaf's other
    // lines are not read).
    const bool hasBefore = i > 0;
    const bool hasAfter = i < l->n;
    const uint32_t prevEnd = hasBefore ? l->e[i - 1].end : 0;
    const uint32_t nextStart = hasAfter ? l->e[i].start : 0;
    std::memmove(l->e + i + 1, l->e + i, tail * sizeof(Leaf::Entry));
    l->e[i] = in;
    rec->liveLeaf = l->id + 1;
    rec->liveSlot = i;
    l->n++;
    size_++;
    if (l->parent) {
        // The leaf's new sums from its old ones: the gap the block went into is
        // split in two, so its largest gap changes only when that one was it.
        Agg fresh = l->parent->Get(l->slot);
        fresh.count = l->n;
        if (!hasBefore)
            fresh.first = origin_ + in.start;
        if (!hasAfter)
            fresh.last = origin_ + in.end;
        if (hasBefore && hasAfter && nextStart - prevEnd == fresh.gap) {
            fresh.gap = l->Aggregate().gap;
        } else {
            if (hasBefore)
                fresh.gap = std::max<uint64_t>(fresh.gap, in.start - prevEnd);
            if (hasAfter)
                fresh.gap = std::max<uint64_t>(fresh.gap, nextStart - in.end);
        }
        UpdateUp(l, &fresh);
    }
    return position ? before + i : 0;
}

uint32_t LiveTable::Erase(const PtrRec* rec, bool position)
{
    uint32_t i = 0;
    Leaf* l = root_ ? Locate(rec, &i) : nullptr;
    if (!l)
        return kNone;
    PrefetchSums(l);
    const uint32_t pos = position ? Position(l, i) : 0;
    // The two gaps around the block become one, larger than both; a gap at an
    // end of the leaf goes alone.
    const uint64_t before = i > 0 ? l->e[i].start - l->e[i - 1].end : 0;
    const uint64_t after = i + 1 < l->n ? l->e[i + 1].start - l->e[i].end : 0;
    const bool inside = i > 0 && i + 1 < l->n;
    // The sums' inputs are read before the shift, as in Insert; the leaf's
    // first start and last end change only when the block is at an end.
    const uint64_t joined = inside ? l->e[i + 1].start - l->e[i - 1].end : 0;
    const bool atFirst = i == 0 && l->n > 1;
    const bool atLast = i + 1 == l->n && l->n > 1;
    const uint32_t firstStart = atFirst ? l->e[1].start : 0;
    const uint32_t lastEnd = atLast ? l->e[l->n - 2].end : 0;
    const uint32_t tail = l->n - i - 1;
    std::memmove(l->e + i, l->e + i + 1, tail * sizeof(Leaf::Entry));
    l->n--;
    size_--;
    if (l->parent && l->n > 0) {
        Agg fresh = l->parent->Get(l->slot);
        fresh.count = l->n;
        if (atFirst)
            fresh.first = origin_ + firstStart;
        if (atLast)
            fresh.last = origin_ + lastEnd;
        if (inside)
            fresh.gap = std::max(fresh.gap, joined);
        else if ((i == 0 ? after : before) == fresh.gap)
            fresh.gap = l->Aggregate().gap;
        AfterErase(l, &fresh);
    } else {
        AfterErase(l);
    }
    return pos;
}

void LiveTable::AfterErase(Node* node, const Agg* fresh)
{
    Inner* p = node->parent;
    if (!p) {
        if (node->n == 0) {
            FreeNode(node);
            root_ = nullptr;
        } else if (!node->leaf && node->n == 1) {
            // A root with one child gives way to it.
            Inner* in = static_cast<Inner*>(node);
            root_ = in->kid[0];
            root_->parent = nullptr;
            root_->slot = 0;
            delete in;
        }
        return;
    }
    if (node->n == 0) {
        if (node->leaf) {
            Leaf* l = static_cast<Leaf*>(node);
            if (l->prev)
                l->prev->next = l->next;
            if (l->next)
                l->next->prev = l->prev;
        }
        RemoveChild(p, node->slot);
        FreeNode(node);
        AfterErase(p);
        return;
    }
    if (node->n < MergeBelow(node->leaf) && p->n > 1) {
        const uint32_t ls = node->slot > 0 ? node->slot - 1 : node->slot;
        Node* left = p->kid[ls];
        Node* right = p->kid[ls + 1];
        if (left->n + right->n <= MergeUpTo(left->leaf)) {
            if (left->leaf) {
                Leaf* l = static_cast<Leaf*>(left);
                Leaf* r = static_cast<Leaf*>(right);
                std::memcpy(l->e + l->n, r->e, r->n * sizeof(Leaf::Entry));
                for (uint32_t i = 0; i < r->n; ++i) {
                    r->e[i].rec->liveLeaf = l->id + 1;
                    r->e[i].rec->liveSlot = l->n + i;
                }
                l->n += r->n;
                l->next = r->next;
                if (r->next)
                    r->next->prev = l;
            } else {
                Inner* l = static_cast<Inner*>(left);
                Inner* r = static_cast<Inner*>(right);
                for (uint32_t i = 0; i < r->n; ++i) {
                    l->kid[l->n] = r->kid[i];
                    l->Set(l->n, r->Get(i));
                    l->kid[l->n]->parent = l;
                    l->kid[l->n]->slot = l->n;
                    l->n++;
                }
                l->FixRooms();
            }
            RemoveChild(p, ls + 1);
            FreeNode(right);
            p->Set(ls, AggregateOf(left, left->leaf));
            AfterErase(p);
            return;
        }
    }
    UpdateUp(node, fresh);
}

void LiveTable::Resized(const PtrRec* rec)
{
    uint32_t i = 0;
    Leaf* l = root_ ? Locate(rec, &i) : nullptr;
    if (!l)
        return;
    const uint32_t oldEnd = l->e[i].end;
    if (l->e[i].start + uint64_t{rec->size} > UINT32_MAX)
        std::abort();  // beyond the offsets' reach: the arena is bounded below that
    l->e[i].end = l->e[i].start + rec->size;
    if (!l->parent)
        return;
    Agg fresh = l->parent->Get(l->slot);
    if (i + 1 == l->n) {
        fresh.last = l->End(i);
    } else {
        const uint64_t was = l->e[i + 1].start - oldEnd;
        const uint64_t now = l->e[i + 1].start - l->e[i].end;
        fresh.gap = now < was && was == fresh.gap ? l->Aggregate().gap : std::max(fresh.gap, now);
    }
    UpdateUp(l, &fresh);
}

void LiveTable::Replace(const uint8_t* start, PtrRec* now)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(start);
    uint32_t before = 0;
    Leaf* l = FindLeaf(a, &before);
    if (!l)
        return;
    const uint32_t i = l->LowerBound(a);
    if (i < l->n && l->Start(i) == a) {
        l->e[i].rec = now;
        now->liveLeaf = l->id + 1;
        now->liveSlot = i;
    }
}

void LiveTable::Shift(intptr_t delta)
{
    // The leaves keep offsets: only their origin and the inner nodes' ends move.
    struct Walk {
        static void Run(Node* node, intptr_t d)
        {
            if (node->leaf)
                return;
            Inner* in = static_cast<Inner*>(node);
            for (uint32_t i = 0; i < in->n; ++i) {
                in->span[i].first += static_cast<uintptr_t>(d);
                in->span[i].last += static_cast<uintptr_t>(d);
                Run(in->kid[i], d);
            }
        }
    };
    if (root_)
        Walk::Run(root_, delta);
    if (originSet_)
        UseOrigin(origin_ + static_cast<uintptr_t>(delta));
}

uint32_t LiveTable::FirstGap(uint32_t from, uint64_t s, const uint8_t* base, uint8_t** gapStart, uint8_t** gapEnd,
                             Cursor* next, bool position) const
{
    struct Search {
        uint32_t from;
        uint64_t s;
        bool count;  // the entries passed over are counted (the position is asked for)
        mutable uintptr_t at = 0;
        mutable uintptr_t next = 0;
        mutable const Leaf* leaf = nullptr;
        mutable uint32_t slot = 0;
        uint32_t Run(const Node* node, uint32_t offset, uintptr_t prevEnd) const
        {
            if (node->leaf) {
                const Leaf* l = static_cast<const Leaf*>(node);
                uint32_t i = from > offset ? from - offset : 0;
                if (i == 0 && l->n > 0 && l->Start(0) - prevEnd >= s) {
                    at = prevEnd;
                    next = l->Start(0);
                    leaf = l;
                    slot = 0;
                    return offset;
                }
                i = l->FirstGapFrom(std::max(i, 1u), s);
                if (i >= l->n)
                    return kNone;
                at = l->End(i - 1);
                next = l->Start(i);
                leaf = l;
                slot = i;
                return offset + i;
            }
            const Inner* in = static_cast<const Inner*>(node);
            const uint32_t n = in->n;
            uint32_t off = offset;
            uint32_t i = 0;
            // Children wholly before `from` are passed over.
            if (from > 0) {
                while (i < n && off + in->span[i].cnt <= from) {
                    off += in->span[i].cnt;
                    ++i;
                }
            }
            if (i == 0 && n > 0) {
                // The gap before the first child starts at the end handed down.
                if (in->span[0].first - prevEnd >= s || in->span[0].gap >= s) {
                    const uint32_t k = Run(in->kid[0], off, prevEnd);
                    if (k != kNone)
                        return k;
                }
                if (count)
                    off += in->span[0].cnt;
                i = 1;
            }
            while (i < n) {
                // The first child with room enough; the entries of the children
                // passed over are counted once one is found, and only when the
                // position is asked for.
                const uint32_t found = i;
                i = in->FirstRoom(i, s);
                if (count)
                    for (uint32_t k = found; k < i; ++k)
                        off += in->span[k].cnt;
                if (i == n)
                    break;
                const uint32_t k = Run(in->kid[i], off, in->span[i - 1].last);
                if (k != kNone)
                    return k;
                if (count)
                    off += in->span[i].cnt;
                ++i;
            }
            return kNone;
        }
    };
    if (!root_ || from >= size_)
        return kNone;
    if (from == 0 && !position) {
        // From the start and without the position, the search goes straight
        // down: a child whose room is at least s holds such a gap, either
        // before its first block or inside it, so the first such child at
        // each level leads to the gap.
        const Node* node = root_;
        uintptr_t prevEnd = reinterpret_cast<uintptr_t>(base);
        while (!node->leaf) {
            const Inner* in = static_cast<const Inner*>(node);
            if (in->span[0].first - prevEnd >= s || in->span[0].gap >= s) {
                node = in->kid[0];
                continue;
            }
            const uint32_t i = in->FirstRoom(1, s);
            if (i >= in->n)
                return kNone;
            prevEnd = in->span[i - 1].last;
            node = in->kid[i];
        }
        const Leaf* l = static_cast<const Leaf*>(node);
        uint32_t i = 0;
        if (l->Start(0) - prevEnd < s) {
            i = l->FirstGapFrom(1, s);
            if (i >= l->n)
                return kNone;
            prevEnd = l->End(i - 1);
        }
        if (gapStart)
            *gapStart = reinterpret_cast<uint8_t*>(prevEnd);
        if (gapEnd)
            *gapEnd = reinterpret_cast<uint8_t*>(l->Start(i));
        if (next) {
            next->leaf_ = l;
            next->slot_ = i;
            next->start_ = l->Start(i);
        }
        return 0;
    }
    // Without counting, a position found within a leaf is its slot alone: 0
    // is returned for it (the caller asked for the gap, not where it is).
    const Search search{from, s, position || from > 0};
    uint32_t k = search.Run(root_, 0, reinterpret_cast<uintptr_t>(base));
    if (k != kNone && !search.count)
        k = 0;
    if (k != kNone && gapStart)
        *gapStart = reinterpret_cast<uint8_t*>(search.at);
    if (k != kNone && gapEnd)
        *gapEnd = reinterpret_cast<uint8_t*>(search.next);
    if (k != kNone && next) {
        next->leaf_ = search.leaf;
        next->slot_ = search.slot;
        next->start_ = search.next;
    }
    return k;
}

std::string LiveTable::CheckStructure() const
{
    if (!root_)
        return size_ == 0 ? "" : "no root but entries";
    if (root_->parent)
        return "root has a parent";
    std::string fault;
    const Leaf* prevLeaf = nullptr;
    uintptr_t prevEnd = 0;
    uint32_t seen = 0;
    struct Walk {
        const LiveTable* t;
        std::string& fault;
        const Leaf*& prevLeaf;
        uintptr_t& prevEnd;
        uint32_t& seen;
        void Run(const Node* node)
        {
            if (!fault.empty())
                return;
            if (node->n == 0 && node != t->root_) {
                fault = "empty node";
                return;
            }
            if (node->leaf) {
                const Leaf* l = static_cast<const Leaf*>(node);
                if (l->prev != prevLeaf || (prevLeaf && prevLeaf->next != l)) {
                    fault = "leaf chain";
                    return;
                }
                if (l->origin != t->origin_) {
                    fault = "leaf origin";
                    return;
                }
                for (uint32_t i = 0; i < l->n; ++i) {
                    if (l->Start(i) < prevEnd || l->e[i].end < l->e[i].start) {
                        fault = "order at entry " + std::to_string(seen);
                        return;
                    }
                    const PtrRec* r = l->e[i].rec;
                    if (l->Start(i) != reinterpret_cast<uintptr_t>(r->data) || l->e[i].end - l->e[i].start != r->size) {
                        fault = "block of the record at entry " + std::to_string(seen);
                        return;
                    }
                    if (l->e[i].rec->liveLeaf != l->id + 1) {
                        fault = "leaf hint at entry " + std::to_string(seen);
                        return;
                    }
                    prevEnd = l->End(i);
                    ++seen;
                }
                prevLeaf = l;
                return;
            }
            const Inner* in = static_cast<const Inner*>(node);
            for (uint32_t k = in->n; k < kCap; ++k)
                if (in->room[k] != 0 || (k % Inner::kGroup == 0 && in->groupMax[k / Inner::kGroup] != 0)) {
                    fault = "room after the last child";
                    return;
                }
            for (uint32_t i = 0; i < in->n; ++i) {
                const Node* kid = in->kid[i];
                if (kid->parent != in || kid->slot != i) {
                    fault = "parent link";
                    return;
                }
                if (!(in->Get(i) == AggregateOf(kid, kid->leaf))) {
                    fault = "sums of a child at entry " + std::to_string(seen);
                    return;
                }
                const uint64_t room =
                    i == 0 ? in->span[0].gap
                           : std::max<uint64_t>(in->span[i].gap, in->span[i].first - in->span[i - 1].last);
                if (in->room[i] != room) {
                    fault = "room of a child at entry " + std::to_string(seen);
                    return;
                }
                if (i % Inner::kGroup == 0) {
                    uint32_t g = 0;
                    for (uint32_t k = i; k < i + Inner::kGroup; ++k)
                        g = std::max(g, k < in->n ? in->room[k] : 0u);
                    if (in->groupMax[i / Inner::kGroup] != g) {
                        fault = "largest room of a group at entry " + std::to_string(seen);
                        return;
                    }
                }
                Run(kid);
            }
        }
    };
    Walk{this, fault, prevLeaf, prevEnd, seen}.Run(root_);
    if (fault.empty() && prevLeaf && prevLeaf->next)
        fault = "leaf chain end";
    if (fault.empty() && seen != size_)
        fault = "size";
    return fault;
}

}  // namespace base
