#include "base/memory/livetable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/memory/memmanager.h"

namespace base {

namespace {

using Entry = LiveTable::Entry;
using Region = LiveTable::Region;

constexpr uint32_t kNoPrevEnd = LiveTable::kNoPrevEnd;
constexpr uint32_t kFirstCapacity = 4;   // and doubled: always a multiple of four
constexpr uint32_t kFirstRegions = 256;  // 512 KiB of address range

uint32_t RoundUp(uint32_t n, uint32_t step) { return (n + step - 1) / step * step; }

// The end before a region's first entry as the gaps count it: the table's
// first block has no gap before it, as if the end before it were its start.
uint32_t EndBeforeFirst(const Region& g) { return g.prevEnd == kNoPrevEnd ? g.e[0].start : g.prevEnd; }

// The gap before a region's first entry; the table's first block counts 0.
uint32_t FirstGapOf(const Region& g) { return g.e[0].start - EndBeforeFirst(g); }

#if defined(__SSE2__)
// The gaps before the entries i to i + 3, `before` being the end before entry
// i. i is a multiple of four and a region's array holds a multiple of four
// entries from a cache line on, so the four are one line of the array; the
// lanes of slots at or above the region's count read what lies there and are
// masked off by the caller.
__m128i GapsAt4(const Entry* e, uint32_t i, uint32_t before)
{
    const __m128i* p = reinterpret_cast<const __m128i*>(e + i);
    const __m128i lo = _mm_unpacklo_epi32(_mm_load_si128(p), _mm_load_si128(p + 1));      // s0 s1 e0 e1
    const __m128i hi = _mm_unpacklo_epi32(_mm_load_si128(p + 2), _mm_load_si128(p + 3));  // s2 s3 e2 e3
    const __m128i ends = _mm_unpackhi_epi64(lo, hi);
    const __m128i prev = _mm_or_si128(_mm_slli_si128(ends, 4), _mm_cvtsi32_si128(static_cast<int>(before)));
    return _mm_sub_epi32(_mm_unpacklo_epi64(lo, hi), prev);
}

// All ones in the lanes k whose slot i + k lies in [from, to) (slots stay
// below 2^15, so signed compares order them).
__m128i SlotsIn(uint32_t i, uint32_t from, uint32_t to)
{
    const __m128i slot = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(i)), _mm_setr_epi32(0, 1, 2, 3));
    return _mm_andnot_si128(_mm_cmplt_epi32(slot, _mm_set1_epi32(static_cast<int>(from))),
                            _mm_cmplt_epi32(slot, _mm_set1_epi32(static_cast<int>(to))));
}

__m128i Flip() { return _mm_set1_epi32(INT32_MIN); }

__m128i MaxU32(__m128i a, __m128i b)  // both with the sign bit flipped
{
    const __m128i more = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(more, a), _mm_andnot_si128(more, b));
}
#endif

// A region's room: the largest gap before one of its entries, the gaps before
// the slots in [skipFrom, skipTo) left out (a change about to replace them
// works out the room before it touches the array, so that no read waits for
// its stores). Four gaps at a time, without a branch on where the count ends
// within the four.
uint32_t RoomOf(const Region& g, uint32_t skipFrom = 0, uint32_t skipTo = 0)
{
    const uint32_t n = g.n;
    if (n == 0)
        return 0;
    const Entry* e = g.e;
    uint32_t before = EndBeforeFirst(g);
#if defined(__SSE2__)
    __m128i best = Flip();  // 0, flipped
    for (uint32_t i = 0; i < n; i += 4) {
        const __m128i lanes = _mm_andnot_si128(SlotsIn(i, skipFrom, skipTo), SlotsIn(i, 0, n));
        const __m128i gaps = _mm_and_si128(GapsAt4(e, i, before), lanes);
        best = MaxU32(best, _mm_xor_si128(gaps, Flip()));
        before = e[i + 3].end;
    }
    best = MaxU32(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)));
    best = MaxU32(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(best)) ^ 0x8000'0000u;
#else
    uint32_t room = 0;
    for (uint32_t i = 0; i < n; before = e[i].end, ++i)
        if (i < skipFrom || i >= skipTo)
            room = std::max(room, e[i].start - before);
    return room;
#endif
}

