// Counts over a real table: records read through the record layer, the walk
// along the index, the cursor on the first selected record; and damaged
// selection files taken for reuse. KV_FIL_FUZZ_VARIANTS raises the number of
// damaged files for a longer run by hand.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>

#include "platform/files/filefault.h"
#include "storage/index/change.h"
#include "storage/index/index_fixture.h"
#include "storage/records/records_fixture.h"
#include "storage/selection/counting.h"
#include "support/campaign_size.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"
#include "ui/boxes/message_box.h"

namespace {

using idxtest::MakeKey;
using idxtest::TestIndex;
using rectest::Ctx;
using rectest::DataFile;

class CountOverTable : public rectest::RecordsTest {
protected:
    CountOverTable() : runtime_("XDG_RUNTIME_DIR", runtimeDir_.str().c_str())
    {
        ::chmod(runtimeDir_.str().c_str(), 0700);
        idxtest::InstallIndexErrorTexts();
        storage::ResetSelectionGlobals();
    }
    ~CountOverTable() override
    {
        if (f.t)
            Idx_SelectionClose(f.t->indexes[0], Ctx());
        index.reset();
    }
    // 50 records; byte 4 holds v % 5, the key runs against the record numbers.
    void Make()
    {
        ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
        index = std::make_unique<TestIndex>(&f.t->indexes[0]);
        ASSERT_TRUE(index->Create(Path("T.IDX"), 8, false));
        f.t->indexCount = 1;
        f.t->recordSize1 = 40;
        for (uint32_t v = 0; v < 50; ++v) {
            std::vector<uint8_t> r(40, 0);
            r[4] = uint8_t(v % 5);
            uint32_t n = 0;
            ASSERT_EQ(Write(f, n, r), 1);
            ASSERT_EQ(index->Insert(n, MakeKey(std::to_string(900000 - v), 8)), storage::kIdxInserted);
            byIndex.push_back(n);
            value[n] = v;
        }
        std::reverse(byIndex.begin(), byIndex.end());
        ASSERT_TRUE(index->EndAccess());
    }

    kvtest::TempDir runtimeDir_;
    kvtest::ScopedEnv runtime_;
    DataFile f;
    std::unique_ptr<TestIndex> index;
    std::vector<uint32_t> byIndex;  // record numbers in index order
    std::map<uint32_t, uint32_t> value;
};

TEST_F(CountOverTable, FieldCountWalksTheIndexAndPutsTheCursorOnTheFirstSelected)
{
    Make();
    std::vector<uint32_t> expected;
    for (uint32_t n : byIndex)
        if (value[n] % 5 == 2)
            expected.push_back(n);
    EXPECT_EQ(Index_GetSatzZahl(*f.t, 4, 1, 1, Ctx(), 2), int32_t(expected.size()));
    EXPECT_EQ(uint32_t(f.t->indexes[0].cursorRecord), expected[0]);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Idx_SelektionNr(*f.t, int32_t(i + 1), Ctx()), expected[i]) << i;
    // Without a field test every record counts, in index order.
    EXPECT_EQ(Index_GetSatzZahl(*f.t, 0, 0, 0, Ctx(), 0), 50);
    EXPECT_EQ(Idx_SelektionNr(*f.t, 50, Ctx()), byIndex.back());
    // A procedure count reads every record through the record layer.
    uint32_t calls = 0;
    EXPECT_EQ(Index_CountWithProc(
                  *f.t,
                  [&](uint8_t* r, const CallCodeRec&) {
                      ++calls;
                      return r[4] == 4 ? 2 : 0;
                  },
                  nullptr, nullptr, 1, 1, Ctx()),
              10);
    EXPECT_EQ(calls, 50u);
}

// Damaged selection files offered for reuse: a header that no longer matches,
// a count beyond the file, or list entries of any value. The count either
// walks again or takes the list; every number taken lies in 0..99,999,999.
TEST_F(CountOverTable, DamagedSelectionFilesNeverGiveANumberOutOfRange)
{
    Make();
    const uint32_t variants = kvtest::CampaignCount("KV_FIL_FUZZ_VARIANTS", 60);
    const std::string fil = runtimeDir_.str() + "/kv-selektion/TESTIDX.FIL";
    std::mt19937 rng(21);
    for (uint32_t v = 0; v < variants; ++v) {
        SCOPED_TRACE("variant " + std::to_string(v));
        f.t->indexes[0].selectionReuse = 0;
        ASSERT_EQ(Index_GetSatzZahl(*f.t, 4, 1, 1, Ctx(), 2), 10);
        {
            std::fstream file(fil, std::ios::in | std::ios::out | std::ios::binary);
            const uint32_t hits = 1 + rng() % 6;
            for (uint32_t h = 0; h < hits; ++h) {
                const uint32_t at = rng() % 80;
                file.seekp(at);
                const char b = char(rng());
                file.write(&b, 1);
            }
        }
        if (rng() % 4 == 0)
            std::filesystem::resize_file(fil, rng() % 80);
        const int32_t n = Index_GetSatzZahl(*f.t, 4, 1, 1, Ctx(), 2);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 50);
        for (int32_t i = 0; i <= n + 1; ++i)
            ASSERT_LE(Idx_SelektionNr(*f.t, i, Ctx()), 99'999'999u);
        boxes_.backend().Clear();
    }
}

// The count's access that notes the current index context when it is put back.
class NotingAccess : public storage::CountAccess {
public:
    void End(BDatei& table, int friendCount, BDatei* const* friends, const CallCodeRec& ctx) override
    {
        atEnd = storage::CurrentIndexContext();
        ++ends;
        storage::CountAccess::End(table, friendCount, friends, ctx);
    }
    storage::IndexContext atEnd;
    uint32_t ends = 0;
};

