// Random insertions, removals, searches and steps against a std::multimap, with
// the structural checker after every step. Each variant fixes the key length,
// the counter flag, the insert mode, how often keys repeat and how large the
// tree grows. KV_INDEX_PROPERTY_SCALE multiplies the steps for a longer run by
// hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

#include "storage/index/change.h"
#include "storage/index/index_fixture.h"
#include "storage/index/indexfile.h"
#include "storage/index/search.h"
#include "support/byte_order.h"

namespace idxtest {
namespace {

struct Variant {
    const char* name;
    uint32_t compareLength;
    bool counter;
    int mode;           // insert mode without the counter flag
    uint32_t alphabet;  // distinct compare parts (small: many equal keys)
    uint32_t steps;
    uint32_t fill;     // insertions before the mixed steps
    int insertWeight;  // of 100 mixed steps
    int removeWeight;
    uint32_t checkEvery;  // the checker's period during the fill
    uint32_t start;       // random start
};

const Variant kVariants[] = {
    // name                 L   M      mode alpha   steps fill  ins rem chk start
    {"UniqueShortKeys", 4, false, 0, 100000, 2500, 0, 45, 25, 1, 11},
    {"RefusedDuplicates", 2, false, 0, 300, 2000, 200, 50, 20, 1, 12},
    {"KeptDuplicatesRuns", 3, false, 1, 12, 2500, 0, 45, 25, 1, 13},
    {"CounterManyEqual", 20, true, 0, 40, 2500, 0, 45, 25, 1, 14},
    {"CounterKeyLength80", 76, true, 0, 500, 2000, 300, 45, 30, 1, 15},
    {"KeyLength80NoCounter", 80, false, 0, 100000, 2000, 300, 45, 30, 1, 16},
    {"KeyLength1", 1, false, 1, 256, 1500, 0, 50, 25, 1, 17},
    {"ThreeLevels", 6, false, 0, 1000000, 600, 4500, 40, 40, 150, 18},
    {"ThreeLevelsCounter", 8, true, 0, 30, 600, 4500, 40, 40, 150, 19},
    {"EmptiedAndRefilled", 5, false, 0, 5000, 3000, 600, 30, 55, 1, 20},
    {"SparseAfterRemovals", 10, true, 0, 2000, 2500, 1500, 15, 70, 50, 21},
    {"GrowAndShrinkDups", 4, false, 1, 60, 3000, 0, 55, 35, 1, 22},
};

Bytes CompareKey(uint32_t v, uint32_t len)
{
    Bytes k(len, 0);
    for (uint32_t i = 0; i < len; ++i)
        k[i] = uint8_t(i < 4 ? (v >> (8 * (std::min<uint32_t>(len, 4) - 1 - i))) : (v * 31 + i * 7));
    return k;
}

class IndexProperty : public IndexTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(IndexProperty, MatchesMultimapWithSoundStructureAfterEveryStep)
{
    const Variant v = GetParam();
    const char* env = std::getenv("KV_INDEX_PROPERTY_SCALE");
    const uint32_t scale = env ? std::max(1, std::atoi(env)) : 1;
    std::mt19937 rng(v.start);
    TestIndex t;
    ASSERT_TRUE(t.Create(Path("PROP.IDX"), v.compareLength, v.counter));
    const uint32_t L = v.compareLength;
    std::multimap<Bytes, uint32_t> model;  // stored key -> record
    uint32_t nextRecord = 10;
    int cursor = -1;  // the cursor's place in the leaf order, -1 unknown
    Bytes lostKey;    // the key of an entry removed under the cursor
    auto comparePart = [&](const Bytes& k) { return Bytes(k.begin(), k.begin() + L); };
    auto hasCompare = [&](const Bytes& cp) {
        auto it = model.lower_bound(cp);
        return it != model.end() && comparePart(it->first) == cp;
    };
    bool filling = true;  // the cursor's place is looked up only in the mixed steps
    auto insert = [&]() {
        const Bytes cp = CompareKey(rng() % v.alphabet, L);
        const uint32_t rec = nextRecord++;
        const bool dup = hasCompare(cp);
        Bytes stored;
        const int r = t.Insert(rec, cp, v.mode, &stored);
        if (!v.counter && dup && v.mode == 0) {
            EXPECT_EQ(r, storage::kIdxDuplicate);
            cursor = -1;
            return;
        }
        ASSERT_EQ(r, storage::kIdxInserted) << "record " << rec;
        EXPECT_EQ(comparePart(stored), cp);
        model.emplace(stored, rec);
        cursor = -1;
        if (filling)
            return;
        const std::vector<Item> seq = t.LeafEntries();
        cursor = -1;
        for (size_t i = 0; i < seq.size(); ++i)
            if (seq[i].number == rec)
                cursor = int(i);
        EXPECT_EQ(t.d->cursorRecord, int32_t(rec));
        EXPECT_EQ(cursor >= 0 ? seq[size_t(cursor)].number : 0u, rec);
    };
    const uint32_t fill = v.fill * scale;
    for (uint32_t i = 0; i < fill; ++i) {
        insert();
        if (i % v.checkEvery == 0 || i + 1 == fill) {
            ASSERT_EQ(CheckTree(t, i % (v.checkEvery * 25) == 0), "") << "fill step " << i;
        }
    }
    if (fill >= 4500) {  // three levels: the root stands two levels above the leaves
        EXPECT_GE(IndexCluster::Level(t.d->file.imageData + 35 +
                                      uint64_t(t.d->kopf.Root() - 1) * storage::IndexClusterSize(t.K())),
                  2);
    }
    filling = false;
    bool goNext = false;  // the last step was a positioning by ordinal
    for (uint32_t step = 0; step < v.steps * scale; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int op = int(rng() % 100);
        // As the index module does: every movement but a positioning by ordinal
        // forgets the ordinal, so the next one starts from the first entry.
        const bool keepOrdinal = goNext;
        goNext = false;
        if (!keepOrdinal)
            t.d->currentOrdinal = 0;
        if (op < v.insertWeight || model.empty()) {
            insert();
        } else if (op < v.insertWeight + v.removeWeight) {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            const bool keep = rng() % 3 == 0;
            ASSERT_TRUE(t.Remove(it->second, it->first, keep)) << "record " << it->second;
            lostKey = it->first;
            model.erase(it);
            cursor = -2;  // on a removed entry
        } else if (op < v.insertWeight + v.removeWeight + 12) {
            // Search over the compare length, any record or a wanted one.
            const bool wanted = rng() % 3 == 0 && !model.empty();
            Bytes cp = CompareKey(rng() % v.alphabet, L);
            uint32_t rec = 0;
            if (wanted) {
                auto it = model.begin();
                std::advance(it, rng() % model.size());
                cp = comparePart(it->first);
                rec = rng() % 4 == 0 ? nextRecord + 5 : it->second;
            }
            uint8_t pastEnd = 0;
            const int r = t.Seek(cp, rec, false, pastEnd);
            auto lb = model.lower_bound(cp);
            const bool present = lb != model.end() && comparePart(lb->first) == cp;
            if (rec) {
                bool there = false;
                for (auto it = lb; it != model.end() && comparePart(it->first) == cp; ++it)
                    there = there || it->second == rec;
                EXPECT_EQ(r, there ? 1 : 0);
                if (there) {
                    EXPECT_EQ(t.d->cursorRecord, int32_t(rec));
                }
            } else {
                EXPECT_EQ(r, present ? 1 : 0);
                EXPECT_EQ(pastEnd, lb == model.end() ? 1 : 0);
                if (lb != model.end()) {
                    EXPECT_EQ(Bytes(t.d->currentKey, t.d->currentKey + L), comparePart(lb->first));
                    bool inRun = false;
                    for (auto it = lb; it != model.end() && it->first == lb->first; ++it)
                        inRun = inRun || it->second == uint32_t(t.d->cursorRecord);
                    EXPECT_TRUE(inRun) << "cursor record " << t.d->cursorRecord;
                } else {
                    EXPECT_EQ(t.d->cursorRecord, 0);
                }
            }
            cursor = -1;
        } else {
            // Steps along the leaves, checked against the leaf order.
            const std::vector<Item> seq = t.LeafEntries();
            IdxKontextObj guard(*t.d, Ctx());
            IndexDeskriptor& x = *t.d;
            uint8_t atEnd = 0;
            const int kind = int(rng() % 7);
            int expect = -1;
            if (kind == 0 || (cursor == -1 && kind < 4)) {
                IdxSub_First(atEnd, Ctx());
                expect = seq.empty() ? -1 : 0;
            } else if (kind == 1) {
                IdxSub_Last(atEnd, Ctx());
                expect = int(seq.size()) - 1;
            } else if (kind == 2 || kind == 3) {
                const bool forward = kind == 2;
                if (cursor == -2) {
                    // From a removed entry: the first entry after its key, or
                    // the last one before it.
                    auto first = std::lower_bound(seq.begin(), seq.end(), lostKey,
                                                  [](const Item& e, const Bytes& k) { return e.key < k; });
                    expect = forward ? int(first - seq.begin()) : int(first - seq.begin()) - 1;
                    if (forward && expect == int(seq.size()))
                        expect = -1;
                } else if (cursor >= 0) {
                    expect = forward ? (cursor + 1 < int(seq.size()) ? cursor + 1 : -1) : cursor - 1;
                }
                if (forward)
                    IdxSub_Next(atEnd, Ctx());
                else
                    IdxSub_Pred(atEnd, Ctx());
            } else if (kind == 4 && !seq.empty()) {
                x.entryCount = int32_t(seq.size());
                const int32_t n = int32_t(rng() % (seq.size() + 3));
                IdxSub_Go(*std::make_unique<BDatei>(), n, nullptr, Ctx());
                goNext = true;
                expect = std::clamp(n, 1, int32_t(seq.size())) - 1;
            } else if (kind == 5 && cursor >= 0) {
                EXPECT_EQ(IdxSub_GetLastSeekNr(x, Ctx()), cursor + 1);
                continue;
            } else {
                continue;
            }
            if (expect < 0) {
                EXPECT_EQ(atEnd, 1) << "kind " << kind;
                EXPECT_EQ(x.cursorRecord, 0);
                cursor = -1;
            } else {
                ASSERT_LT(size_t(expect), seq.size());
                EXPECT_EQ(atEnd, 0) << "kind " << kind;
                EXPECT_EQ(uint32_t(x.cursorRecord), seq[size_t(expect)].number) << "kind " << kind;
                EXPECT_EQ(Bytes(x.currentKey, x.currentKey + t.K()), seq[size_t(expect)].key);
                cursor = expect;
            }
        }
        ASSERT_EQ(CheckTree(t, step % 50 == 0), "");
    }
    // The whole contents, as a multiset of stored keys and records.
    std::vector<Item> walked = t.Walk();
    std::vector<Item> expected;
    for (const auto& [k, rec] : model)
        expected.push_back({rec, k});
    auto order = [](const Item& a, const Item& b) {
        const int c = kvtest::CompareBytes(a.key, b.key);
        return c != 0 ? c < 0 : a.number < b.number;
    };
    std::sort(walked.begin(), walked.end(), order);
    std::sort(expected.begin(), expected.end(), order);
    ASSERT_EQ(walked.size(), expected.size());
    for (size_t i = 0; i < walked.size(); ++i)
        ASSERT_EQ(walked[i], expected[i]) << "at " << i;
    EXPECT_EQ(t.d->damaged, 0);
    ASSERT_TRUE(t.EndAccess());
    EXPECT_EQ(CheckTree(t), "");
}

INSTANTIATE_TEST_SUITE_P(Variants, IndexProperty, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace idxtest