// The first slot i >= from of the region whose gap before it is at least s; n
// when there is none.
uint32_t FirstGapIn(const Region& g, uint32_t from, uint32_t s)
{
    const uint32_t n = g.n;
    if (from >= n || s == 0)
        return std::min(from, n);
    const Entry* e = g.e;
#if defined(__SSE2__)
    uint32_t i = from & ~3u;
    uint32_t before = i > 0 ? e[i - 1].end : EndBeforeFirst(g);
    // gap >= s as gap > s - 1, both flipped
    const __m128i below = _mm_set1_epi32(static_cast<int>((s - 1) ^ 0x8000'0000u));
    for (; i < n; i += 4) {
        const __m128i gaps = _mm_and_si128(GapsAt4(e, i, before), SlotsIn(i, from, n));
        const int hit = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(_mm_xor_si128(gaps, Flip()), below)));
        if (hit)
            return i + static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(hit)));
        before = e[i + 3].end;
    }
    return n;
#else
    for (uint32_t i = from; i < n; ++i)
        if (e[i].start - (i > 0 ? e[i - 1].end : EndBeforeFirst(g)) >= s)
            return i;
    return n;
#endif
}

// The slot of the entry starting at off, or of the first one above it.
uint32_t LowerBound(const Region& g, uint32_t off)
{
    const Entry* e = g.e;
    uint32_t lo = 0;
    uint32_t len = g.n;
    while (len > 0) {
        const uint32_t half = len / 2;
        if (e[lo + half].start < off) {
            lo += half + 1;
            len -= half + 1;
        } else {
            len = half;
        }
    }
    return lo;
}

// A bit mask of the sixteen values at p (a whole group) that are at least s (s > 0).
uint32_t AtLeast16(const uint32_t* p, uint32_t s)
{
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i below = _mm_set1_epi32(static_cast<int>((s - 1) ^ 0x8000'0000u));
    uint32_t m = 0;
    for (int q = 0; q < 4; ++q) {
        const __m128i v = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(p) + q), flip);
        m |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, below)))) << (4 * q);
    }
    return m;
#else
    uint32_t m = 0;
    for (uint32_t k = 0; k < 16; ++k)
        m |= static_cast<uint32_t>(p[k] >= s) << k;
    return m;
#endif
}

// The largest of the sixteen values at p (a whole group), with the value at
// p[lane] taken as `value`: a caller about to store `value` there reads the
// group before the store, so that no load waits for it.
uint32_t Max16With(const uint32_t* p, uint32_t lane, uint32_t value)
{
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i at = _mm_set1_epi32(static_cast<int>(lane));
    const __m128i with = _mm_set1_epi32(static_cast<int>(value ^ 0x8000'0000u));
    auto load = [&](int q) {
        const __m128i v = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(p) + q), flip);
        const __m128i here = _mm_cmpeq_epi32(_mm_setr_epi32(4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 3), at);
        return _mm_or_si128(_mm_and_si128(here, with), _mm_andnot_si128(here, v));
    };
    __m128i m = MaxU32(MaxU32(load(0), load(1)), MaxU32(load(2), load(3)));
    m = MaxU32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = MaxU32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(m)) ^ 0x8000'0000u;
#else
    uint32_t g = 0;
    for (uint32_t k = 0; k < 16; ++k)
        g = std::max(g, k == lane ? value : p[k]);
    return g;
#endif
}

// The largest of the sixteen values at p (a whole group).
uint32_t Max16(const uint32_t* p) { return Max16With(p, 16, 0); }  // no lane replaced

uint32_t Sum16(const uint32_t* p)
{
    uint32_t c = 0;
    for (uint32_t k = 0; k < 16; ++k)
        c += p[k];
    return c;
}

// A region's array starts at a cache line, so that four entries take one line.
Entry* NewEntries(uint32_t cap)
{
    return static_cast<Entry*>(::operator new(cap * sizeof(Entry), std::align_val_t(64)));
}

void FreeEntries(Entry* e)
{
    if (e)
        ::operator delete(e, std::align_val_t(64));
}

void Grow(Region& g)
{
    const uint32_t cap = g.cap ? g.cap * 2u : kFirstCapacity;
    Entry* e = NewEntries(cap);
    if (g.n)
        std::memcpy(e, g.e, g.n * sizeof(Entry));
    FreeEntries(g.e);
    g.e = e;
    g.cap = static_cast<uint16_t>(cap);
}

}  // namespace

// ---------------------------------------------------------------------------
// Levels