void ExpectSameContext(const storage::IndexContext& a, const storage::IndexContext& b)
{
    EXPECT_EQ(a.idx, b.idx);
    EXPECT_EQ(a.k, b.k);
    EXPECT_EQ(a.s, b.s);
    EXPECT_EQ(a.valid, b.valid);
    EXPECT_EQ(a.copyLength, b.copyLength);
    EXPECT_EQ(a.compareLength, b.compareLength);
    EXPECT_EQ(a.slot, b.slot);
    EXPECT_EQ(a.lastCompare, b.lastCompare);
    EXPECT_EQ(a.pastEnd, b.pastEnd);
}

// A count keeps the index's context from step to step; the caller's context is
// current again when the count puts its access back and after it, whatever
// context the caller holds and however the count ends: at the end of the index,
// after as many entries as the table has records (an entry left over names no
// record), or at a failed write of the list while the walk stands inside the
// index. The count and the list are those of a walk that sets the context up
// for every step.
enum class CallerContext { kNone, kSameIndex, kOtherIndex };
enum class CountEnd { kEndOfIndex, kRecordsBound, kFailedWriteInsideTheIndex };
struct ContextCase {
    const char* name;
    CallerContext caller;
    CountEnd end;
    bool procedure;
};
void PrintTo(const ContextCase& c, std::ostream* os) { *os << c.name; }

class CountContextTest : public CountOverTable, public ::testing::WithParamInterface<ContextCase> {};

TEST_P(CountContextTest, TheCallersContextIsBackWhenTheAccessEndsAndTheCountIsAsBefore)
{
    const ContextCase& c = GetParam();
    Make();
    if (c.end != CountEnd::kEndOfIndex) {
        // An entry behind every other that names no record.
        ASSERT_EQ(index->Insert(999, MakeKey("999999", 8)), storage::kIdxInserted);
        ASSERT_TRUE(index->EndAccess());
    }
    std::vector<uint32_t> expected;
    for (uint32_t n : byIndex)
        if (value[n] % 5 == 2)
            expected.push_back(n);
    std::optional<platform::ScopedFileFault> fault;
    if (c.end == CountEnd::kFailedWriteInsideTheIndex) {
        platform::FileFault f;
        f.pattern = "TESTIDX*.FIL";
        f.nth = 2;  // the list, after the header
        fault.emplace(f);
        boxes_.ExpectContaining("#281[", ui::IDOK);
        boxes_.ExpectContaining("ERROR(00544)", ui::IDOK);
    }
    std::optional<IdxKontextObj> outer;
    if (c.caller != CallerContext::kNone)
        outer.emplace(f.t->indexes[c.caller == CallerContext::kSameIndex ? 0 : 1], Ctx());
    const storage::IndexContext before = storage::CurrentIndexContext();
    NotingAccess access;
    int32_t got = 0;
    {
        storage::ScopedCountAccess scoped(&access);
        if (c.procedure)
            got = Index_CountWithProc(
                *f.t, [](uint8_t* r, const CallCodeRec&) { return r[4] == 2 ? 2 : 0; }, nullptr, nullptr, 1, 0, Ctx());
        else
            got = Index_GetSatzZahl(*f.t, 4, 1, 1, Ctx(), 2);
    }
    fault.reset();
    boxes_.Verify();
    ASSERT_EQ(access.ends, 1u);
    ExpectSameContext(access.atEnd, before);
    ExpectSameContext(storage::CurrentIndexContext(), before);
    if (c.end == CountEnd::kFailedWriteInsideTheIndex) {
        EXPECT_EQ(got, 0);
        EXPECT_EQ(Idx_SelektionNr(*f.t, 1, Ctx()), 0u);
    } else {
        ASSERT_EQ(got, int32_t(expected.size()));
        EXPECT_EQ(uint32_t(f.t->indexes[0].cursorRecord), expected[0]);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(Idx_SelektionNr(*f.t, int32_t(i + 1), Ctx()), expected[i]) << i;
    }
    outer.reset();
    EXPECT_EQ(storage::CurrentIndexContext().idx, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, CountContextTest,
    ::testing::Values(
        ContextCase{"FieldNoContext", CallerContext::kNone, CountEnd::kEndOfIndex, false},
        ContextCase{"FieldSameIndexContext", CallerContext::kSameIndex, CountEnd::kEndOfIndex, false},
        ContextCase{"FieldOtherIndexContext", CallerContext::kOtherIndex, CountEnd::kEndOfIndex, false},
        ContextCase{"ProcedureNoContext", CallerContext::kNone, CountEnd::kEndOfIndex, true},
        ContextCase{"ProcedureOtherIndexContext", CallerContext::kOtherIndex, CountEnd::kEndOfIndex, true},
        ContextCase{"FieldBoundNoContext", CallerContext::kNone, CountEnd::kRecordsBound, false},
        ContextCase{"ProcedureBoundOtherIndexContext", CallerContext::kOtherIndex, CountEnd::kRecordsBound, true},
        ContextCase{"FieldFailedWriteNoContext", CallerContext::kNone, CountEnd::kFailedWriteInsideTheIndex, false},
        ContextCase{"FieldFailedWriteOtherIndexContext", CallerContext::kOtherIndex,
                    CountEnd::kFailedWriteInsideTheIndex, false},
        ContextCase{"ProcedureFailedWriteSameIndexContext", CallerContext::kSameIndex,
                    CountEnd::kFailedWriteInsideTheIndex, true}),
    [](const ::testing::TestParamInfo<ContextCase>& i) { return std::string(i.param.name); });

}  // namespace
