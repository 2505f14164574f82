#include "serverclient/tables/rangelist.h"

#include <cstring>

#include "serverclient/tables/callcodes_servertables.h"

namespace {

using storage::ChangedRanges;

constexpr uint32_t kMax = ChangedRanges::kMaxRanges;
// Neighbours this close (or closer) join into one range.
constexpr uint64_t kJoinDistance = 2;
// A full list prefers the right neighbour up to this many bytes.
constexpr uint64_t kRightTolerance = 6;
// The gap beside the first or the last range: larger than any real gap.
constexpr uint64_t kNoNeighbour = uint64_t(1) << 40;

// The list unpacked for one recording; written back at its end.
struct Work {
    uint32_t from[kMax];
    uint32_t to[kMax];
    uint32_t count;
    bool gapKnown;
    uint32_t gapIndex;
    uint32_t smallestGap;
    uint32_t hint;
    bool hintOn;

    uint32_t Gap(uint32_t i) const { return from[i + 1] - to[i]; }

    void MoveDown(uint32_t at, uint32_t by)  // ranges at .. count-1 to at-by ..
    {
        std::memmove(from + at - by, from + at, (count - at) * sizeof(uint32_t));
        std::memmove(to + at - by, to + at, (count - at) * sizeof(uint32_t));
    }
    void MoveUp(uint32_t at, uint32_t last)  // ranges at .. last-1 to at+1 .. last
    {
        std::memmove(from + at + 1, from + at, (last - at) * sizeof(uint32_t));
        std::memmove(to + at + 1, to + at, (last - at) * sizeof(uint32_t));
    }
    // Takes the pair (i, i+1) as the smallest gap when it is smaller.
    void CompareGap(uint32_t i)
    {
        if (i + 1 < count && Gap(i) < smallestGap) {
            smallestGap = Gap(i);
            gapIndex = i;
        }
    }
    // Both pairs beside range i.
    void CompareGapsBeside(uint32_t i)
    {
        if (i > 0)
            CompareGap(i - 1);
        CompareGap(i);
    }
    // A scan of all pairs; an earlier pair wins a tie, a gap of 2 or less ends it.
    void FindSmallestGap()
    {
        gapIndex = 0;
        smallestGap = 0xFFFFFFFFu;
        for (uint32_t i = 0; i + 1 < count; ++i) {
            if (Gap(i) < smallestGap) {
                smallestGap = Gap(i);
                gapIndex = i;
            }
            if (smallestGap <= kJoinDistance)
                break;
        }
        gapKnown = count > 1;
    }
};

void Report(const char* name, uint16_t code, const CallCodeRec& ctx) { Testmeldung_Rec(name, ctx, DB_GiveCode(code)); }

// The bounds every step keeps: the count within the list, the index worked on
// within the count (`limit` included when it may be the insertion place), and
// a known gap naming a pair of the list.
void CheckBounds(const Work& w, uint32_t index, uint32_t limit, const char* name, uint16_t code, const CallCodeRec& ctx)
{
    if (w.count > kMax || index > limit || (w.gapKnown && w.gapIndex + 1 >= w.count))
        Report(name, code, ctx);
}

Work Load(const ChangedRanges& list, const CallCodeRec& ctx)
{
    if (list.Count() > kMax)
        Report("AddBereichsDaten (1)", serverclient::kCC_RangesCount, ctx);
    if (list.GapIndex() > kMax - 1)
        Report("AddBereichsDaten (2)", serverclient::kCC_RangesGapIndex, ctx);
    if (list.GapKnown() > 1)
        Report("AddBereichsDaten (3)", serverclient::kCC_RangesGapKnown, ctx);
    if (list.HintOn() > 1)
        Report("AddBereichsDaten (4)", serverclient::kCC_RangesHintOn, ctx);
    if (list.HintIndex() > kMax)
        Report("AddBereichsDaten (5)", serverclient::kCC_RangesHintIndex, ctx);

    Work w{};
    w.count = list.Count() > kMax ? kMax : list.Count();
    for (uint32_t i = 0; i < w.count; ++i) {
        w.from[i] = list.From(i);
        w.to[i] = list.To(i);
    }
    w.gapIndex = list.GapIndex();
    w.smallestGap = list.SmallestGap();
    // A gap that names no pair of the list, or not that pair's gap, is not known.
    w.gapKnown = list.GapKnown() != 0 && w.gapIndex + 1 < w.count && w.Gap(w.gapIndex) == w.smallestGap;
    w.hint = list.HintIndex() > kMax ? kMax : list.HintIndex();
    w.hintOn = list.HintOn() != 0;
    return w;
}

void Store(const Work& w, ChangedRanges& list)
{
    for (uint32_t i = 0; i < kMax; ++i)
        list.SetRange(i, i < w.count ? w.from[i] : 0, i < w.count ? w.to[i] : 0);
    list.SetCount(uint8_t(w.count));
    list.SetGapKnown(w.gapKnown ? 1 : 0);
    list.SetGapIndex(w.gapKnown ? uint8_t(w.gapIndex) : 0);
    list.SetSmallestGap(w.gapKnown ? w.smallestGap : 0);
    list.SetHintIndex(uint8_t(w.hint));
    list.SetHintOn(w.hintOn ? 1 : 0);
}

bool Search(const Work& w, uint32_t from, uint32_t end, uint32_t& position, uint32_t start)
{
    uint32_t low = start, high = w.count;  // [low, high)
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        if (uint64_t(from) > uint64_t(w.to[mid]) + kJoinDistance)
            low = mid + 1;
        else if (uint64_t(end) + kJoinDistance >= w.from[mid]) {
            position = mid;
            return true;
        } else
            high = mid;
    }
    position = low;
    return false;
}