LiveTable::Level::Level(uint32_t count) : n(count)
{
    v = static_cast<uint32_t*>(::operator new(count * sizeof(uint32_t), std::align_val_t(64)));
    std::memset(v, 0, count * sizeof(uint32_t));
}

LiveTable::Level::~Level()
{
    if (v)
        ::operator delete(v, std::align_val_t(64));
}

LiveTable::Level::Level(Level&& o) noexcept : v(o.v), n(o.n)
{
    o.v = nullptr;
    o.n = 0;
}

LiveTable::Level& LiveTable::Level::operator=(Level&& o) noexcept
{
    if (this != &o) {
        if (v)
            ::operator delete(v, std::align_val_t(64));
        v = o.v;
        n = o.n;
        o.v = nullptr;
        o.n = 0;
    }
    return *this;
}

// ---------------------------------------------------------------------------
// Set-up

LiveTable::LiveTable() = default;

LiveTable::~LiveTable() { Clear(); }

void LiveTable::Clear()
{
    for (Region& g : regions_)
        FreeEntries(g.e);
    regions_.clear();
    rooms_.clear();
    counts_.clear();
    used_.clear();
    size_ = 0;
    first_ = 0;
    last_ = kNone;
    originSet_ = false;
}

void LiveTable::SetOrigin(const uint8_t* origin)
{
    // Only an empty table takes a new origin (its offsets would change).
    if (size_ != 0)
        return;
    Clear();
    origin_ = reinterpret_cast<uintptr_t>(origin);
    originSet_ = true;
}

void LiveTable::Shift(intptr_t delta)
{
    // The regions keep offsets: only the origin moves.
    if (originSet_)
        origin_ += static_cast<uintptr_t>(delta);
}

uint32_t LiveTable::RegionFor(uint32_t offset)
{
    const uint32_t abs = offset >> kRegionShift;
    if (regions_.empty() || size_ == 0) {
        if (regions_.empty() || abs < first_ || abs - first_ >= regions_.size())
            Rebuild(abs & ~(kFan - 1), kFirstRegions);
    } else if (abs < first_) {
        // Below the first region: at least as many again below.
        const uint32_t end = first_ + static_cast<uint32_t>(regions_.size());
        const uint32_t size = static_cast<uint32_t>(regions_.size());
        const uint32_t low = std::min(abs, first_ > size ? first_ - size : 0u) & ~(kFan - 1);
        Rebuild(low, end - low);
    } else if (abs - first_ >= regions_.size()) {
        const uint32_t size = static_cast<uint32_t>(regions_.size());
        Rebuild(first_, std::max(2 * size, abs - first_ + 1));
    }
    return abs - first_;
}

void LiveTable::Rebuild(uint32_t first, uint32_t count)
{
    count = RoundUp(std::max(count, kFan), kFan);
    std::vector<Region> fresh(count);
    for (uint32_t j = 0; j < regions_.size(); ++j) {
        const uint64_t abs = uint64_t{first_} + j;
        if (abs >= first && abs < uint64_t{first} + count)
            fresh[abs - first] = regions_[j];
        else
            FreeEntries(regions_[j].e);  // holds no blocks: every region with blocks is kept
    }
    regions_ = std::move(fresh);
    first_ = first;

    rooms_.clear();
    counts_.clear();
    used_.clear();
    uint32_t n = count;
    rooms_.emplace_back(n);
    counts_.emplace_back();
    while (n > kFan) {
        n = RoundUp(n / kFan, kFan);
        rooms_.emplace_back(n);
        counts_.emplace_back(n);
    }
    for (uint32_t r = 0; r < count; ++r)
        rooms_[0].v[r] = RoomOf(regions_[r]);
    for (size_t k = 1; k < rooms_.size(); ++k) {
        const uint32_t groups = rooms_[k - 1].n / kFan;
        for (uint32_t g = 0; g < groups; ++g) {
            rooms_[k].v[g] = Max16(rooms_[k - 1].v + g * kFan);
            if (k == 1) {
                uint32_t c = 0;
                for (uint32_t j = 0; j < kFan; ++j)
                    c += regions_[g * kFan + j].n;
                counts_[1].v[g] = c;
            } else {
                counts_[k].v[g] = Sum16(counts_[k - 1].v + g * kFan);
            }
        }
    }
    uint32_t words = (count + 63) / 64;
    used_.emplace_back(words, 0);
    for (uint32_t r = 0; r < count; ++r)
        if (regions_[r].n)
            used_[0][r / 64] |= uint64_t{1} << (r % 64);
    while (words > 1) {
        const std::vector<uint64_t>& below = used_.back();
        std::vector<uint64_t> up((words + 63) / 64, 0);
        for (uint32_t w = 0; w < words; ++w)
            if (below[w])
                up[w / 64] |= uint64_t{1} << (w % 64);
        words = static_cast<uint32_t>(up.size());
        used_.push_back(std::move(up));
    }
    last_ = PrevUsed(count - 1);
}

