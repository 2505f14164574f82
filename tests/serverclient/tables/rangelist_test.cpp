// The range list of changed bytes: merging, cutting, the full list's choices,
// the search, the consistency reports, and a walk of random recordings against
// a plain model of the recorded bytes.
#include "serverclient/tables/rangelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/campaign_size.h"
#include "support/testmessages.h"

namespace {

using RangeList = storage::ChangedRanges;
using serverclient::Server_SucheBereich;
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

RangeList Make(const Ranges& ranges)
{
    RangeList list;
    for (size_t i = 0; i < ranges.size(); ++i)
        list.SetRange(uint32_t(i), ranges[i].first, ranges[i].second);
    list.SetCount(uint8_t(ranges.size()));
    return list;
}

Ranges Contents(const RangeList& list)
{
    Ranges out;
    for (uint32_t i = 0; i < list.Count() && i < RangeList::kMaxRanges; ++i)
        out.emplace_back(list.From(i), list.To(i));
    return out;
}

void Add(RangeList& list, uint32_t from, uint32_t end, uint32_t size)
{
    EXPECT_TRUE(serverclient::AddBereichsDaten(list, from, end, size, CallCodeRec()));
}

// A full list: range i is [100 i, 100 i + 10), gaps of 90, except that range
// small+1 starts at 100 small + 30, so the pair (small, small+1) has the smallest
// gap, 20.
Ranges FullList(uint32_t small)
{
    Ranges r;
    for (uint32_t i = 0; i < RangeList::kMaxRanges; ++i)
        r.emplace_back(i * 100, i * 100 + 10);
    r[small + 1].first = small * 100 + 30;
    return r;
}

struct EdgeCase {
    const char* why;
    Ranges before;
    uint32_t from, end, size;
    Ranges after;
};

TEST(RangeList, EdgeCases)
{
    const EdgeCase cases[] = {
        {"2 bytes apart join", {{100, 110}}, 112, 120, 1000, {{100, 120}}},
        {"3 bytes apart stay two", {{100, 110}}, 113, 120, 1000, {{100, 110}, {113, 120}}},
        {"2 bytes before the start join", {{100, 110}}, 90, 98, 1000, {{90, 110}}},
        {"3 bytes before the start stay two", {{100, 110}}, 90, 97, 1000, {{90, 97}, {100, 110}}},
        {"one range bridges three", {{10, 20}, {30, 40}, {50, 60}, {90, 95}}, 21, 49, 1000, {{10, 60}, {90, 95}}},
        {"overlap on both sides widens", {{10, 20}}, 5, 25, 1000, {{5, 25}}},
        {"inside an existing range", {{10, 20}}, 12, 14, 1000, {{10, 20}}},
        {"empty list", {}, 7, 9, 1000, {{7, 9}}},
        {"an empty range records nothing", {{10, 20}}, 50, 50, 1000, {{10, 20}}},
        {"from above end records nothing", {{10, 20}}, 60, 50, 1000, {{10, 20}}},
        {"a range at or beyond the size only cuts", {{100, 200}}, 300, 310, 150, {{100, 150}}},
        {"a range starting at the size only cuts", {{100, 200}}, 150, 160, 150, {{100, 150}}},
        {"a size below the last start removes it", {{10, 20}, {100, 200}}, 50, 50, 50, {{10, 20}}},
        {"a size below every start empties", {{10, 20}, {100, 200}}, 0, 0, 5, {}},
        {"the new end is cut to the size", {{10, 20}}, 40, 90, 60, {{10, 20}, {40, 60}}},
        {"a size at the last end keeps it", {{10, 20}}, 20, 20, 20, {{10, 20}}},
        {"near the top of the offsets",
         {{0xFFFFFFF0u, 0xFFFFFFFEu}},
         0xFFFFFFFEu,
         0xFFFFFFFFu,
         0xFFFFFFFFu,
         {{0xFFFFFFF0u, 0xFFFFFFFFu}}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.why);
        kvtest::TestMessageWatch messages;
        RangeList list = Make(c.before);
        Add(list, c.from, c.end, c.size);
        EXPECT_EQ(Contents(list), c.after);
    }
}

struct FullCase {
    const char* why;
    uint32_t small;  // the pair with the smallest gap
    uint32_t from, end;
    std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> changed;  // index, new range
    bool shiftedDown;                                                         // ranges moved down below the new one
    bool shiftedUp;                                                           // ranges moved up above the new one
    uint32_t hint;
};

TEST(RangeList, FullListAbsorbsOrMergesTheClosestPair)
{
    const FullCase cases[] = {
        // Left gap 70, right gap 5: the right neighbour (41) grows downwards.
        {"right neighbour extended", 10, 4080, 4095, {{41, {4080, 4110}}}, false, false, 41},
        // Right gap 11 is within the left gap (20) + 6 and the smallest (20) + 6.
        {"right within the tolerance", 10, 4030, 4089, {{41, {4030, 4110}}}, false, false, 41},
        // Left gap 5, right gap 70: the left neighbour (40) grows upwards.
        {"left neighbour extended", 10, 4015, 4030, {{40, {4000, 4030}}}, false, false, 40},
        // Left gap 30, right gap 40, both above the smallest: pair 10/11 merges,
        // ranges 12..40 move down and the new range takes 40.
        {"pair below merges", 10, 4040, 4060, {{10, {1000, 1110}}, {40, {4040, 4060}}}, true, false, 40},
        // The same with the pair above: 80/81 merge, 41..79 move up, new at 41.
        {"pair above merges", 80, 4040, 4060, {{41, {4040, 4060}}, {81, {8000, 8110}}}, false, true, 41},
        // Beyond the last range: only the left neighbour or a pair can take it.
        {"after the last range", 10, 9700, 9720, {{10, {1000, 1110}}, {95, {9700, 9720}}}, true, false, 95},
    };
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.why);
        kvtest::TestMessageWatch messages;
        const Ranges before = FullList(c.small);
        RangeList list = Make(before);
        list.SetHintOn(1);
        Add(list, c.from, c.end, 100'000);
        Ranges expected = before;
        const uint32_t k = c.hint;
        if (c.shiftedDown || c.shiftedUp) {
            // One range of the merged pair leaves; the new one comes in at its place.
            expected.erase(expected.begin() + c.small + 1);
            expected.insert(expected.begin() + k, {0, 0});
        }
        for (const auto& [i, r] : c.changed)
            expected[i] = r;
        EXPECT_EQ(list.Count(), 96);
        EXPECT_EQ(Contents(list), expected);
        EXPECT_EQ(list.HintIndex(), c.hint);
    }
}