// Cutting to the size: ranges from the size on go, one that crosses it ends at it.
void CutToSize(Work& w, uint32_t size)
{
    while (w.count > 0 && w.to[w.count - 1] > size) {
        if (w.from[w.count - 1] < size) {
            w.to[w.count - 1] = size;
            break;
        }
        --w.count;
        // The pair of the removed range is gone with it.
        if (w.gapKnown && w.gapIndex + 1 >= w.count) {
            w.gapKnown = false;
            w.gapIndex = 0;
        }
    }
}

// Found: [from, end) joins range k and every neighbour within reach.
uint32_t MergeAt(Work& w, uint32_t k, uint32_t from, uint32_t end, const CallCodeRec& ctx)
{
    uint32_t j = k;
    while (j > 0 && uint64_t(w.to[j - 1]) + kJoinDistance >= from)
        --j;
    uint32_t m = k;
    while (m + 1 < w.count && w.from[m + 1] <= uint64_t(end) + kJoinDistance)
        ++m;
    const uint32_t newFrom = w.from[j] < from ? w.from[j] : from;
    const uint32_t newTo = w.to[m] > end ? w.to[m] : end;
    w.from[j] = newFrom;
    w.to[j] = newTo;
    if (m > j) {
        if (m + 1 < w.count)
            w.MoveDown(m + 1, m - j);
        w.count -= m - j;
        if (w.gapKnown) {
            if (w.gapIndex >= j && w.gapIndex < m)
                w.gapKnown = false;
            else if (w.gapIndex >= m)
                w.gapIndex -= m - j;
        }
    }
    CheckBounds(w, j, w.count - 1, "AddBereichsDaten (8)", serverclient::kCC_RangesAfterMerge, ctx);
    if (w.gapKnown)
        w.CompareGapsBeside(j);
    CheckBounds(w, j, w.count - 1, "AddBereichsDaten (9b)", serverclient::kCC_RangesGapAfterMerge, ctx);
    return j;
}

// Not found, with room left: [from, end) goes in at k.
uint32_t InsertAt(Work& w, uint32_t k, uint32_t from, uint32_t end, const CallCodeRec& ctx)
{
    w.MoveUp(k, w.count);
    w.from[k] = from;
    w.to[k] = end;
    ++w.count;
    if (w.gapKnown) {
        if (w.gapIndex >= k)
            ++w.gapIndex;
        w.CompareGapsBeside(k);
    }
    CheckBounds(w, k, w.count - 1, "AddBereichsDaten (10)", serverclient::kCC_RangesAfterInsert, ctx);
    return k;
}