// ---------------------------------------------------------------------------
// The levels above the regions

uint32_t LiveTable::NextUsed(uint32_t r) const
{
    if (r >= regions_.size())
        return kNone;
    uint32_t i = r;
    size_t lv = 0;
    for (;;) {
        const std::vector<uint64_t>& b = used_[lv];
        const uint32_t w = i / 64;
        if (w >= b.size())
            return kNone;
        const uint64_t m = b[w] & (~uint64_t{0} << (i % 64));
        if (m) {
            i = w * 64 + static_cast<uint32_t>(__builtin_ctzll(m));
            break;
        }
        if (lv + 1 == used_.size())
            return kNone;
        i = w + 1;
        ++lv;
    }
    while (lv > 0) {
        --lv;
        i = i * 64 + static_cast<uint32_t>(__builtin_ctzll(used_[lv][i]));
    }
    return i;
}

uint32_t LiveTable::PrevUsed(uint32_t r) const
{
    if (regions_.empty())
        return kNone;
    uint32_t i = std::min(r, static_cast<uint32_t>(regions_.size()) - 1);
    size_t lv = 0;
    for (;;) {
        const uint32_t w = i / 64;
        const uint32_t bit = i % 64;
        const uint64_t m = used_[lv][w] & (bit == 63 ? ~uint64_t{0} : (uint64_t{2} << bit) - 1);
        if (m) {
            i = w * 64 + 63 - static_cast<uint32_t>(__builtin_clzll(m));
            break;
        }
        if (w == 0 || lv + 1 == used_.size())
            return kNone;
        i = w - 1;
        ++lv;
    }
    while (lv > 0) {
        --lv;
        i = i * 64 + 63 - static_cast<uint32_t>(__builtin_clzll(used_[lv][i]));
    }
    return i;
}

void LiveTable::MarkUsed(uint32_t r, bool used)
{
    uint32_t i = r;
    for (std::vector<uint64_t>& b : used_) {
        uint64_t& w = b[i / 64];
        const uint64_t bit = uint64_t{1} << (i % 64);
        const bool wasZero = w == 0;
        w = used ? (w | bit) : (w & ~bit);
        if (used ? !wasZero : w != 0)
            break;
        i /= 64;
    }
    if (used) {
        if (last_ == kNone || r > last_)
            last_ = r;
    } else if (r == last_) {
        last_ = r > 0 ? PrevUsed(r - 1) : kNone;
    }
}

void LiveTable::SetRoom(uint32_t r, uint32_t room)
{
    uint32_t old = rooms_[0].v[r];
    if (old == room)
        return;
    // Up the levels while the largest of the group changes. Each level's
    // value is stored after the group's new largest is worked out from it.
    uint32_t i = r;
    for (size_t k = 0;; ++k) {
        uint32_t* v = rooms_[k].v;
        if (k + 1 == rooms_.size()) {
            v[i] = room;
            return;
        }
        const uint32_t g = i / kFan;
        uint32_t& up = rooms_[k + 1].v[g];
        const uint32_t was = up;
        uint32_t now = was;
        if (room >= was)
            now = room;
        else if (old == was)
            now = Max16With(v + g * kFan, i % kFan, room);
        v[i] = room;
        if (now == was)
            return;
        old = was;
        room = now;
        i = g;
    }
}

void LiveTable::SetPrevEnd(uint32_t r, uint32_t prevEnd)
{
    Region& g = regions_[r];
    const uint32_t before = FirstGapOf(g);
    g.prevEnd = prevEnd;
    const uint32_t now = FirstGapOf(g);
    const uint32_t room = rooms_[0].v[r];
    if (now > room)
        SetRoom(r, now);
    else if (now < before && before == room)
        SetRoom(r, RoomOf(g));
}