TEST(RangeList, FullListBeforeTheFirstRangeExtendsIt)
{
    Ranges before = FullList(10);
    for (auto& r : before)
        r.first += 50, r.second += 50;  // range 0 is [50, 60)
    RangeList list = Make(before);
    Add(list, 40, 45, 100'000);  // right gap 5
    EXPECT_EQ(list.From(0), 40u);
    EXPECT_EQ(list.Count(), 96);
}

TEST(RangeList, TheClosestPairIsTrackedAndRescannedWhenLost)
{
    RangeList list = Make(FullList(10));
    Add(list, 4040, 4060, 100'000);  // merges pair 10/11, gap unknown after
    EXPECT_EQ(list.GapKnown(), 0);
    // Left gap 35, right gap 40: the rescan finds the pair (39, 40) of gap 30
    // (4010 .. 4040) closest, which merges to make room.
    Add(list, 5045, 5060, 100'000);
    EXPECT_EQ(list.Count(), 96);
    const Ranges after = Contents(list);
    EXPECT_EQ(after[39], std::make_pair(4000u, 4060u));
    EXPECT_EQ(after[40], std::make_pair(4100u, 4110u));
    EXPECT_EQ(after[50], std::make_pair(5045u, 5060u));
    EXPECT_EQ(after[51], std::make_pair(5100u, 5110u));
}

TEST(RangeList, SearchFindsWithinTwoBytesAndGivesTheInsertionPlace)
{
    const RangeList list = Make({{10, 20}, {30, 40}, {100, 110}});
    struct Row {
        uint32_t from, end, start;
        bool found;
        uint32_t position;
    } rows[] = {
        {0, 5, 0, false, 0},   {0, 8, 0, true, 0},     {22, 25, 0, true, 0},   {23, 25, 0, false, 1},
        {23, 28, 0, true, 1},  {50, 60, 0, false, 2},  {112, 120, 0, true, 2}, {113, 120, 0, false, 3},
        {35, 36, 2, false, 2}, {105, 106, 2, true, 2}, {5, 6, 4, false, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.from) + ".." + std::to_string(r.end) + " from " + std::to_string(r.start));
        uint32_t position = 99;
        EXPECT_EQ(Server_SucheBereich(list, r.from, r.end, position, r.start), r.found);
        EXPECT_EQ(position, r.position);
    }
}

TEST(RangeList, AscendingWritesWithTheHintOnLeaveTheirPlaceAsHint)
{
    RangeList list;
    list.SetHintOn(1);
    for (uint32_t i = 0; i < 50; ++i) {
        Add(list, i * 10, i * 10 + 4, 10'000);
        EXPECT_EQ(list.HintIndex(), i);
    }
    RangeList off;
    Add(off, 0, 4, 100);
    Add(off, 10, 14, 100);
    EXPECT_EQ(off.HintIndex(), 0);
}

// A hint that points past the place of a new range must not put it out of order.
TEST(RangeList, AHintPastTheNewRangeIsNotTrusted)
{
    kvtest::TestMessageWatch messages;
    RangeList list;
    list.SetHintOn(1);
    for (uint32_t i = 0; i < 10; ++i)
        Add(list, i * 20, i * 20 + 4, 10'000);
    ASSERT_EQ(list.HintIndex(), 9);
    Add(list, 50, 52, 10'000);
    ASSERT_EQ(list.Count(), 11);
    EXPECT_EQ(list.From(3), 50u);
    for (uint32_t i = 0; i + 1 < 11; ++i)
        EXPECT_LT(list.To(i), list.From(i + 1)) << i;
    EXPECT_EQ(list.HintIndex(), 3);
}

TEST(RangeList, FieldsOutOfBoundsAreReportedAndHeldInBounds)
{
    struct Row {
        const char* report;
        void (*spoil)(RangeList&);
    } rows[] = {
        {"AddBereichsDaten (1)", [](RangeList& l) { l.SetCount(97); }},
        {"AddBereichsDaten (2)", [](RangeList& l) { l.SetGapIndex(96); }},
        {"AddBereichsDaten (3)", [](RangeList& l) { l.SetGapKnown(2); }},
        {"AddBereichsDaten (4)", [](RangeList& l) { l.SetHintOn(2); }},
        {"AddBereichsDaten (5)", [](RangeList& l) { l.SetHintIndex(97); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.report);
        kvtest::TestMessageWatch messages;
        messages.Expect(1);
        RangeList list = Make(FullList(10));
        r.spoil(list);
        Add(list, 50, 60, 100'000);
        ASSERT_EQ(messages.count(), 1);
        EXPECT_NE(messages.texts()[0].find(r.report), std::string::npos) << messages.texts()[0];
        EXPECT_LE(list.Count(), 96);
        EXPECT_LE(list.HintIndex(), 96);
        EXPECT_TRUE(list.GapKnown() == 0 || list.GapIndex() + 1 < list.Count());
    }
}

// ---- The model walk -------------------------------------------------------------------

// The number of recordings per variant: KV_RANGES_ROUNDS raises it for hand runs.
int Rounds() { return int(kvtest::CampaignCount("KV_RANGES_ROUNDS", 3000)); }

// The recorded bytes as disjoint runs {first: end}; touching runs join.
using Model = std::map<uint32_t, uint32_t>;

void ModelAdd(Model& m, uint32_t from, uint32_t end)
{
    auto it = m.upper_bound(from);
    if (it != m.begin() && std::prev(it)->second >= from)
        --it;
    while (it != m.end() && it->first <= end) {
        from = std::min(from, it->first);
        end = std::max(end, it->second);
        it = m.erase(it);
    }
    m.emplace(from, end);
}

void ModelCut(Model& m, uint32_t size)
{
    for (auto it = m.lower_bound(size); it != m.end();)
        it = m.erase(it);
    if (!m.empty() && m.rbegin()->second > size)
        m.rbegin()->second = size;
}

// Every property the list keeps, against the bytes the model says are recorded.
std::string Problem(const RangeList& list, const Model& recorded, uint32_t size)
{
    const uint32_t n = list.Count();
    if (n > RangeList::kMaxRanges)
        return "count " + std::to_string(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (list.From(i) >= list.To(i))
            return "empty range " + std::to_string(i);
        if (list.To(i) > size)
            return "range " + std::to_string(i) + " beyond the size";
        if (i + 1 < n && list.From(i + 1) < list.To(i) + 3)
            return "pair " + std::to_string(i) + " closer than 3 or out of order";
    }
    if (list.GapKnown()) {
        if (list.GapIndex() + 1u >= n)
            return "gap index outside the list";
        const uint32_t g = list.GapIndex();
        if (list.From(g + 1) - list.To(g) != list.SmallestGap())
            return "smallest gap not the gap of its pair";
        for (uint32_t i = 0; i + 1 < n; ++i)
            if (list.From(i + 1) - list.To(i) < list.SmallestGap())
                return "a gap smaller than the smallest at " + std::to_string(i);
    }
    // The ranges are apart, so a run of recorded bytes lies within one of them.
    uint32_t r = 0;
    for (const auto& [first, end] : recorded) {
        while (r < n && list.To(r) <= first)
            ++r;
        if (r == n || list.From(r) > first || list.To(r) < end)
            return "bytes " + std::to_string(first) + ".." + std::to_string(end) + " not covered";
    }
    return {};
}

TEST(RangeList, RandomRecordingsKeepEveryPropertyOfThePlainModel)
{
    const int rounds = Rounds();
    for (uint32_t variant = 0; variant < 8; ++variant) {
        SCOPED_TRACE("variant " + std::to_string(variant));
        kvtest::TestMessageWatch messages;
        std::mt19937 random(variant * 7919 + 1);
        const uint32_t space = variant % 2 ? 4'000 : 400'000;  // dense or sparse
        RangeList list;
        list.SetHintOn(variant % 4 < 2 ? 1 : 0);
        Model recorded;
        uint32_t size = space;
        for (int i = 0; i < rounds; ++i) {
            // Mostly the same size; now and then it shrinks or grows back.
            const uint32_t roll = random() % 100;
            if (roll < 3)
                size = random() % space;
            else if (roll < 8)
                size = space;
            ModelCut(recorded, size);
            uint32_t from, end;
            if (roll % 5 == 0) {  // part of an ascending run
                from = uint32_t(i) * 37 % space;
                end = from + 1 + random() % 20;
            } else {
                from = random() % space;
                end = from + 1 + (random() % 8 == 0 ? random() % 400 : random() % 12);
            }
            ASSERT_TRUE(serverclient::AddBereichsDaten(list, from, end, size, CallCodeRec()));
            if (from < size)
                ModelAdd(recorded, from, std::min(end, size));
            const std::string problem = Problem(list, recorded, size);
            ASSERT_EQ(problem, "") << "after [" << from << ", " << end << ") size " << size << " round " << i;
        }
    }
}

}  // namespace