// Not found, with a full list: [from, end) is absorbed by a neighbour, or the
// closest pair merges to make room for it.
uint32_t PlaceInFullList(Work& w, uint32_t k, uint32_t from, uint32_t end, const CallCodeRec& ctx)
{
    const uint64_t leftGap = k > 0 ? uint64_t(from) - w.to[k - 1] : kNoNeighbour;
    const uint64_t rightGap = k < w.count ? uint64_t(w.from[k]) - end : kNoNeighbour;
    if (w.gapKnown && (w.gapIndex + 1 == k || w.gapIndex == k) && leftGap > w.smallestGap && rightGap > w.smallestGap)
        w.gapKnown = false;
    if (!w.gapKnown) {
        w.FindSmallestGap();
        CheckBounds(w, k, w.count, "AddBereichsDaten (11)", serverclient::kCC_RangesAfterRescan, ctx);
    }
    const uint64_t smallest = w.smallestGap;
    if (rightGap <= leftGap + kRightTolerance && rightGap <= smallest + kRightTolerance) {
        w.from[k] = from;
        if (k > 0)
            w.CompareGap(k - 1);
        CheckBounds(w, k, w.count - 1, "AddBereichsDaten (12)", serverclient::kCC_RangesAfterExtendRight, ctx);
        return k;
    }
    if (leftGap <= smallest || w.gapIndex + 1 == k) {
        w.to[k - 1] = end;
        w.CompareGap(k - 1);
        CheckBounds(w, k - 1, w.count - 1, "AddBereichsDaten (13)", serverclient::kCC_RangesAfterExtendLeft, ctx);
        return k - 1;
    }
    // The closest pair (g, g+1) becomes one range. The pair (k-1, k) cannot be
    // it: its gap holds the left gap, which would have taken the branch above.
    const uint32_t g = w.gapIndex;
    uint32_t place;
    if (g + 1 < k) {
        w.to[g] = w.to[g + 1];
        // Ranges g+2 .. k-1 move down one; the new range takes k-1.
        std::memmove(w.from + g + 1, w.from + g + 2, (k - 1 - (g + 1)) * sizeof(uint32_t));
        std::memmove(w.to + g + 1, w.to + g + 2, (k - 1 - (g + 1)) * sizeof(uint32_t));
        place = k - 1;
    } else {
        w.from[g + 1] = w.from[g];
        // Ranges k .. g-1 move up one; the new range takes k.
        w.MoveUp(k, g);
        place = k;
    }
    w.from[place] = from;
    w.to[place] = end;
    w.gapKnown = false;
    CheckBounds(w, place, w.count - 1, "AddBereichsDaten (14)", serverclient::kCC_RangesAfterPairMerge, ctx);
    return place;
}

}  // namespace

bool serverclient::Server_SucheBereich(const storage::ChangedRanges& list, uint32_t from, uint32_t end,
                                       uint32_t& position, uint32_t start)
{
    Work w{};
    w.count = list.Count() > kMax ? kMax : list.Count();
    for (uint32_t i = 0; i < w.count; ++i) {
        w.from[i] = list.From(i);
        w.to[i] = list.To(i);
    }
    if (start > w.count) {
        position = w.count;
        return false;
    }
    return Search(w, from, end, position, start);
}

bool serverclient::AddBereichsDaten(storage::ChangedRanges& list, uint32_t from, uint32_t end, uint32_t size,
                                    const CallCodeRec& ctx)
{
    Work w = Load(list, ctx);
    CutToSize(w, size);
    CheckBounds(w, 0, w.count, "AddBereichsDaten (6)", serverclient::kCC_RangesAfterCut, ctx);
    if (end > size)
        end = size;
    if (from >= end) {
        Store(w, list);
        return true;
    }

    // The hint is only a starting place: the search may begin there when every
    // range before it ends out of reach of the new one.
    uint32_t start = 0;
    if (w.hint > 0 && w.hint <= w.count && uint64_t(w.to[w.hint - 1]) + kJoinDistance < from)
        start = w.hint;
    uint32_t k = 0;
    const bool found = Search(w, from, end, k, start);
    CheckBounds(w, k, found ? w.count - 1 : w.count, "AddBereichsDaten (7)", serverclient::kCC_RangesAfterSearch, ctx);

    uint32_t hint;
    if (found) {
        hint = MergeAt(w, k, from, end, ctx);
    } else {
        if (k < w.count && end >= w.from[k])
            Report("AddBereichsDaten (33)", serverclient::kCC_RangesInsertOverlapsRight, ctx);
        if (k > 0 && from <= w.to[k - 1])
            Report("AddBereichsDaten (34)", serverclient::kCC_RangesInsertOverlapsLeft, ctx);
        hint = w.count < kMax ? InsertAt(w, k, from, end, ctx) : PlaceInFullList(w, k, from, end, ctx);
    }
    if (w.hintOn)
        w.hint = hint;
    Store(w, list);
    return true;
}