void LiveTable::AddCount(uint32_t r, int32_t delta)
{
    Level* level = counts_.data();
    const size_t levels = counts_.size();
    uint32_t i = r;
    for (size_t k = 1; k < levels; ++k) {
        i /= kFan;
        level[k].v[i] += static_cast<uint32_t>(delta);
    }
}

uint32_t LiveTable::FirstRoomFrom(uint32_t r, uint32_t s) const
{
    if (r >= regions_.size())
        return kNone;
    // Up from r's group while the rest of each group has no room enough, then
    // down through the first entry that has.
    size_t k = 0;
    uint32_t i = r;
    for (;;) {
        const uint32_t g = i / kFan;
        const uint32_t m = AtLeast16(rooms_[k].v + g * kFan, s) & (0xFFFFu << (i % kFan));
        if (m) {
            i = g * kFan + static_cast<uint32_t>(__builtin_ctz(m));
            break;
        }
        if (k + 1 == rooms_.size())
            return kNone;
        ++k;
        i = g + 1;
        if (i >= rooms_[k].n)
            return kNone;
    }
    while (k > 0) {
        --k;
        const uint32_t m = AtLeast16(rooms_[k].v + i * kFan, s);
        if (!m)
            return kNone;  // not reached while the levels agree
        i = i * kFan + static_cast<uint32_t>(__builtin_ctz(m));
    }
    return i;
}

uint32_t LiveTable::Position(uint32_t r, uint32_t slot) const
{
    uint32_t pos = slot;
    for (uint32_t j = r & ~(kFan - 1); j < r; ++j)
        pos += regions_[j].n;
    uint32_t i = r / kFan;
    for (size_t k = 1; k < counts_.size(); ++k) {
        for (uint32_t j = i & ~(kFan - 1); j < i; ++j)
            pos += counts_[k].v[j];
        i /= kFan;
    }
    return pos;
}

LiveTable::Cursor LiveTable::MakeCursor(uint32_t r, uint32_t slot) const
{
    Cursor c;
    c.table_ = this;
    c.region_ = first_ + r;
    c.slot_ = slot;
    c.start_ = origin_ + regions_[r].e[slot].start;
    return c;
}

// ---------------------------------------------------------------------------
// Finding

bool LiveTable::EntryAt(const uint8_t* start, uint32_t* region, uint32_t* slot) const
{
    uint32_t off = 0;
    if (!RegionOf(start, region, &off))
        return false;
    const Region& g = regions_[*region];
    *slot = LowerBound(g, off);
    return *slot < g.n && g.e[*slot].start == off;
}

bool LiveTable::Locate(const PtrRec* rec, uint32_t* region, uint32_t* slot) const
{
    uint32_t r = 0, off = 0;
    if (!RegionOf(rec->data, &r, &off))
        return false;
    const Region& g = regions_[r];
    uint32_t i = rec->liveSlot;
    if (!(i < g.n && g.e[i].rec == rec && g.e[i].start == off)) {
        // Found elsewhere than last seen: the hint is brought up to date (it is
        // the table's own bookkeeping in the record), so that the next look in
        // the same call finds the entry at once. Most often one entry went in
        // or out before it since.
        if (i + 1 < g.n && g.e[i + 1].start == off)
            i = i + 1;
        else if (i > 0 && i - 1 < g.n && g.e[i - 1].start == off)
            i = i - 1;
        else
            i = LowerBound(g, off);
        if (!(i < g.n && g.e[i].start == off && g.e[i].rec == rec))
            return false;
        const_cast<PtrRec*>(rec)->liveSlot = i;
    }
    *region = r;
    *slot = i;
    return true;
}

PtrRec* LiveTable::Find(const uint8_t* start) const
{
    uint32_t r = 0, i = 0;
    return EntryAt(start, &r, &i) ? regions_[r].e[i].rec : nullptr;
}

uint32_t LiveTable::IndexOf(const PtrRec* rec) const
{
    uint32_t r = 0, slot = 0;
    return Locate(rec, &r, &slot) ? Position(r, slot) : kNone;
}

PtrRec* LiveTable::At(uint32_t k) const
{
    const Cursor c = At_(k);
    return c.Valid() ? c.Get() : nullptr;
}

LiveTable::Cursor LiveTable::At_(uint32_t k) const
{
    if (k >= size_)
        return {};
    // Down the counts from the top group.
    uint32_t g = 0;
    for (size_t lv = counts_.size() - 1; lv >= 1; --lv) {
        const uint32_t* c = counts_[lv].v + g * kFan;
        uint32_t j = 0;
        while (k >= c[j]) {
            k -= c[j];
            ++j;
        }
        g = g * kFan + j;
    }
    uint32_t r = g * kFan;
    while (k >= regions_[r].n) {
        k -= regions_[r].n;
        ++r;
    }
    return MakeCursor(r, k);
}

LiveTable::Cursor LiveTable::CursorOf(const PtrRec* rec) const
{
    uint32_t r = 0, slot = 0;
    return Locate(rec, &r, &slot) ? MakeCursor(r, slot) : Cursor();
}

uint32_t LiveTable::PositionOf(const Cursor& c) const { return c.Valid() ? Position(Local(c), c.slot_) : kNone; }

uint8_t* LiveTable::EndBefore(const Cursor& c, uint8_t* base) const
{
    if (!c.Valid())
        return base;
    const Region& g = regions_[Local(c)];
    const uint32_t end = c.slot_ > 0 ? g.e[c.slot_ - 1].end : g.prevEnd;
    return end == kNoPrevEnd ? base : reinterpret_cast<uint8_t*>(origin_ + end);
}

PtrRec*& LiveTable::EntryRef(const Cursor& c) { return regions_[Local(c)].e[c.slot_].rec; }

void LiveTable::Cursor::Next()
{
    const uint32_t r = table_->Local(*this);
    if (++slot_ < table_->regions_[r].n) {
        start_ = table_->origin_ + table_->regions_[r].e[slot_].start;
        return;
    }
    const uint32_t q = table_->NextUsed(r + 1);
    if (q == kNone) {
        *this = Cursor();
        return;
    }
    *this = table_->MakeCursor(q, 0);
}

// ---------------------------------------------------------------------------
// Changes

uint32_t LiveTable::Insert(PtrRec* rec, const Cursor* next, bool position)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(rec->data);
    if (!originSet_) {
        origin_ = a - std::min<uintptr_t>(a, uintptr_t{1} << 31);
        originSet_ = true;
    }
    if (a < origin_ || a - origin_ + rec->size >= kNoPrevEnd)
        std::abort();  // beyond the offsets' reach: the arena is bounded below that
    const uint32_t off = static_cast<uint32_t>(a - origin_);
    const uint32_t end = off + rec->size;
    const uint32_t r = RegionFor(off);
    Region& g = regions_[r];
    // With the cursor of the block that will follow it, the new block goes just
    // before that one when the cursor still names it in this region and the
    // block before it ends below the new one.
    uint32_t i = 0;
    if (next && next->table_ == this && next->region_ == first_ + r && next->slot_ < g.n &&
        origin_ + g.e[next->slot_].start == next->start_ && g.e[next->slot_].start >= end &&
        (next->slot_ == 0 || g.e[next->slot_ - 1].end <= off))
        i = next->slot_;
    else
        i = LowerBound(g, off);
    if (g.n == kMaxEntries)
        std::abort();  // only blocks of no size come so close
    if (g.n == g.cap)
        Grow(g);
    const bool wasEmpty = g.n == 0;
    if (wasEmpty) {
        const uint32_t p = r > 0 ? PrevUsed(r - 1) : kNone;
        g.prevEnd = p == kNone ? kNoPrevEnd : regions_[p].e[regions_[p].n - 1].end;
    }
    // The rooms are worked out from the entries before the shift: the gap the
    // block goes into (before slot i) is split in two.
    const uint32_t prevEnd = i > 0 ? g.e[i - 1].end : g.prevEnd;
    const bool followerHere = i < g.n;
    const uint32_t followerStart = followerHere ? g.e[i].start : 0;
    const uint32_t own = prevEnd == kNoPrevEnd ? 0 : off - prevEnd;
    uint32_t room = rooms_[0].v[r];
    if (followerHere) {
        const uint32_t was = prevEnd == kNoPrevEnd ? 0 : followerStart - prevEnd;
        const uint32_t now = followerStart - end;
        room = std::max(was == room && was > std::max(own, now) ? RoomOf(g, i, i + 1) : room, std::max(own, now));
    } else {
        room = std::max(room, own);
    }
    std::memmove(g.e + i + 1, g.e + i, (g.n - i) * sizeof(Entry));
    g.e[i] = Entry{off, end, rec};
    rec->liveSlot = i;
    g.n++;
    size_++;
    AddCount(r, 1);
    if (wasEmpty)
        MarkUsed(r, true);
    if (!followerHere) {
        // The block after it is the first of a later region.
        const uint32_t q = NextUsed(r + 1);
        if (q != kNone)
            SetPrevEnd(q, end);
    }
    SetRoom(r, room);
    return position ? Position(r, i) : 0;
}

uint32_t LiveTable::Erase(const PtrRec* rec, bool position)
{
    uint32_t r = 0, i = 0;
    if (!Locate(rec, &r, &i))
        return kNone;
    Region& g = regions_[r];
    const uint32_t pos = position ? Position(r, i) : 0;
    const uint32_t prevEnd = i > 0 ? g.e[i - 1].end : g.prevEnd;
    const uint32_t own = prevEnd == kNoPrevEnd ? 0 : g.e[i].start - prevEnd;
    const bool followerHere = i + 1 < g.n;
    const uint32_t followerStart = followerHere ? g.e[i + 1].start : 0;
    const uint32_t followerGap = followerHere ? followerStart - g.e[i].end : 0;
    // The room is worked out from the entries before the shift.
    uint32_t room = rooms_[0].v[r];
    if (followerHere) {
        // The two gaps around the block (before slots i and i + 1) become one,
        // larger than both, unless the follower is now the table's first block.
        const uint32_t now = prevEnd == kNoPrevEnd ? 0 : followerStart - prevEnd;
        if (now >= room)
            room = now;
        else if (own == room || followerGap == room)
            room = std::max(RoomOf(g, i, i + 2), now);
    } else if (g.n == 1) {
        room = 0;
    } else if (own == room && room > 0) {
        room = RoomOf(g, i, i + 1);
    }
    std::memmove(g.e + i, g.e + i + 1, (g.n - i - 1) * sizeof(Entry));
    g.n--;
    size_--;
    AddCount(r, -1);
    if (!followerHere) {
        if (g.n == 0)
            MarkUsed(r, false);
        const uint32_t q = NextUsed(r + 1);
        if (q != kNone)
            SetPrevEnd(q, prevEnd);
    }
    SetRoom(r, room);
    return pos;
}

void LiveTable::Resized(const PtrRec* rec)
{
    uint32_t r = 0, i = 0;
    if (!Locate(rec, &r, &i))
        return;
    Region& g = regions_[r];
    if (g.e[i].start + uint64_t{rec->size} >= kNoPrevEnd)
        std::abort();  // beyond the offsets' reach: the arena is bounded below that
    const uint32_t oldEnd = g.e[i].end;
    const uint32_t end = g.e[i].start + rec->size;
    if (i + 1 < g.n) {
        // The room is worked out before the entry changes.
        const uint32_t was = g.e[i + 1].start - oldEnd;
        const uint32_t now = g.e[i + 1].start - end;
        uint32_t room = rooms_[0].v[r];
        if (now >= room)
            room = now;
        else if (was == room)
            room = std::max(RoomOf(g, i + 1, i + 2), now);
        g.e[i].end = end;
        SetRoom(r, room);
    } else {
        g.e[i].end = end;
        const uint32_t q = NextUsed(r + 1);
        if (q != kNone)
            SetPrevEnd(q, end);
    }
}

void LiveTable::Replace(const uint8_t* start, PtrRec* now)
{
    uint32_t r = 0, i = 0;
    if (!EntryAt(start, &r, &i))
        return;
    regions_[r].e[i].rec = now;
    now->liveSlot = i;
}

// ---------------------------------------------------------------------------
// The gap search

uint32_t LiveTable::FirstGap(uint32_t from, uint64_t s, const uint8_t* base, uint8_t** gapStart, uint8_t** gapEnd,
                             Cursor* next, bool position) const
{
    if (size_ == 0 || from >= size_)
        return kNone;
    uint32_t r = 0;
    uint32_t i = 0;
    uintptr_t at = 0;  // the gap's start
    bool found = false;
    if (from == 0) {
        // The gap before the first block starts at the base.
        r = used_[0][0] ? static_cast<uint32_t>(__builtin_ctzll(used_[0][0])) : NextUsed(0);
        const uintptr_t b = reinterpret_cast<uintptr_t>(base);
        if (origin_ + regions_[r].e[0].start - b >= s) {
            at = b;
            found = true;
        }
    }
    if (!found) {
        if (s > UINT32_MAX)
            return kNone;
        const uint32_t s32 = static_cast<uint32_t>(s);
        if (from == 0) {
            // Straight down the rooms: the first region with room enough.
            size_t k = rooms_.size() - 1;
            uint32_t m = AtLeast16(rooms_[k].v, s32);
            if (!m)
                return kNone;
            r = static_cast<uint32_t>(__builtin_ctz(m));
            while (k > 0) {
                --k;
                m = AtLeast16(rooms_[k].v + r * kFan, s32);
                r = r * kFan + static_cast<uint32_t>(__builtin_ctz(m));  // m != 0: the levels agree
            }
            i = FirstGapIn(regions_[r], 0, s32);
        } else {
            const Cursor c = At_(from);
            r = Local(c);
            i = FirstGapIn(regions_[r], c.slot_, s32);
        }
        if (i >= regions_[r].n && from > 0) {
            r = FirstRoomFrom(r + 1, s32);
            if (r == kNone)
                return kNone;
            i = FirstGapIn(regions_[r], 0, s32);
        }
        const Region& g = regions_[r];
        if (i >= g.n)
            return kNone;  // not reached while the rooms agree
        at = origin_ + (i > 0 ? g.e[i - 1].end : g.prevEnd);
    }
    const Region& g = regions_[r];
    if (gapStart)
        *gapStart = reinterpret_cast<uint8_t*>(at);
    if (gapEnd)
        *gapEnd = reinterpret_cast<uint8_t*>(origin_ + g.e[i].start);
    if (next)
        *next = MakeCursor(r, i);
    // Without the position asked for, a search from the start returns 0.
    return position || from > 0 ? Position(r, i) : 0;
}

// ---------------------------------------------------------------------------
// Self-check

std::string LiveTable::CheckStructure() const
{
    uint32_t seen = 0;
    uint32_t prevEnd = kNoPrevEnd;
    uint32_t last = kNone;
    auto at = [&](const char* what) { return std::string(what) + " at entry " + std::to_string(seen); };
    for (uint32_t r = 0; r < regions_.size(); ++r) {
        const Region& g = regions_[r];
        const bool bit = (used_[0][r / 64] >> (r % 64)) & 1;
        if (bit != (g.n > 0))
            return at("bitmap of a region");
        if (g.n > g.cap)
            return at("count above the capacity");
        if (g.n == 0) {
            if (rooms_[0].v[r] != 0)
                return at("room of an empty region");
            continue;
        }
        last = r;
        if (g.prevEnd != prevEnd)
            return at("end before a region");
        for (uint32_t i = 0; i < g.n; ++i) {
            const Entry& x = g.e[i];
            const uint32_t before = i > 0 ? g.e[i - 1].end : prevEnd;
            if ((before != kNoPrevEnd && x.start < before) || x.end < x.start)
                return at("order");
            if ((x.start >> kRegionShift) != first_ + r)
                return at("region of a block");
            if (origin_ + x.start != reinterpret_cast<uintptr_t>(x.rec->data) || x.end - x.start != x.rec->size)
                return at("block of the record");
            ++seen;
        }
        prevEnd = g.e[g.n - 1].end;
        if (rooms_[0].v[r] != RoomOf(g))
            return at("room of a region");
    }
    if (seen != size_)
        return "size";
    if (last != last_)
        return "last region";
    for (size_t k = 1; k < rooms_.size(); ++k) {
        const uint32_t groups = rooms_[k - 1].n / kFan;
        for (uint32_t g = 0; g < rooms_[k].n; ++g) {
            const uint32_t room = g < groups ? Max16(rooms_[k - 1].v + g * kFan) : 0;
            uint32_t count = 0;
            if (g < groups)
                for (uint32_t j = 0; j < kFan; ++j)
                    count += k == 1 ? regions_[g * kFan + j].n : counts_[k - 1].v[g * kFan + j];
            if (rooms_[k].v[g] != room)
                return "room of level " + std::to_string(k) + " entry " + std::to_string(g);
            if (counts_[k].v[g] != count)
                return "count of level " + std::to_string(k) + " entry " + std::to_string(g);
        }
    }
    for (size_t k = 1; k < used_.size(); ++k)
        for (uint32_t w = 0; w < used_[k].size() * 64; ++w) {
            const bool bit = (used_[k][w / 64] >> (w % 64)) & 1;
            if (bit != (w < used_[k - 1].size() && used_[k - 1][w] != 0))
                return "bitmap of level " + std::to_string(k);
        }
    return {};
}

}  // namespace base
